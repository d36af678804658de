#pragma once

// What the answers about the chart and the pivot table at the cursor share with the commands that
// make and change them; included only by the files of this folder.

#include <optional>
#include <string_view>
#include <vector>

#include <com/sun/star/chart/XChartDocument.hpp>
#include <com/sun/star/sheet/GeneralFunction.hpp>
#include <com/sun/star/sheet/XDataPilotDescriptor.hpp>
#include <com/sun/star/sheet/XDataPilotTable2.hpp>

#include "lok/sheet/analysis.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

// The type, titles and legend of a chart document, in the words of the ".uno:Chart" answer.
ulvo_lok::sheet::analysis::ChartSettings read_chart_settings(uno::Reference<star::chart::XChartDocument> const& document);

// "sum", "count", ... for a summary function, and back; none for a word the answer never gives.
std::string_view function_name(sheet::GeneralFunction function);
std::optional<sheet::GeneralFunction> function_of(std::string_view name);

// The pivot table on the active sheet whose whole output range holds the selection's start.
struct PivotAt {
    OUString name;
    uno::Reference<sheet::XDataPilotTable2> table;
};
std::optional<PivotAt> pivot_at_cursor(Current const& at);

// A source column of a pivot table: the engine's field and the column's name, its header text. The
// engine's field names are unique: a column named like its data layout field ("Data") or like an
// earlier column gets a number ("Data2"), which the sheet does not show.
struct SourceField {
    uno::Reference<star::beans::XPropertySet> field;
    std::string engine_name;
    std::string name;
};
std::vector<SourceField> source_fields(Current const& at, uno::Reference<sheet::XDataPilotDescriptor> const& descriptor);

}
