/*
 * Checks what the clipboard's write and read exchange with a desktop selection, using an in-memory
 * one plugged into the process-wide slot. For a copy, write hands its forms to own, and the test
 * compares them with the expected types and bytes. For a paste, another_owns makes the selection
 * foreign, so the content has to come from receive. The refuse and silent flags stay set once
 * raised, so those checks follow the table of cases in each test.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/desktop_selection.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/png_image.h"

// Where the window system serves the selection on its own connection, the clipboard goes there
// with the type names the X server knows. The window system cannot run in this library's tests (it
// lives in another layer; its own tests run it against weston, wl-copy and wl-paste), so a selection
// in memory stands in for it here.
namespace ulvo_platform::clipboard {
namespace {

// Keeps two offers side by side and lets current choose between them: held is what own was given,
// theirs is what another_owns put there.
class MemorySelection final : public base::DesktopSelection {
public:
    base::Result<void> own(Offer offer) override
    {
        // A refusal leaves held and current as they were, so the earlier owner stays in place.
        if (refuse)
            return base::Error::other("no input yet");
        held = std::move(offer);
        current = Owner::Us;
        return {};
    }
    Owner owner() override { return current; }
    std::optional<std::vector<std::string>> types() override
    {
        // No owner means no list at all, which is distinct from an owner whose list is empty.
        if (current == Owner::None)
            return std::nullopt;
        std::vector<std::string> names;
        for (auto const& [type, bytes] : current == Owner::Us ? held : theirs)
            names.push_back(type);
        return names;
    }
    base::Result<std::optional<std::string>> receive(std::string const& type) override
    {
        // Counted ahead of the silent check, so a request that times out counts as well.
        ++received;
        if (silent)
            return base::Error::timed_out("the clipboard's owner gave no answer within 2 s");
        for (auto const& [name, bytes] : current == Owner::Us ? held : theirs)
            if (name == type)
                return *bytes;
        // The owner has no form of that name: a success without a value, not an error.
        return std::nullopt;
    }

    void another_owns(std::vector<std::pair<std::string, std::string>> const& forms)
    {
        theirs.clear();
        for (auto const& [type, bytes] : forms)
            theirs.emplace_back(type, std::make_shared<std::string const>(bytes));
        current = Owner::Other;
    }

    Offer held;
    Offer theirs;
    Owner current = Owner::None;
    bool refuse = false;
    bool silent = false;
    int received = 0;
};

// Copies the bytes out from behind the shared pointers, since comparing two offers directly would
// compare addresses and not contents.
std::vector<std::pair<std::string, std::string>> plain(base::DesktopSelection::Offer const& offer)
{
    std::vector<std::pair<std::string, std::string>> forms;
    for (auto const& [type, bytes] : offer)
        forms.emplace_back(type, *bytes);
    return forms;
}

std::vector<std::uint8_t> small_png()
{
    // 2 * 1 pixels of 4 bytes each make 8 bytes: one opaque red pixel and one red pixel at alpha
    // 128.
    Rgba image { 2, 1, { 255, 0, 0, 255, 0, 0, 255, 128 } };
    return *encode_png(image);
}

// One process, one clipboard: every test below runs in a process of its own, as CTest starts them.
std::shared_ptr<MemorySelection> plugged()
{
    // The test keeps a share of the selection, so it can set flags and look into held after
    // plugging it in.
    auto selection = std::make_shared<MemorySelection>();
    base::set_desktop_selection(selection);
    return selection;
}

TEST(DesktopSelectionClipboard, WritesOfferTheFormsTheXServerIsOffered)
{
    auto selection = plugged();
    auto png = small_png();
    struct Case {
        ClipboardContent content;
        std::vector<std::pair<std::string, std::string>> offered;
    };
    // STRING carries Latin-1, where ü is the byte FC and ß is DF; 日本 has no Latin-1 form, so that
    // case expects no STRING. The literal is split before the "e" because a hex escape would
    // otherwise swallow it as another digit.
    for (auto const& [content, offered] : std::initializer_list<Case> {
             { Text { "grüße" }, { { "UTF8_STRING", "grüße" }, { "text/plain;charset=utf-8", "grüße" }, { "STRING", "gr\xfc\xdf"
                                                                                                                    "e" } } },
             { Text { "日本" }, { { "UTF8_STRING", "日本" }, { "text/plain;charset=utf-8", "日本" } } },
             { Html { "<b>1</b>", "1" }, { { "text/html", "<b>1</b>" }, { "UTF8_STRING", "1" }, { "text/plain;charset=utf-8", "1" }, { "STRING", "1" } } },
             { Image { png }, { { "image/png", std::string(png.begin(), png.end()) } } },
         }) {
        ASSERT_TRUE(write(content));
        // Vectors compare element by element, so the order of the offered types counts too.
        EXPECT_EQ(plain(selection->held), offered);
        // Our own copy comes back from memory, not through the window system.
        auto received = selection->received;
        EXPECT_EQ(read(), content);
        EXPECT_EQ(selection->received, received);
    }
    selection->refuse = true;
    EXPECT_FALSE(write(Text { "refused" })) << "a copy the window system refuses is reported";
}

TEST(DesktopSelectionClipboard, ReadsWhatAnotherProgramOffersByPrecedence)
{
    auto selection = plugged();
    auto png = small_png();
    std::string const png_bytes(png.begin(), png.end());
    struct Case {
        std::vector<std::pair<std::string, std::string>> forms;
        ClipboardContent read;
    };
    // The bytes "?" mark a form that must not be chosen. In the first case text/plain stands
    // before UTF8_STRING, yet the plain half of the Html must be "x", so the order of the offer
    // does not decide.
    for (auto const& [forms, content] : std::initializer_list<Case> {
             { { { "text/html", "<i>x</i>" }, { "text/plain", "?" }, { "UTF8_STRING", "x" } }, Html { "<i>x</i>", "x" } },
             { { { "image/png", png_bytes }, { "UTF8_STRING", "cells" } }, Image { png } },
             { { { "TEXT", "?" }, { "STRING", "gr\xfc\xdf"
                                              "e" } },
                 Text { "grüße" } },
             { { { "text/plain;charset=utf-8", "plain" } }, Text { "plain" } },
             { { { "application/x-other", "?" } }, Empty {} },
         }) {
        selection->another_owns(forms);
        auto got = read();
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(*got, content) << forms.front().first;
    }
    // A foreign owner that does not answer must surface as an error, not as an empty clipboard.
    selection->silent = true;
    selection->another_owns({ { "UTF8_STRING", "never sent" } });
    auto got = read();
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text().find("no answer"), std::string::npos) << got.error().text();
    // theirs still holds the text and silent is still set, so Empty here shows that having no
    // owner settles the read without a request.
    selection->current = base::DesktopSelection::Owner::None;
    EXPECT_EQ(read(), ClipboardContent { Empty {} });
}

}
}
