/*
 * Checks that trim_text_flavours strips every trailing NUL where the type starts with "text/",
 * even down to no bytes, and leaves inner NULs, "image/png" and a bare "text" as they were.
 */
#include <gtest/gtest.h>

#include "lok/worker/ffi.h"

namespace ulvo_lok::ffi {
namespace {

TEST(TextFlavours, LoseTrailingNulBytesOfTextTypesOnly)
{
    std::vector<Flavour> given {
        { "text/plain", { 'a', 'b', 0, 0 } },
        { "image/png", { 1, 0 } },
        { "text", { 0 } },
        { "text/html", { 0, 0 } },
        { "text/", { 'x', 0, 'y', 0 } },
    };
    std::vector<Flavour> trimmed {
        { "text/plain", { 'a', 'b' } },
        { "image/png", { 1, 0 } },
        { "text", { 0 } },
        { "text/html", {} },
        { "text/", { 'x', 0, 'y' } },
    };
    EXPECT_EQ(trim_text_flavours(given), trimmed);
}

}
}
