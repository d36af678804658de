#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_client.h"
#include "lok/client/lok_client.h"
#include "lok/protocol/open_refusals.h"
#include "support.h"
#include "worker_process.h"

// Files from e-mail and the web, opened the way a user would: each is answered in bounded time
// with what a window can show, and none takes the worker past its memory limit.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::ErrorKind;
using protocol::Wanted;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

constexpr std::uint64_t LIMIT_MB = 1024;
constexpr std::uint64_t LIMIT = LIMIT_MB * 1024 * 1024;
constexpr auto LOAD_TIME = 20s;
// The worker's watch looks every few milliseconds; what grows meanwhile may pass the limit a little.
constexpr std::uint64_t WATCH_SLACK = 64 * 1024 * 1024;

std::uint64_t peak_resident(pid_t pid)
{
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

void write_bytes(fs::path const& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string random_bytes(std::size_t count)
{
    std::mt19937 random(20261218);
    std::string out(count, '\0');
    for (auto& c : out)
        c = static_cast<char>(random());
    return out;
}

// A spreadsheet that is small on disk and enormous once read (`hostile_files.py`).
fs::path hostile_sheet(fs::path const& folder, std::string_view kind)
{
    auto target = folder / fmt::format("{}.ods", kind);
    auto script = fs::path(ULVO_SOURCE_DIR) / "lok/tests/hostile_files.py";
    auto command = fmt::format("/usr/bin/python3 '{}' {} '{}'", script.native(), kind, target.native());
    if (std::system(command.c_str()) != 0 || !fs::exists(target))
        throw std::runtime_error("the hostile sheet is made: " + command);
    return target;
}

class HostileFiles : public EngineClientTest {
protected:
    ulvo_lok::testing::ScopedEnv m_memory { "ULVO_LOK_MEMORY_MB", std::to_string(LIMIT_MB) };
    ulvo_lok::testing::ScopedEnv m_time { "ULVO_LOK_LOAD_SECONDS", std::to_string(LOAD_TIME.count()) };
};

TEST_F(HostileFiles, EachIsAnsweredInTimeWithAKindAndTextAWindowShows)
{
    auto folder = m_scratch.path() / "files";
    fs::create_directories(folder);
    auto real = folder / "real.ods";
    {
        auto source = client()->open(testing::fixture("one-cell.fods"), "");
        ASSERT_TRUE(source) << source.error().text();
        ASSERT_TRUE(source->save_to(*client(), real, "ods"));
        ASSERT_TRUE(source->close(*client()));
    }
    auto whole = testing::read_file(real);

    struct Case {
        char const* name;
        std::function<fs::path()> make;
        Wanted wanted;
        // None: it opens, as a document of `kind`.
        std::optional<std::pair<ErrorKind, std::string>> refusal;
        client::DocumentKind kind { client::DocumentKind::Spreadsheet };
    };
    auto file = [&](char const* name, std::string bytes) {
        return [&, name, bytes = std::move(bytes)] {
            write_bytes(folder / name, bytes);
            return folder / name;
        };
    };
    std::initializer_list<Case> const cases {
        { "missing", [&] { return folder / "missing.ods"; }, Wanted::Spreadsheet, { { ErrorKind::NotFound, protocol::NOT_FOUND } } },
        { "folder", [&] { fs::create_directory(folder / "folder.ods"); return folder / "folder.ods"; }, Wanted::Spreadsheet,
            { { ErrorKind::InvalidInput, protocol::NOT_A_FILE } } },
        // Opened for reading, a FIFO would hold the engine until someone writes to it.
        { "fifo", [&] { ::mkfifo((folder / "fifo.ods").c_str(), 0600); return folder / "fifo.ods"; }, Wanted::Spreadsheet,
            { { ErrorKind::InvalidInput, protocol::NOT_A_FILE } } },
        { "symlink loop",
            [&] {
                fs::create_symlink("loop-b.ods", folder / "loop-a.ods");
                fs::create_symlink("loop-a.ods", folder / "loop-b.ods");
                return folder / "loop-a.ods";
            },
            Wanted::Spreadsheet, { { ErrorKind::NotFound, protocol::NOT_FOUND } } },
        // Text formats would ask for their options in a dialog nobody can answer.
        { "empty csv", file("empty.csv", ""), Wanted::Spreadsheet, std::nullopt },
        { "two-line csv", file("two.csv", "a,b\n1,2\n"), Wanted::Spreadsheet, std::nullopt },
        { "two-line txt", file("two.txt", "a,b\n1,2\n"), Wanted::Any, std::nullopt, client::DocumentKind::Text },
        { "two-line txt as a sheet", file("sheet.txt", "a,b\n1,2\n"), Wanted::Spreadsheet,
            { { ErrorKind::InvalidData, protocol::UNREADABLE_FORMAT } } },
        // The engine would read them as a text document of 12 808 pages, for 15 to 30 seconds.
        { "random bytes as .ods", file("random.ods", random_bytes(65536)), Wanted::Spreadsheet,
            { { ErrorKind::InvalidData, protocol::UNREADABLE_FORMAT } } },
        { "random bytes as .xlsx", file("random.xlsx", random_bytes(65536)), Wanted::Spreadsheet,
            { { ErrorKind::InvalidData, protocol::UNREADABLE_FORMAT } } },
        { "not a package", file("text.ods", "not a zip"), Wanted::Spreadsheet, { { ErrorKind::InvalidData, protocol::UNREADABLE_FORMAT } } },
        { "cut package", file("cut.ods", whole.substr(0, whole.size() / 2)), Wanted::Spreadsheet,
            { { ErrorKind::InvalidData, protocol::UNREADABLE_FORMAT } } },
        { "text document as a sheet", [&] { return testing::fixture("one-line.fodt"); }, Wanted::Spreadsheet,
            { { ErrorKind::InvalidData, protocol::NOT_A_SHEET } } },
        { "the real sheet", [&] { return real; }, Wanted::Spreadsheet, std::nullopt },
    };
    for (auto const& [name, make, wanted, refusal, kind] : cases) {
        SCOPED_TRACE(name);
        auto path = make();
        auto started = std::chrono::steady_clock::now();
        auto opened = client()->open(path, "", wanted);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, 10s);
        if (refusal) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().text(), refusal->second);
            EXPECT_EQ(opened.error().kind(), refusal->first);
        } else {
            ASSERT_TRUE(opened) << opened.error().text();
            EXPECT_EQ(opened->kind, kind);
            EXPECT_TRUE(opened->close(*client()));
        }
        auto version = client()->version();
        EXPECT_TRUE(version) << version.error().text();
    }

    auto worker = worker_child();
    ASSERT_GT(worker, 0);
    EXPECT_LE(peak_resident(worker), LIMIT);
    EXPECT_TRUE(client()->shutdown());
}

