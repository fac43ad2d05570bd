/*
 * Draws two security tokens from the OS platform and checks that each is exactly 43 letters,
 * digits, underscores or hyphens, and that the two differ.
 */
#include <gtest/gtest.h>

#include <regex>

#include "backend/security_token.h"

namespace {

TEST(SecurityToken, HasFortyThreeUrlSafeCharactersAndDiffersEachTime) {
    const std::regex form("^[A-Za-z0-9_-]{43}$");
    const std::string a = zaltor::generate_security_token(zaltor::platform::os_platform());
    const std::string b = zaltor::generate_security_token(zaltor::platform::os_platform());
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_TRUE(std::regex_match(b, form)) << b;
    EXPECT_NE(a, b);
}

}  // namespace
