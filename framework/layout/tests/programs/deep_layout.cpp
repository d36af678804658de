// Lays out a chain of nested elements as deep as the first argument and prints the innermost box,
// so that a test can run it under a small stack limit.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/layout/layout_engine.h"

using namespace ivra;

int main(int argc, char** argv)
{
    int depth = argc > 1 ? std::atoi(argv[1]) : 10000;
    LayoutEngine engine;
    Style leaf;
    leaf.size = { Length::pixels(10), Length::pixels(10) };
    LayoutId inner = engine.request_layout(leaf, {}, px(16), 1);
    LayoutId innermost = inner;
    for (int i = 0; i < depth; ++i) {
        Style s;
        s.display = i % 3 == 0 ? Display::Block : Display::Flex;
        s.padding.left = DefiniteLength::pixels(i % 2);
        LayoutId children[] { inner };
        inner = engine.request_layout(s, children, px(16), 1);
    }
    alignas(std::max_align_t) static unsigned char window[64], app[64];
    engine.compute_layout(inner, { AvailableSpace::definite(px(100000)), AvailableSpace::definite(px(600)) }, 1,
        *reinterpret_cast<Window*>(window), *reinterpret_cast<App*>(app));
    Bounds<Pixels> b = engine.layout_bounds(innermost, 1);
    std::printf("%g %g %g %g\n", b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value);
    return 0;
}
