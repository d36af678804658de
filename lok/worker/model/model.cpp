/*
 * Gives the model code its way into the engine and answers commands from the live document.
 * component_context() fetches the process context, and current() builds on it the document, active
 * sheet and sheet index that the JSON functions read. answer() looks a command up in a table and
 * runs its function, while command_enabled() and command_text() ask the view's dispatcher through
 * a listener that is added and removed at once. UNO exceptions in these queries end in guarded()
 * as errors; the small helpers let them pass.
 */
#include "lok/worker/model/model.h"

#include <algorithm>

#include <dlfcn.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/URLTransformer.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <fmt/format.h>

#include "base/log.h"
#include "lok/sheet/naming.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

namespace {

namespace frame = star::frame;

base::Error model_failure(std::string_view command, uno::Exception const& failure)
{
    return base::Error::other(fmt::format("the model failed on {}: {}", command, utf8(failure.Message)));
}

// Catches what the engine throws across the API into an error of the query.
template<typename Body>
base::Result<std::string> guarded(std::string_view command, Body&& body)
{
    try {
        return body();
    } catch (uno::Exception const& failure) {
        return model_failure(command, failure);
    }
}

// Reads a decimal parameter that fits 32 bits. A missing or empty text, a sign, a space or a value
// above 4294967295 gives nullopt, and the callers refuse the command.
std::optional<std::uint32_t> cell_parameter(Parameters const& parameters, char const* key)
{
    auto found = parameters.find(key);
    // Ten digits are enough for 4294967295 and reach at most 9999999999, so the 64-bit sum below
    // cannot overflow before the range check.
    if (found == parameters.end() || found->second.empty() || found->second.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (auto c : found->second) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Records the one state a dispatcher announces when the listener is added.
class StateListener : public cppu::WeakImplHelper1<frame::XStatusListener> {
public:
    void SAL_CALL statusChanged(frame::FeatureStateEvent const& event) override
    {
        m_enabled = event.IsEnabled;
        // A text item comes as its text, or as the item's members, the text under "Value".
        OUString text;
        uno::Sequence<star::beans::PropertyValue> members;
        // Extraction from an Any fails without touching the target when the type differs, so the
        // two forms can be tried in turn.
        if (event.State >>= text)
            m_text = text;
        else if (event.State >>= members)
            for (auto const& member : members)
                if (member.Name == "Value" && (member.Value >>= text))
                    m_text = text;
    }
    void SAL_CALL disposing(star::lang::EventObject const&) override { }

    std::optional<bool> enabled() const { return m_enabled; }
    std::optional<OUString> const& text() const { return m_text; }

private:
    // Unset until a state arrives, which tells a silent dispatcher from one that reports the
    // command as disabled.
    std::optional<bool> m_enabled;
    std::optional<OUString> m_text;
};

// The current view's dispatcher, or the error that it has none.
base::Result<uno::Reference<frame::XDispatchProvider>> view_dispatcher(uno::Reference<uno::XComponentContext> const& context)
{
    auto desktop = frame::Desktop::create(context);
    uno::Reference<frame::XModel> model(desktop->getCurrentComponent(), uno::UNO_QUERY);
    // Each step may come back empty (no document, no controller, no frame), and the checks carry
    // that on to the single test of provider.
    auto controller = model.is() ? model->getCurrentController() : nullptr;
    uno::Reference<frame::XDispatchProvider> provider(controller.is() ? controller->getFrame() : nullptr, uno::UNO_QUERY);
    if (!provider.is())
        return base::Error::other("the current view has no dispatcher");
    return provider;
}

// The state the view's dispatcher announces for `command` as a listener is added, if it has one.
std::optional<StateListener const*> announced_state(uno::Reference<uno::XComponentContext> const& context,
    uno::Reference<frame::XDispatchProvider> const& provider, std::string_view command, uno::Reference<frame::XStatusListener>& keep)
{
    // queryDispatch works on the parsed parts of the URL and not just on Complete, so parseStrict
    // has to fill them in first.
    auto parser = star::util::URLTransformer::create(context);
    star::util::URL url;
    url.Complete = ustring(command);
    parser->parseStrict(url);
    auto dispatch = provider->queryDispatch(url, OUString(), 0);
    if (!dispatch.is())
        return std::nullopt;
    // The listener is reference counted, and keep takes the first reference. The returned plain
    // pointer does not hold the object, so it may be used only as long as the caller's keep lives.
    auto* states = new StateListener;
    keep = states;
    // Only a state that arrives during addStatusListener is recorded, since the listener leaves at
    // once; a dispatcher that would announce later leaves both values unset.
    dispatch->addStatusListener(keep, url);
    dispatch->removeStatusListener(keep, url);
    return states;
}

}

std::string utf8(OUString const& text)
{
    auto bytes = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
    return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

std::string dump(nlohmann::json const& answer)
{
    // Bytes that are no valid UTF-8 become the replacement character; the default handler would
    // throw a JSON exception, which guarded() does not catch. The other arguments give one line
    // with non-ASCII text left as it is.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

OUString ustring(std::string_view text)
{
    return OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

// The engine's process context: its service factory's default context. The engine's own
// getProcessComponentContext gives an empty reference under the kit; the factory is set.
base::Result<uno::Reference<uno::XComponentContext>> component_context(ffi::Office& office)
{
    using GetFactory = uno::Reference<star::lang::XMultiServiceFactory> (*)();
    // The string is the mangled name of comphelper::getProcessServiceFactory(). Such a name
    // carries no return type, so nothing checks GetFactory against the engine: the two must be
    // kept in step by hand.
    auto* symbol = ::dlsym(office.library(), "_ZN10comphelper24getProcessServiceFactoryEv");
    if (!symbol)
        return base::Error::other("the engine exports no service factory");
    auto factory = reinterpret_cast<GetFactory>(symbol)();
    uno::Reference<star::beans::XPropertySet> properties(factory, uno::UNO_QUERY);
    uno::Reference<uno::XComponentContext> context;
    if (properties.is())
        context.set(properties->getPropertyValue(OUString::createFromAscii("DefaultContext")), uno::UNO_QUERY);
    if (!context.is())
        return base::Error::other("the engine has no component context");
    return context;
}

// Everything is read afresh on each call, so the result describes the moment of the call and is
// not to be kept across a change of document or sheet.
base::Result<Current> current(ffi::Office& office, std::string_view command)
{
    Current at;
    at.context = TRY(component_context(office));
    auto desktop = frame::Desktop::create(at.context);
    // Querying an empty reference gives an empty one, so having no open document ends in the same
    // error as having a text document.
    at.model.set(desktop->getCurrentComponent(), uno::UNO_QUERY);
    at.document.set(at.model, uno::UNO_QUERY);
    uno::Reference<sheet::XSpreadsheetView> view(at.model.is() ? at.model->getCurrentController() : nullptr, uno::UNO_QUERY);
    if (!at.document.is() || !view.is())
        return base::Error::other(fmt::format("{} asks for a spreadsheet", command));
    at.sheet = view->getActiveSheet();
    uno::Reference<sheet::XCellRangeAddressable> address(at.sheet, uno::UNO_QUERY_THROW);
    at.sheet_index = address->getRangeAddress().Sheet;
    return at;
}

std::optional<table::CellRangeAddress> selected_range(Current const& at)
{
    uno::Reference<star::view::XSelectionSupplier> view(at.model->getCurrentController(), uno::UNO_QUERY);
    if (!view.is())
        return std::nullopt;
    // A single range and a multiple selection are different objects: the first test fails for
    // several ranges and for a drawing object, the second for the drawing object too, which leaves
    // nullopt.
    auto selection = view->getSelection();
    uno::Reference<sheet::XCellRangeAddressable> range;
    if (selection >>= range; range.is())
        return range->getRangeAddress();
    // Several ranges at once: the first one stands for the selection.
    uno::Reference<sheet::XSheetCellRanges> ranges;
    if (selection >>= ranges; ranges.is()) {
        auto addresses = ranges->getRangeAddresses();
        if (addresses.hasElements())
            return addresses[0];
    }
    return std::nullopt;
}

// Lets a caller tell a single range from the several that selected_range() shortens to the first:
// A1:B2 gives 1, A1:B2 together with D4 gives 2, and a selection without cells gives 0.
std::uint32_t selected_range_count(Current const& at)
{
    uno::Reference<star::view::XSelectionSupplier> view(at.model->getCurrentController(), uno::UNO_QUERY);
    if (!view.is())
        return 0;
    auto selection = view->getSelection();
    uno::Reference<sheet::XCellRangeAddressable> range;
    if (selection >>= range; range.is())
        return 1;
    uno::Reference<sheet::XSheetCellRanges> ranges;
    if (selection >>= ranges; ranges.is())
        return static_cast<std::uint32_t>(ranges->getRangeAddresses().getLength());
    return 0;
}

std::string range_name(table::CellRangeAddress const& range)
{
    auto start = ulvo_lok::sheet::cell_name(static_cast<std::uint32_t>(range.StartColumn), static_cast<std::uint32_t>(range.StartRow));
    if (range.StartColumn == range.EndColumn && range.StartRow == range.EndRow)
        return start;
    return start + ":" + ulvo_lok::sheet::cell_name(static_cast<std::uint32_t>(range.EndColumn), static_cast<std::uint32_t>(range.EndRow));
}

std::string sheet_name(Current const& at, std::int32_t index)
{
    uno::Reference<star::container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    uno::Reference<star::container::XNamed> named(sheets->getByIndex(index), uno::UNO_QUERY_THROW);
    return utf8(named->getName());
}

std::string absolute_range_name(Current const& at, table::CellRangeAddress const& range)
{
    // Rows count from zero in the address and from one in the name: row 0 prints as $1.
    auto corner = [](std::int32_t column, std::int32_t row) {
        return fmt::format("${}${}", ulvo_lok::sheet::column_name(static_cast<std::uint32_t>(column)), row + 1);
    };
    auto name = sheet_name(at, range.Sheet);
    // Bytes from 0x80 up pass as plain, so a name in accented or non-Latin letters needs no
    // quotes; a space, a dot or a hyphen brings them on.
    bool plain = !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || (static_cast<unsigned char>(c) & 0x80);
    });
    // Inside the quotes a quote is doubled: Bob's becomes 'Bob''s'. An empty name is quoted too.
    if (!plain) {
        std::string quoted = "'";
        for (auto c : name)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        name = quoted + "'";
    }
    auto text = fmt::format("${}.{}", name, corner(range.StartColumn, range.StartRow));
    if (range.StartColumn != range.EndColumn || range.StartRow != range.EndRow)
        text += ":" + corner(range.EndColumn, range.EndRow);
    return text;
}

std::string cell_text(uno::Reference<table::XCell> const& cell)
{
    uno::Reference<star::text::XTextRange> text(cell, uno::UNO_QUERY);
    return text.is() ? utf8(text->getString()) : std::string {};
}

std::optional<base::Result<std::string>> answer(ffi::Office& office, std::string_view command, Parameters const& parameters)
{
    using Answer = base::Result<std::string> (*)(Current const&, Parameters const&);
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constexpr. A new query needs just an entry here: the loop below applies current() and the
    // exception guard to each.
    static constexpr std::pair<std::string_view, Answer> ANSWERS[] = {
        { ".uno:SelectedRange", [](Current const& at, Parameters const&) { return selected_range_json(at); } },
        { ".uno:Validation", [](Current const& at, Parameters const&) { return validation_json(at); } },
        { ".uno:DefinedNames", [](Current const& at, Parameters const&) { return defined_names_json(at); } },
        { ".uno:ExternalLinks", [](Current const& at, Parameters const&) { return external_links_json(at); } },
        { ".uno:ConditionalFormats", [](Current const& at, Parameters const&) { return conditional_formats_json(at); } },
        { ".uno:SheetProtection", [](Current const& at, Parameters const&) { return sheet_protection_json(at); } },
        { ".uno:PrintLayout", [](Current const& at, Parameters const&) { return print_layout_json(at); } },
        { ".uno:Chart", [](Current const& at, Parameters const&) { return chart_json(at); } },
        { ".uno:PivotTable", [](Current const& at, Parameters const&) { return pivot_table_json(at); } },
        { ".uno:SheetReferences", [](Current const& at, Parameters const& parameters) -> base::Result<std::string> {
             auto sheet = cell_parameter(parameters, "sheet");
             if (!sheet)
                 return base::Error::invalid_input("the sheet references need a sheet");
             return sheet_references_json(at, *sheet);
         } },
        { ".uno:NumberFormatCode", [](Current const& at, Parameters const& parameters) {
             if (auto code = parameters.find("code"); code != parameters.end())
                 return format_check_json(at, code->second);
             return number_format_json(at);
         } },
        { ".uno:DataSelectValues", [](Current const& at, Parameters const& parameters) -> base::Result<std::string> {
             auto column = cell_parameter(parameters, "col");
             auto row = cell_parameter(parameters, "row");
             if (!column || !row)
                 return base::Error::invalid_input("the choices need a col and a row");
             return choices_json(at, *column, *row);
         } },
        { ".uno:AutoFilterValues", [](Current const& at, Parameters const& parameters) -> base::Result<std::string> {
             auto column = cell_parameter(parameters, "col");
             auto row = cell_parameter(parameters, "row");
             if (!column || !row)
                 return base::Error::invalid_input("the filter values need a col and a row");
             return filter_values_json(at, *column, *row);
         } },
    };
    for (auto const& [name, body] : ANSWERS) {
        if (name != command)
            continue;
        return guarded(command, [&]() -> base::Result<std::string> {
            // current() runs inside the guard because it can throw as well as return an error. It
            // also runs before the parameters are checked, so a text document is refused before a
            // missing col.
            auto at = TRY(current(office, command));
            return body(at, parameters);
        });
    }
    // Having no entry means the command is not answered here, which differs from an inner error
    // for one that failed.
    return std::nullopt;
}

base::Result<std::vector<std::pair<std::string, std::string>>> alignment_states(ffi::Office& office)
{
    // CellHoriJustify's BLOCK; CellVertJustify2's TOP, CENTER and BOTTOM.
    constexpr std::int32_t BLOCK = 4;
    constexpr std::int32_t TOP = 1;
    constexpr std::int32_t CENTER = 2;
    constexpr std::int32_t BOTTOM = 3;
    // The result travels through this variable, since guarded() carries only strings; the empty
    // string returned is a dummy.
    std::optional<std::pair<std::int32_t, std::int32_t>> justified;
    auto asked = guarded(".uno:AlignTop", [&]() -> base::Result<std::string> {
        // An error from current(), such as a document that is no spreadsheet, is dropped and leads
        // to the empty list; a thrown exception still becomes an error.
        if (auto at = current(office, ".uno:AlignTop"))
            justified = cursor_justification(*at);
        return std::string {};
    });
    if (!asked)
        return asked.error();
    if (!justified)
        return std::vector<std::pair<std::string, std::string>> {};
    // For across 4 and down 2, AlignBlock and AlignVCenter are true and the other two false. A
    // vertical value outside the three, such as 0, makes all the vertical states false.
    auto [across, down] = *justified;
    auto state = [](bool on) { return std::string(on ? "true" : "false"); };
    return std::vector<std::pair<std::string, std::string>> {
        { ".uno:AlignBlock", state(across == BLOCK) },
        { ".uno:AlignTop", state(down == TOP) },
        { ".uno:AlignVCenter", state(down == CENTER) },
        { ".uno:AlignBottom", state(down == BOTTOM) },
    };
}

base::Result<std::map<std::string, bool, std::less<>>> command_enabled(ffi::Office& office, std::span<std::string const> commands)
{
    std::map<std::string, bool, std::less<>> enabled;
    auto asked = guarded(".uno:CommandStates", [&]() -> base::Result<std::string> {
        auto context = TRY(component_context(office));
        auto provider = TRY(view_dispatcher(context));
        for (auto const& command : commands) {
            uno::Reference<frame::XStatusListener> keep;
            auto states = announced_state(context, provider, command, keep);
            // Each command asked for gets an entry: one without a dispatcher, or whose dispatcher
            // stays silent, reads as disabled. A missing key thus means that it was not asked for.
            enabled[command] = states && (*states)->enabled().value_or(false);
        }
        return std::string {};
    });
    if (!asked)
        return asked.error();
    return enabled;
}

base::Result<std::optional<std::string>> command_text(ffi::Office& office, std::string_view url, std::string_view command)
{
    std::optional<std::string> text;
    auto asked = guarded(command, [&]() -> base::Result<std::string> {
        auto context = TRY(component_context(office));
        uno::Reference<frame::XModel> model(frame::Desktop::create(context)->getCurrentComponent(), uno::UNO_QUERY);
        // The view may show another document than the one asked about. Its text would be wrong
        // here, so the answer is no text, not an error.
        if (!model.is() || utf8(model->getURL()) != url)
            return std::string {};
        auto provider = TRY(view_dispatcher(context));
        uno::Reference<frame::XStatusListener> keep;
        // The text is copied to UTF-8 before keep goes out of scope. An announced empty text is a
        // value and differs from nullopt, which means none was announced.
        if (auto states = announced_state(context, provider, command, keep); states && (*states)->text())
            text = utf8(*(*states)->text());
        return std::string {};
    });
    if (!asked)
        return asked.error();
    return text;
}

}
