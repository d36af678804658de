#include <gtest/gtest.h>

#include "lok/worker/doc_table.h"

namespace ulvo_lok::worker {
namespace {

TEST(DocTable, ADocumentNotOpenFailsWithoutReachingTheEngine)
{
    bool reached = false;
    auto result = with_document(12345, [&](DocEntry&) -> base::Result<int> {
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
