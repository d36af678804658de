/*
 * Shared helpers for checking failed reads: one obtains the JSON library's own message for a
 * broken text, the others compare an error's kind and exact text and describe any difference.
 */
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error.h"

namespace ulvo_lok::sheet::testing {

// The JSON reader's own message for a text it refuses, as the readers quote it.
inline std::string reader_message(std::string_view text)
{
    try {
        [[maybe_unused]] auto value = nlohmann::ordered_json::parse(text);
    } catch (nlohmann::ordered_json::parse_error const& error) {
        return error.what();
    }
    // Reached only when the text is valid JSON, a mistake in the calling test; the failure is
    // recorded and the test goes on with an empty message.
    ADD_FAILURE() << "the text parses: " << text;
    return {};
}

template<typename T>
::testing::AssertionResult fails_with(base::Result<T> const& result, base::ErrorKind kind, std::string_view message)
{
    // Success has to be ruled out first, because there is an error to look at only in a failed
    // result.
    if (result)
        return ::testing::AssertionFailure() << "succeeded, expected \"" << message << "\"";
    if (result.error().kind() != kind || result.error().text() != message)
        return ::testing::AssertionFailure() << "failed with " << base::error_kind_name(result.error().kind()) << " \"" << result.error().text()
                                             << "\", expected " << base::error_kind_name(kind) << " \"" << message << "\"";
    return ::testing::AssertionSuccess();
}

// Expects the kind Other; a reader that fails with another kind needs the overload above.
template<typename T>
::testing::AssertionResult fails_with(base::Result<T> const& result, std::string_view message)
{
    return fails_with(result, base::ErrorKind::Other, message);
}

}
