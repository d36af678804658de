#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/testing/processes.h"
#include "base/testing/resident.h"
#include "base/wipe.h"
#include "engine_client.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "support.h"
#include "worker_process.h"

namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using client::LokClient;
using client::LokDoc;
using ::testing::HasSubstr;
using ::testing::Not;

using testing::fixture;

std::string run(std::string const& command)
{
    return base::testing::command_output(command);
}

// The engine's own office through its Python bridge, on a fresh profile in `scratch`: what the kit
// cannot be asked for (a password on save, macros allowed on load). Its output, errors included.
// The office gets its documents in `scratch` too: a fixture that it opened in place would carry its
// lock file, which makes the other tests' loads of the same fixture fail, and theirs its own.
std::string headless_office(std::string_view command, fs::path const& scratch, std::vector<std::string> const& arguments)
{
    auto line = fmt::format("/usr/bin/python3 '{}' {} '{}'", (fs::path(ULVO_SOURCE_DIR) / "lok/tests/headless_office.py").native(),
        command, (scratch / "office").native());
    for (auto const& argument : arguments)
        line += fmt::format(" '{}'", argument);
    return run(line + " 2>&1");
}

constexpr std::uintptr_t SHADOW_RESERVATION = std::uintptr_t { 1 } << 40;

// Whether the writable memory of the process holds the bytes whose complements are `inverted`. The
// search keeps only the complements, so it does not plant what it looks for.
bool memory_holds(pid_t pid, std::vector<std::uint8_t> const& inverted)
{
    std::ifstream maps(fmt::format("/proc/{}/maps", pid));
    int mem = ::open(fmt::format("/proc/{}/mem", pid).c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        throw std::runtime_error(fmt::format("no memory of process {} to read", pid));
    auto const first = static_cast<std::uint8_t>(~inverted[0]);
    auto matches = [&](std::uint8_t const* at) {
        for (std::size_t i = 1; i < inverted.size(); ++i) {
            if (at[i] != static_cast<std::uint8_t>(~inverted[i]))
                return false;
        }
        return true;
    };
    std::vector<std::uint8_t> chunk(1 << 20);
    bool found = false;
    for (std::string line; !found && std::getline(maps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3 || perms[0] != 'r' || perms[1] != 'w')
            continue;
        // A sanitizer reserves its shadow memory as one writable mapping of terabytes, almost none
        // of it ever touched; no mapping of the program or the engine comes near that size.
        if (end - start >= SHADOW_RESERVATION)
            continue;
        // Chunks overlap by the needle's length, so a copy across a chunk border is seen too.
        for (auto at = start; !found && at < end; at += chunk.size() - inverted.size()) {
            auto n = ::pread(mem, chunk.data(), std::min<std::uintptr_t>(chunk.size(), end - at), static_cast<off_t>(at));
            if (n < static_cast<ssize_t>(inverted.size()))
                break;
            auto const* last = chunk.data() + n - inverted.size();
            for (auto const* p = chunk.data(); p <= last; ++p) {
                p = static_cast<std::uint8_t const*>(std::memchr(p, first, static_cast<std::size_t>(last - p + 1)));
                if (!p)
                    break;
                if (matches(p)) {
                    found = true;
                    break;
                }
            }
            if (n < static_cast<ssize_t>(chunk.size()))
                break;
        }
    }
    ::close(mem);
    return found;
}

class Documents : public EngineClientTest {
protected:
    // The sheet's cells as text, through the engine's own CSV writer.
    std::string cells(LokDoc const& doc, char32_t separator = ',')
    {
        auto out = m_scratch.path() / fmt::format("cells-{}.csv", ++m_csv);
        auto saved = doc.save_csv(*client(), out, separator);
        EXPECT_TRUE(saved) << saved.error().text();
        return testing::read_file(out);
    }

    // The one-cell fixture encrypted with `password` by the engine's own office.
    fs::path encrypted_sheet(std::string const& password)
    {
        auto plain = m_scratch.path() / "plain.fods";
        fs::copy_file(fixture("one-cell.fods"), plain);
        auto locked = m_scratch.path() / "locked.ods";
        auto made = headless_office("encrypt", m_scratch.path(), { plain.native(), locked.native(), password });
        EXPECT_TRUE(fs::exists(locked)) << made;
        return locked;
    }

    int m_csv { 0 };
};

TEST_F(Documents, OpensASheetWithTheIdLayoutTypeAndZoomPair)
{
    auto first = client()->open(fixture("three-pages.fods"), "");
    ASSERT_TRUE(first) << first.error().text();
    auto second = client()->open(fixture("one-cell.fods"), "");
    ASSERT_TRUE(second) << second.error().text();

    EXPECT_EQ(first->kind, client::DocumentKind::Spreadsheet);
    EXPECT_EQ(first->revision, 0u);
    EXPECT_EQ(first->worker, client()->identity());
    // One salt per process in the upper half, a counter from 1 in the lower.
    EXPECT_EQ(first->document >> 32, second->document >> 32);
    EXPECT_EQ(first->document & 0xFFFFFFFF, 1u);
    EXPECT_EQ(second->document & 0xFFFFFFFF, 2u);

    auto sized = first->size_and_zoom(*client());
    ASSERT_TRUE(sized) << sized.error().text();
    EXPECT_GT(sized->width, 0u);
    EXPECT_GT(sized->height, 0u);
    EXPECT_EQ(sized->tile_pixels, 256);
    EXPECT_EQ(sized->tile_twips, 3840);
    // The count of size changes the read saw, the one snapshots carry: another zoom is a change,
    // and the size read after it counts it.
    ASSERT_TRUE(sized->size_changes);
    ASSERT_TRUE(first->set_view_area(*client(), 0, 0, 7680, 7680, 512, 3840));
    auto zoomed = first->size_and_zoom(*client());
    ASSERT_TRUE(zoomed) << zoomed.error().text();
    EXPECT_EQ(zoomed->tile_pixels, 512);
    ASSERT_TRUE(zoomed->size_changes);
    EXPECT_GT(*zoomed->size_changes, *sized->size_changes);
    auto again = first->size_and_zoom(*client());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size_changes, zoomed->size_changes) << "a read changes nothing";

    ASSERT_TRUE(first->close(*client()));
    auto gone = first->size(*client());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "no such document");
    // Closing what is not open is no error.
    EXPECT_TRUE(first->close(*client()));
    EXPECT_TRUE(second->close(*client()));
}

