#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "lok/client/lok_client.h"
#include "support.h"
#include "worker_process.h"

namespace ulvo_lok::test {

// A test with a worker of its own on the installed engine, reached through the client, and a
// scratch folder that holds the worker's profile.
class EngineClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)testing::gui_log_text();
        auto shared = client::LokClient::spawn(ENGINE_DIR, m_profile);
        ASSERT_TRUE(shared) << shared.error().text();
        m_shared = *shared;
    }

    base::NamedMutex<client::LokClient>::Guard client() { return m_shared->lock(); }

    ulvo_lok::testing::ScopedEnv m_worker { "ULVO_LOK_WORKER", worker_program().native() };
    ulvo_lok::testing::TempDir m_scratch;
    std::filesystem::path m_profile { m_scratch.path() / "profile" };
    client::SharedClient m_shared;
};

}
