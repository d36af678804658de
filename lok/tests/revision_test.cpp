/*
 * Checks how the worker numbers documents and counts the requests that may change them, so that a
 * caller holding an old count is refused. Each test takes a fresh id from one shared worker, feeds
 * it request frames through count, then reads the revision back directly or through the two serve
 * functions. Those functions read their arguments from a payload of 64-bit numbers that starts
 * with the document id.
 */
#include <gtest/gtest.h>

#include "ipc/payload.h"
#include "lok/worker/requests/revision_requests.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {
namespace {

using namespace requests;

using ulvo_ipc::put_u64;

ulvo_ipc::Payload values(std::initializer_list<std::uint64_t> list)
{
    ulvo_ipc::Payload payload;
    for (auto value : list)
        payload = put_u64(std::move(payload), value);
    return payload;
}

// The worker lives for the whole test run, so ids and counts carry over between tests. Compare ids
// with each other and never expect a fixed one.
Worker& a_worker()
{
    static Worker worker;
    return worker;
}

TEST(DocumentIds, ShareOneSaltAndCountUp)
{
    // The salt fills the high 32 bits and the counter the low ones: (1 << 32) + 1 is 4294967297.
    EXPECT_EQ(make_document_id(1, 1), 4294967297u);
    // The expected salt is the exclusive or of both arguments: 0x5678 with 0xffff gives 0xa987,
    // and the high half 0x1234 stays.
    EXPECT_EQ(document_id_salt(0x12345678, 0x0000ffff), 0x1234a987u);
    auto first = a_worker().revisions().new_document_id();
    auto second = a_worker().revisions().new_document_id();
    EXPECT_EQ(first >> 32, second >> 32);
    EXPECT_EQ((second & 0xffffffff), (first & 0xffffffff) + 1);
    EXPECT_EQ(a_worker().revisions().document_revision(first), 0u);
}

TEST(Revisions, CountOnlyRequestsThatMayChangeTheDocument)
{
    struct Case {
        FrameKind kind;
        std::initializer_list<std::uint64_t> after_document;
        int added;
    };
    // The mouse rows differ in the first value, 2 for a move and 0 for a press, and in the fifth,
    // which is 0 only in the bare move.
    for (auto const& [kind, after, added] : std::initializer_list<Case> {
             { FrameKind::TextInput, {}, 1 },
             { FrameKind::Key, {}, 1 },
             { FrameKind::Step, {}, 1 },
             { FrameKind::Mouse, { 2, 10, 10, 1, 0, 0 }, 0 }, // a bare move
             { FrameKind::Mouse, { 2, 10, 10, 1, 1, 0 }, 1 }, // a drag
             { FrameKind::Mouse, { 0, 10, 10, 1, 1, 0 }, 1 }, // a press
             { FrameKind::Mouse, { 2, 10 }, 1 }, // cut short: still counts
             { FrameKind::Size, {}, 0 },
             { FrameKind::CommandValues, {}, 0 },
             { FrameKind::PaintTileShared, {}, 0 },
             { FrameKind::ReplyOk, {}, 0 },
         }) {
        // A new id starts at revision 0, so the count afterwards equals what this one frame added.
        auto document = a_worker().revisions().new_document_id();
        ulvo_ipc::Payload payload = put_u64({}, document);
        for (auto value : after)
            payload = put_u64(std::move(payload), value);
        a_worker().revisions().count(kind, payload);
        EXPECT_EQ(a_worker().revisions().document_revision(document), std::uint64_t(added)) << fmt::to_string(kind);
    }
}

TEST(Revisions, LeaveUnknownAndForgottenDocumentsAlone)
{
    auto document = a_worker().revisions().new_document_id();
    a_worker().revisions().forget(document);
    // Counting must not bring a forgotten document back, or the lookup below would find it at 1.
    a_worker().revisions().count(FrameKind::TextInput, put_u64({}, document));
    // An empty payload lacks even a document id, and count has to pass over it.
    a_worker().revisions().count(FrameKind::TextInput, {});
    auto gone = a_worker().revisions().document_revision(document);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), base::ErrorKind::NotFound);
    EXPECT_EQ(gone.error().text(), "no such document");
}

TEST(Revisions, CheckRefusesAStaleCountWithTheNumbers)
{
    auto document = a_worker().revisions().new_document_id();
    a_worker().revisions().count(FrameKind::Paste, put_u64({}, document));
    a_worker().revisions().count(FrameKind::Paste, put_u64({}, document));

    auto current_bytes = values({ document, 2 });
    ulvo_ipc::PayloadReader current(current_bytes);
    auto fine = serve_revision_check(a_worker(), current);
    ASSERT_TRUE(fine);
    EXPECT_EQ(std::get<ulvo_ipc::Payload>(*fine), ulvo_ipc::Payload {});

    // Two pastes put the document at 2, so a caller that last saw 1 is refused.
    auto stale_bytes = values({ document, 1 });
    ulvo_ipc::PayloadReader stale(stale_bytes);
    auto refused = serve_revision_check(a_worker(), stale);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), fmt::format("stale: document {} is at 2, not 1", document));

    auto read_bytes = values({ document });
    ulvo_ipc::PayloadReader read(read_bytes);
    auto revision = serve_revision(a_worker(), read);
    ASSERT_TRUE(revision);
    EXPECT_EQ(std::get<ulvo_ipc::Payload>(*revision), values({ 2 }));

    // The id alone is enough to read a revision, but the check also needs the expected count.
    auto short_payload_bytes = values({ document });
    ulvo_ipc::PayloadReader short_payload(short_payload_bytes);
    EXPECT_EQ(serve_revision_check(a_worker(), short_payload).error().text(), "a short frame");
}

}
}
