/*
 * Checks detect_macros against files written by LibreOffice rather than by hand. A flat
 * spreadsheet, with and without a Basic module, is converted to ods, and that ods is converted to
 * the other formats. Each result is compared with what an independent reader finds in the same
 * file, then cut short by expect_cuts_consistent. It needs soffice, python3 with olefile, xmllint
 * and unzip at run time.
 */
#include "office/files/macros.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "base/testing/files.h"
#include "office/files/tests/macro_cuts.h"

namespace fs = std::filesystem;
using ulvo_office::files::detect_macros;
using ulvo_office::files::DocumentProfile;

namespace {

constexpr std::array<std::string_view, 2> macro_extensions { "xlsm", "xltm" };
// The save lists stay empty, as nothing here looks up a save format; the macro extensions are set
// because detection depends on them.
DocumentProfile const table_profile { {}, {}, macro_extensions };

// Uses the prefixes office, script and ooo without declaring them, so it is well-formed only
// inside the root element of flat_spreadsheet.
constexpr std::string_view basic_library = R"(<office:scripts><office:script script:language="ooo:Basic"><ooo:libraries><ooo:library-embedded ooo:name="Standard"><ooo:module ooo:name="Module1"><ooo:source-code>Sub Main
End Sub
</ooo:source-code></ooo:module></ooo:library-embedded></ooo:libraries></office:script></office:scripts>)";

// The two variants differ in the scripts element alone, so a different answer can come from
// nothing else in the source.
std::string flat_spreadsheet(bool with_module)
{
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0" xmlns:ooo="http://openoffice.org/2004/office" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">{}<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:table-row><table:table-cell office:value-type="string"><text:p>hi</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>
)",
        with_module ? basic_library : "");
}

bool succeeds(std::string const& command)
{
    // The output is discarded, leaving the exit status as the whole answer; a command ended by a
    // signal counts as failed.
    auto status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The engine's own converter, on a private profile.
fs::path convert(fs::path const& source, std::string_view format, fs::path const& out, fs::path const& profile)
{
    auto command = fmt::format("/usr/lib/libreoffice/program/soffice -env:UserInstallation=file://{} --headless --convert-to {} --outdir '{}' '{}'",
        profile.native(), format, out.native(), source.native());
    EXPECT_TRUE(succeeds(command)) << command;
    // The converter names its output after the source's stem: with-module.ods as xlsx becomes
    // with-module.xlsx in `out`.
    auto target = out / source.filename().replace_extension(format);
    EXPECT_TRUE(fs::exists(target)) << target;
    return target;
}

// Whether an outside reader finds the container's macro marker in the file.
bool oracle_finds_macros(fs::path const& file)
{
    auto quoted = fmt::format("'{}'", file.native());
    auto extension = file.extension();
    // The snippet exits with 3 when the stream is absent, which succeeds turns into false.
    if (extension == ".xls")
        return succeeds(fmt::format("/usr/bin/python3 -c \"import olefile,sys; sys.exit(0 if olefile.OleFileIO(sys.argv[1]).exists('_VBA_PROJECT') else 3)\" {}", quoted));
    // xmllint exits non-zero when the expression selects no node. Matching the local name and
    // namespace makes the prefix irrelevant.
    if (extension == ".fods")
        return succeeds(fmt::format("xmllint --noout --xpath \"//*[local-name()='library-embedded' and namespace-uri()='http://openoffice.org/2004/office']\" {}", quoted));
    // The first pattern ignores case and is tied to the end of the name, while the Basic folder
    // must match exactly at the start.
    return succeeds(fmt::format("unzip -Z1 {} | grep -Eiq '(vbaProject\\.bin$)' || unzip -Z1 {} | grep -q '^Basic/'", quoted, quoted));
}

}

TEST(DetectMacrosOnEngineFiles, AgreesWithTheOutsideReadersOnEachFormatTheEngineWrites)
{
    base::testing::TempDir dir;
    auto profile = dir / "profile";
    for (bool with_module : { true, false }) {
        auto name = with_module ? "with-module" : "plain";
        auto source = dir / fmt::format("{}.fods", name);
        base::testing::write_file(source, flat_spreadsheet(with_module));
        auto stage = dir / fmt::format("{}-ods", name);
        auto ods = convert(source, "ods", stage, profile);
        // A folder apart from the source, so the fods converted back from ods does not overwrite
        // the fods it came from.
        auto out = dir / fmt::format("{}-out", name);
        for (std::string_view format : { "xlsx", "xlsm", "xls", "ods", "fods" }) {
            auto file = format == "ods" ? ods : convert(ods, format, out, profile);
            auto result = detect_macros(table_profile, file);
            ASSERT_TRUE(result) << file << ": " << result.error().text();
            // The macro-enabled extension answers alone, whatever the engine wrote into it.
            auto expected = format == "xlsm" || oracle_finds_macros(file);
            EXPECT_EQ(*result, expected) << name << " as " << format;
            // The engine keeps its own Basic only in its own formats.
            if (format == "ods" || format == "fods") {
                // Agreement with the reader would also hold if the conversion had dropped the
                // module, so the answer is tied to the input too.
                EXPECT_EQ(*result, with_module) << name << " as " << format;
            }
            // The scratch name has no extension, so an xlsm copy is judged by its bytes here and
            // not by its name.
            ulvo_office::files::testing::expect_cuts_consistent(table_profile, file, dir / "cut");
        }
    }
}
