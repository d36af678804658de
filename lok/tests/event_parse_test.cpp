/*
 * Feeds callback payloads to the event parsers as plain strings and compares the typed results,
 * with no engine running. Input that cannot be used shows in several ways, depending on the
 * parser: a nullopt, an empty variant, a Malformed kind, an error with text, or a line added to
 * the notices the caller passes in. The accessibility test carries one snapshot through its calls,
 * so its steps depend on their order. The last test runs several of the same parsers on payloads
 * captured from the engine.
 */
#include <gtest/gtest.h>

#include "lok/worker/event_parse.h"

namespace ulvo_lok::events::parse {
namespace {

using namespace std::string_literals;
using Kind = ParsedRect::Kind;
using protocol::Rect;

// None and Malformed are kept apart: "EMPTY" and blank text, even a no-break space, say that there
// is no rectangle, while Malformed is text that should have been one. Numbers must fit signed 32
// bits, so -2147483648 reads and 2147483648 does not. Fewer than four numbers are malformed;
// further ones after the fourth are ignored.
TEST(CallbackRects, ReadTheFirstFourNumbers)
{
    struct Case {
        std::string_view text;
        Kind kind;
        Rect rect;
    };
    for (auto const& [text, kind, rect] : std::initializer_list<Case> {
             { " 10 , 20 ,30, 40 ", Kind::Some, { 10, 20, 30, 40 } },
             // The cell cursor and invalidations of 25.2 carry part and mode numbers after the four.
             { "0, 0, 1280, 256, 0, 0", Kind::Some, { 0, 0, 1280, 256 } },
             { "0, 0, 1000000000, 1000000000, 0", Kind::Some, { 0, 0, 1000000000, 1000000000 } },
             { "-5,+6,7,8", Kind::Some, { -5, 6, 7, 8 } },
             { "-2147483648, 0, 1, 1", Kind::Some, { -2147483648, 0, 1, 1 } },
             { "EMPTY", Kind::None, {} },
             { "EMPTY, 0", Kind::None, {} },
             { "", Kind::None, {} },
             { " \u00a0", Kind::None, {} },
             { "1, 2, 3", Kind::Malformed, {} },
             { "1, 2, x, 4", Kind::Malformed, {} },
             { "1, 2, , 4", Kind::Malformed, {} },
             { "2147483648, 0, 1, 1", Kind::Malformed, {} },
             { "1.5, 2, 3, 4", Kind::Malformed, {} },
             { "EMPT", Kind::Malformed, {} },
         }) {
        auto parsed = parse_rect(text);
        EXPECT_EQ(parsed.kind, kind) << text;
        // The empty rectangles in the None and Malformed rows are fillers; nothing is claimed
        // about what rect holds then.
        if (kind == Kind::Some) {
            EXPECT_EQ(parsed.rect, rect) << text;
        }
    }
}

TEST(CallbackRects, NoticeWhatDoesNotRead)
{
    std::vector<std::string> notices;
    // Both calls return nullopt, so the notice is what tells them apart: the unreadable text adds
    // a line that names the "cursor" label and quotes the payload, while "EMPTY" adds nothing.
    // After two calls the list therefore holds one line.
    EXPECT_EQ(read_rect_payload(notices, "cursor", "a, b, c, d"), std::nullopt);
    EXPECT_EQ(read_rect_payload(notices, "cursor", "EMPTY"), std::nullopt);
    EXPECT_EQ(notices, std::vector<std::string> { "an unreadable cursor: a, b, c, d" });

    notices.clear();
    // A bad piece costs only itself: the rectangles on both sides of it are kept. The notice
    // quotes the piece untrimmed, hence the two spaces before "bad", and the empty piece after the
    // last semicolon gives neither a rectangle nor a notice.
    auto rects = read_selection_payload(notices, "1, 2, 3, 4; bad; 5, 6, 7, 8;");
    EXPECT_EQ(rects, (std::vector<Rect> { { 1, 2, 3, 4 }, { 5, 6, 7, 8 } }));
    EXPECT_EQ(notices, std::vector<std::string> { "an unreadable selection:  bad" });
}

// The part of a word that the engine's completion adds while a cell is edited comes selected, its
// rectangles from the edit area's corner, which follows "::".
TEST(CallbackRects, ASelectionInACellBeingEditedIsMovedToItsCorner)
{
    struct Case {
        std::string_view payload;
        std::vector<Rect> rects;
        std::vector<std::string> notices;
    };
    // The corner is added to the position and leaves the size alone: 119 + 7220 = 7339 and 0 +
    // 6500 = 6500, with 422 by 225 unchanged. One corner moves each rectangle of the list, as in 1
    // + 100 = 101 and 5 + 100 = 105. A corner with one number spoils the whole payload: its good
    // rectangle is dropped too, since its place is unknown, and the notice quotes everything.
    for (auto const& [payload, rects, notices] : std::initializer_list<Case> {
             { "119, 0, 422, 225:: 7220, 6500", { { 7339, 6500, 422, 225 } }, {} },
             { "1, 2, 3, 4; 5, 6, 7, 8::100, -200", { { 101, -198, 3, 4 }, { 105, -194, 7, 8 } }, {} },
             { "1, 2, 3, 4:: 7220", {}, { "an unreadable selection: 1, 2, 3, 4:: 7220" } },
         }) {
        std::vector<std::string> heard;
        EXPECT_EQ(read_selection_payload(heard, payload), rects) << payload;
        EXPECT_EQ(heard, notices) << payload;
    }
}

// The plain form is cut at the first equals sign, so ".uno:Name=a=b" has the value "a=b", and an
// empty value is still a change. In the JSON form a text state loses its quotes and any other
// value becomes compact JSON with sorted keys: {"b":1,"a":[2]} gives {"a":[2],"b":1}. A missing
// state reads as "null".
TEST(StateChanges, ReadPlainAndJsonForms)
{
    struct Case {
        std::string_view payload;
        std::optional<std::pair<std::string, std::string>> change;
    };
    // A true "dontcare" outweighs the state sent with it, so "Arial" is not reported as the font
    // of a mixed selection; a false one changes nothing. The command name must be a text, which is
    // why the number 5 gives nullopt.
    for (auto const& [payload, change] : std::initializer_list<Case> {
             // Forms 25.2 sends while a sheet is edited.
             { ".uno:Bold=false", std::pair { ".uno:Bold"s, "false"s } },
             { ".uno:StateTableCell=Sheet1.A1", std::pair { ".uno:StateTableCell"s, "Sheet1.A1"s } },
             { ".uno:FontHeight=10", std::pair { ".uno:FontHeight"s, "10"s } },
             { ".uno:Undo=enabled", std::pair { ".uno:Undo"s, "enabled"s } },
             { ".uno:Name=a=b", std::pair { ".uno:Name"s, "a=b"s } },
             { ".uno:Empty=", std::pair { ".uno:Empty"s, ""s } },
             { "no equals sign", std::nullopt },
             { R"({"commandName":".uno:Bold","state":"true"})", std::pair { ".uno:Bold"s, "true"s } },
             { R"({"commandName":".uno:Bold","state":true})", std::pair { ".uno:Bold"s, "true"s } },
             { R"({"commandName":".uno:X","state":{"b":1,"a":[2]}})", std::pair { ".uno:X"s, R"({"a":[2],"b":1})"s } },
             { R"({"commandName":".uno:X"})", std::pair { ".uno:X"s, "null"s } },
             { R"({"commandName":".uno:CharFontName","state":"Arial","dontcare":true})",
                 std::pair { ".uno:CharFontName"s, std::string(MIXED_STATE) } },
             { R"({"commandName":".uno:X","state":"a","dontcare":false})", std::pair { ".uno:X"s, "a"s } },
             { R"({"commandName":5,"state":"a"})", std::nullopt },
             { R"({"commandName":)", std::nullopt },
         })
        EXPECT_EQ(parse_state_changed(payload), change) << payload;
    // The mark starts with a NUL, so a state text without one can never equal it. The size is
    // checked because a constant made from a plain C string would end at that NUL and be empty;
    // code that copies the mark has to go by its length.
    EXPECT_EQ(MIXED_STATE.size(), 6u);
    EXPECT_EQ(MIXED_STATE[0], '\0');
}

// A false flag is a result like any other, and nullopt means that the payload told nothing. The
// flag has to be a JSON boolean: the text "true" is refused here, although a state change takes
// both forms. Further members such as "result" are ignored.
TEST(CommandResults, NeedANameAndASuccessFlag)
{
    // As 25.2 reports a finished .uno:Bold.
    EXPECT_EQ(parse_command_result(R"({ "commandName": ".uno:Bold", "success": true })"), std::pair(".uno:Bold"s, true));
    EXPECT_EQ(parse_command_result(R"({ "commandName": ".uno:Bold", "success": false, "result": { "type": "void" } })"),
        std::pair(".uno:Bold"s, false));
    EXPECT_EQ(parse_command_result(R"({ "commandName": ".uno:Bold", "success": "true" })"), std::nullopt);
    EXPECT_EQ(parse_command_result(R"({ "success": true })"), std::nullopt);
    EXPECT_EQ(parse_command_result("nonsense"), std::nullopt);
}

TEST(SearchResults, TakeTheFirstRectangleOfEachHit)
{
    // The first hit has two rectangles and "9, 9, 9, 9" is dropped, so the vector holds one entry
    // for each hit and an index into it is the index of the hit.
    auto two = parse_search_results(
        R"({"searchString":"a","highlightAll":"true","searchResultSelection":[{"part":"0","rectangles":"1, 2, 3, 4; 9, 9, 9, 9"},{"part":"0","rectangles":"5, 6, 7, 8"}]})");
    EXPECT_EQ(two, (std::vector<Rect> { { 1, 2, 3, 4 }, { 5, 6, 7, 8 } }));
    // An empty list is a valid answer, a search without hits. The payloads after it give nullopt
    // instead: a hit with no usable rectangle is not skipped, which would look the same as finding
    // nothing.
    EXPECT_EQ(parse_search_results(R"({"searchResultSelection":[]})"), std::vector<Rect> {});
    EXPECT_EQ(parse_search_results(R"({"searchResultSelection":[{"rectangles":"EMPTY"}]})"), std::nullopt);
    EXPECT_EQ(parse_search_results(R"({"searchResultSelection":[{"rectangles":5}]})"), std::nullopt);
    EXPECT_EQ(parse_search_results(R"({"searchResultSelection":{}})"), std::nullopt);
    EXPECT_EQ(parse_search_results("{"), std::nullopt);
}

// A reader that keeps one value for each key would lose all but one of these tabs, which is why
// the text itself is scanned.
TEST(RulerTabs, ScanTheTabObjectWithoutAJsonReader)
{
    // The engine writes its tabs as members that all have the empty name.
    auto payload = R"({ "margin1": "0", "tabs": { "": { "position": "1250", "style": "0" }, "": { "position": "-40", "style": 4 },)"
                   R"( "": { "position": 2500, "style": "1" }, "": { "position": "3000" } }, "unit": "twips" })";
    // Positions and styles read as text or as numbers. 1250 with style "0" and 2500 with style "1"
    // are kept, and 3000 is left out because it has no style. The entry at -40 has both a negative
    // position and style 4, so this payload does not show which of the two rules it out.
    EXPECT_EQ(parse_ruler_tabs(payload), (std::vector<std::int32_t> { 1250, 2500 }));
    EXPECT_EQ(parse_ruler_tabs(R"({ "margin1": "0" })"), std::vector<std::int32_t> {});
    // A second "tabs" key ends the scan.
    EXPECT_EQ(parse_ruler_tabs(R"({"tabs": {"": {"position": "7", "style": "0"}}, "tabs": {"": {"position": "8", "style": "0"}}})"),
        std::vector<std::int32_t> { 7 });
}

// The flag chooses between two sets of rules. Without it a window opens on the action "created",
// unless its type is a tooltip. With it the "jsontype" has to be "dialog", and an empty or absent
// action opens the window too, while "close" does not.
TEST(WindowMessages, OpenOrRetitleEngineWindows)
{
    // A monostate stands for a payload that neither opens nor retitles a window. Ids may be
    // numbers or texts, with a plus sign allowed, and must fit 32 unsigned bits: 4294967295 is
    // taken, 4294967296 and -7 are not.
    struct Case {
        bool dialog;
        std::string_view payload;
        WindowMessage message;
    };
    // The title comes from "title", or from "text" where that is missing; with neither, the window
    // still opens, with no title. A filter list is recognised by a descendant whose "id" is
    // exactly "check_list_box". Window 4 has a longer id and the bare words as a value of
    // "children", so it stays an ordinary window.
    for (auto const& [dialog, payload, message] : std::initializer_list<Case> {
             { false, R"({"id":"12","action":"created","type":"dialog","title":"Format Cells"})", WindowOpened { 12, "Format Cells" } },
             { false, R"({"id":"+7","action":"created","type":"dialog"})", WindowOpened { 7, std::nullopt } },
             { false, R"({"id":7,"action":"created","text":"a text"})", WindowOpened { 7, "a text" } },
             { false, R"({"id":"7","action":"created","type":"tooltip"})", std::monostate {} },
             { false, R"({"id":"7","action":"created","type":"child","parentId":"0"})", WindowOpened { 7, std::nullopt, true } },
             { false, R"({"id":"-7","action":"created"})", std::monostate {} },
             { false, R"({"id":4294967296,"action":"created"})", std::monostate {} },
             { false, R"({"id":"4294967295","action":"created"})", WindowOpened { 4294967295u, std::nullopt } },
             { false, R"({"id":"3","action":"title_changed","title":"New"})", WindowTitleChanged { 3, "New" } },
             { false, R"({"id":"3","action":"title_changed"})", std::monostate {} },
             { false, R"({"id":"3","action":"invalidate","rectangle":"0, 0, 10, 10"})", std::monostate {} },
             { true, R"({"jsontype":"dialog","id":9,"action":"","title":"Insert Sheet"})", WindowOpened { 9, "Insert Sheet" } },
             { true, R"({"jsontype":"dialog","id":9,"action":"close"})", std::monostate {} },
             // An autofilter's list, its check list deep in the tree; the same list updated alone
             // is no new window.
             { true, R"({"jsontype":"dialog","type":"modalpopup","id":3,"children":[{"id":"c","children":[{"id":"x"},{"id":"check_list_box"}]}]})",
                 FilterListOpened { 3 } },
             { true, R"({"jsontype":"popup","action":"update","id":3,"control":{"id":"check_list_box"}})", std::monostate {} },
             { true, R"({"jsontype":"dialog","id":4,"children":[{"id":"check_list_boxes","children":"check_list_box"}]})", WindowOpened { 4, std::nullopt } },
             { true, R"({"jsontype":"popup","id":9})", std::monostate {} },
             { true, "not json", std::monostate {} },
         })
        EXPECT_EQ(parse_window_message(dialog, payload), message) << payload;
}

TEST(TableHandles, ReadBothAxes)
{
    auto payload = R"({"columns":{"left":"10","right":"20","tableOffset":"0","leftMin":"1","leftMax":"2","rightMin":"3","rightMax":"4",)"
                   R"("entries":[{"position":"100","min":"50","max":"150","hidden":"false"},{"position":200,"min":150,"max":250,"hidden":true}]},)"
                   R"("rows":{"left":"0","right":"0","tableOffset":"-5","entries":""}})";
    auto table = parse_table_selected(payload);
    // Two levels have to be checked before the table is used: the outer one fails when the payload
    // cannot be read, the inner one is empty when no table is selected.
    ASSERT_TRUE(table && *table);
    auto const& columns = (*table)->columns;
    EXPECT_EQ(columns.left, 10);
    EXPECT_EQ(columns.right, 20);
    EXPECT_EQ(columns.limits, (protocol::TableLimits { 1, 2, 3, 4 }));
    EXPECT_EQ(columns.entries, (std::vector<protocol::TableEntry> { { 100, 50, 150, false }, { 200, 150, 250, true } }));
    EXPECT_EQ((*table)->rows.table_offset, -5);
    // The four limits come together or not at all. The rows carry none of them, which is fine,
    // while the first bad payload below has "leftMin" alone and is refused.
    EXPECT_EQ((*table)->rows.limits, std::nullopt);
    EXPECT_TRUE((*table)->rows.entries.empty());

    // The engine writes a row's open bound as the largest 64-bit value; bounds are held to 32 bits.
    auto open = parse_table_selected(
        R"({"columns":{"left":0,"right":9972,"tableOffset":1418,"entries":[{"position":3324,"min":0,"max":6648,"hidden":false}]},)"
        R"("rows":{"left":0,"right":560,"tableOffset":1418,"entries":[{"position":280,"min":-9223372036854775808,"max":9223372036854775807,"hidden":false},)"
        R"({"position":"400","min":"-9223372036854775808","max":"18446744073709551615","hidden":false}]}})");
    ASSERT_TRUE(open && *open) << (open ? "" : open.error());
    // The last bound, 18446744073709551615, does not even fit a signed 64-bit number. It still has
    // to end at the 32-bit maximum, 2147483647, and not wrap round to -1.
    EXPECT_EQ((*open)->rows.entries,
        (std::vector<protocol::TableEntry> { { 280, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), false },
            { 400, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), false } }));

