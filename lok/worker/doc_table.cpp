#include "lok/worker/doc_table.h"

namespace ulvo_lok::worker {

base::NamedMutex<DocTable>& docs()
{
    static base::NamedMutex<DocTable> table("the docs lock");
    return table;
}

}
