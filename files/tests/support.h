#pragma once

#include <string>

#include "base/testing/files.h"

namespace ulvo_files::testing {

using base::testing::read_file;
using base::testing::TempDir;
using base::testing::write_file;

struct Output {
    int status;
    std::string out;
    std::string err;
};
// Runs a command through /bin/sh (the tests' own fixed commands only).
Output run_shell(std::string const& command);

}
