#pragma once

// The engine checks a load's language option against the full language subtag registry, which it
// reads into some 40 MiB of heap at its first load and keeps for the life of the process, though
// nothing but the next load's check reads it.
namespace ulvo_lok::worker {

// Before a load: a registry let go is taken up again, so the load's check finds it in one reading
// (without it every lookup of the check reads the registry afresh, three times as long).
void hold_language_registry();

// Once a load's work is done: the registry goes, and the heap pages it freed go back to the
// system. Runs on the engine's thread between requests; only what was held is let go.
void release_language_registry();

}
