#include <memory>

#include <gtest/gtest.h>

#include "components/primitives/retired.h"
#include "framework/platform/memory_atlas.h"
#include "framework/window/tests/window_fixture.h"

namespace ulvo_ivra_component::primitives::retired {
namespace {

struct RetireFixture : ivra::testing::AppFixture {
    std::shared_ptr<ivra::MemoryAtlas> atlas = [&] {
        auto made = std::make_shared<ivra::MemoryAtlas>();
        platform->set_sprite_atlas(made);
        return made;
    }();
    std::unique_ptr<ivra::Window> window = update([&](ivra::App& app) { return ivra::testing::open_detached_window(*this, app); });

    // An image of one frame, uploaded to the window's atlas as a frame that is drawn would be.
    Image uploaded()
    {
        auto image = std::make_shared<ivra::RenderImage>(ivra::RenderImage { ivra::next_image_id(), { ivra::ImageFrame { std::vector<std::uint8_t>(4, 255), 1, 1 } } });
        auto tile = window->sprite_atlas()->get_or_insert(ivra::ImageFrameKey { image->id, 0 }, [] {
            return base::Result<std::optional<ivra::AtlasRaster>>(ivra::AtlasRaster { { 1, 1 }, std::vector<std::uint8_t>(4, 255) });
        });
        EXPECT_TRUE(tile && *tile);
        return image;
    }
    std::size_t tiles() { return atlas->tile_count(); }
};

TEST(RetireList, SweepReleasesOnlyWhatNothingElseHoldsAndDrainReleasesEverything)
{
    RetireFixture fx;
    RetireList list;
    sweep(list, *fx.window);
    EXPECT_TRUE(list.empty()) << "sweeping an empty list does nothing";

    auto kept = fx.uploaded();
    retire(list, kept);
    retire(list, fx.uploaded());
    retire(list, fx.uploaded());
    ASSERT_EQ(fx.tiles(), 3u);

    sweep(list, *fx.window);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], kept) << "an image held elsewhere survives the sweep";
    EXPECT_EQ(fx.tiles(), 1u) << "one release per image nothing else held";
    sweep(list, *fx.window);
    EXPECT_EQ(fx.tiles(), 1u);

    drain(list, *fx.window);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(fx.tiles(), 0u) << "drain releases the held one too";
    EXPECT_EQ(kept.use_count(), 1) << "the list dropped its reference";
}

TEST(RetireList, AnImageIsReleasedAtTheFirstSweepAfterItsLastOtherHolderLetsGo)
{
    RetireFixture fx;
    RetireList list;
    auto held = fx.uploaded();
    retire(list, held);
    sweep(list, *fx.window);
    EXPECT_EQ(fx.tiles(), 1u);
    held.reset();
    sweep(list, *fx.window);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(fx.tiles(), 0u);
}

}
}
