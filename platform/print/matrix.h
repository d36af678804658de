#pragma once

#include <string>

// PDF matrices [a b c d e f], mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
namespace ulvo_platform::print {

struct Matrix {
    double a { 1 }, b { 0 }, c { 0 }, d { 1 }, e { 0 }, f { 0 };

    // This matrix, then the other: the product this × other.
    Matrix then(Matrix const& n) const
    {
        return { a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d, e * n.a + f * n.c + n.e,
            e * n.b + f * n.d + n.f };
    }
    double x(double px, double py) const { return a * px + c * py + e; }
    double y(double px, double py) const { return b * px + d * py + f; }

    bool operator==(Matrix const&) const = default;
};

// "q a b c d e f cm /Name Do Q" and a line feed: one drawing of an XObject.
std::string draw_line(Matrix const& m, std::string const& name);

}
