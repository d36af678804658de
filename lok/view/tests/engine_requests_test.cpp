/*
 * Feeds view inputs to an engine connected to a scripted worker process, then compares the frames
 * that worker recorded with the ones the input should produce. The order is fixed: the script is
 * written into a fresh profile directory, the worker is spawned, the input is applied, the worker
 * is shut down, and then the recorded frames are read back. A script answers by turn or by
 * explicit frame id, so the number and order of frames are tested along with their content. The
 * percent encoding test stands apart and compares random texts with Python's urllib.
 */
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "lok/client/lok_client.h"
#include "lok/sheet/readable_queries.h"
#include "lok/tests/support.h"
#include "lok/view/engine.h"

// What each kind of input becomes on the wire, against the scripted stand-in worker.
namespace ulvo_lok::view {
namespace {

namespace fs = std::filesystem;
using protocol::FrameKind;

// Goes through ulvo_ipc's own encoder, so the expected hex follows its width and byte order
// instead of spelling them out here.
std::string u64_hex(std::uint64_t value)
{
    auto bytes = ulvo_ipc::put_u64({}, value);
    return ulvo_lok::testing::to_hex(bytes);
}

struct SentFrame {
    std::string kind;
    std::string payload;
};

// The frames the stand-in worker recorded, kind (as a number) and payload (as hex) each.
std::vector<SentFrame> sent_frames(fs::path const& profile)
{
    std::vector<SentFrame> sent;
    std::ifstream frames(profile / "frames");
    // A line holds kind, id and hex. The id is read just to step past it. The strings are declared
    // inside the loop, so a frame without payload leaves hex empty instead of keeping the previous
    // line's value.
    for (std::string line; std::getline(frames, line);) {
        std::istringstream fields(line);
        std::string kind, id, hex;
        fields >> kind >> id >> hex;
        sent.push_back({ kind, hex });
    }
    return sent;
}

TEST(EngineRequests, EachInputSendsItsRequestsThenReadsTheRevisionExceptAfterAClientArea)
{
    // The requests are the kinds expected before the revision read and the shutdown, which the
    // loop adds itself. Their number also decides how many receive and reply pairs the script
    // gets.
    struct Case {
        char const* what;
        ViewInput input;
        std::vector<FrameKind> requests;
    };
    // The worker identity 0 is filled in later, inside the loop, because a worker's identity is
    // known only once it has been spawned.
    client::LokDoc stamped { 0, 5, 42, client::DocumentKind::Spreadsheet };
    std::vector<Case> cases;
    cases.push_back({ "key", ViewInput::Key { 0, 1283 }, { FrameKind::Key } });
    cases.push_back({ "mouse", ViewInput::Mouse { MouseKind::Down, 10, 20, 1, 1, 0 }, { FrameKind::Mouse } });
    cases.push_back({ "text", ViewInput::Text { "a", client::TextInputType::Text }, { FrameKind::TextInput } });
    cases.push_back({ "action", ViewInput::Action { "calc.now" }, { FrameKind::RunAction } });
    cases.push_back({ "complete", ViewInput::Complete { "SUM" }, { FrameKind::CompleteFunction } });
    // A theme travels as an ordinary action, so it has the same frame kind as calc.now.
    cases.push_back({ "theme", ViewInput::Theme { "COLOR_SCHEME_ULVO_DARK" }, { FrameKind::RunAction } });
    // The stamp makes the difference here: the revision is checked first and the action runs after
    // it, whereas the unstamped action above sends no check.
    cases.push_back({ "stamped batch", ViewInput::Actions { stamped, { { "sheet.hide", { "2" } } } }, { FrameKind::CheckRevision, FrameKind::RunAction } });
    cases.push_back({ "graphic selection", ViewInput::GraphicSelection { 1, 2, 3, 4 }, { FrameKind::GraphicSelection, FrameKind::GraphicSelection } });
    cases.push_back({ "client area", ViewInput::ClientArea { 0, 0, 100, 100, 256, 3840 }, { FrameKind::SetViewArea } });
    cases.push_back({ "set part", ViewInput::SetPart { 1 }, { FrameKind::SetPart } });

    for (auto const& c : cases) {
        // Declared before the worker handle, so it is destroyed after it: locals go in reverse
        // order, and the profile directory outlives the handle that uses it.
        ulvo_lok::testing::TempDir dir;
        ulvo_lok::testing::ScopedEnv worker { "ULVO_LOK_WORKER", ULVO_TEST_PROGRAMS "/fake_lok_worker" };
        auto profile = dir.path() / "profile";
        fs::create_directories(profile);
        std::string script;
        for (std::size_t i = 0; i < c.requests.size(); ++i)
            script += "recv\nreply\n";
        // The client area is the one input here with no revision read. A scripted turn for it
        // would be taken by the shutdown frame and leave the script out of step.
        bool reads_revision = !std::holds_alternative<ViewInput::ClientArea>(c.input.kind);
        if (reads_revision)
            script += "recv\nreply " + u64_hex(7) + "\n";
        // This last turn answers the shutdown request sent at the end of the case.
        script += "recv\nreply\n";
        // The temporary stream closes at the end of this statement, so the script is completely on
        // disk before the worker starts.
        std::ofstream(profile / "script") << script;
        auto spawned = client::spawn_worker("/engine/program", profile, false);
        ASSERT_TRUE(spawned) << spawned.error().text();
        auto identity = (*spawned)->lock()->identity();
        client::LokDoc doc { identity, 5, 0, client::DocumentKind::Spreadsheet };
        auto input = c.input;
        // Works on the copy, since the case itself is const. The stamp has to name the worker
        // spawned for this round, not the 0 it was built with.
        if (auto* batch = std::get_if<ViewInput::Actions>(&input.kind); batch && batch->stamp)
            batch->stamp->worker = identity;
        auto engine = client_engine(*spawned, doc, nullptr);
        auto outcome = engine->apply_input(input);
        EXPECT_TRUE(outcome.result) << c.what << ": " << outcome.result.error().text();
        // The 7 comes from the scripted revision reply. A client area must report no revision at
        // all, not a zero or an old one.
        EXPECT_EQ(outcome.revision, reads_revision ? std::optional<std::uint64_t>(7) : std::nullopt) << c.what;
        // Shutting down before the frames are read puts the shutdown frame in the record too,
        // which is why the expected list ends with it.
        ASSERT_TRUE((*spawned)->lock()->shutdown());

        std::vector<std::string> sent;
        std::vector<std::string> payloads;
        for (auto& frame : sent_frames(profile)) {
            sent.push_back(frame.kind);
            payloads.push_back(frame.payload);
        }
        std::vector<std::string> expected;
        for (auto kind : c.requests)
            expected.push_back(fmt::format("{}", kind));
        if (reads_revision)
            expected.push_back(fmt::format("{}", FrameKind::Revision));
        expected.push_back(fmt::format("{}", FrameKind::Shutdown));
        EXPECT_EQ(sent, expected) << c.what;
        // The stamped batch is the one case whose payload is compared; for the others the kinds
        // and their order are enough.
        if (c.requests.front() == FrameKind::CheckRevision) {
            EXPECT_EQ(payloads.front(), u64_hex(5) + u64_hex(42)) << "the stamp's revision stands in the handle's place";
        }
    }
}

// The stand-in reads all four frames before it answers any: a client that waited for each answer
// before writing the next request would be refused as stuck instead.
TEST(EngineRequests, TextAndItsEndGoOutTogetherAndEachKeepsItsOwnAnswerAndRevision)
{
    ulvo_lok::testing::TempDir dir;
    ulvo_lok::testing::ScopedEnv worker { "ULVO_LOK_WORKER", ULVO_TEST_PROGRAMS "/fake_lok_worker" };
    auto profile = dir.path() / "profile";
    fs::create_directories(profile);
    // Encoded as text because the client decodes a refusal's payload into the error text compared
    // below. In the script, kind 100 answers with success and kind 101 with a refusal.
    auto refused = ulvo_ipc::put_text({}, "the kernel refused the text");
    // The engine check takes the ids 1 and 2.
    std::ofstream(profile / "script") << "recv\nrecv\nrecv\nrecv\n"
                                      << "frame 100 3 \n"
                                      << "frame 100 4 " << u64_hex(7) << "\n"
                                      << "frame 101 5 " << ulvo_lok::testing::to_hex(refused) << "\n"
                                      << "frame 100 6 " << u64_hex(8) << "\n"
                                      << "recv\nreply\n";
    auto spawned = client::spawn_worker("/engine/program", profile, false);
    ASSERT_TRUE(spawned) << spawned.error().text();
    (*spawned)->lock()->set_reply_deadline(std::chrono::seconds(10));
    client::LokDoc doc { (*spawned)->lock()->identity(), 5, 0, client::DocumentKind::Spreadsheet };
    auto engine = client_engine(*spawned, doc, nullptr);
    // The end of typing is an input of its own with an empty text, so the two inputs make four
    // frames: text, revision, end, revision.
    std::vector<ViewInput> typed { ViewInput { ViewInput::Text { "a", client::TextInputType::Text } }, ViewInput { ViewInput::Text { "", client::TextInputType::End } } };
    auto outcomes = engine->apply_inputs(typed);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].result) << outcomes[0].result.error().text();
    EXPECT_EQ(outcomes[0].revision, std::optional<std::uint64_t>(7));
    // The refused end still carries revision 8. A refusal must neither drop the revision read
    // behind it nor shift the answers, or the 7 and 8 would land on the wrong inputs.
    ASSERT_FALSE(outcomes[1].result);
    EXPECT_EQ(outcomes[1].result.error().text(), "the kernel refused the text");
    EXPECT_EQ(outcomes[1].revision, std::optional<std::uint64_t>(8));
    ASSERT_TRUE((*spawned)->lock()->shutdown());