    // An empty object is a successful read that says no table is selected, so it must not be
    // reported as an error.
    auto none = parse_table_selected("{}");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);

    // Each payload breaks one rule: a single limit, no "rows", a "hidden" that is neither true nor
    // false, a "left" that is no number, and a list in place of the object. The error repeats the
    // payload in full.
    for (std::string_view bad : {
             R"({"columns":{"left":"0","right":"0","tableOffset":"0","leftMin":"1","entries":[]},"rows":{"left":"0","right":"0","tableOffset":"0","entries":[]}})",
             R"({"columns":{"left":"0","right":"0","tableOffset":"0","entries":[]}})",
             R"({"columns":{"left":"0","right":"0","tableOffset":"0","entries":[{"position":"1","min":"1","max":"1","hidden":"no"}]},"rows":{"left":"0","right":"0","tableOffset":"0","entries":[]}})",
             R"({"columns":{"left":"x","right":"0","tableOffset":"0","entries":[]},"rows":{"left":"0","right":"0","tableOffset":"0","entries":[]}})",
             "[]",
         }) {
        auto refused = parse_table_selected(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), "an unreadable table: " + std::string(bad));
    }
}

TEST(ReferenceMarks, NeedRectangleColourAndPart)
{
    // Colours are hexadecimal without a prefix, so "+FF" is 255; the part is decimal. Both may
    // carry a plus sign.
    auto marks = parse_reference_marks(R"({"marks":[{"rectangle":"0, 0, 1280, 256","color":"1b7d9c","part":"0"},{"rectangle":"1, 2, 3, 4","color":"+FF","part":"+2"}]})");
    EXPECT_EQ(marks, (std::vector<protocol::ReferenceMark> { { { 0, 0, 1280, 256 }, 0x1b7d9c, 0 }, { { 1, 2, 3, 4 }, 0xFF, 2 } }));
    // A mark that does not read gives nullopt, not a shorter list. "EMPTY" is refused here
    // although parse_rect has a kind for it, because a mark needs a place. The colour 100000000
    // needs 33 bits, one more than fits.
    for (std::string_view bad : {
             R"({"marks":[{"rectangle":"EMPTY","color":"ff","part":"0"}]})",
             R"({"marks":[{"rectangle":"1, 2, 3, 4","color":"","part":"0"}]})",
             R"({"marks":[{"rectangle":"1, 2, 3, 4","color":"100000000","part":"0"}]})",
             R"({"marks":[{"rectangle":"1, 2, 3, 4","color":"ff","part":"-1"}]})",
             R"({"marks":{}})",
         })
        EXPECT_EQ(parse_reference_marks(bad), std::nullopt) << bad;
}

