// The temporary-file naming rule that both file writers use: a fresh name reads back as its
// writer's, and nothing else does.
#include "platform/util/temporary_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zaltor::platform {
namespace {

TEST(TemporaryName, AFreshNameSitsBesideItsTargetAndNamesItsWriter) {
    const std::filesystem::path target = std::filesystem::path("dir") / "config.json";
    std::set<std::filesystem::path> seen;
    for (int i = 0; i < 3; ++i) {
        const auto temp = temporary_sibling(target, 4242);
        EXPECT_EQ(temp.parent_path(), target.parent_path());
        EXPECT_EQ(temp.filename().string().rfind(".config.json.tmp-4242-", 0), 0u) << temp;
        EXPECT_EQ(temporary_owner(temp.filename(), "config.json", 0xFFFFFFFF), 4242u);
        EXPECT_TRUE(seen.insert(temp).second) << "picked twice: " << temp;
    }
}

TEST(TemporaryName, OnlyNamesOfTheRuleForThatFileHaveAnOwner) {
    struct Case {
        std::string name;
        std::optional<std::uint64_t> owner;
    };
    const Case cases[] = {
        {".config.json.tmp-17-0", 17},
        {".config.json.tmp-4294967295-12", 4294967295u},
        {".config.json.tmp-4294967296-1", std::nullopt},  // above the largest id
        {".config.json.tmp-0-1", std::nullopt},
        {".config.json.tmp-17", std::nullopt},
        {".config.json.tmp-17-", std::nullopt},
        {".config.json.tmp--1", std::nullopt},
        {".config.json.tmp-17-x", std::nullopt},
        {".config.json.tmp-1a-0", std::nullopt},
        {".config.json.tmp-17-0-0", std::nullopt},
        {".config.json.tmp-12345678901234567890-0", std::nullopt},  // 20 digits
        {".notes.txt.tmp-17-0", std::nullopt},
        {"config.json.tmp-17-0", std::nullopt},
        {".config.json.tmp-", std::nullopt},
        {".config.json", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(temporary_owner(c.name, "config.json", 0xFFFFFFFF), c.owner) << c.name;
    }
}

}  // namespace
}  // namespace zaltor::platform
