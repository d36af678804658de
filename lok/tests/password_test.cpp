#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lok/tests/support.h"
#include "lok/worker/password.h"

namespace ulvo_lok::worker {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(PasswordSlot, HandsTheWaitingPasswordToTheFirstQuestionOnly)
{
    // Other tests of this process may have logged before: only what this one adds counts.
    auto before = testing::gui_log_text().size();
    set_pending_password(std::nullopt);
    EXPECT_FALSE(set_pending_password(std::string("s3cr\xc3\xa9t-pw")));
    EXPECT_EQ(take_password_for("file:///a.ods"), "s3cr\xc3\xa9t-pw");
    // A second question in the same load (a wrong password) finds none.
    EXPECT_EQ(take_password_for("file:///a.ods"), std::nullopt);
    EXPECT_TRUE(set_pending_password(std::nullopt));
    EXPECT_FALSE(set_pending_password(std::nullopt));
    auto log = testing::gui_log_text().substr(before);
    EXPECT_THAT(log, HasSubstr("INFO ulvo_lok::worker::password] lok-worker: a password asked, one given: true"));
    EXPECT_THAT(log, HasSubstr("lok-worker: a password asked, one given: false"));
    EXPECT_THAT(log, Not(HasSubstr("s3cr")));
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
