#pragma once

#include <memory>
#include <vector>

#include "framework/image/decoded_image.h"

namespace ivra {
class Window;
}

namespace ulvo_ivra_component::primitives::retired {

using Image = std::shared_ptr<ivra::RenderImage const>;

// Images a view no longer shows but a frame may still draw: their textures are released once the
// list is their only holder.
using RetireList = std::vector<Image>;

void retire(RetireList& list, Image image);
// Releases the images only the list still holds; keeps the others in their order.
void sweep(RetireList& list, ivra::Window& window);
// Releases every image, whoever else holds it, and empties the list.
void drain(RetireList& list, ivra::Window& window);

}
