#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/CellProtection.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/wipe.h"
#include "lok/protocol/file_url.h"
#include "lok/sheet/page.h"
#include "lok/worker/model/uno.h"

// The protection of the active sheet. The API says whether a sheet is protected, but not whether
// a password is set or which actions stay allowed, and it sets no option; for a protected sheet
// those are read from a flat copy of the document, which costs one save. The protection dialog
// asks once when it opens, and a protection is checked so once it is made.
namespace ulvo_lok::worker::model {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker::model";

// The options of a protected sheet, as the flat file names them and as the GUI does.
constexpr std::pair<std::string_view, std::string_view> OPTIONS[] = {
    { "select-protected-cells", "selectLocked" },
    { "select-unprotected-cells", "selectUnlocked" },
    { "insert-columns", "insertColumns" },
    { "insert-rows", "insertRows" },
    { "delete-columns", "deleteColumns" },
    { "delete-rows", "deleteRows" },
};

std::string xml_escaped(std::string_view text, bool apostrophe)
{
    std::string out;
    for (auto c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += apostrophe ? "&apos;" : "'"; break;
        default: out += c;
        }
    }
    return out;
}

base::Result<std::string> flat_copy(Current const& at)
{
    static std::atomic<unsigned> counter { 0 };
    auto path = std::filesystem::temp_directory_path() / fmt::format("ulvo-protection-{}-{}.fods", ::getpid(), ++counter);
    uno::Reference<star::frame::XStorable> storable(at.model, uno::UNO_QUERY_THROW);
    star::beans::PropertyValue filter;
    filter.Name = rtl::OUString::createFromAscii("FilterName");
    filter.Value <<= rtl::OUString::createFromAscii("OpenDocument Spreadsheet Flat XML");
    storable->storeToURL(ustring(protocol::path_to_file_url(path.native())), uno::Sequence<star::beans::PropertyValue>(&filter, 1));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in.is_open())
        text << in.rdbuf();
    bool read = in.is_open() && !in.bad();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (!read)
        return base::Error::other("the flat copy of the document did not read");
    return text.str();
}

// What the flat file says of the sheet's protection: its opening tag and the options element
// that follows it.
Json protection_of(std::string_view flat, std::string_view sheet)
{
    Json answer { { "protected", true }, { "password", false }, { "allow", Json::array() } };
    std::size_t tag = std::string_view::npos;
    for (bool apostrophe : { false, true }) {
        tag = flat.find(fmt::format("<table:table table:name=\"{}\"", xml_escaped(sheet, apostrophe)));
        if (tag != std::string_view::npos)
            break;
    }
    if (tag == std::string_view::npos)
        return answer;
    auto end = flat.find('>', tag);
    auto opening = flat.substr(tag, end - tag);
    answer["password"] = opening.find(" table:protection-key=\"") != std::string_view::npos;
    auto next = flat.find('<', end);
    if (next == std::string_view::npos || !flat.substr(next).starts_with("<loext:table-protection"))
        return answer;
    auto options = flat.substr(next, flat.find('>', next) - next);
    for (auto const& [attribute, name] : OPTIONS) {
        if (options.find(fmt::format("loext:{}=\"true\"", attribute)) != std::string_view::npos)
            answer["allow"].push_back(name);
    }
    return answer;
}

// Runs a call of the sheet's protection; the engine's message may hold what was typed, so only
// whether it refused is kept.
template<typename Call>
bool attempt(Call&& call)
{
    try {
        call();
        return true;
    } catch (uno::Exception const&) {
        return false;
    }
}

// What protecting an unprotected sheet keeps allowed: the engine's protection starts with both
// selections allowed, and the sheet's API sets no option. So the window offers these at first.
Json unprotected()
{
    return Json { { "protected", false }, { "password", false }, { "allow", Json::array({ "selectLocked", "selectUnlocked" }) } };
}

// The options `wanted` names that the engine cannot set at all: those the flat file does not
// write, so that no protection could be seen to carry them.
base::Result<void> check_options(Json const& wanted)
{
    for (auto const& name : wanted) {
        auto text = name.get<std::string>();
        if (text == "autofilter" || text == "pivot")
            return base::Error::invalid_input(fmt::format("the engine cannot allow {}", text));
        if (std::ranges::none_of(OPTIONS, [&](auto const& option) { return option.second == text; }))
            return base::Error::invalid_input(fmt::format("sheet.protect: no option {}", Json(text).dump()));
    }
    return {};
}

