/*
 * Hands the command line to `worker_main` and exits with its result.
 */
#include "lok/worker/entry.h"

int main(int argc, char** argv)
{
    return ulvo_lok::worker::worker_main(argc, argv);
}
