/*
 * Runs detect_macros on ever shorter copies of one file and holds each answer against that for the
 * whole file. The leading bytes choose the rule: zip, compound file or anything else. Failures are
 * collected with EXPECT, so one call reports each bad length with its answer.
 */
#include "office/files/tests/macro_cuts.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "office/files/macros.h"

namespace ulvo_office::files::testing {

namespace fs = std::filesystem;

namespace {

std::string describe(base::Result<bool> const& result)
{
    if (!result)
        return fmt::format("error {}", result.error().text());
    return *result ? "macros" : "clean";
}

}

void expect_cuts_consistent(DocumentProfile const& profile, fs::path const& file, fs::path const& scratch)
{
    // The copy has no extension, so its bytes answer, and it is cut shorter step by step, which
    // writes nothing.
    fs::copy_file(file, scratch, fs::copy_options::overwrite_existing);
    auto const bytes = base::testing::read_file(file);
    auto const whole = detect_macros(profile, scratch);
    auto const whole_has_macros = whole && *whole;
    auto const is_zip = bytes.starts_with("PK\x03\x04");
    auto const is_compound = bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    // A cut that leaves the end record (a comment cut short) leaves the directory as it was.
    auto const end_record = bytes.rfind("PK\x05\x06");
    auto const name = file.filename().string();
    std::size_t const near_end = 8192;
    // Starts one byte below the full size and ends with the empty file.
    for (auto length = bytes.size(); length-- > 0;) {
        // For 70000 bytes, each length from 61808 up is tried, and below that just the multiples
        // of 4093, from 61395 down to 0.
        if (bytes.size() > 65536 && length + near_end < bytes.size() && length % 4093 != 0)
            continue;
        fs::resize_file(scratch, length);
        auto result = detect_macros(profile, scratch);
        auto what = fmt::format("{} cut at {}: {}", name, length, describe(result));
        // If the whole file has no macros, or fails, a cut may fail or answer no, but not yes.
        EXPECT_TRUE(whole_has_macros || !result || !*result) << what;
        // The end record takes 22 bytes without its comment: found at 1000, lengths from 1022 must
        // answer like the whole, and 1021 must be damaged. Below four bytes the zip signature is
        // gone, so the last branch applies.
        if (is_zip && end_record != std::string::npos && length >= end_record + 22)
            EXPECT_EQ(describe(result), describe(whole)) << what;
        else if (is_zip && length >= 4)
            EXPECT_TRUE(!result && result.error().text() == "a damaged zip directory") << what;
        else if (is_compound)
            EXPECT_TRUE(result.has_value()) << what;
        else
            EXPECT_TRUE(result || result.error().kind() == base::ErrorKind::InvalidData) << what;
    }
}

}
