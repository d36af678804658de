/*
 * Hands FrameDamage one finished scene after another and checks which pixel rectangles it wants
 * drawn again. The tracker remembers what it was last given, so the cases each take a fresh one:
 * the first next() yields the whole window, and the second yields the difference that is tested.
 * Expected rectangles are the changed area with one pixel more on each side, cut at the window's
 * edge. The last test asks instead whether the newest frame equals the one shown before the
 * current one was replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "framework/platform/gles/frame_damage.h"
#include "framework/platform/tests/demo_scene.h"

using namespace ivra;
using namespace ivra::platform;
using namespace ivra::platform::gles;
using ivra::scene::Primitive;

namespace {

// The same size as the mask demo::EVERYWHERE, so primitives with that mask are already cut at the
// window's edge. Cases about the edge itself give their primitives a wider mask.
constexpr DeviceSize SIZE { 320, 240 };

// Builds a scene the way a window would: the primitives in drawing order, then the notes on
// replaced sprites, and finish() last.
Scene scene_of(std::vector<Primitive> primitives, std::vector<scene::SpriteChange> changes = {})
{
    Scene scene;
    for (auto& primitive : primitives)
        scene.insert_primitive(std::move(primitive));
    for (auto const& change : changes)
        scene.note_sprite_change(change);
    scene.finish();
    return scene;
}

// Used in failure messages, where "nothing" is easier to read than an empty string.
std::string text_of(std::span<PixelRect const> rects)
{
    std::string out;
    for (auto const& rect : rects)
        out += fmt::format("[{} {} {} {}]", rect.x, rect.y, rect.width, rect.height);
    return out.empty() ? "nothing" : out;
}

// The damage as one rectangle, for frames whose changes lie together.
std::optional<PixelRect> single(std::span<PixelRect const> rects)
{
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // With several rectangles the test fails here and goes on with the first.
    EXPECT_LE(rects.size(), 1u) << text_of(rects);
    return rects.empty() ? std::nullopt : std::optional(rects.front());
}

// Covers the whole window and is the same in both frames, so it adds no damage of its own.
Quad background() { return demo::quad({ 0, 0, 320, 240 }, demo::WHITE); }
Quad red_at(float x, float y) { return demo::quad({ x, y, 80, 60 }, demo::RED); }

// `bounds` is the rectangle before blurring; the blur reaches beyond it.
Shadow shadow_under(DeviceBounds bounds, float blur)
{
    Shadow shadow;
    shadow.blur_radius = blur;
    shadow.bounds = bounds;
    shadow.content_mask = demo::EVERYWHERE;
    shadow.color = { 0, 0, 0, 0.5f };
    return shadow;
}

// A picture of 100 x 100 device pixels at (40, 40), from atlas tile `id`.
PolychromeSprite picture(std::uint32_t id, float x = 40)
{
    PolychromeSprite sprite;
    sprite.bounds = { x, 40, 100, 100 };
    sprite.content_mask = demo::EVERYWHERE;
    sprite.tile.tile_id = id;
    // Tiles lie one below the other in the atlas, 100 rows each: tile 2 starts at row 200. Two ids
    // therefore never share pixels there.
    sprite.tile.bounds = { 0, std::int32_t(id) * 100, 100, 100 };
    return sprite;
}

}

// Both frames have a picture in the same place but with another tile. A note tells which tile
// replaced which and the area, in window pixels, where they differ; it counts only if both tiles
// and the place fit.
TEST(FrameDamage, APictureThatReplacesTheOneShownIsDrawnAgainOnlyWhereItsNoteSaysTheyDiffer)
{
    // The tiles come from picture(), so they equal those in the scenes unless a case names other
    // ids on purpose.
    auto note = [](std::uint32_t was, std::uint32_t now, DeviceBounds changed) { return scene::SpriteChange { picture(was).tile, picture(now).tile, changed }; };
    // The picture at 40 to 140 and at 60 to 160 together span 40 to 160; with a pixel on each side
    // that is 39 to 161, 122 wide.
    PixelRect const both_places { 39, 39, 122, 102 };
    struct Case {
        char const* what;
        Primitive next;
        std::vector<scene::SpriteChange> changes;
        std::optional<PixelRect> damage;
    };
    // The note's 60, 50, 30, 10 grows to 59, 49, 32, 12. A note from 120 to 220 is first cut at
    // the picture's end, 140, which leaves 20 pixels and, grown, 22. Where no note fits, the whole
    // picture is drawn: 100 pixels grown to 102.
    Case const cases[] = {
        { "one cell of it changed", picture(2), { note(1, 2, { 60, 50, 30, 10 }) }, PixelRect { 59, 49, 32, 12 } },
        { "the note reaches past the picture", picture(2), { note(1, 2, { 120, 120, 100, 100 }) }, PixelRect { 119, 119, 22, 22 } },
        { "nothing of it changed", picture(2), { note(1, 2, { 60, 50, 0, 0 }) }, std::nullopt },
        { "no note", picture(2), {}, PixelRect { 39, 39, 102, 102 } },
        { "the note replaces another picture", picture(2), { note(3, 2, { 60, 50, 30, 10 }) }, PixelRect { 39, 39, 102, 102 } },
        { "the note is of another sprite", picture(4), { note(1, 2, { 60, 50, 30, 10 }) }, PixelRect { 39, 39, 102, 102 } },
        { "the picture moved as well", picture(2, 60), { note(1, 2, { 60, 50, 30, 10 }) }, both_places },
    };
    for (auto const& one : cases) {
        FrameDamage damage;
        ASSERT_EQ(single(damage.next(scene_of({ background(), picture(1) }), SIZE)), (PixelRect { 0, 0, 320, 240 })) << one.what;
        auto found = single(damage.next(scene_of({ background(), one.next }, one.changes), SIZE));
        // Compared first, so that damage missing or unexpected is a failure and the optionals are
        // read only when both hold a value.
        EXPECT_EQ(found.has_value(), one.damage.has_value()) << one.what;
        if (found && one.damage) {
            EXPECT_EQ(*found, *one.damage) << one.what << ": " << found->x << " " << found->y << " " << found->width << " " << found->height;
        }
    }
}

TEST(FrameDamage, DrawsOnlyWhereTheNextFrameDiffers)
{
    auto clipped = red_at(20, 20);
    // Only 20 to 50 of the quad shows. Moved to 24, it still ends at the mask, so just the columns
    // 20 to 24 differ: 19 to 25 when grown, 6 wide, and 32 high from the visible 30 rows.
    clipped.content_mask = { 0, 0, 50, 50 };
    auto moved_clipped = red_at(24, 20);
    moved_clipped.content_mask = clipped.content_mask;
    auto off_window = [](float x) {
        auto quad = red_at(x, 20);
        // Wider than the window, so it is the window's edge at 320 that cuts the quad. From 300 to
        // 310 only the left side's move shows, 12 pixels when grown; at 400 nothing shows.
        quad.content_mask = { 0, 0, 1000, 1000 };
        return quad;
    };
    // A box from `x` of `width` at row 20, as a document's page far wider than the window is.
    auto sized = [](float x, float width) {
        // One flat colour with straight sides: where the old and new box overlap, the pixels are
        // equal, so only the strips between old and new sides need drawing. Growing from 80 to 100
        // moves the right side from 100 to 120, which gives 99 to 121, 22 wide.
        auto quad = demo::quad({ x, 20, width, 60 }, demo::BLUE);
        quad.content_mask = { 0, 0, 1000, 1000 };
        return quad;
    };
    auto rounded = [&](float width) {
        auto quad = sized(20, width);
        // Growing moves the round corners, so the old ones lie inside the new box and the strip at
        // its side would not be enough.
        quad.corner_radii = { 8, 8, 8, 8 };
        return quad;
    };
    auto bordered = [&](float width) {
        auto quad = sized(20, width);
        // Like the corners, the old right border ends up inside the new box and has to be painted
        // over.
        quad.border_widths = { 1, 1, 1, 1 };
        quad.border_color = demo::RED;
        return quad;
    };
    struct Case {
        char const* what;
        std::vector<Primitive> shown;
        std::vector<Primitive> next;
        std::optional<PixelRect> damage;
    };
    // Fractions are rounded outwards after growing: 20.5 to 100.5 becomes 19.5 to 101.5, then 19
    // to 102, 83 wide. For the shadow the larger blur decides: three times 5 is 15, so 100 to 140
    // becomes 85 to 155, and 84 to 156 when grown, 72 wide.
    Case const cases[] = {
        { "the same frame", { background(), red_at(20, 20) }, { background(), red_at(20, 20) }, std::nullopt },
        { "a quad moved: where it was and where it is, a pixel more around", { background(), red_at(20, 20) }, { background(), red_at(60, 20) },
            PixelRect { 19, 19, 122, 62 } },
        { "a quad added", { background() }, { background(), red_at(20, 20) }, PixelRect { 19, 19, 82, 62 } },
        { "a quad taken away", { background(), red_at(20, 20) }, { background() }, PixelRect { 19, 19, 82, 62 } },
        { "a colour changed in place", { background(), red_at(20.5f, 20.5f) }, { background(), demo::quad({ 20.5f, 20.5f, 80, 60 }, demo::BLUE) },
            PixelRect { 19, 19, 83, 63 } },
        { "within the mask that clips it: where its left side was and is", { background(), clipped }, { background(), moved_clipped }, PixelRect { 19, 19, 6, 32 } },
        { "a drop shadow reaches three blur radii past its rectangle", { background(), shadow_under({ 100, 100, 40, 40 }, 4) },
            { background(), shadow_under({ 100, 100, 40, 40 }, 5) }, PixelRect { 84, 84, 72, 72 } },
        { "off the window", { background(), off_window(400) }, { background(), off_window(420) }, std::nullopt },
        { "partly off the window: where its left side was and is", { background(), off_window(300) }, { background(), off_window(310) },
            PixelRect { 299, 19, 12, 62 } },
        { "a plain box that grows past the window's edge", { background(), sized(20, 400) }, { background(), sized(20, 520) }, std::nullopt },
        { "a plain box that grows: between its old and new side", { background(), sized(20, 80) }, { background(), sized(20, 100) },
            PixelRect { 99, 19, 22, 62 } },
        { "a plain box that moves and grows: between each side's places", { background(), sized(20, 80) }, { background(), sized(30, 100) },
            PixelRect { 19, 19, 112, 62 } },
        { "a box with round corners that grows: all of it", { background(), rounded(80) }, { background(), rounded(100) }, PixelRect { 19, 19, 102, 62 } },
        { "a box with a border that grows: all of it", { background(), bordered(80) }, { background(), bordered(100) }, PixelRect { 19, 19, 102, 62 } },
    };
    for (auto const& one : cases) {
        FrameDamage damage;
        ASSERT_EQ(single(damage.next(scene_of(one.shown), SIZE)), (PixelRect { 0, 0, 320, 240 })) << one.what;
        auto found = single(damage.next(scene_of(one.next), SIZE));
        EXPECT_EQ(found.has_value(), one.damage.has_value()) << one.what;
        if (found && one.damage) {
            EXPECT_EQ(*found, *one.damage) << one.what << ": " << found->x << " " << found->y << " " << found->width << " " << found->height;
        }
    }
}

// The tracker may only leave pixels out if it knows what is on screen. The same scene goes in each
// time, so every whole-window answer here comes from the state of the tracker or the size, not
// from a change in the scene.
TEST(FrameDamage, DrawsEverythingWhenWhatIsOnScreenIsUnknown)
{
    auto frame = scene_of({ background(), red_at(20, 20) });
    PixelRect const whole { 0, 0, 320, 240 };
    FrameDamage damage;
    EXPECT_EQ(single(damage.next(frame, SIZE)), whole) << "the first frame";
    EXPECT_EQ(single(damage.next(frame, SIZE)), std::nullopt);
    damage.forget();
    EXPECT_EQ(single(damage.next(frame, SIZE)), whole) << "after the pixels were lost";
    // The whole new width is drawn although the scene's masks end at 320. The next call gives
    // nothing, so the frame is remembered at its new size.
    EXPECT_EQ(single(damage.next(frame, { 400, 240 })), (PixelRect { 0, 0, 400, 240 })) << "at a new size";
    EXPECT_EQ(single(damage.next(frame, { 400, 240 })), std::nullopt);
}

// The two lists must be matched by what they hold and not by position: compared place by place,
// tile 3 of the first frame would be taken for a changed tile 2, and its place drawn for nothing.
TEST(FrameDamage, APrimitivePutInOrTakenOutLeavesTheOnesAfterItAlone)
{
    // Sprites are drawn in the order of their atlas tiles, so tile 2 falls between 1 and 3.
    auto tiles = [](std::vector<std::uint32_t> ids) {
        std::vector<Primitive> out { background() };
        // Each id has its own column, 110 pixels apart: tile 1 at 0, tile 2 at 110, tile 3 at 220.
        for (auto id : ids)
            out.push_back(picture(id, float(id - 1) * 110));
        return out;
    };
    // Where tile 2 stands, 110 to 210, with a pixel on each side.
    PixelRect const second_place { 109, 39, 102, 102 };
    struct Case {
        char const* what;
        std::vector<Primitive> shown;
        std::vector<Primitive> next;
        std::vector<scene::SpriteChange> changes;
        std::optional<PixelRect> damage;
    };
    // In the last case tile 2 arrives at 110 and tile 4 becomes tile 5 at 220, with a note for one
    // cell. The arrival gives 109 to 211, the cell 229 to 241; they are close enough for one
    // rectangle, 109 to 241, 132 wide. Without the note it would reach to the end of the picture.
    Case const cases[] = {
        { "a tile that arrives among those shown", tiles({ 1, 3 }), tiles({ 1, 2, 3 }), {}, second_place },
        { "a tile taken from among them", tiles({ 1, 2, 3 }), tiles({ 1, 3 }), {}, second_place },
        { "a quad put in before others", { background(), red_at(200, 150) }, { background(), red_at(20, 150), red_at(200, 150) }, {},
            PixelRect { 19, 149, 82, 62 } },
        { "one arrives and the one after it changes in one cell", { background(), picture(1, 0), picture(4, 220) },
            { background(), picture(1, 0), picture(2, 110), picture(5, 220) },
            { scene::SpriteChange { picture(4, 220).tile, picture(5, 220).tile, { 230, 50, 10, 10 } } }, PixelRect { 109, 39, 132, 102 } },
    };
    for (auto const& one : cases) {
        FrameDamage damage;
        ASSERT_EQ(single(damage.next(scene_of(one.shown), SIZE)), (PixelRect { 0, 0, 320, 240 })) << one.what;
        auto found = single(damage.next(scene_of(one.next, one.changes), SIZE));
        EXPECT_EQ(found.has_value(), one.damage.has_value()) << one.what;
        if (found && one.damage) {
            EXPECT_EQ(*found, *one.damage) << one.what << ": " << found->x << " " << found->y << " " << found->width << " " << found->height;
        }
    }
}

TEST(FrameDamage, ChangesApartAreDrawnApartAndThoseCloseTogetherAsOne)
{
    // A page's tiles of 64 x 64 pixels in a window of 640 x 480, as a grid of columns and rows.
    auto tile = [](int column, int row) {
        PolychromeSprite sprite;
        sprite.bounds = { float(column * 64), float(row * 64), 64, 64 };
        sprite.content_mask = { 0, 0, 2000, 2000 };
        // Unique for columns 0 to 9: column 2 of row 1 is 13. The atlas bounds are the same for
        // every tile here, so the id alone tells them apart.
        sprite.tile.tile_id = std::uint32_t(row * 10 + column + 1);
        sprite.tile.bounds = { 0, 0, 64, 64 };
        return sprite;
    };
    auto page = [&](std::vector<std::pair<int, int>> tiles) {
        std::vector<Primitive> out { demo::quad({ 0, 0, 640, 480 }, demo::WHITE) };
        for (auto [column, row] : tiles)
            out.push_back(tile(column, row));
        return out;
    };
    auto caret = [](float x, float y) {
        auto quad = demo::quad({ x, y, 2, 16 }, demo::BLUE);
        quad.content_mask = { 0, 0, 2000, 2000 };
        return quad;
    };
    auto with = [](std::vector<Primitive> primitives, Primitive more) {
        primitives.push_back(std::move(more));
        return primitives;
    };
    struct Case {
        char const* what;
        std::vector<Primitive> shown;
        std::vector<Primitive> next;
        std::vector<PixelRect> damage;
    };
    // The tile in column 2, row 1 covers 128 to 192 by 64 to 128, so alone it gives 127, 63, 66,
    // 66. The one at the origin loses its extra pixel at the window's edge on two sides and gives
    // 65 by 65. The four corner tiles stay apart, since one rectangle around them would be mostly
    // unchanged pixels.
    Case const cases[] = {
        { "two tiles side by side", page({}), page({ { 2, 1 }, { 3, 1 } }), { { 127, 63, 130, 66 } } },
        { "two tiles far apart", page({}), page({ { 0, 0 }, { 8, 6 } }), { { 0, 0, 65, 65 }, { 511, 383, 66, 66 } } },
        { "a tile and the caret inside it", page({}), with(page({ { 2, 1 } }), caret(140, 70)), { { 127, 63, 66, 66 } } },
        { "a tile and the caret far from it", page({ { 2, 1 } }), with(page({ { 2, 1 }, { 3, 1 } }), caret(600, 400)),
            { { 191, 63, 66, 66 }, { 599, 399, 4, 18 } } },
        { "a tile at each corner of a square: the four apart", page({}), page({ { 1, 1 }, { 5, 1 }, { 1, 5 }, { 5, 5 } }),
            { { 63, 63, 66, 66 }, { 319, 63, 66, 66 }, { 63, 319, 66, 66 }, { 319, 319, 66, 66 } } },
    };
    for (auto const& one : cases) {
        FrameDamage damage;
        ASSERT_EQ(damage.next(scene_of(one.shown), { 640, 480 }).size(), 1u) << one.what;
        auto found = damage.next(scene_of(one.next), { 640, 480 });
        std::vector<PixelRect> sorted(found.begin(), found.end());
        // The order of the rectangles does not matter, so both lists are sorted by row and then by
        // column before they are compared.
        auto order = [](PixelRect const& a, PixelRect const& b) { return std::pair { a.y, a.x } < std::pair { b.y, b.x }; };
        std::ranges::sort(sorted, order);
        auto expected = one.damage;
        std::ranges::sort(expected, order);
        EXPECT_EQ(sorted, expected) << one.what << ": " << text_of(found);
    }

    // More places apart than rectangles: nine tiles four apart and the caret in a larger window's
    // last corner. Fewer rectangles, which still hold every changed pixel and little else.
    std::vector<std::pair<int, int>> nine_apart;
    for (int row : { 1, 5, 9 })
        for (int column : { 1, 5, 9 })
            nine_apart.push_back({ column, row });
    DeviceSize const larger { 1280, 960 };
    FrameDamage damage;
    damage.next(scene_of(page({})), larger);
    auto found = damage.next(scene_of(with(page(nine_apart), caret(1200, 900))), larger);
    // Ten places apart have to fit into at most MAX_RECTS rectangles, so the test does not fix
    // which are joined, only the limits on the result.
    EXPECT_LE(found.size(), FrameDamage::MAX_RECTS) << text_of(found);
    auto covered = [&](int x, int y) {
        return std::ranges::any_of(found, [&](PixelRect const& r) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; });
    };
    int missed = 0;
    // Each tile with its one pixel around, both ends included: row 1 runs from 63 to 128, 66 rows.
    for (auto [column, row] : nine_apart)
        for (int y = row * 64 - 1; y <= row * 64 + 64; ++y)
            for (int x = column * 64 - 1; x <= column * 64 + 64; ++x)
                missed += !covered(x, y);
    // The caret at 1200, 900 is 2 by 16, so with a pixel around it fills columns 1199 to 1202 and
    // rows 899 to 916.
    for (int y = 899; y <= 916; ++y)
        for (int x = 1199; x <= 1202; ++x)
            missed += !covered(x, y);
    EXPECT_EQ(missed, 0) << text_of(found);
    std::int64_t drawn = 0;
    for (auto const& rect : found)
        drawn += std::int64_t(rect.width) * rect.height;
    // An eighth of the window is 153600 pixels. The nine tiles alone need 39204, which leaves room
    // for some joining, while one rectangle around everything would take 973560 and fail.
    EXPECT_LT(drawn, std::int64_t(larger.width) * larger.height / 8) << text_of(found);
}

TEST(FrameDamage, KnowsAFrameThatGoesBackToTheOneBeforeTheFrameShown)
{
    auto const on = std::vector<Primitive> { background(), red_at(20, 20) };
    auto const off = std::vector<Primitive> { background() };
    auto const moved = std::vector<Primitive> { background(), red_at(60, 20) };
    // Points at one of the three frames above, which several steps share; scene_of takes a copy
    // each time.
    struct Step {
        std::vector<Primitive> const* frame;
        DeviceSize size = SIZE;
        bool forget_first = false;
    };
    struct Case {
        char const* what;
        std::vector<Step> steps;
        bool back;
    };
    // A frame without changes does not push the older one out, so on, off, off, on still goes
    // back. A loss of pixels or a new size does away with the frame before, even if the same scene
    // returns.
    Case const cases[] = {
        { "a caret's blink: on, off, on", { { &on }, { &off }, { &on } }, true },
        { "and off again", { { &on }, { &off }, { &on }, { &off } }, true },
        { "a frame that changed nothing between them", { { &on }, { &off }, { &off }, { &on } }, true },
        { "somewhere else", { { &on }, { &off }, { &moved } }, false },
        { "the same frame again", { { &on }, { &on } }, false },
        { "the first frame", { { &on } }, false },
        { "after the pixels were lost", { { &on }, { &off }, { &on, SIZE, true } }, false },
        { "the frame before was drawn after they were lost", { { &on }, { &off, SIZE, true }, { &on } }, false },
        { "at a new size", { { &on }, { &off, { 400, 240 } }, { &on, { 400, 240 } } }, false },
    };
    for (auto const& one : cases) {
        FrameDamage damage;
        for (auto const& step : one.steps) {
            // Comes before next(), so this step's frame is the first one drawn after the loss.
            if (step.forget_first)
                damage.forget();
            damage.next(scene_of(*step.frame), step.size);
        }
        // Asked once, after the last step, because the answer is about the newest frame.
        EXPECT_EQ(damage.back_to_the_frame_before(), one.back) << one.what;
    }
}
