/*
 * Runs the engine reads for one sheet one after another, and the first that fails returns its
 * error instead of a partly filled result.
 */
#include "lok/view/off.h"

#include "lok/sheet/readable_queries.h"

namespace ulvo_lok::view::off {

base::Result<Geometry> read_geometry(client::LokClient& client, client::LokDoc const& doc)
{
    Geometry geometry;
    geometry.stamp = TRY(doc.revision_stamp(client));
    geometry.parts = TRY(doc.parts(client));
    auto reply = TRY(doc.command_values(client, sheet::GEOMETRY_QUERY));
    geometry.axes = TRY(sheet::parse_geometry(reply));
    return geometry;
}

}