    std::vector<std::string> sent;
    for (auto const& frame : sent_frames(profile))
        sent.push_back(frame.kind + " " + frame.payload);
    // The payload is the handle 5, the type and then the text. On the wire the type is 0 for Text
    // and 2 for End.
    auto text = [](std::uint64_t type, std::string_view value) { return ulvo_lok::testing::to_hex(ulvo_ipc::put_text(ulvo_ipc::put_u64(ulvo_ipc::put_u64({}, 5), type), value)); };
    // Each input is followed directly by its own revision read. The shutdown entry ends in a space
    // because its payload is empty and the kind is joined to it with one.
    std::vector<std::string> expected {
        fmt::format("{} {}", FrameKind::TextInput, text(0, "a")),
        fmt::format("{} {}", FrameKind::Revision, u64_hex(5)),
        fmt::format("{} {}", FrameKind::TextInput, text(2, "")),
        fmt::format("{} {}", FrameKind::Revision, u64_hex(5)),
        fmt::format("{} ", FrameKind::Shutdown),
    };
    EXPECT_EQ(sent, expected);
}

// A key or pointer event and its revision read go out together, as typed text does: the stand-in
// reads both frames before it answers either.
TEST(EngineRequests, KeysAndPointerEventsGoOutWithTheirRevisionRead)
{
    // The fields are the numbers that follow the document handle in the payload, in wire order.
    struct Case {
        char const* what;
        ViewInput input;
        FrameKind kind;
        std::vector<std::uint64_t> fields;
        bool refused;
    };
    // One case is refused and one accepted, so both outcomes are seen with the revision read
    // already under way. The leading 2 in the pointer fields is the wire number of Move.
    std::vector<Case> cases {
        { "key", ViewInput::Key { U'8', 264 }, FrameKind::Key, { U'8', 264 }, true },
        { "pointer move", ViewInput::Mouse { MouseKind::Move, 1500, 900, 1, 0, 0 }, FrameKind::Mouse, { 2, 1500, 900, 1, 0, 0 }, false },
    };
    auto refused = ulvo_ipc::put_text({}, "the kernel refused the key");
    for (auto const& c : cases) {
        ulvo_lok::testing::TempDir dir;
        ulvo_lok::testing::ScopedEnv worker { "ULVO_LOK_WORKER", ULVO_TEST_PROGRAMS "/fake_lok_worker" };
        auto profile = dir.path() / "profile";
        fs::create_directories(profile);
        // The engine check takes the ids 1 and 2.
        std::ofstream(profile / "script") << "recv\nrecv\n"
                                          << (c.refused ? "frame 101 3 " + ulvo_lok::testing::to_hex(refused) : std::string("frame 100 3 ")) << "\n"
                                          << "frame 100 4 " << u64_hex(7) << "\n"
                                          << "recv\nreply\n";
        auto spawned = client::spawn_worker("/engine/program", profile, false);
        ASSERT_TRUE(spawned) << spawned.error().text();
        (*spawned)->lock()->set_reply_deadline(std::chrono::seconds(10));
        client::LokDoc doc { (*spawned)->lock()->identity(), 5, 0, client::DocumentKind::Spreadsheet };
        auto outcome = client_engine(*spawned, doc, nullptr)->apply_input(c.input);
        // The error is asked for only when there is one; success compares as the empty string.
        EXPECT_EQ(outcome.result ? std::string() : outcome.result.error().text(), c.refused ? "the kernel refused the key" : "") << c.what;
        EXPECT_EQ(outcome.revision, std::optional<std::uint64_t>(7)) << c.what;
        ASSERT_TRUE((*spawned)->lock()->shutdown());

        std::vector<std::string> sent;
        for (auto const& frame : sent_frames(profile))
            sent.push_back(frame.kind + " " + frame.payload);
        // The handle comes first and the fields follow as 64-bit numbers. The key gives 5, 56 (the
        // character 8) and 264.
        auto fields = ulvo_ipc::put_u64({}, 5);
        for (auto field : c.fields)
            fields = ulvo_ipc::put_u64(std::move(fields), field);
        std::vector<std::string> expected {
            fmt::format("{} {}", c.kind, ulvo_lok::testing::to_hex(fields)),
            fmt::format("{} {}", FrameKind::Revision, u64_hex(5)),
            fmt::format("{} ", FrameKind::Shutdown),
        };
        EXPECT_EQ(sent, expected) << c.what;
    }
}

