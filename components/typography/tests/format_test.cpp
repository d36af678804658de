/*
 * Checks number formatting as text: rounding to a count of decimals, grouping in threes and zero
 * padding. Fixed tables pin the edge cases, while a larger run hands its cases to a Python script
 * through a temporary file and compares the script's lines, in order, with format_number. That run
 * needs python3 on the path and the source tree at ULVO_SOURCE_DIR.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/typography/format.h"

namespace ulvo_ivra_component::typography::format {
namespace {

TEST(FormatNumber, ShowsTheDocumentedCases)
{
    struct Case {
        std::uint32_t decimals;
        double value;
        std::string_view expected;
    };
    // Ties go to the even neighbour, so 0.5 gives 0 while 1.5 and 2.5 both give 2. Grouping
    // follows rounding: 999.96 becomes 1000.0 and only then gains its comma. A negative value that
    // rounds to zero loses its sign.
    for (auto c : std::initializer_list<Case> {
             { 2, -5.5, "\u22125.50" },
             { 0, -0.4, "0" },
             { 1, 999.96, "1,000.0" },
             { 0, 1234567, "1,234,567" },
             { 0, 0.5, "0" },
             { 0, 1.5, "2" },
             { 0, 2.5, "2" },
             { 2, -0.001, "0.00" },
             { 0, -0.0, "0" },
             { 3, 123, "123.000" },
             { 0, std::numeric_limits<double>::quiet_NaN(), "NaN" },
             { 0, std::numeric_limits<double>::infinity(), "inf" },
             { 4, -std::numeric_limits<double>::infinity(), "-inf" },
         })
        EXPECT_EQ(format_number(c.decimals, U',', U'.', c.value), c.expected) << c.value << " " << c.decimals;
    EXPECT_EQ(format_number(2, U'\u202F', U',', -1234.5), "\u22121\u202F234,50");
    EXPECT_DEATH((void)format_number(65536, U',', U'.', 1), "Formatting argument out of range");
    // The largest accepted count of decimals: "1" and the point, then 65535 zeros.
    EXPECT_EQ(format_number(65535, U',', U'.', 1).size(), 2u + 65535u);
}

TEST(FormatNumber, EqualsPythonsDecimalOnRandomDoubles)
{
    // The fixed seed repeats the same cases on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(20261218);
    std::vector<std::pair<double, std::uint32_t>> cases;
    std::uniform_int_distribution<int> places(0, 6);
    std::uniform_real_distribution<double> wide(-1e9, 1e9);
    std::uniform_int_distribution<int> ties(-200000, 200000);
    std::uniform_int_distribution<int> exponent(-12, 15);
    for (int i = 0; i < 10000; ++i) {
        double value;
        switch (i % 4) {
        case 0: value = wide(random); break;
        // Exact binary ties at the rounding digit.
        case 1: value = ties(random) / 8.0; break;
        case 2: value = std::ldexp(wide(random) / 1e9, exponent(random)); break;
        // Most thousandths have no exact binary form: 1.005 is stored slightly below the tie, so
        // two places must give 1.00.
        default: value = ties(random) / 1000.0; break;
        }
        cases.emplace_back(value, static_cast<std::uint32_t>(places(random)));
    }
    // Long texts, past what a shortest-digits formatter keeps exact.
    for (double value : { 1e300, -1.7976931348623157e308, 0.1, 5e-324, 123456.789 })
        for (std::uint32_t decimals : { 400u, 401u, 467u, 1000u })
            cases.emplace_back(value, decimals);
    std::string input = testing::TempDir() + "format_cases.txt";
    {
        // The inner block closes the stream, which flushes the file before the script reads it.
        // Hexadecimal floats carry each double exactly.
        std::ofstream out(input);
        for (auto [value, decimals] : cases)
            out << fmt::format("{:a} {}\n", value, decimals);
    }
    std::string command = "python3 " ULVO_SOURCE_DIR "/components/typography/tests/format_oracle.py < " + input;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buffer[65536];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe))
        expected.append(buffer, n);
    // pclose returns the script's exit status, so a script that failed stops the test before its
    // partial output is compared.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(expected);
    std::string line;
    std::size_t i = 0;
    for (; std::getline(lines, line) && i < cases.size(); ++i)
        EXPECT_EQ(format_number(cases[i].second, U',', U'.', cases[i].first), line) << fmt::format("{:a} with {}", cases[i].first, cases[i].second);
    // Catches a script that printed too few lines, since the loop ends with the shorter side.
    EXPECT_EQ(i, cases.size());
}

TEST(GroupDigits, PutsTheSeparatorBeforeEveryGroupOfThreeFromTheRight)
{
    struct Case {
        std::string_view digits;
        std::string_view expected;
    };
    for (auto c : std::initializer_list<Case> {
             { "", "" }, { "1", "1" }, { "123", "123" }, { "1234", "1,234" }, { "123456", "123,456" }, { "1234567", "1,234,567" } })
        EXPECT_EQ(group_digits(c.digits, U','), c.expected) << c.digits;
    EXPECT_EQ(group_digits("1234", U'\u202F'), "1\u202F234");
}

TEST(PadNumber, ZeroPadsBehindTheMinusSign)
{
    EXPECT_EQ(pad_number("7", 3), "007");
    EXPECT_EQ(pad_number("1,234", 3), "1,234");
    // The minus sign takes one place of the width although it is three bytes long, so only one
    // zero is added.
    EXPECT_EQ(pad_number("\u22127", 3), "\u221207");
    EXPECT_EQ(pad_number("5", 0), "5");
    EXPECT_DEATH((void)pad_number("5", 65536), "Formatting argument out of range");
}

}
}