// The first difference between what the protection allows and what was wanted, as a refusal.
std::optional<base::Error> differs(Json const& granted, Json const& wanted)
{
    auto holds = [](Json const& list, Json const& name) { return std::ranges::find(list, name) != list.end(); };
    for (auto const& name : wanted)
        if (!holds(granted, name))
            return base::Error::invalid_input(fmt::format("the engine cannot allow {}", name.get<std::string>()));
    for (auto const& name : granted)
        if (!holds(wanted, name))
            return base::Error::invalid_input(fmt::format("the engine cannot forbid {}", name.get<std::string>()));
    return std::nullopt;
}

}

base::Result<std::string> sheet_protection_json(Current const& at)
{
    uno::Reference<star::util::XProtectable> protectable(at.sheet, uno::UNO_QUERY_THROW);
    if (!protectable->isProtected())
        return dump(unprotected());
    return dump(protection_of(TRY(flat_copy(at)), sheet_name(at, at.sheet_index)));
}

std::string protection_json(std::string_view flat, std::string_view sheet)
{
    return dump(protection_of(flat, sheet));
}

namespace {

base::Result<void> protect_with(ffi::Office& office, ::ulvo_lok::sheet::ProtectArgument const& read)
{
    auto wanted = Json(read.allow);
    if (read.protect)
        TRY(check_options(wanted));
    auto at = TRY(current(office, ".uno:Protect"));
    uno::Reference<star::util::XProtectable> protectable(at.sheet, uno::UNO_QUERY_THROW);
    if (!read.protect) {
        if (!attempt([&] { protectable->unprotect(ustring(read.password)); }))
            return base::Error::permission_denied("sheet.protect: the engine refused it");
        return {};
    }
    LOG_INFO(TARGET, "lok-worker: protects sheet {}, allows {}", at.sheet_index + 1, wanted.dump());
    if (!attempt([&] { protectable->protect(ustring(read.password)); }))
        return base::Error::permission_denied("sheet.protect: the engine refused it");
    // The engine keeps the options a sheet had when it was last protected, and what it now
    // allows shows only in a stored copy. Other options than the chosen ones take the
    // protection off again.
    std::optional<base::Error> refused;
    try {
        auto flat = flat_copy(at);
        if (flat)
            refused = differs(protection_of(*flat, sheet_name(at, at.sheet_index))["allow"], wanted);
        else
            refused = flat.error();
    } catch (uno::Exception const& failure) {
        refused = base::Error::other(fmt::format("the protection was not read back: {}", utf8(failure.Message)));
    }
    if (refused) {
        if (!attempt([&] { protectable->unprotect(ustring(read.password)); }))
            LOG_WARN(TARGET, "lok-worker: sheet {} stays protected with other options", at.sheet_index + 1);
        return *refused;
    }
    return {};
}

}

base::Result<void> protect_sheet(ffi::Office& office, std::string& argument)
{
    auto read = TRY(::ulvo_lok::sheet::parse_protect_argument(argument));
    base::Result<void> done;
    try {
        done = protect_with(office, read);
    } catch (uno::Exception const&) {
        // The message may hold what was typed; the failure alone is told.
        done = base::Error::other("the model failed on sheet.protect");
    }
    base::wipe(read.password);
    return done;
}

// The engine's own command left the cells as they were on this engine ("the kernel reports
// true, not false"): the selection's own protection attribute takes the flag.
base::Result<void> lock_cells(ffi::Office& office, bool locked)
{
    try {
        auto at = TRY(current(office, ".uno:CellProtection"));
        uno::Reference<star::view::XSelectionSupplier> view(at.model->getCurrentController(), uno::UNO_QUERY_THROW);
        uno::Reference<star::beans::XPropertySet> cells(view->getSelection(), uno::UNO_QUERY);
        if (!cells.is())
            return base::Error::invalid_input("cells.lock: no cells are selected");
        auto protection = property<star::util::CellProtection>(cells, "CellProtection");
        protection.IsLocked = locked;
        cells->setPropertyValue("CellProtection", uno::Any(protection));
        return {};
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on cells.lock: {}", utf8(failure.Message)));
    }
}

}
