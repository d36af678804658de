#include "lok/worker/doc_table.h"

namespace ulvo_lok::worker {

base::NamedMutex<DocTable>& docs()
{
    static base::NamedMutex<DocTable> table("the docs lock");
    return table;
}

base::Error no_such_document()
{
    return base::Error::not_found("no such document");
}

}
