#pragma once

namespace ulvo_lok::worker {

class Worker;

// The states that go with a context menu the engine asked for: each document holding such a menu
// has the commands the program named read through its view's dispatcher, which answers for the
// selection as the engine left it after what brought the menu (the state callbacks come later,
// once the engine is idle), and the menu goes out with them in one snapshot. Runs on the engine's
// thread from the poll, never while a request is being served (which holds the documents); a
// document it cannot reach now keeps its menu for the next poll.
void read_due_menu_states(Worker& worker);

}
