/*
 * Checks how a password waiting in a slot reaches the password question, first on the slot alone
 * and then through the office callback. `set_pending` stores a password or empties the slot, and
 * returns whether a question came since the previous call. `take_for` empties the slot and raises
 * that flag.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lok/tests/support.h"
#include "lok/worker/password.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(PasswordSlot, HandsTheWaitingPasswordToTheFirstQuestionOnly)
{
    // Other tests of this process may have logged before: only what this one adds counts.
    auto before = testing::gui_log_text().size();
    PasswordSlot slot;
    slot.set_pending(std::nullopt);
    EXPECT_FALSE(slot.set_pending(std::string("s3cr\xc3\xa9t-pw")));
    EXPECT_EQ(slot.take_for("file:///a.ods"), "s3cr\xc3\xa9t-pw");
    // A second question in the same load (a wrong password) finds none.
    EXPECT_EQ(slot.take_for("file:///a.ods"), std::nullopt);
    EXPECT_TRUE(slot.set_pending(std::nullopt));
    EXPECT_FALSE(slot.set_pending(std::nullopt));
    auto log = testing::gui_log_text().substr(before);
    EXPECT_THAT(log, HasSubstr("INFO ulvo_lok::worker::password] lok-worker: a password asked, one given: true"));
    EXPECT_THAT(log, HasSubstr("lok-worker: a password asked, one given: false"));
    // Searching for the ASCII start finds a leak however the accented letter is written.
    EXPECT_THAT(log, Not(HasSubstr("s3cr")));
}

TEST(PasswordSlot, ANewPasswordReplacesAnOldOneAndClearsTheFlag)
{
    PasswordSlot slot;
    slot.set_pending(std::string("old"));
    EXPECT_FALSE(slot.set_pending(std::string("new")));
    EXPECT_EQ(slot.take_for("file:///b.ods"), "new");
    slot.set_pending(std::nullopt);
    EXPECT_EQ(slot.take_for("file:///b.ods"), std::nullopt);
    // The question that found the slot empty raised the flag too, so this is true.
    EXPECT_TRUE(slot.set_pending(std::string("next")));
    slot.set_pending(std::nullopt);
}

TEST(PasswordSlot, TheOfficeCallbackIgnoresOtherQuestions)
{
    Worker worker;
    auto& slot = worker.password();
    slot.set_pending(std::string("kept"));
    // Either call would empty the slot if it counted as a question, and the take below would find
    // nothing.
    office_callback(PASSWORD_QUESTION + 1, "file:///c.ods", &worker);
    office_callback(PASSWORD_QUESTION, nullptr, &worker);
    EXPECT_EQ(slot.take_for("file:///c.ods"), "kept");
    slot.set_pending(std::nullopt);
}

}
}
