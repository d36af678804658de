/*
 * Puts the action types of the office and apps namespaces on the framework's list, from which a
 * running application can build an action when it is given just the action's name.
 */
#include "ui/commands/actions.h"

namespace ulvo_ui::commands {

// A new action needs a line here besides its struct: without it, a lookup by name has nothing to
// build.
void register_actions()
{
    ivra::register_action<apps::OpenUlvoDoc>();
    ivra::register_action<apps::OpenUlvoPdf>();
    ivra::register_action<apps::OpenUlvoMail>();
    ivra::register_action<apps::OpenUlvoMark>();
    ivra::register_action<apps::OpenUlvoShow>();
    ivra::register_action<apps::OpenUlvoTree>();
    ivra::register_action<apps::OpenUlvoAgent>();
    ivra::register_action<apps::OpenUlvoTable>();
    ivra::register_action<office::OpenSettings>();
    ivra::register_action<office::CheckForUpdates>();
    ivra::register_action<office::ToggleCommandPalette>();
    ivra::register_action<office::New>();
    ivra::register_action<office::Open>();
    ivra::register_action<office::Quit>();
    ivra::register_action<office::Save>();
    ivra::register_action<office::Print>();
    ivra::register_action<office::Export>();
    ivra::register_action<office::Rename>();
    ivra::register_action<office::SaveAs>();
    ivra::register_action<office::CloseTab>();
}

}
