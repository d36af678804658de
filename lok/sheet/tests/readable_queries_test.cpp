/*
 * Checks which query texts pass as readable lists. A plain entry must match in full, while a
 * command that takes parameters is accepted with whatever follows its question mark.
 */
#include <string>

#include <gtest/gtest.h>

#include "lok/sheet/readable_queries.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::sheet {
namespace {

TEST(ReadableQueries, AdmitsListedTextsWholeAndParameterCommandsWithAnyParameters)
{
    // The geometry query passes only as this entire string. The parameter commands pass with an
    // empty parameter part, and CommandStates even without a question mark.
    for (std::string_view query : {
             ".uno:CharFontName", ".uno:Undo", ".uno:SlideCheck", ".uno:PivotTable",
             ".uno:SheetGeometryData?columns=true&rows=true&sizes=true&hidden=true&filtered=false&groups=false",
             ".uno:CommandStates?commands=.uno:Copy,.uno:Paste", ".uno:CommandStates",
             ".uno:AutoFilterValues?col=2&row=0", ".uno:DataSelectValues?", ".uno:DefinedNames?name=a%20b",
             ".uno:SheetReferences?sheet=1", ".uno:NumberFormatCode?code=0.00" })
        EXPECT_TRUE(check_readable_query(query)) << query;
}

TEST(ReadableQueries, RefusesEverythingElse)
{
    // These are near misses: a listed name in other case, with a leading blank, with a letter
    // added before the question mark, or with parameters it does not take. The refusal is of kind
    // InvalidInput, so the overload that names the kind is needed.
    for (std::string_view query : {
             ".uno:SheetGeometryData", ".uno:SheetGeometryData?columns=true", ".uno:Bold", "", "?",
             ".uno:Undo?x=1", ".uno:undo", " .uno:Undo", ".uno:CommandStatesX?commands=a", ".uno:Chart?x" })
        EXPECT_TRUE(testing::fails_with(check_readable_query(query), base::ErrorKind::InvalidInput, fmt::format("{} is not a readable list", query))) << query;
}

}
}
