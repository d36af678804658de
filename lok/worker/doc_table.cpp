/*
 * Keeps the error for an unknown document id in one place.
 */
#include "lok/worker/doc_table.h"

namespace ulvo_lok::worker {

base::Error no_such_document()
{
    return base::Error::not_found("no such document");
}

}
