#pragma once

// The engine checks a load's language option against the full language subtag registry, which it
// reads into some 40 MiB of heap at its first load and keeps for the life of the process, though
// nothing but the next load's check reads it.
namespace ulvo_lok::worker {

// Used on the engine's thread only.
class LanguageRegistry {
public:
    // Before a load: a registry let go is taken up again, so the load's check finds it in one
    // reading (without it every lookup of the check reads the registry afresh, three times as long).
    void hold();

    // Once a load's work is done: the registry goes, and the heap pages it freed go back to the
    // system. Runs between requests; only what was held is let go.
    void release();

private:
    // The engine takes the registry once and never lets it go; the first release drops that
    // reference, every later one the worker's own. Letting go of one reference too many would free
    // the registry under a check that runs on another thread.
    bool m_engine_reference_dropped { false };
    bool m_held { false };
};

}