TEST(FormulaBar, ReadsOnlyTheInputWindowsText)
{
    EXPECT_EQ(parse_formula_bar_text(R"~({"jsontype":"formulabar","id":"1","data":{"control_id":"sc_input_window","action_type":"setText","text":"=SUM(A1)","selection":"0;0;0;0"}})~"),
        "=SUM(A1)");
    // The right control is not enough: this message sets no text. The next one does set a text,
    // but its "jsontype" is not the formula bar's.
    EXPECT_EQ(parse_formula_bar_text(R"({"jsontype":"formulabar","data":{"control_id":"sc_input_window","action_type":"grab_focus"}})"), std::nullopt);
    EXPECT_EQ(parse_formula_bar_text(R"({"jsontype":"dialog","data":{"control_id":"sc_input_window","action_type":"setText","text":"x"}})"), std::nullopt);
}

TEST(FunctionHints, NameComesFromTheSignature)
{
    // The name is what stands before the bracket, trimmed, so " SUM(Number 1; Number 2) " gives
    // "SUM", while the signature keeps its outer spaces. Without a bracket the whole signature is
    // the name, as for "PI".
    auto hints = parse_function_list(R"([{"index":0,"category":1,"signature":" SUM(Number 1; Number 2) ","description":"Adds"},{"signature":"PI","description":"Pi"}])");
    EXPECT_EQ(hints, (std::vector<protocol::FunctionHint> { { "SUM", " SUM(Number 1; Number 2) ", "Adds" }, { "PI", "PI", "Pi" } }));
    // This word is no JSON, yet it is a message the parser knows: it gives an empty list. Nullopt
    // is left for payloads that do not read, such as an entry without its description or an object
    // in place of the list.
    EXPECT_EQ(parse_function_list("hidetip"), std::vector<protocol::FunctionHint> {});
    EXPECT_EQ(parse_function_list(R"([{"signature":"X"}])"), std::nullopt);
    EXPECT_EQ(parse_function_list(R"({"signature":"X","description":"d"})"), std::nullopt);
}