TEST_F(Documents, SavesInOtherFormatsAndReadsThemBack)
{
    auto doc = client()->open(fixture("three-pages.fods"), "");
    ASSERT_TRUE(doc) << doc.error().text();
    auto original = cells(*doc);
    // This engine's text export quotes the number cell too.
    EXPECT_EQ(original, "a,b c\n\"1\",x;y\ndéjà,\n");

    // A copy to read back (a recovery point) leaves out the thumbnail an .ods copy otherwise
    // carries, and stays a whole file that reads as the document.
    struct Copy {
        char const* format;
        bool read_back;
        bool thumbnail;
    };
    for (auto [format, read_back, thumbnail] : { Copy { "xlsx", false, false }, Copy { "ods", false, true }, Copy { "ods", true, false }, Copy { "xlsx", true, false } }) {
        auto copy = m_scratch.path() / "copies" / fmt::format("copy{}.{}", read_back ? "-back" : "", format);
        auto saved = read_back ? doc->save_to_read_back(*client(), copy, format) : doc->save_to(*client(), copy, format);
        ASSERT_TRUE(saved) << saved.error().text();
        EXPECT_THAT(run(fmt::format("unzip -tq '{}' 2>&1", copy.native())), HasSubstr("No errors detected")) << copy;
        EXPECT_EQ(run(fmt::format("unzip -l '{}'", copy.native())).find("Thumbnails/thumbnail.png") != std::string::npos, thumbnail) << copy;
        auto reopened = client()->open(copy, "");
        ASSERT_TRUE(reopened) << copy << ": " << reopened.error().text();
        EXPECT_EQ(cells(*reopened), original) << copy;
        EXPECT_TRUE(reopened->close(*client()));
    }

    auto refused = doc->save_as(*client(), m_scratch.path() / "x.ods", "ods", "takeownership");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "unknown save option");
}

