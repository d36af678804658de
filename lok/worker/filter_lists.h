#pragma once

namespace ulvo_lok::worker {

class Worker;

// An autofilter button's list, which 25.2 opens as a window of its own and the events closed: each
// document where one opened has the cell under the press that opened it read from the sheet's
// sizes, and the next snapshot asks the program for its own list of that column. Runs on the
// engine's thread from the poll, never while a request is being served; a document it cannot
// reach now keeps its list due for the next poll.
void read_due_filter_lists(Worker& worker);

}
