#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "base/log.h"
#include "office/lib/office_view.h"
#include "office/recovery/index.h"

// A copy brought back from a password document's sealed point is held by the engine without its
// password: before it is first written to a file, the user is asked whether to save it so.
namespace ulvo_office::recover {

// True when the write waits for the answer, which is then asked in the window's dialog slot.
template<OfficeView W>
bool ask_before_clear_write(W& window, std::uint64_t tab, std::filesystem::path const& target, Then then, ivra::Context<W>& cx)
{
    auto const* found = window.office.find(tab);
    if (!found || !found->clear_copy)
        return false;
    LOG_INFO(TARGET, "recovery: tab {} came from a password document; its write waits for the answer", tab);
    set_dialog(window, OfficeDialog { dialog::ClearCopy { tab, target, then } }, cx);
    return true;
}

// The answer takes the question out of the slot. Agreed, the tab asks no more and the write goes
// on to the question's target; otherwise nothing is written.
struct ClearAnswer {
    dialog::ClearCopy question;
    bool write { false };
};
template<OfficeView W>
std::optional<ClearAnswer> answer_clear_write(W& window, bool agreed, ivra::Context<W>& cx)
{
    auto const* asked = window.office.dialog ? std::get_if<dialog::ClearCopy>(&*window.office.dialog) : nullptr;
    if (!asked)
        return std::nullopt;
    ClearAnswer answer { *asked, false };
    set_dialog(window, std::nullopt, cx);
    auto* found = window.office.find(answer.question.tab);
    if (agreed && found) {
        found->clear_copy = false;
        answer.write = true;
    }
    LOG_INFO(TARGET, "recovery: tab {} {} without its password", answer.question.tab, answer.write ? "is written" : "is not written");
    return answer;
}

}