TEST(HostileFilesOnWorker, AnUnreadableFileIsRefusedAsSuch)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile / "tmp");
    auto locked = scratch.path() / "locked.ods";
    fs::copy_file(testing::fixture("one-cell.fods"), locked);
    fs::permissions(locked, fs::perms::none);
    // Root reads any file: the worker then runs as a user without that right.
    std::optional<std::pair<uid_t, gid_t>> user;
    if (::geteuid() == 0) {
        user = { 65534, 65534 };
        fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (auto const& folder : { profile, profile / "tmp" })
            ASSERT_EQ(::chown(folder.c_str(), user->first, user->second), 0);
    }
    auto worker = WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, scratch.path(), profile, {}, user);
    ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk) << worker.error_text();
    auto url = client::file_url(locked).value();
    auto refused = worker.request(FrameKind::Open, 2, ulvo_ipc::put_text(ulvo_ipc::put_text({}, url), ""));
    EXPECT_EQ(kind_of(refused), FrameKind::ReplyError);
    EXPECT_EQ(reply_text(refused), protocol::UNREADABLE);
    EXPECT_EQ(kind_of(worker.request(FrameKind::Version, 3)), FrameKind::ReplyOk);
    EXPECT_EQ(kind_of(worker.request(FrameKind::Shutdown, 4)), FrameKind::ReplyOk);
    EXPECT_TRUE(WIFEXITED(worker.wait()) && WEXITSTATUS(worker.wait()) == 0) << worker.error_text();
}

