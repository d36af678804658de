#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XProtectable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/wipe.h"
#include "lok/protocol/file_url.h"
#include "lok/worker/model/uno.h"

// The protection of the active sheet. The API says whether a sheet is protected, but not whether
// a password is set or which actions stay allowed; for a protected sheet those are read from a flat
// copy of the document, which costs one save. The protection dialog asks once when it opens.
namespace ulvo_lok::worker::model {

namespace {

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

}

base::Result<std::string> sheet_protection_json(Current const& at)
{
    uno::Reference<star::util::XProtectable> protectable(at.sheet, uno::UNO_QUERY_THROW);
    Json answer { { "protected", false }, { "password", false }, { "allow", Json::array() } };
    if (protectable->isProtected())
        answer = protection_of(TRY(flat_copy(at)), sheet_name(at, at.sheet_index));
    return dump(answer);
}

std::string protection_json(std::string_view flat, std::string_view sheet)
{
    return dump(protection_of(flat, sheet));
}

base::Result<void> protect_sheet(ffi::Office& office, std::string& argument)
{
    auto parsed = Json::parse(argument, nullptr, false);
    base::wipe(argument);
    std::string password;
    std::optional<bool> protect;
    if (parsed.is_object()) {
        if (auto found = parsed.find("protect"); found != parsed.end() && found->is_boolean())
            protect = found->get<bool>();
        if (auto found = parsed.find("password"); found != parsed.end() && found->is_string()) {
            password = found->get<std::string>();
            base::wipe(found->get_ref<std::string&>());
        }
    }
    if (!protect) {
        base::wipe(password);
        return base::Error::invalid_input("sheet.protect: the argument is no protection");
    }
    base::Result<void> done;
    try {
        auto at = TRY(current(office, ".uno:Protect"));
        uno::Reference<star::util::XProtectable> protectable(at.sheet, uno::UNO_QUERY_THROW);
        if (*protect)
            protectable->protect(ustring(password));
        else
            protectable->unprotect(ustring(password));
    } catch (uno::Exception const&) {
        // The message may hold what was typed; the refusal alone is told.
        done = base::Error::permission_denied("sheet.protect: the engine refused it");
    }
    base::wipe(password);
    return done;
}

}
