/*
 * Asks an empty document table for an id and checks that the call fails with NotFound and leaves
 * the callback it was given unrun.
 */
#include <gtest/gtest.h>

#include "lok/worker/doc_table.h"

namespace ulvo_lok::worker {
namespace {

TEST(DocTable, ADocumentNotOpenFailsWithoutReachingTheEngine)
{
    Documents docs("the docs lock");
    bool reached = false;
    auto result = with_document(docs, 12345, [&](DocEntry&) -> base::Result<int> {
        reached = true;
        return 1;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), base::ErrorKind::NotFound);
    EXPECT_EQ(result.error().text(), "no such document");
    EXPECT_FALSE(reached);
}

}
}