// A load past the budget cannot be stopped inside the engine: the open is answered, the worker
// ends, and the next worker on the same profile works.
TEST(HostileFilesOnWorker, ALoadPastItsMemoryOrTimeIsRefusedAndTheNextWorkerOpens)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile / "tmp");
    std::vector<std::string> budget { fmt::format("ULVO_LOK_MEMORY_MB={}", LIMIT_MB),
        fmt::format("ULVO_LOK_LOAD_SECONDS={}", LOAD_TIME.count()) };
    for (auto kind : { "repeated-rows", "giant-cell" }) {
        SCOPED_TRACE(kind);
        auto sheet = hostile_sheet(scratch.path(), kind);
        auto worker = WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, scratch.path(), profile, budget);
        ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk) << worker.error_text();
        auto started = std::chrono::steady_clock::now();
        auto url = client::file_url(sheet).value();
        auto refused = worker.request(FrameKind::Open, 2, ulvo_ipc::put_text(ulvo_ipc::put_text({}, url), ""));
        EXPECT_LT(std::chrono::steady_clock::now() - started, LOAD_TIME + 10s);
        EXPECT_EQ(kind_of(refused), FrameKind::ReplyError);
        EXPECT_EQ(reply_text(refused), protocol::TOO_LARGE);
        auto status = worker.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << worker.error_text();
        EXPECT_LE(worker.peak_resident_bytes(), LIMIT + WATCH_SLACK);
        EXPECT_THAT(worker.error_text(), HasSubstr("the open is refused and the worker ends"));
        fs::remove(sheet);
    }

    auto next = WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, scratch.path(), profile, budget);
    auto url = client::file_url(testing::fixture("one-cell.fods")).value();
    EXPECT_EQ(kind_of(next.request(FrameKind::Open, 1, ulvo_ipc::put_text(ulvo_ipc::put_text({}, url), ""))), FrameKind::ReplyOk)
        << next.error_text();
    EXPECT_EQ(kind_of(next.request(FrameKind::Version, 2)), FrameKind::ReplyOk);
    next.close_input();
    EXPECT_TRUE(WIFEXITED(next.wait()) && WEXITSTATUS(next.wait()) == 0) << next.error_text();
}

// The worker's own budget, as a user's program starts it: neither setting given.
std::vector<std::string> const DEFAULT_BUDGET { "ULVO_LOK_MEMORY_MB", "ULVO_LOK_LOAD_SECONDS" };

ulvo_ipc::Payload open_payload(fs::path const& file)
{
    return ulvo_ipc::put_text(ulvo_ipc::put_text({}, client::file_url(file).value()), "");
}

std::uint64_t document_of(ulvo_ipc::Frame const& reply)
{
    ulvo_ipc::PayloadReader reader(reply.payload);
    return reader.u64().value_or(0);
}

// Saves what the engine made of `source` (a text, or any file it opens) as an .ods beside it.
fs::path saved_by_the_engine(TempDir const& scratch, fs::path const& source, bool as_text)
{
    auto profile = scratch.path() / "maker-profile";
    fs::create_directories(profile / "tmp");
    auto worker = WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, scratch.path(), profile, DEFAULT_BUDGET);
    using ulvo_ipc::put_text;
    using ulvo_ipc::put_u64;
    auto url = client::file_url(source).value();
    // Split at commas, quoted in double quotes, UTF-8, no column kinds.
    auto text_import = put_u64(put_u64(put_u64(put_u64(put_text({}, url), ','), '"'), 0), 0);
    auto opened = as_text ? worker.request(FrameKind::OpenText, 1, text_import) : worker.request(FrameKind::Open, 1, open_payload(source));
    if (kind_of(opened) != FrameKind::ReplyOk)
        throw std::runtime_error("the engine opens the source: " + reply_text(opened));
    auto target = fs::path(source).replace_extension(".ods");
    auto target_url = client::file_url(target).value();
    auto saved = worker.request(FrameKind::SaveAs, 2, put_text(put_text(put_text(put_u64({}, document_of(opened)), target_url), "ods"), ""));
    if (kind_of(saved) != FrameKind::ReplyOk)
        throw std::runtime_error("the engine saves the workbook: " + reply_text(saved));
    worker.request(FrameKind::Shutdown, 3);
    worker.wait();
    return target;
}

// 24 000 rows of ten texts of 64 random letters and digits: ordinary cells that hardly compress.
fs::path ten_megabyte_workbook(TempDir const& scratch)
{
    auto csv = scratch.path() / "workbook.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        std::mt19937 random(20261228);
        constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string row;
        for (int r = 0; r < 24000; ++r) {
            row.clear();
            for (int c = 0; c < 10; ++c) {
                if (c != 0)
                    row += ',';
                for (int i = 0; i < 64; ++i)
                    row += ALPHABET[random() % ALPHABET.size()];
            }
            row += '\n';
            out << row;
        }
    }
    return saved_by_the_engine(scratch, csv, true);
}

