#pragma once

#include "framework/app/app.h"
#include "framework/element/element.h"

namespace ivra::view {

// A view with nothing to show: it lays out with display none, so it takes no room and paints
// nothing. What a drag that draws nothing under the pointer shows, for one.
struct EmptyView {
    ElementBox render(Window&, Context<EmptyView>&) { return ElementBox::make(Empty {}); }
};

}
