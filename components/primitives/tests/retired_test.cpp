/*
 * Uploads small images to a window's sprite atlas, puts them on a retire list and counts the tiles
 * left after sweep and drain. Who still holds a reference decides the outcome, so the tests manage
 * their shared pointers with care: a named copy keeps an image through a sweep, while a temporary
 * leaves the list as its holder. The last test uses an atlas that itself holds on to the picture.
 */
#include <memory>

#include <gtest/gtest.h>

#include "components/primitives/retired.h"
#include "framework/image/premultiply.h"
#include "framework/platform/gles/gles_atlas.h"
#include "framework/platform/memory_atlas.h"
#include "framework/window/tests/window_fixture.h"

namespace ulvo_ivra_component::primitives::retired {
namespace {

// The atlas type is a parameter because one test needs an atlas that shares pixels with its
// images.
template<typename Atlas = ivra::MemoryAtlas>
struct RetireFixture : ivra::testing::AppFixture {
    // Members are initialised in the order they are declared, so the platform has this atlas
    // before the window below is opened. Swapping the two would open the window without it.
    std::shared_ptr<Atlas> atlas = [&] {
        auto made = std::make_shared<Atlas>();
        platform->set_sprite_atlas(made);
        return made;
    }();
    std::unique_ptr<ivra::Window> window = update([&](ivra::App& app) { return ivra::testing::open_detached_window(*this, app); });

    // An image of one frame, uploaded to the window's atlas as a frame that is drawn would be.
    Image uploaded()
    {
        // A new id for each image gives each its own tile. The four bytes are the single opaque
        // white pixel of a 1 by 1 frame.
        auto image = std::make_shared<ivra::RenderImage>(ivra::RenderImage { ivra::next_image_id(), { ivra::ImageFrame { std::vector<std::uint8_t>(4, 255), 1, 1 } } });
        auto tile = window->sprite_atlas()->get_or_insert(ivra::ImageFrameKey { image->id, 0 }, [] {
            return base::Result<std::optional<ivra::AtlasRaster>>(ivra::AtlasRaster { { 1, 1 }, std::vector<std::uint8_t>(4, 255) });
        });
        // The insertion can fail or yield no tile, so both levels are checked. It has to be
        // EXPECT, since ASSERT returns without a value and does not compile in a function that
        // returns one.
        EXPECT_TRUE(tile && *tile);
        return image;
    }
    std::size_t tiles() { return atlas->tile_count(); }
};

TEST(RetireList, SweepReleasesOnlyWhatNothingElseHoldsAndDrainReleasesEverything)
{
    RetireFixture<> fx;
    RetireList list;
    sweep(list, *fx.window);
    EXPECT_TRUE(list.empty()) << "sweeping an empty list does nothing";

    auto kept = fx.uploaded();
    // The list gets a second reference beside the local one. The next two images are passed as
    // temporaries, so nothing but the list holds them, and the sweep takes the tiles from 3 to 1.
    retire(list, kept);
    retire(list, fx.uploaded());
    retire(list, fx.uploaded());
    ASSERT_EQ(fx.tiles(), 3u);

    sweep(list, *fx.window);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], kept) << "an image held elsewhere survives the sweep";
    EXPECT_EQ(fx.tiles(), 1u) << "one release per image nothing else held";
    // Sweeping again changes nothing as long as the local reference remains.
    sweep(list, *fx.window);
    EXPECT_EQ(fx.tiles(), 1u);

    drain(list, *fx.window);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(fx.tiles(), 0u) << "drain releases the held one too";
    EXPECT_EQ(kept.use_count(), 1) << "the list dropped its reference";
}

TEST(RetireList, AnImageIsReleasedAtTheFirstSweepAfterItsLastOtherHolderLetsGo)
{
    RetireFixture<> fx;
    RetireList list;
    auto held = fx.uploaded();
    retire(list, held);
    sweep(list, *fx.window);
    EXPECT_EQ(fx.tiles(), 1u);
    // Letting go does not release the tile by itself; the list still has its reference until the
    // next sweep looks at it.
    held.reset();
    sweep(list, *fx.window);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(fx.tiles(), 0u);
}

// An atlas that draws a picture from its own pixels holds the picture while the tile lives: that
// reference is no other holder, so the picture goes at the first sweep after the rest let go.
TEST(RetireList, APictureWhosePixelsTheAtlasSharesGoesOnceNothingButTheAtlasHoldsIt)
{
    RetireFixture<ivra::platform::gles::GlesAtlas> fx;
    RetireList list;
    auto image = std::make_shared<ivra::RenderImage>();
    image->id = ivra::next_image_id();
    image->frames.push_back(ivra::ImageFrame { .bgra = std::vector<std::uint8_t>(256 * 256 * 4, 255), .width = 256, .height = 256, .premultiplied = true });
    // The image is filled in through a mutable pointer, then held through this one alone, so that
    // the later reset really drops the last reference outside list and atlas.
    Image held = image;
    image.reset();
    auto tile = fx.window->sprite_atlas()->get_or_insert(ivra::ImageFrameKey { held->id, 0 }, [&] {
        return base::Result<std::optional<ivra::AtlasRaster>>(ivra::image_frame_raster(held, 0));
    });
    ASSERT_TRUE(tile && *tile);
    // Makes sure the case is the intended one: with copied pixels the atlas would hold no
    // reference and the test would prove nothing new.
    ASSERT_TRUE(fx.atlas->shares_pixels(ivra::ImageFrameKey { held->id, 0 }));
    // Observes the picture without counting as a holder, so its expiry at the end shows that the
    // atlas has let go as well as the list.
    std::weak_ptr<ivra::RenderImage const> picture = held;
    retire(list, held);
    sweep(list, *fx.window);
    EXPECT_EQ(list.size(), 1u) << "held elsewhere, the picture stays";
    // Now the list and the atlas are the holders left, and the sweep must not count the atlas as a
    // reason to keep the picture.
    held.reset();
    sweep(list, *fx.window);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(fx.atlas->tile_count(), 0u);
    EXPECT_TRUE(picture.expired());
}

}
}