// Without a setting, a load may grow the worker to the larger of 1 GiB and a thousand times its
// file, within half the machine's memory: a few hundred bytes that expand without bound are refused
// within seconds, long before the machine runs short, while a large ordinary workbook opens.
TEST(HostileFilesOnWorker, ALoadsMemoryFollowsTheSizeOfItsFile)
{
    constexpr std::uint64_t MOST_RESIDENT = 1229 * 1024 * 1024;
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile / "tmp");
    auto workbook = ten_megabyte_workbook(scratch);
    ASSERT_GE(fs::file_size(workbook), 10'000'000u);

    struct Case {
        char const* name;
        std::function<fs::path()> make;
        bool opens;
        std::string limit_chosen;
    };
    std::initializer_list<Case> const cases {
        { "repeated rows", [&] { return hostile_sheet(scratch.path(), "repeated-rows"); }, false, "(1024 MiB, the least a load gets" },
        { "giant cell", [&] { return hostile_sheet(scratch.path(), "giant-cell"); }, false, "(1024 MiB, the least a load gets" },
        { "ten-megabyte workbook", [&] { return workbook; }, true,
            fmt::format("(1000 times its file of {} bytes", fs::file_size(workbook)) },
    };
    for (auto const& [name, make, opens, limit_chosen] : cases) {
        SCOPED_TRACE(name);
        auto file = make();
        // Each worker writes its log into a folder of its own.
        auto logs = scratch.path() / name;
        fs::create_directories(logs / "next");
        auto worker = WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, logs, profile, DEFAULT_BUDGET);
        ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk) << worker.error_text();
        auto started = std::chrono::steady_clock::now();
        auto reply = worker.request(FrameKind::Open, 2, open_payload(file));
        auto took = std::chrono::steady_clock::now() - started;
        if (opens) {
            EXPECT_EQ(kind_of(reply), FrameKind::ReplyOk) << reply_text(reply);
            EXPECT_EQ(kind_of(worker.request(FrameKind::Version, 3)), FrameKind::ReplyOk);
            EXPECT_EQ(kind_of(worker.request(FrameKind::Shutdown, 4)), FrameKind::ReplyOk);
            worker.wait();
        } else {
            EXPECT_EQ(kind_of(reply), FrameKind::ReplyError);
            EXPECT_EQ(reply_text(reply), protocol::TOO_LARGE);
            // The memory limit ends it, long before the time budget: 4-12 s on an idle machine
            // of 16 processors, some 20 s while the whole suite runs beside it.
            EXPECT_LT(took, 45s);
            // The reply goes out before the worker logs why: its log is whole only once it has ended.
            auto status = worker.wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << worker.error_text();
            EXPECT_THAT(worker.error_text(), ContainsRegex("needed more than 10[0-9][0-9] MiB; the open is refused and the worker ends"));
            EXPECT_LE(worker.peak_resident_bytes(), MOST_RESIDENT);
        }
        EXPECT_THAT(worker.error_text(), HasSubstr("(half the machine's memory); a load to the larger of 1024 MiB and 1000 times its file"));
        EXPECT_THAT(worker.error_text(), HasSubstr(limit_chosen));
        if (!opens) {
            auto next = WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, logs / "next", profile, DEFAULT_BUDGET);
            EXPECT_EQ(kind_of(next.request(FrameKind::Version, 1)), FrameKind::ReplyOk) << next.error_text();
            next.close_input();
            next.wait();
            fs::remove(file);
        }
    }
}

// Where a part of a package lies: its local header, its entry in the directory, its data.
struct PackagePart {
    std::size_t local_header;
    std::size_t central_header;
    std::size_t data;
    std::size_t compressed_size;
};

