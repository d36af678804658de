/*
 * Writes one drawing in fixed notation, as PDF numbers have no exponents; q and Q confine the
 * matrix to it.
 */
#include "platform/print/matrix.h"

#include <fmt/format.h>

namespace ulvo_platform::print {

std::string draw_line(Matrix const& m, std::string const& name)
{
    return fmt::format("q {:.4f} {:.4f} {:.4f} {:.4f} {:.4f} {:.4f} cm /{} Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f, name);
}

}
