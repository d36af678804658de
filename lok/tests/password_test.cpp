#include <gtest/gtest.h>

#include "base/log.h"
#include "lok/worker/password.h"

namespace ulvo_lok::worker {
namespace {

// Every record of the process, so a test can show what reached the log.
class CapturingLogger final : public base::log::Logger {
public:
    void write(base::log::Level, std::string_view target, std::string_view message) override
    {
        std::lock_guard lock(mutex);
        text += fmt::format("{} {}\n", target, message);
    }
    std::mutex mutex;
    std::string text;
};

CapturingLogger* capture()
{
    static CapturingLogger* logger = [] {
        auto owned = std::make_unique<CapturingLogger>();
        auto* raw = owned.get();
        if (!base::log::set_logger(std::move(owned), base::log::Filter::parse("trace")))
            return static_cast<CapturingLogger*>(nullptr);
        return raw;
    }();
    return logger;
}

TEST(PasswordSlot, HandsTheWaitingPasswordToTheFirstQuestionOnly)
{
    auto* log = capture();
    set_pending_password(std::nullopt);
    EXPECT_FALSE(set_pending_password(std::string("s3cr\xc3\xa9t-pw")));
    EXPECT_EQ(take_password_for("file:///a.ods"), "s3cr\xc3\xa9t-pw");
    // A second question in the same load (a wrong password) finds none.
    EXPECT_EQ(take_password_for("file:///a.ods"), std::nullopt);
    EXPECT_TRUE(set_pending_password(std::nullopt));
    EXPECT_FALSE(set_pending_password(std::nullopt));
    if (!log)
        GTEST_SKIP() << "another logger holds the process";
    std::lock_guard lock(log->mutex);
    EXPECT_NE(log->text.find("ulvo_lok::worker::password lok-worker: a password asked, one given: true"), std::string::npos);
    EXPECT_NE(log->text.find("lok-worker: a password asked, one given: false"), std::string::npos);
    EXPECT_EQ(log->text.find("s3cr"), std::string::npos);
}

TEST(PasswordSlot, ANewPasswordReplacesAnOldOneAndClearsTheFlag)
{
    set_pending_password(std::string("old"));
    EXPECT_FALSE(set_pending_password(std::string("new")));
    EXPECT_EQ(take_password_for("file:///b.ods"), "new");
    set_pending_password(std::nullopt);
    EXPECT_EQ(take_password_for("file:///b.ods"), std::nullopt);
    EXPECT_TRUE(set_pending_password(std::string("next")));
    set_pending_password(std::nullopt);
}

TEST(PasswordSlot, TheOfficeCallbackIgnoresOtherQuestions)
{
    set_pending_password(std::string("kept"));
    office_callback(PASSWORD_QUESTION + 1, "file:///c.ods", nullptr);
    office_callback(PASSWORD_QUESTION, nullptr, nullptr);
    EXPECT_EQ(take_password_for("file:///c.ods"), "kept");
    set_pending_password(std::nullopt);
}

}
}