TEST(PercentEncoding, AgreesWithPythonOnRandomTexts)
{
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(29);
    auto below = [&](std::uint32_t bound) { return std::uint32_t(random() % bound); };
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i) {
        std::string text;
        // Lengths run from 0 to 11, so empty texts can occur too.
        auto length = below(12);
        // Each round draws one candidate from all four ranges and then picks one, five draws in a
        // fixed order. The ranges hold no control characters and no surrogates, so the result is
        // valid UTF-8.
        for (std::uint32_t j = 0; j < length; ++j) {
            // ASCII, Latin, CJK and astral code points, written as UTF-8.
            std::uint32_t picks[] = { 0x20 + below(0x5F), 0xA0 + below(0x100), 0x4E00 + below(0x100), 0x1F600 + below(0x40) };
            auto cp = picks[below(4)];
            if (cp < 0x80) {
                text += char(cp);
            } else if (cp < 0x800) {
                text += char(0xC0 | (cp >> 6));
                text += char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                // For example 0x4E00 becomes E4 B8 80: the top four bits, then two groups of six.
                text += char(0xE0 | (cp >> 12));
                text += char(0x80 | ((cp >> 6) & 0x3F));
                text += char(0x80 | (cp & 0x3F));
            } else {
                // For example 0x1F600 becomes F0 9F 98 80.
                text += char(0xF0 | (cp >> 18));
                text += char(0x80 | ((cp >> 12) & 0x3F));
                text += char(0x80 | ((cp >> 6) & 0x3F));
                text += char(0x80 | (cp & 0x3F));
            }
        }
        texts.push_back(text);
    }
    ulvo_lok::testing::TempDir dir;
    {
        // The enclosing block closes the file before Python opens it. Hex protects leading and
        // trailing spaces of a text, which strip() would otherwise remove.
        std::ofstream out(dir.path() / "texts", std::ios::binary);
        for (auto const& text : texts)
            out << ulvo_lok::testing::to_hex(std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size())) << "\n";
    }
    // The safe set replaces Python's default, so a slash is encoded as well. The real newline in
    // the command is needed because a for statement cannot follow an import on the same line.
    auto python = fmt::format("/usr/bin/python3 -c \"import sys, urllib.parse\nfor line in open(sys.argv[1]): print(urllib.parse.quote(bytes.fromhex(line.strip()), safe='-._~'))\" '{}'",
        (dir.path() / "texts").native());
    FILE* pipe = ::popen(python.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string quoted;
    char buffer[4096];
    // The output is read to its end before pclose, so Python cannot block on a full pipe. Its exit
    // status is then checked before any line is compared.
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
        quoted.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0);
    std::istringstream lines(quoted);
    for (auto const& text : texts) {
        // An empty text still has its own empty line, which keeps texts and lines in step.
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(sheet::percent_encode(text), line);
    }
    // Only the code is encoded, not the command around it: the space becomes %20, the percent sign
    // %25, and the dot stays. An empty code keeps the bare parameter.
    EXPECT_EQ(sheet::code_query("0.00 %"), ".uno:NumberFormatCode?code=0.00%20%25");
    EXPECT_EQ(sheet::code_query(""), ".uno:NumberFormatCode?code=");
}

}
}
