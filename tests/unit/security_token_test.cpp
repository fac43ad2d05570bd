#include <gtest/gtest.h>

#include <set>

#include "backend/security_token.h"

namespace {

// Uniform draws over the 64-character alphabet reach every character within a few thousand
// draws (the chance that 8 600 draws miss one is below 1e-50); a mapping that drops or
// repeats part of the alphabet does not.
TEST(SecurityTokenAlphabet, EveryCharacterOfTheUrlSafeAlphabetOccurs) {
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string token = zaltor::generate_security_token(zaltor::platform::os_platform());
        ASSERT_EQ(token.size(), 43u);
        seen.insert(token.begin(), token.end());
    }
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    EXPECT_EQ(seen, std::set<char>(alphabet.begin(), alphabet.end()));
}

}  // namespace