TEST_F(Documents, ExportsAPageRangeAndSeparatedText)
{
    auto doc = client()->open(fixture("three-pages.fods"), "");
    ASSERT_TRUE(doc) << doc.error().text();

    auto all = m_scratch.path() / "all.pdf";
    ASSERT_TRUE(doc->export_pdf(*client(), all, {}));
    EXPECT_THAT(run("pdfinfo " + all.native()), HasSubstr("Pages:           3\n"));
    auto second = m_scratch.path() / "second.pdf";
    auto exported = doc->export_pdf(*client(), second, { .first_page = 2, .last_page = 2 });
    ASSERT_TRUE(exported) << exported.error().text();
    EXPECT_THAT(run("pdfinfo " + second.native()), HasSubstr("Pages:           1\n"));
    auto backwards = doc->export_pdf(*client(), second, { .first_page = 3, .last_page = 2 });
    ASSERT_FALSE(backwards);
    EXPECT_EQ(backwards.error().text(), "a page range ends first");

    EXPECT_EQ(cells(*doc, ';'), "a;b c\n\"1\";\"x;y\"\ndéjà;\n");
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: exported text split by ';'"), HasSubstr("lok-worker: exported text split by ';'"));
}

TEST_F(Documents, ImportsWindows1252Text)
{
    auto text = m_scratch.path() / "latin.csv";
    std::ofstream(text, std::ios::binary) << "caf\xe9;1\n\"x;y\";2\n";
    auto doc = client()->open_text(text, { .separator = ';', .quote = '"', .encoding = 6, .column_types = { 0, 1 } });
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(doc->kind, client::DocumentKind::Spreadsheet);
    EXPECT_EQ(cells(*doc, '|'), "café|1\nx;y|2\n");

    auto bad = client()->open_text(text, { .separator = ';', .quote = '"', .encoding = 9 });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "a bad encoding");
}

