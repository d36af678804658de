/*
 * Answers a file prompt that a window system leaves to the base class: the plugged-in chooser
 * takes it, or the caller gets a receiver already holding an Unsupported error.
 */
#include "framework/platform/platform.h"

#include "base/log.h"

namespace ivra::platform {

namespace {

template<typename T>
base::OneShotReceiver<T> answered(T answer)
{
    // The answer is sent before the receiver leaves, so the caller gets a finished channel and
    // handles it like a panel's real answer.
    auto [sender, receiver] = base::one_shot<T>();
    (void)std::move(sender).send(std::move(answer));
    return std::move(receiver);
}

base::Error no_panel() { return base::Error(base::ErrorKind::Unsupported, "this program has no file panel"); }

}

base::OneShotReceiver<base::PathsAnswer> Platform::prompt_for_paths(base::PathsQuestion question)
{
    if (auto chooser = base::file_chooser())
        return chooser->choose_paths(std::move(question));
    return answered<base::PathsAnswer>(no_panel());
}

base::OneShotReceiver<base::NewPathAnswer> Platform::prompt_for_new_path(std::optional<std::filesystem::path> folder, std::string name)
{
    if (auto chooser = base::file_chooser())
        return chooser->choose_new_path(std::move(folder), std::move(name));
    return answered<base::NewPathAnswer>(no_panel());
}

void Platform::activate(bool)
{
    LOG_INFO("ivra::platform", "platform: activation is not implemented on Linux");
}

}
