/*
 * Stands in for a desktop: it hands out record-only windows, drives the main-thread loop until
 * quit, and answers path prompts from scripts. Open windows are tracked as raw pointers that each
 * window's destructor removes through forget, so the platform must outlive its windows. Both
 * prompt kinds share one queue type that pairs questions with answers whichever arrives first.
 */
#include "framework/platform/headless/headless_platform.h"

#include <algorithm>

#include "framework/platform/headless/headless_window.h"
#include "framework/text/fontconfig_text_system.h"

namespace ivra::platform::headless {

HeadlessPlatform::HeadlessPlatform(std::shared_ptr<HeadlessDispatcher> dispatcher)
    : m_dispatcher(std::move(dispatcher))
{
    auto display = std::make_shared<Display>();
    display->id = 1;
    display->bounds = { { px(0), px(0) }, { px(1920), px(1080) } };
    display->default_window_bounds = centered_on(display->bounds, { px(1100), px(720) });
    m_displays.push_back(std::move(display));
}

void HeadlessPlatform::run(std::move_only_function<void()> on_launched)
{
    // Cleared before the callback, so a quit from inside on_launched is still set when the loop
    // tests it.
    m_quit = false;
    if (on_launched)
        on_launched();
    m_dispatcher->run_until([this] { return m_quit; });
}

void HeadlessPlatform::quit()
{
    m_quit = true;
    // Wakes the loop if it sleeps for work.
    m_dispatcher->dispatch_on_main_thread([] {}, Priority::High);
}

template<typename T>
base::OneShotReceiver<T> HeadlessPlatform::Script<T>::ask()
{
    auto [sender, receiver] = base::one_shot<T>();
    // At most one of the two queues holds anything: a prompt waits only when no answer is stored,
    // and an answer is stored only when no prompt waits.
    if (answers.empty()) {
        waiting.push_back(std::move(sender));
    } else {
        (void)std::move(sender).send(std::move(answers.front()));
        answers.pop_front();
    }
    return std::move(receiver);
}

template<typename T>
void HeadlessPlatform::Script<T>::add(T answer)
{
    if (waiting.empty()) {
        answers.push_back(std::move(answer));
        return;
    }
    // The oldest prompt is served first: after two asks, add(A) then add(B) gives A to the first
    // and B to the second.
    auto sender = std::move(waiting.front());
    waiting.pop_front();
    (void)std::move(sender).send(std::move(answer));
}

base::OneShotReceiver<base::PathsAnswer> HeadlessPlatform::prompt_for_paths(base::PathsQuestion question)
{
    // Recorded before the answer is looked up, so the question is visible even while the prompt
    // still waits.
    m_paths_questions.push_back(std::move(question));
    return m_paths_script.ask();
}

base::OneShotReceiver<base::NewPathAnswer> HeadlessPlatform::prompt_for_new_path(std::optional<std::filesystem::path> folder, std::string name)
{
    m_new_path_questions.push_back({ std::move(folder), std::move(name) });
    return m_new_path_script.ask();
}

void HeadlessPlatform::script_paths_answer(base::PathsAnswer answer) { m_paths_script.add(std::move(answer)); }

void HeadlessPlatform::script_new_path_answer(base::NewPathAnswer answer) { m_new_path_script.add(std::move(answer)); }

std::optional<std::shared_ptr<Display const>> HeadlessPlatform::primary_display() const
{
    if (m_displays.empty())
        return std::nullopt;
    // The first entry counts as primary, so the order given to set_displays decides it.
    return m_displays.front();
}

std::shared_ptr<PlatformTextSystem> HeadlessPlatform::text_system() const
{
    if (m_text_system)
        return m_text_system;
    // Loading the font configuration takes milliseconds; tests make an App each.
    static auto const shared = FontconfigTextSystem::create();
    return shared;
}

base::Result<std::unique_ptr<PlatformWindow>> HeadlessPlatform::open_window(WindowParams const& params)
{
    auto window = std::make_unique<HeadlessWindow>(*this, params, m_scale);
    if (m_atlas)
        window->set_sprite_atlas(m_atlas);
    // Registered before mapping; if map fails, the early return destroys the window and its
    // destructor takes this pointer out again.
    m_windows.push_back(window.get());
    if (params.show)
        TRY(window->map());
    return std::unique_ptr<PlatformWindow>(std::move(window));
}

void HeadlessPlatform::forget(HeadlessWindow* window)
{
    // Keeps the opening order of the rest, and does nothing for a pointer that is not listed.
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
}

}