// Every file a user imports opens as a sheet, whatever its extension says to the engine's type
// detection, and with the options the import chose; a formula in the text stays text.
TEST_F(Documents, ImportsTextOfEveryExtensionAndEncodingAsASheet)
{
    auto write = [&](std::string const& name, std::string_view bytes) {
        auto path = m_scratch.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    // The encoded forms are python3's, so the sheet must read as python3 decodes them.
    auto encoded = [&](std::string const& name, std::string_view codec, std::string_view text) {
        auto source = write(name + ".utf8", text);
        auto path = m_scratch.path() / name;
        auto out = run(fmt::format("python3 -c \"import sys; open(sys.argv[2], 'wb').write(open(sys.argv[1], encoding='utf-8').read().encode('{}'))\" '{}' '{}' 2>&1",
            codec, source.native(), path.native()));
        EXPECT_EQ(out, "") << codec;
        return path;
    };
    auto cell = [&](LokDoc const& doc, std::string const& at) -> std::string {
        auto moved = doc.run_action(*client(), "cell.goto", { at });
        EXPECT_TRUE(moved) << moved.error().text();
        auto text = doc.selected_text(*client());
        EXPECT_TRUE(text) << text.error().text();
        return text ? *text : std::string();
    };
    // A range's selected text came back as only some of its cells here, so the cells are read
    // one by one: rows joined by line feeds, cells by tabs.
    auto range = [&](LokDoc const& doc, char first, char last, int rows) {
        std::string text;
        for (int row = 1; row <= rows; ++row) {
            for (char column = first; column <= last; ++column)
                text += cell(doc, fmt::format("{}{}", column, row)) + (column == last ? "" : "\t");
            text += row == rows ? "" : "\n";
        }
        return text;
    };
    auto open = [&](fs::path const& path, client::TextImport const& options) -> std::optional<LokDoc> {
        auto doc = client()->open_text(path, options);
        EXPECT_TRUE(doc) << path << ": " << doc.error().text();
        if (!doc)
            return std::nullopt;
        EXPECT_EQ(doc->kind, client::DocumentKind::Spreadsheet) << path;
        auto parts = doc->parts(*client());
        EXPECT_TRUE(parts && parts->parts.size() == 1) << path;
        return *doc;
    };

    // Column 2 as text, column 3 as D/M/Y dates, column 4 left out.
    auto csv = write("a.csv", "name,code,date,drop\nx,007,03/04/2024,gone\n=1+1,\"q,r\",1,z\n");
    if (auto doc = open(csv, { .separator = ',', .quote = '"', .encoding = 0, .column_types = { 0, 1, 3, 5 } })) {
        EXPECT_EQ(range(*doc, 'A', 'B', 3), "name\tcode\nx\t007\n=1+1\tq,r");
        EXPECT_EQ(range(*doc, 'D', 'D', 3), "\n\n") << "the skipped column is not imported";
        ASSERT_TRUE(doc->run_action(*client(), "cell.goto", { "C2" }));
        auto stamped = doc->revision_stamp(*client());
        ASSERT_TRUE(stamped);
        ASSERT_TRUE(stamped->run_action(*client(), "number.general", {}));
        EXPECT_EQ(cell(*doc, "C2"), "45385") << "3 April 2024";
        ASSERT_TRUE(doc->close(*client()));
    }
    for (auto [name, separator] : std::initializer_list<std::pair<char const*, char32_t>> {
             { "a.tsv", U'\t' }, { "a.tab", U'\t' }, { "a.txt", U';' } }) {
        std::string bytes = separator == U'\t' ? "a\tb\tc\n1\t2\t3\nx\ty\tz\n" : "a;b;c\n1;2;3\nx;y;z\n";
        if (auto doc = open(write(name, bytes), { .separator = separator, .quote = '"', .encoding = 0, .column_types = {} })) {
            EXPECT_EQ(range(*doc, 'A', 'C', 3), "a\tb\tc\n1\t2\t3\nx\ty\tz") << name;
            ASSERT_TRUE(doc->close(*client()));
        }
    }
    EXPECT_FALSE(fs::exists(m_scratch.path() / "a.txt.sheet.csv")) << "the second name goes with the load";
    struct Encoded {
        char const* name;
        char const* codec;
        std::uint8_t encoding;
        char const* text;
    };
    for (auto const& e : std::initializer_list<Encoded> {
             { "le.csv", "utf-16", 1, "名前,値,é\n東京,1,😀\nx,y,z\n" },
             { "be.csv", "utf-16-be", 1, "\ufeff名前,値,é\n東京,1,😀\nx,y,z\n" },
             { "gb.csv", "gb18030", 2, "名前,数值,€\n北京,1,㐀\nx,y,z\n" },
             { "sjis.txt", "shift_jis", 4, "名前,値,ｱ\n東京,1,ー\nx,y,z\n" },
             { "cyr.csv", "cp1251", 7, "Имя,Город,№\nАня,Москва,1\nx,y,z\n" },
         }) {
        auto path = encoded(e.name, e.codec, e.text);
        if (auto doc = open(path, { .separator = ',', .quote = '"', .encoding = e.encoding, .column_types = {} })) {
            std::string expected = e.text;
            if (expected.starts_with("\ufeff"))
                expected.erase(0, 3);
            for (auto& c : expected)
                if (c == ',')
                    c = '\t';
            expected.pop_back();
            EXPECT_EQ(range(*doc, 'A', 'C', 3), expected) << e.name;
            ASSERT_TRUE(doc->close(*client()));
        }
    }
}

TEST_F(Documents, APasswordNeverReachesTheLogs)
{
    std::string const password = "pw-7f3a9c";
    // A document that asks for none opens with one all the same; one holding a NUL is refused
    // before the engine sees it.
    auto plain = client()->open(fixture("one-cell.fods"), password);
    ASSERT_TRUE(plain) << plain.error().text();
    auto with_nul = client()->open(fixture("one-cell.fods"), password + std::string(1, '\0'));
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().text(), "a password with NUL");
    EXPECT_THAT(with_nul.error().text(), Not(HasSubstr(password)));
    ASSERT_TRUE(client()->shutdown());
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: shutdown"), HasSubstr("lok-worker: shutdown"));
    EXPECT_THAT(testing::gui_log_text(), Not(HasSubstr(password)));
}