TEST(MissingFonts, AreAListOfTexts)
{
    EXPECT_EQ(parse_fonts_missing(R"({"fontsmissing":["Foo","Bar"]})"), (std::vector<std::string> { "Foo", "Bar" }));
    // One entry that is no text refuses the whole payload, so "Foo" is not reported alone.
    EXPECT_EQ(parse_fonts_missing(R"({"fontsmissing":["Foo",1]})"), std::nullopt);
    EXPECT_EQ(parse_fonts_missing(R"({"fonts":[]})"), std::nullopt);
}

TEST(Accessibility, UpdatesFocusCaretAndSelection)
{
    // One snapshot goes through all the calls below, so each check also shows what the earlier
    // events left behind.
    protocol::DocSnapshot state;
    apply_a11y_event(state, 62, R"({"content":"hello","position":"3","start":1,"end":"4"})");
    EXPECT_EQ(state.focus_text, "hello");
    EXPECT_EQ(state.a11y_caret, 3u);
    EXPECT_EQ(state.a11y_selection, (std::pair<std::uint64_t, std::uint64_t> { 1, 4 }));

    // A negative position clears the caret. The selection needs both ends: with "start" alone the
    // earlier pair 1 to 4 is cleared, not half updated.
    apply_a11y_event(state, 63, R"({"position":"-1","start":2})");
    EXPECT_EQ(state.a11y_caret, std::nullopt);
    EXPECT_EQ(state.a11y_selection, std::nullopt);

    // This event nests its text and position one level deeper, under "paragraph". Position 0 is a
    // real caret, distinct from none.
    apply_a11y_event(state, 67, R"({"paragraph":{"content":"cell","position":0}})");
    EXPECT_EQ(state.focus_text, "cell");
    EXPECT_EQ(state.a11y_caret, 0u);
    apply_a11y_event(state, 68, R"({"content":"ignored"})");
    EXPECT_EQ(state.focus_text, "cell");

    // A payload that does not parse leaves the snapshot as it was.
    apply_a11y_event(state, 64, "not json");
    EXPECT_EQ(state.focus_text, "cell");

    // The caret was 0 from the paragraph before; it has to go, since it belonged to the text that
    // "chart" replaces.
    apply_a11y_event(state, 69, R"({"action":"add","text":"chart"})");
    EXPECT_EQ(state.focus_text, "chart");
    EXPECT_EQ(state.a11y_caret, std::nullopt);
    apply_a11y_event(state, 69, R"({"action":"remove","text":"chart"})");
    EXPECT_EQ(state.focus_text, "");
}

