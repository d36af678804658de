/*
 * Checks how errors travel: TRY hands the first one up to the caller, and context() and
 * with_cause() wrap one in another.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "base/error.h"

namespace base {
namespace {

Result<int> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return Error::invalid_input(fmt::format("'{}' is no digit", c));
    return c - '0';
}

Result<int> add_digits(char a, char b)
{
    int x = TRY(parse_digit(a));
    int y = TRY(parse_digit(b));
    return x + y;
}

TEST(Error, TryPropagatesTheFirstError)
{
    EXPECT_EQ(add_digits('2', '3').value(), 5);
    // '2' parses, then the second TRY returns the error for 'x', so the sum is not reached.
    auto failed = add_digits('2', 'x');
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(failed.error().text(), "'x' is no digit");
}

TEST(Error, PrintsTheCauseChainOuterFirst)
{
    auto inner = Error::from_errno(ENOENT);
    EXPECT_EQ(inner.kind(), ErrorKind::NotFound);
    // Each context() becomes the outermost message but keeps the kind of the error inside;
    // message() gives that layer alone, text() the whole chain joined by colons.
    auto outer = inner.context("cannot open /x").context("cannot start");
    EXPECT_EQ(outer.kind(), ErrorKind::NotFound);
    EXPECT_EQ(outer.message(), "cannot start");
    EXPECT_EQ(outer.text(), "cannot start: cannot open /x: No such file or directory (os error 2)");
    EXPECT_EQ(fmt::format("{}", outer), outer.text());
    auto caused = Error::other("save failed").with_cause(Error::permission_denied("read-only"));
    EXPECT_EQ(caused.text(), "save failed: read-only");
}

}
}
