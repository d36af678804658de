/*
 * Checks file_url_to_path with two lists: URLs with the path or refusal each must give, and broken
 * escapes that must all be refused.
 */
#include <gtest/gtest.h>

#include "ui/opening/file_url.h"

namespace ulvo_ui::opening {
namespace {

TEST(FileUrl, GivesTheLocalPathOfAFileUrl)
{
    struct Case {
        std::string_view url;
        std::optional<std::string_view> path;
    };
    using namespace std::string_view_literals;
    // The scheme is matched in lower case only, and any host but "localhost" is refused. An
    // escaped "%2F" becomes a real separator, and bytes that are not valid UTF-8 pass through
    // unchanged.
    for (auto [url, path] : std::initializer_list<Case> {
             { "file:///tmp/a.ods", "/tmp/a.ods" },
             { "file://localhost/tmp/a%20b.ods", "/tmp/a b.ods" },
             { "file:///tmp/%e4%b8%ad.ods", "/tmp/\xe4\xb8\xad.ods" },
             { "file:///tmp/%FF%fe", "/tmp/\xff\xfe" },
             { "file:///tmp/raw\xff", "/tmp/raw\xff" },
             { "file:///tmp/a%2Fb", "/tmp/a/b" },
             { "file:////x", "//x" },
             { "file://localhost", std::nullopt },
             { "file://localhostx/a", std::nullopt },
             { "file://server/share/x.ods", std::nullopt },
             { "file://", std::nullopt },
             { "file:/tmp/a.ods", std::nullopt },
             { "http://example.com/a.ods", std::nullopt },
             { "FILE:///tmp/a.ods", std::nullopt },
             { "/tmp/a.ods", std::nullopt },
             { "file://tmp/a.ods", std::nullopt },
         })
        EXPECT_EQ(file_url_to_path(url), path) << url;
}

TEST(FileUrl, RefusesEveryEscapeButTwoHexDigitsAndANul)
{
    // A lenient number parser could take "+A", "-1" or " 1" as hexadecimal. "%00b" must refuse the
    // whole URL, not cut the path short at "/tmp/a".
    for (std::string_view url : { "file:///tmp/a%2", "file:///tmp/a%", "file:///tmp/a%zz", "file:///tmp/a%2g", "file:///tmp/a%+A",
             "file:///tmp/a%-1", "file:///tmp/a% 1", "file:///tmp/a%00", "file:///tmp/a%00b", "file:///tmp/%%41" })
        EXPECT_EQ(file_url_to_path(url), std::nullopt) << url;
}

}
}