TEST_F(Documents, AnEncryptedSheetOpensOnlyWithItsPassword)
{
    std::string const password = "pw-c41e07";
    auto locked = encrypted_sheet(password);
    ASSERT_TRUE(fs::exists(locked));

    // The engine asks again after a wrong password; that question finds none and ends the load.
    for (auto wrong : { "", "pw-c41e08" }) {
        auto refused = client()->open(locked, wrong);
        ASSERT_FALSE(refused) << wrong;
        EXPECT_EQ(refused.error().text(), "the document needs its password") << wrong;
        EXPECT_EQ(refused.error().kind(), base::ErrorKind::PermissionDenied) << wrong;
    }
    auto opened = client()->open(locked, password);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(cells(*opened), "hi\n");

    ASSERT_TRUE(client()->shutdown());
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: shutdown"), HasSubstr("lok-worker: a password asked, one given: true"));
    EXPECT_THAT(testing::gui_log_text(), Not(HasSubstr("pw-c41e0")));
}

// Opening a document starts NSS with its certificate database and the check the TLS libraries, the
// engine reads the locale data of every language, and the import filter reads the file; a shown
// sheet needs none of them again, and only part of the engine's own modules, so once the open rests
// their pages go back to the page cache. A later document that needs them reads them in again: an
// encrypted one opens with its password.
TEST_F(Documents, TheLibrariesStartedOnceLetTheirPagesGoAndServeTheNextDocumentThatNeedsThem)
{
    std::string const password = "pw-5e11a2";
    auto locked = encrypted_sheet(password);
    ASSERT_TRUE(fs::exists(locked));

    auto first = client()->open(fixture("one-cell.fods"), "");
    ASSERT_TRUE(first) << first.error().text();
    // The modules go last.
    EXPECT_THAT(testing::gui_log_text_once_it_holds("the pages of the engine's modules"), HasSubstr("what the engine used once went back to the page cache"));
    auto worker = worker_child();
    ASSERT_GT(worker, 0);
    // Each held a MiB or more of its pages before.
    for (auto library : { "libnss3.so", "libsqlite3.so", "libcrypto.so", "libgnutls.so", "liblocaledata_others.so", "libscfiltlo.so" })
        EXPECT_LT(base::testing::clean_resident_kib(worker, library), 256u) << library;
    // The engine's modules held 58 and 12 MiB; what an open sheet runs while it rests comes back.
    EXPECT_LT(base::testing::clean_resident_kib(worker, "libmergedlo.so"), 16u << 10);
    EXPECT_LT(base::testing::clean_resident_kib(worker, "libsclo.so"), 4u << 10);

    auto opened = client()->open(locked, password);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(cells(*opened), "hi\n");
}

TEST_F(Documents, AMacroBoundToTheLoadEventDoesNotRun)
{
    // The macro writes "ran" into B1. The engine's own office, told to allow every macro, runs it:
    // so the fixture's binding works and the check below is not empty.
    auto macro = m_scratch.path() / "macro.fods";
    fs::copy_file(fixture("on-load-macro.fods"), macro);
    auto control = headless_office("load-with-macros", m_scratch.path(), { macro.native() });
    ASSERT_EQ(control, "ran\n");

    auto doc = client()->open(macro, "");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(cells(*doc), "hi\n");
}

TEST_F(Documents, APasswordLeavesNoCopyInEitherProcess)
{
    // Made at run time from the complements, and longer than any text kept inside its object, so
    // every copy is one that the password's road made.
    std::vector<std::uint8_t> inverted(40);
    std::random_device random;
    for (auto& byte : inverted)
        byte = static_cast<std::uint8_t>(~('a' + random() % 26));
    std::string password;
    password.reserve(64);
    for (auto byte : inverted)
        password.push_back(static_cast<char>(~byte));

    // The engine never asks for the password of a plain document, so it keeps no copy of its own.
    auto doc = client()->open(fixture("one-cell.fods"), password);
    ASSERT_TRUE(doc) << doc.error().text();
    base::wipe(password);
    EXPECT_FALSE(memory_holds(::getpid(), inverted)) << "the client";
    auto worker = worker_child();
    ASSERT_GT(worker, 0);
    EXPECT_FALSE(memory_holds(worker, inverted)) << "the worker";
}
}
}
