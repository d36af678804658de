#include <algorithm>
#include <csignal>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "lok/client/lok_client.h"
#include "support.h"
#include "worker_process.h"

namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class WorkerThroughClient : public ::testing::Test {
protected:
    void SetUp() override { (void)testing::gui_log_text(); }

    ulvo_lok::testing::ScopedEnv m_worker { "ULVO_LOK_WORKER", worker_program().native() };
    ulvo_lok::testing::TempDir m_scratch;
    fs::path m_profile { m_scratch.path() / "profile" };
};

TEST_F(WorkerThroughClient, AnswersTheVersionAndShutsDown)
{
    auto shared = client::LokClient::spawn(ENGINE_DIR, m_profile);
    ASSERT_TRUE(shared) << shared.error().text();
    auto client = (*shared)->lock();
    auto reply = client->request(FrameKind::Version, {});
    ASSERT_TRUE(reply) << reply.error().text();
    ulvo_ipc::PayloadReader reader(*reply);
    auto version = nlohmann::json::parse(reader.text().value());
    EXPECT_EQ(version["ProductName"], "LibreOffice");
    EXPECT_EQ(version["ProductVersion"], "25.2");

    // A byte that names no kind.
    auto unknown = client->request(FrameKind { 9 }, {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "unknown request 9");

    EXPECT_TRUE(client->shutdown());
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: shutdown"), HasSubstr("INFO ulvo_lok::worker] lok-worker: shutdown"));
}

TEST_F(WorkerThroughClient, ACrashReachesTheGuiLog)
{
    auto shared = client::LokClient::spawn(ENGINE_DIR, m_profile);
    ASSERT_TRUE(shared) << shared.error().text();
    auto client = (*shared)->lock();
    ASSERT_TRUE(client->request(FrameKind::Version, {}));
    auto worker = worker_child();
    ASSERT_GT(worker, 0);
    ::kill(worker, SIGSEGV);
    // The other threads serve requests while the crash handler writes its report.
    ASSERT_TRUE(wait_until_ended(worker, std::chrono::seconds(20)));

    auto after = client->request(FrameKind::Version, {});
    ASSERT_FALSE(after);
    // The banner stays the last error the failure names; the frames after it reach the log too.
    EXPECT_THAT(after.error().text(), HasSubstr("(signal: 11 (SIGSEGV)): native stack follows"));
    auto log = testing::gui_log_text_once_it_holds("native stack follows");
    EXPECT_THAT(log, HasSubstr("ERROR ulvo_lok::worker::fatal] native stack follows"));
    EXPECT_THAT(log, HasSubstr("WARN ulvo_lok::worker::fatal] " + worker_program().native()));
}

// A worker that does not answer in time counts as stuck: it is killed and reaped, the caller is
// told so, and every later request fails at once instead of waiting again.
TEST_F(WorkerThroughClient, AWorkerThatDoesNotAnswerInTimeIsEndedAndSaysSo)
{
    auto shared = client::LokClient::spawn(ENGINE_DIR, m_profile);
    ASSERT_TRUE(shared) << shared.error().text();
    auto client = (*shared)->lock();
    ASSERT_TRUE(client->version());
    auto worker = worker_child();
    ASSERT_GT(worker, 0);

    // No load answers within a millisecond.
    client->set_reply_deadline(std::chrono::milliseconds(1));
    auto opened = client->open(testing::fixture("three-pages.fods"), "");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), base::ErrorKind::TimedOut);
    EXPECT_THAT(opened.error().text(), HasSubstr("the lok worker is stuck: no answer to request 2 within 0.001 s (signal: 9 (SIGKILL))"));
    EXPECT_TRUE(wait_until_ended(worker, std::chrono::milliseconds(0)));
    EXPECT_THAT(client->exit_text().value_or(""), HasSubstr("SIGKILL"));

    auto started = std::chrono::steady_clock::now();
    auto after = client->version();
    ASSERT_FALSE(after);
    EXPECT_THAT(after.error().text(), HasSubstr("the lok worker is stuck"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_THAT(testing::gui_log_text(), HasSubstr("lok: the lok worker is stuck: no answer to request 2 within 0.001 s; it is ended"));
}

}
}
