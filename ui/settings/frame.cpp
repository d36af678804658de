/*
 * Carries a window's mode and bounds from one run of the app to the next. Loading takes the record
 * through strict checks to a frame or to nothing, and a failure ends in the log and in `Current`,
 * which has to exist by then. Later, each bounds report raises a count and starts a delayed save
 * carrying that count. The save writes in the background if its count is still the latest, then
 * returns to the entity to mark it saved. The quit hook compares the same counts and writes
 * without the delay.
 */
#include "ui/settings/frame.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "ui/settings/current.h"

namespace ulvo_ui::settings::frame {

namespace {

constexpr char const* TARGET = "ulvo_ui::settings::frame";

using ulvo_platform::settings::Json;
using State = ivra::WindowBounds::State;

struct ModeName {
    char const* text;
    State state;
};
// Looked up by state when writing and by text when reading, so a mode added here works in both
// directions.
constexpr ModeName MODES[] = { { "windowed", State::Windowed }, { "maximized", State::Maximized }, { "fullscreen", State::Fullscreen } };

char const* mode_text(State state)
{
    for (auto const& mode : MODES)
        if (mode.state == state)
            return mode.text;
    // A state outside the table is written as a text that `read_frame` accepts, so the record
    // stays readable.
    return "windowed";
}

// None for an absent key and for a value of another type, such as "12" in quotes. The range is
// left to `read_frame`.
std::optional<float> number(Json const& record, char const* key)
{
    auto it = record.find(key);
    if (it == record.end() || !it->is_number())
        return std::nullopt;
    return static_cast<float>(it->get<double>());
}

void frame_unreadable(std::string text, ivra::App& app)
{
    LOG_ERROR(TARGET, "settings: the window place is unreadable: {}", text);
    app.global_mut<Current>().unreadable["window"] = std::move(text);
}

base::Result<void> write_frame(ulvo_platform::AppKind kind, WindowFrame const& frame)
{
    auto file = TRY(ulvo_platform::settings::path(kind));
    return ulvo_platform::settings::save_key(file, "window", frame_json(frame));
}

ivra::Task<base::Result<void>> write_job(ulvo_platform::AppKind kind, WindowFrame frame)
{
    co_return write_frame(kind, frame);
}

void frame_saved(Frame& frame, std::uint64_t generation, base::Result<void> const& result, ivra::App& app)
{
    // After a failure `saved` stays behind `changes`, so the quit hook tries once more.
    if (!result) {
        LOG_ERROR(TARGET, "settings: the window place is not saved: {}", result.error().text());
        record_save_result("window", result.error().text(), app);
        return;
    }
    // Does not move back: with 5 already saved, a late result for change 3 leaves it at 5.
    frame.saved = std::max(frame.saved, generation);
    record_save_result("window", std::nullopt, app);
}

ivra::Task<void> save_frame_later(std::uint64_t generation, WindowFrame reported, ivra::WeakEntity<Frame> weak, ivra::AsyncContext cx)
{
    co_await cx.background_executor().timer(SAVE_DELAY);
    if (cx.app().expired())
        co_return;
    // Checked on the entity after the wait. Of three reports in quick succession, counted 1, 2 and
    // 3, the save for 3 is the one that can find its own number in `changes`.
    auto kind = cx.update_entity(weak, [&](Frame& frame, ivra::Context<Frame>&) -> std::optional<ulvo_platform::AppKind> {
        // A newer change writes, or the quit wrote this one.
        if (frame.changes != generation || frame.saved == frame.changes)
            return std::nullopt;
        return frame.kind;
    });
    // Released, or nothing for this task to write.
    if (!kind || !*kind)
        co_return;
    // `reported` and `generation` come from the same report. A move during this write raises
    // `changes` above `generation`, so the newer frame still counts as unsaved.
    auto written = co_await cx.background_executor().spawn(write_job(**kind, reported));
    if (cx.app().expired())
        co_return;
    (void)cx.update_entity(weak, [&](Frame& frame, ivra::Context<Frame>& context) { frame_saved(frame, generation, written, context.app()); });
}

void on_bounds_changed(Frame& frame, ivra::Window& window, ivra::Context<Frame>& cx)
{
    frame.frame = window.window_bounds();
    auto generation = ++frame.changes;
    auto& app = cx.app();
    frame.pending = app.foreground_executor().spawn(save_frame_later(generation, *frame.frame, cx.weak_entity(), app.to_async()));
}

}

base::Result<WindowFrame> read_frame(Json const& record)
{
    auto refused = [&] { return base::Error::invalid_data(fmt::format("the window place cannot be {}", record.dump())); };
    if (!record.is_object())
        return refused();
    auto x = number(record, "x");
    auto y = number(record, "y");
    auto width = number(record, "width");
    auto height = number(record, "height");
    if (!x || !y || !width || !height)
        return refused();
    auto mode = record.find("mode");
    if (mode == record.end() || !mode->is_string())
        return refused();
    std::optional<State> state;
    // The match is exact, capitals included: "Maximized" leaves `state` empty and the record is
    // refused.
    for (auto const& known : MODES)
        if (mode->get_ref<std::string const&>() == known.text)
            state = known.state;
    if (!state)
        return refused();
    // A size of zero or below, or a number past the float range, would ask for a window that
    // cannot be.
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*width) || !std::isfinite(*height) || *width <= 0 || *height <= 0)
        return refused();
    return WindowFrame { *state, { { ivra::px(*x), ivra::px(*y) }, { ivra::px(*width), ivra::px(*height) } } };
}

