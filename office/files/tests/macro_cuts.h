#pragma once

#include <filesystem>

#include "office/files/document_profile.h"

namespace ulvo_office::files::testing {

// Checks the file cut short at every length (past 64 KiB: every length in the last 8 KiB and a
// stride before them): the check stays inside what is there, a cut never gains a marker, a zip cut
// before its end record is damaged, and a compound file never fails.
void expect_cuts_consistent(DocumentProfile const& profile, std::filesystem::path const& file, std::filesystem::path const& scratch);

}
