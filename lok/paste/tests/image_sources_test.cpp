/*
 * Compares whole outputs, so each row shows both which source is emptied and that nothing around
 * it changes.
 */
#include <gtest/gtest.h>

#include "lok/paste/image_sources.h"

using ulvo_lok::paste::blank_image_sources;

// Every spelling that the engine's HTML reader fetched from a loopback server loses its source;
// inline images and everything the reader does not fetch stay as they were.
TEST(ImageSources, BlanksEverySourceButInlineImages)
{
    struct Case {
        std::string_view html;
        std::string_view blanked;
    };
    // A value is judged by its literal start: a relative path and an address with an entity in it
    // are emptied just like a plain one. Names must match as a whole, which leaves "srcset",
    // "data-src" and the "image" tag alone. In the alt row, "src=" is part of a quoted value and
    // not an attribute. An unclosed quote loses everything after it. In the last row each stray
    // "=" is stepped over, and then "src" is read as a normal name.
    for (auto [html, blanked] : std::initializer_list<Case> {
             { "<td>a<img src=\"http://127.0.0.1/a.png\" width=10></td>", "<td>a<img src=\"\" width=10></td>" },
             { "<IMG SRC='FILE:///etc/x.png'>", "<IMG SRC=''>" },
             { "<img src=HtTps://h/a alt=x>", "<img src= alt=x>" },
             { "<img src=http://h/a>b", "<img src=>b" },
             { "<img/src=\"http://h/a\">", "<img/src=\"\">" },
             { "<img src = \"file:/x\">", "<img src = \"\">" },
             { "<img src=\"&#104;ttp://h/a\">", "<img src=\"\">" },
             { "<img src=\"relative/a.png\">", "<img src=\"\">" },
             { "<img src=\"http://h/1\" src=\"http://h/2\">", "<img src=\"\" src=\"\">" },
             { "<img alt=\"src=http://h\" src=\"data:image/png;base64,AAAA\">", "<img alt=\"src=http://h\" src=\"data:image/png;base64,AAAA\">" },
             { "<img src=\"DATA:image/gif;base64,R0lG\">", "<img src=\"DATA:image/gif;base64,R0lG\">" },
             { "<img srcset=\"http://h/a 2x\" data-src=\"http://h/b\">", "<img srcset=\"http://h/a 2x\" data-src=\"http://h/b\">" },
             { "<image src=\"http://h/a\"><a href=\"https://h\">l</a><td background=\"http://h/b\">", "<image src=\"http://h/a\"><a href=\"https://h\">l</a><td background=\"http://h/b\">" },
             { "src=\"http://h\" <b>img src=http://h</b>", "src=\"http://h\" <b>img src=http://h</b>" },
             { "<img src=\"http://h/open", "<img src=\"" },
             { "<img", "<img" },
             { "<img ==src=http://h>", "<img ==src=>" },
         })
        EXPECT_EQ(blank_image_sources(html), blanked) << html;
}
