/*
 * Releases textures of images no longer shown, either one by one as other holders let go or all at
 * once.
 */
#include "components/primitives/retired.h"

#include "framework/window/window.h"

namespace ulvo_ivra_component::primitives::retired {

void retire(RetireList& list, Image image)
{
    list.push_back(std::move(image));
}

void sweep(RetireList& list, ivra::Window& window)
{
    std::erase_if(list, [&](Image& image) {
        if (!image)
            return true;
        if (window.image_held_elsewhere(image))
            return false;
        // The emptied pointer left by the move is erased by returning true.
        window.drop_image(std::move(image));
        return true;
    });
}

void drain(RetireList& list, ivra::Window& window)
{
    for (auto& image : list) {
        if (image)
            window.drop_image(std::move(image));
    }
    // Also removes the null entries skipped above.
    list.clear();
}

}
