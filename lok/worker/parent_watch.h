#pragma once

namespace ulvo_lok::worker {

// Ends this process as soon as the program that started it has ended, whatever the engine's
// thread is doing: a worker left behind by a killed program would otherwise run on, loading and
// growing, with nobody to read what it writes. Called once, before the engine is loaded.
void watch_parent();

}