std::uint32_t le(std::string_view bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

PackagePart package_part(std::string_view package, std::string_view name)
{
    constexpr std::string_view CENTRAL = "PK\1\2";
    for (auto at = package.find(CENTRAL); at != std::string_view::npos; at = package.find(CENTRAL, at + CENTRAL.size())) {
        if (package.substr(at + 46, le(package, at + 28, 2)) != name)
            continue;
        std::size_t local = le(package, at + 42, 4);
        return { local, at, local + 30 + le(package, local + 26, 2) + le(package, local + 28, 2), le(package, at + 20, 4) };
    }
    throw std::runtime_error(fmt::format("the package holds {}", name));
}

// A damaged package asks the engine whether to repair it; no load may wait for an answer nobody
// gives. A plain open (no kind wanted, so no type check first) is refused at once and the worker
// goes on: a package cut short or with a wrong checksum, which the type detection takes for text,
// and packages whose directory is whole, which it takes for a sheet, with a part's bytes garbled
// (those reach the repair question). Each on a fresh worker: a batched load decides for the next.
TEST(HostileFilesOnWorker, ADamagedPackageIsRefusedAtOnceAndTheWorkerGoesOn)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile / "tmp");
    auto source = scratch.path() / "one-cell.fods";
    fs::copy_file(testing::fixture("one-cell.fods"), source);
    auto whole = saved_by_the_engine(scratch, source, false);
    auto const bytes = testing::read_file(whole);
    auto garbled = [&](std::string_view name) {
        auto part = package_part(bytes, name);
        auto damaged = bytes;
        for (auto i = part.data + 2; i + 2 < part.data + part.compressed_size; ++i)
            damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        return damaged;
    };

    struct Case {
        char const* name;
        std::function<std::string()> damage;
        bool asks_to_repair;
    };
    std::initializer_list<Case> const cases {
        { "cut in half", [&] { return bytes.substr(0, bytes.size() / 2); }, false },
        { "the content's checksum wrong",
            [&] {
                auto part = package_part(bytes, "content.xml");
                auto damaged = bytes;
                for (auto crc : { part.local_header + 14, part.central_header + 16 })
                    damaged[crc] = static_cast<char>(damaged[crc] ^ 0x5A);
                return damaged;
            },
            false },
        { "the content garbled", [&] { return garbled("content.xml"); }, true },
        { "the settings garbled", [&] { return garbled("settings.xml"); }, true },
    };
    for (auto const& [name, damage, asks_to_repair] : cases) {
        SCOPED_TRACE(name);
        auto damaged = scratch.path() / "damaged.ods";
        write_bytes(damaged, damage());
        auto worker = WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, scratch.path(), profile, DEFAULT_BUDGET);
        ASSERT_EQ(kind_of(worker.request(FrameKind::Version, 1)), FrameKind::ReplyOk) << worker.error_text();
        auto started = std::chrono::steady_clock::now();
        auto refused = worker.request(FrameKind::Open, 2, open_payload(damaged));
        // A load left waiting in the question ends only with its 90 s budget; refused, it takes a
        // fraction of a second, a few under a loaded machine. The bound tells the two apart.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        EXPECT_EQ(kind_of(refused), FrameKind::ReplyError);
        EXPECT_EQ(reply_text(refused), protocol::UNREADABLE_FORMAT);
        EXPECT_EQ(kind_of(worker.request(FrameKind::Version, 3)), FrameKind::ReplyOk);
        EXPECT_EQ(kind_of(worker.request(FrameKind::Open, 4, open_payload(whole))), FrameKind::ReplyOk);
        EXPECT_EQ(kind_of(worker.request(FrameKind::Shutdown, 5)), FrameKind::ReplyOk);
        EXPECT_TRUE(WIFEXITED(worker.wait()) && WEXITSTATUS(worker.wait()) == 0) << worker.error_text();
        auto asked = fmt::format("lok-worker: the load of {} asked a question in the dialog", client::file_url(damaged).value());
        EXPECT_EQ(worker.error_text().find(asked) != std::string::npos, asks_to_repair) << worker.error_text();
    }
}

// A program killed outright while its worker loads: nobody reads the worker any more, and the
// engine holds its main thread in the load.
TEST(HostileFilesOnWorker, AWorkerWhoseProgramWasKilledMidLoadEndsWithinASecond)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile / "tmp");
    auto sheet = hostile_sheet(scratch.path(), "repeated-rows");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    auto helper = (fs::path(ULVO_TEST_PROGRAMS) / "worker_parent").native();
    auto worker_path = worker_program().native();
    auto engine = std::string(ENGINE_DIR);
    auto profile_text = profile.native();
    auto url = client::file_url(sheet).value();
    pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(helper.c_str(), helper.c_str(), worker_path.c_str(), engine.c_str(), profile_text.c_str(), url.c_str(),
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char digits[32] = {};
    auto got = ::read(out[0], digits, sizeof digits - 1);
    ::close(out[0]);
    ASSERT_GT(got, 0) << "the program started its worker";
    pid_t worker = std::atoi(digits);
    ASSERT_GT(worker, 0);

    // Well into the load: the engine holds the worker's main thread and grows.
    std::this_thread::sleep_for(2s);
    ASSERT_FALSE(wait_until_ended(worker, 0ms)) << "the worker still loads";
    ::kill(parent, SIGKILL);
    int status = 0;
    ::waitpid(parent, &status, 0);
    EXPECT_TRUE(wait_until_ended(worker, 1s)) << "the worker outlived its program";
    if (!wait_until_ended(worker, 0ms))
        ::kill(worker, SIGKILL);
}

}
}