TEST(Tooltips, AreFormulaUsageOrCellPopups)
{
    EXPECT_EQ(parse_formula_usage(R"~({"type":"formulausage","text":"SUM()","rectangle":"0, 0, 1, 1"})~"), "SUM()");
    EXPECT_EQ(parse_formula_usage(R"({"type":"autofilter","col":1,"row":2})"), std::nullopt);

    struct Case {
        std::string_view payload;
        std::optional<protocol::CellPopup> popup;
    };
    // The "type" decides which popup is built. Column and row have to be JSON numbers here, so "0"
    // as text is refused, unlike the ids of windows, and 4294967296 is one past the 32-bit range.
    // A validity message without "accepted" gives nullopt, so no answer is made up for it.
    for (auto const& [payload, popup] : std::initializer_list<Case> {
             { R"({"type":"autofilter","col":1,"row":2})", protocol::CellPopup { protocol::FilterMenu { 1, 2 } } },
             { R"({"type":"datalist","col":0,"row":4294967295})", protocol::CellPopup { protocol::ChoiceList { 0, 4294967295u } } },
             { R"({"type":"datalist","col":0,"row":4294967296})", std::nullopt },
             { R"({"type":"datalist","col":"0","row":1})", std::nullopt },
             { R"({"type":"validityerror","title":"T","message":"M","style":"stop","accepted":false})",
                 protocol::CellPopup { protocol::EntryNotice { "T", "M", "stop", false } } },
             { R"({"type":"validityerror","title":"T","message":"M","style":"stop"})", std::nullopt },
             { R"({"type":"other"})", std::nullopt },
         })
        EXPECT_EQ(parse_cell_popup(payload), popup) << payload;
}

