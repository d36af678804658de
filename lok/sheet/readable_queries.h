#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace ulvo_lok::sheet {

// The row and column sizes of the current sheet.
inline constexpr std::string_view GEOMETRY_QUERY
    = ".uno:SheetGeometryData?columns=true&rows=true&sizes=true&hidden=true&filtered=false&groups=false";

// The command-values queries the worker passes to the engine, whole texts compared byte for byte.
// Everything else is refused: a query can make the engine do work, so only known lists are read.
inline constexpr std::string_view READABLE_QUERIES[] = {
    ".uno:CharFontName",
    ".uno:StyleApply",
    ".uno:Undo",
    ".uno:Redo",
    ".uno:ViewAnnotations",
    ".uno:AcceptTrackedChanges",
    ".uno:Bookmarks",
    ".uno:Formula",
    ".uno:WordCount",
    ".uno:Outline",
    GEOMETRY_QUERY,
    ".uno:DefinedNames",
    ".uno:SelectedRange",
    ".uno:Validation",
    ".uno:ConditionalFormats",
    ".uno:NumberFormatCode",
    ".uno:Chart",
    ".uno:PivotTable",
    ".uno:PrintLayout",
    ".uno:SheetProtection",
    ".uno:ExternalLinks",
    ".uno:SlideDesign",
    ".uno:SlideObjects",
    ".uno:SlideNotes",
    ".uno:SlideTransition",
    ".uno:SlideAnimations",
    ".uno:SlideMedia",
    ".uno:SlideShow",
    ".uno:SlideCheck",
};

// Commands whose query may carry any parameters after "?".
inline constexpr std::string_view PARAMETER_QUERIES[] = {
    ".uno:DefinedNames",
    ".uno:CommandStates",
    ".uno:SheetReferences",
    ".uno:NumberFormatCode",
    ".uno:AutoFilterValues",
    ".uno:DataSelectValues",
};

bool is_readable_query(std::string_view query);

// Each UTF-8 byte that is an ASCII letter or digit or one of "-._~" as it is, every other as "%XX".
std::string percent_encode(std::string_view text);
// The format-check query for a typed number format code.
std::string code_query(std::string_view code);

// Invalid input "{query} is not a readable list" for a query the worker does not pass on.
base::Result<void> check_readable_query(std::string_view query);

}
