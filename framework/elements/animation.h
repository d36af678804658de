#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "framework/element/element.h"
#include "framework/platform/dispatcher.h"
#include "framework/window/window.h"

namespace ivra::elements::animation {

using Easing = std::shared_ptr<std::function<float(float)> const>;

// One stretch of motion: how long it runs, whether it repeats, and how its progress is eased.
struct Animation {
    platform::Duration duration {};
    // Runs once and then holds its end; otherwise starts over for ever.
    bool oneshot = true;
    Easing easing;
    // Frames per second: with a finite rate above zero the view is woken by a timer at that rate
    // instead of drawing every frame.
    std::optional<float> frame_rate;
    // Measured from the App's start rather than the element's, so every such element shows the same
    // phase, also after it was rebuilt.
    bool phase_locked = false;

    explicit Animation(platform::Duration duration);

    Animation&& repeat() &&
    {
        oneshot = false;
        return std::move(*this);
    }
    Animation&& with_easing(std::function<float(float)> easing_fn) &&
    {
        easing = std::make_shared<std::function<float(float)> const>(std::move(easing_fn));
        return std::move(*this);
    }
    Animation&& with_frame_rate(float rate) &&
    {
        frame_rate = rate;
        return std::move(*this);
    }
    Animation&& with_phase_lock() &&
    {
        phase_locked = true;
        return std::move(*this);
    }
};

// Animations run one after another; the first lives inside the chain.
class AnimationChain {
public:
    AnimationChain(Animation first)
        : m_first(std::move(first))
    {
    }
    AnimationChain(Animation first, std::vector<Animation> rest)
        : m_first(std::move(first))
        , m_rest(std::move(rest))
    {
    }

    std::size_t size() const { return 1 + m_rest.size(); }
    Animation const& operator[](std::size_t index) const;

private:
    Animation m_first;
    std::vector<Animation> m_rest;
};

// What an animation element keeps under its id from frame to frame.
struct AnimationState {
    std::size_t animation_ix = 0;
    // True while a frame-rate timer of this element waits; the timer task holds the other reference.
    std::shared_ptr<bool> timer_pending = std::make_shared<bool>(false);
    platform::Instant start {};
};

// The progress of one frame: which animation it belongs to, its eased value, and whether the chain
// has come to rest.
struct Step {
    std::size_t index;
    float eased;
    bool finished;
};

// Moves the state on to now and gives this frame's progress.
Step advance(AnimationChain const& chain, AnimationState& state, platform::Instant now, platform::Instant app_start, bool reduce_motion);

// Arranges the next frame of an element that is still moving: an animation frame, or for a capped
// frame rate one timer at a time that notifies the view being rendered.
void request_next_frame(Animation const& animation, AnimationState const& state, Window& window, App& app);

platform::Instant app_start_instant(App const& app);
platform::Instant app_now(App const& app);
bool app_reduce_motion(App const& app);

// Rebuilds its child in every frame from the time since it began: the animator receives the child
// as the caller built it, the index of the running animation and the eased progress, and returns
// the child to lay out. Its later phases are the child's.
template<typename E>
class AnimationElement {
public:
    using Animator = std::move_only_function<E(E, std::size_t, float)>;

    struct RequestLayoutState {
        ElementBox child;
    };
    struct PrepaintState { };

    AnimationElement(ElementId id, E element, AnimationChain animations, Animator animator)
        : m_id(std::move(id))
        , m_element(std::move(element))
        , m_animations(std::move(animations))
        , m_animator(std::move(animator))
    {
    }

    std::optional<ElementId> id() const { return m_id; }

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const* id, Window& window, App& app)
    {
        ElementBox child = window.with_element_state<AnimationState>(id, [&](Window& w, ElementStateInput<AnimationState> input) {
            AnimationState state = input.state ? std::move(*input.state) : AnimationState { .start = app_now(app) };
            Step step = advance(m_animations, state, app_now(app), app_start_instant(app), app_reduce_motion(app));
            float eased = m_animations[step.index].easing ? (*m_animations[step.index].easing)(step.eased) : step.eased;
            if (!m_element)
                base::fatal("should only be called once");
            E built = m_animator(std::move(*m_element), step.index, eased);
            m_element.reset();
            ElementBox box = to_box(std::move(built));
            if (!step.finished)
                request_next_frame(m_animations[step.index], state, w, app);
            return std::pair { std::move(box), std::optional<AnimationState>(std::move(state)) };
        });
        LayoutId layout_id = child.request_layout(window, app);
        return { layout_id, RequestLayoutState { std::move(child) } };
    }

    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState& state, Window& window, App& app)
    {
        state.child.prepaint(window, app);
        return {};
    }

    void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState& state, PrepaintState&, Window& window, App& app)
    {
        state.child.paint(window, app);
    }

private:
    static ElementBox to_box(E element)
    {
        if constexpr (std::is_same_v<E, ElementBox>)
            return element;
        else
            return ElementBox::make(std::move(element));
    }

    ElementId m_id;
    std::optional<E> m_element;
    AnimationChain m_animations;
    Animator m_animator;
};

// Wraps `element` into an animation element under `id`, running `animations` one after another.
template<typename E, typename F>
AnimationElement<E> with_animation(E element, ElementId id, AnimationChain animations, F&& animator)
{
    return AnimationElement<E>(std::move(id), std::move(element), std::move(animations),
        typename AnimationElement<E>::Animator(std::forward<F>(animator)));
}

}
