#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "components/feedback/toast.h"
#include "framework/value/shared_string.h"
#include "office/lib/office.h"
#include "ui/i18n/catalog.h"

// How the shell tells the user about a refusal or a failure: a notice of 5 s on the window root's
// stack, also written to the log. Texts are message keys translated here; the program's own log
// texts are not.
namespace ulvo_office {

using ulvo_ivra_component::feedback::Tone;

ivra_shared_string::SharedString t(ivra::App& app, std::string_view key, ulvo_ui::i18n::Args const& args = {});

// Logs the text at warning level ("ulvo-table: …") and shows it. With the root gone the notice is
// dropped; the log line stays.
void show_notice(Office const& office, ivra_shared_string::SharedString text, Tone tone, ivra::App& app);
// Shows without the log line, for callers that log themselves.
void push_notice(Office const& office, ivra_shared_string::SharedString text, Tone tone, ivra::App& app);
// A Success notice about a file the program made, with a button that opens it; logged at info.
void show_open_notice(Office const& office, ivra_shared_string::SharedString text, std::filesystem::path path, ivra::App& app);
// Danger "office.error.engine" with the error's text; an error without text says that the engine
// gave no reason rather than showing an empty notice.
void show_engine_error(Office const& office, base::Error const& error, ivra::App& app);
void show_engine_error(Office const& office, std::string_view text, ivra::App& app);

// The gate of every command that needs a document: the shown tab, or none after the Warning
// "command.blocked.no_document".
Tab* gated_tab(Office& office, ivra::App& app);

}