Json frame_json(WindowFrame const& frame)
{
    auto record = Json::object();
    record["mode"] = mode_text(frame.state);
    // A double holds each float exactly, so the cast back in `number` gives the same value.
    record["x"] = static_cast<double>(frame.bounds.origin.x.value);
    record["y"] = static_cast<double>(frame.bounds.origin.y.value);
    record["width"] = static_cast<double>(frame.bounds.size.width.value);
    record["height"] = static_cast<double>(frame.bounds.size.height.value);
    return record;
}

bool centre_on_a_display(WindowFrame const& frame, std::vector<std::shared_ptr<ivra::platform::Display const>> const& displays)
{
    // The centre decides, so a window partly off the screen still counts. On a display from 0 to
    // 1920, x 1700 with width 400 has its centre at 1900, inside; x 1800 puts it at 2000, outside.
    float cx = frame.bounds.origin.x.value + frame.bounds.size.width.value / 2;
    float cy = frame.bounds.origin.y.value + frame.bounds.size.height.value / 2;
    for (auto const& display : displays) {
        auto const& b = display->bounds;
        float left = b.origin.x.value, top = b.origin.y.value;
        // With the right edge left out, a centre at 1920 between two displays side by side belongs
        // to the second alone.
        if (cx >= left && cx < left + b.size.width.value && cy >= top && cy < top + b.size.height.value)
            return true;
    }
    return false;
}

std::optional<WindowFrame> load_frame(ulvo_platform::AppKind kind, ivra::App& app)
{
    auto file = ulvo_platform::settings::path(kind);
    if (!file) {
        frame_unreadable(file.error().text(), app);
        return std::nullopt;
    }
    auto object = ulvo_platform::settings::load(*file);
    if (!object) {
        frame_unreadable(object.error().text(), app);
        return std::nullopt;
    }
    // No record is no failure: nothing is logged or noted. The same goes for a frame that lies off
    // the displays, below.
    auto record = object->find("window");
    if (record == object->end())
        return std::nullopt;
    auto frame = read_frame(*record);
    if (!frame) {
        frame_unreadable(frame.error().text(), app);
        return std::nullopt;
    }
    if (!centre_on_a_display(*frame, app.displays()))
        return std::nullopt;
    return *frame;
}

void track_window(ulvo_platform::AppKind kind, ivra::Window& window, ivra::App& app)
{
    app.update([&](ivra::App& app) {
        auto entity = app.new_entity<Frame>([&](auto&) { return Frame { 0, 0, std::nullopt, kind, std::nullopt }; });
        // Both hooks hold weak handles, and the strong one goes into `Frames` at the end. Without
        // that the entity would be released when this closure returns, and the hooks would find
        // nothing to update or save.
        auto weak = entity.downgrade();
        app.on_app_quit([weak](ivra::App& app) {
               // Released: nothing to write.
               if (auto frame = weak.upgrade())
                   app.update_entity(*frame, [](Frame& frame, ivra::Context<Frame>&) { save_frame_at_quit(frame); });
               return ivra::Task<void>::ready();
           })
            .detach();
        window.observe_window_bounds([weak](ivra::Window& window, ivra::App& app) {
                  auto frame = weak.upgrade();
                  if (!frame)
                      return false;
                  app.update_entity(*frame, [&](Frame& frame, ivra::Context<Frame>& cx) { on_bounds_changed(frame, window, cx); });
                  return true;
              })
            .detach();
        if (!app.has_global<Frames>())
            app.set_global(Frames {});
        app.global_mut<Frames>().frames.push_back(std::move(entity));
    });
}

void save_frame_at_quit(Frame& frame)
{
    // Without a report there is no frame and both counts are zero, so the stored record is left as
    // it is.
    if (!frame.frame || frame.changes == frame.saved)
        return;
    if (auto written = write_frame(frame.kind, *frame.frame); !written) {
        LOG_ERROR(TARGET, "settings: the window place is not saved at quit: {}", written.error().text());
        return;
    }
    frame.saved = frame.changes;
}

}