TEST(UndoList, ReadsCommentsTimesAndViews)
{
    // 25.2 answers an empty history with a string in place of the list.
    EXPECT_EQ(parse_undo_actions(R"({ "actions": "" })"), std::vector<UndoAction> {});
    // Members that are missing or no text become empty strings, and the entry stays: three entries
    // go in and three come out, the last one blank, so positions in the list still match the
    // engine's.
    auto list = parse_undo_actions(
        R"({"actions":[{"index":1,"comment":"Typing: 42","viewId":"0","dateTime":"2026-01-01T00:00:00"},{"comment":"Page Style","viewId":"-1"},{"comment":5}]})");
    EXPECT_EQ(list, (std::vector<UndoAction> { { "Typing: 42", "2026-01-01T00:00:00", "0" }, { "Page Style", "", "-1" }, { "", "", "" } }));
    // Broken JSON is an error and must not pass for an empty history. Only the start of the
    // message is compared, so the detail after it may change.
    auto bad = parse_undo_actions("{");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().text().starts_with("a bad undo list: ")) << bad.error().text();
}

}
}

namespace ulvo_lok::events::parse {
namespace {

// Payloads as 25.2 sent them while "42" and Enter were typed into a sheet and Ctrl+1 opened the
// cell format dialog (unipoll:sc_print_twips_msgs).
TEST(CapturedPayloads, ReadAsTheEngineMeantThem)
{
    // The fifth and sixth numbers are ignored even when they are not 0, as in the third row. A
    // rectangle of width 0 is still Some, not None.
    for (auto [payload, rect] : std::initializer_list<std::pair<std::string_view, Rect>> {
             { "0, 0, 1215, 240, 0, 0", { 0, 0, 1215, 240 } },
             { "15, 15, 1170, 211, 0, 0", { 15, 15, 1170, 211 } },
             { "0, 256, 1279, 255, 0, 1", { 0, 256, 1279, 255 } },
             { "138, 15, 0, 210", { 138, 15, 0, 210 } },
         }) {
        auto parsed = parse_rect(payload);
        EXPECT_EQ(parsed.kind, Kind::Some) << payload;
        EXPECT_EQ(parsed.rect, rect) << payload;
    }
    EXPECT_EQ(parse_state_changed(".uno:ModifiedStatus=true"), std::pair(".uno:ModifiedStatus"s, "true"s));

    EXPECT_EQ(parse_window_message(false, R"({"id":"2","action":"invalidate","rectangle":"4, 0, 56, 22"})"), WindowMessage {});
    EXPECT_EQ(parse_window_message(false, R"({"id":"3","action":"title_changed","title":"Format Cells"})"),
        (WindowMessage { WindowTitleChanged { 3, "Format Cells" } }));
    // A change to one button of dialog 3 reads as WindowOpened too. The same window can therefore
    // be announced more than once, and a missing title means only that this message carried none.
    EXPECT_EQ(parse_window_message(true, R"({ "jsontype": "dialog", "action": "action", "id": 3, "data": { "control_id": "reset", "action_type": "hide"}})"),
        (WindowMessage { WindowOpened { 3, std::nullopt } }));
    EXPECT_EQ(parse_window_message(true, R"({ "id": 3, "jsontype": "dialog", "action": "close"})"), WindowMessage {});
    // Much the same message from a popup gives nothing, because "jsontype" is checked as well as
    // the action.
    EXPECT_EQ(parse_window_message(true, R"({ "jsontype": "popup", "action": "action", "id": 8, "data": { "control_id": "separator4", "action_type": "hide"}})"),
        WindowMessage {});
    // The dialog's whole description names it by a text id, which is no window number.
    EXPECT_EQ(parse_window_message(true, R"({ "id": "FormatCellsDialog", "type": "dialog", "text": "Format Cells", "enabled": true, "children": [] })"),
        WindowMessage {});

    EXPECT_EQ(parse_formula_bar_text(R"({ "jsontype": "formulabar", "action": "action", "id": 0, "data": { "control_id": "sc_input_window", "selection": "0;0;0;0", "text": "42", "action_type": "setText"}})"),
        "42");
    // A message about another control of the formula bar is no text change, so it must not come
    // back as an empty text.
    EXPECT_EQ(parse_formula_bar_text(R"({ "jsontype": "formulabar", "action": "action", "id": 0, "data": { "control_id": "down", "action_type": "show"}})"),
        std::nullopt);
    EXPECT_EQ(parse_fonts_missing(R"({ "fontsmissing": [ "Liberation Sans" ] })"), std::vector<std::string> { "Liberation Sans" });
    auto no_table = parse_table_selected("{}");
    ASSERT_TRUE(no_table);
    EXPECT_EQ(*no_table, std::nullopt);
    EXPECT_EQ(parse_function_list("hidetip"), std::vector<protocol::FunctionHint> {});
}

}
}
