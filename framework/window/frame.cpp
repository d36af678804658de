#include "framework/window/frame.h"

#include <algorithm>

namespace ivra {

void Frame::clear()
{
    element_states.clear();
    accessed_element_states.clear();
    dispatch.clear();
    scene.clear();
}

}
