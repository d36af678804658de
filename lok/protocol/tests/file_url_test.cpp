/*
 * Checks the escaping with a table of paths and the exact URLs expected.
 */
#include <gtest/gtest.h>

#include "lok/protocol/file_url.h"

namespace ulvo_lok::protocol {
namespace {

TEST(FileUrl, EscapesEveryByteOutsideThePlainSet)
{
    struct Case {
        std::string_view path;
        std::string_view url;
    };
    // A lone 0xFF is no UTF-8, so it becomes U+FFFD first, and then that character's three bytes
    // are escaped.
    for (auto [path, url] : std::initializer_list<Case> {
             { "/tmp/my profile", "file:///tmp/my%20profile" },
             { "/tmp/d\xc3\xa9j\xc3\xa0", "file:///tmp/d%C3%A9j%C3%A0" },
             { "/a-b.c_d~e:f", "file:///a-b.c_d~e:f" },
             { "/x%y#z?", "file:///x%25y%23z%3F" },
             { "/bad\xff", "file:///bad%EF%BF%BD" },
         })
        EXPECT_EQ(path_to_file_url(path), url) << path;
}

}
}
