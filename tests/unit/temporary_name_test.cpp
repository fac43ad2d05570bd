// The temporary-file naming rule that both file writers use: a fresh name reads back as its
// writer's, and nothing else does.
#include "platform/util/temporary_name.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <set>
#include <string>

#include "support/temp_env.h"

namespace zaltor::platform {
namespace {

TEST(TemporaryName, AFreshNameSitsBesideItsTargetAndNamesItsWriter) {
    const std::filesystem::path target = std::filesystem::path("dir") / "config.json";
    // Holds every name handed out so far. No file is created between calls, so the names must
    // differ by themselves and not because an earlier one already exists on disk.
    std::set<std::filesystem::path> seen;
    for (int i = 0; i < 3; ++i) {
        const auto temp = temporary_sibling(target, 4242);
        EXPECT_EQ(temp.parent_path(), target.parent_path());
        // rfind with position 0 can match only at the start, so a result of 0 is a prefix test.
        // What follows the last hyphen is left open.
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
    // An accepted name is a dot, the target's name, ".tmp-", a decimal id from 1 to the given
    // maximum, a hyphen and a decimal number that ends the name. The twenty-digit id would fit in
    // 64 bits but exceeds the maximum 0xFFFFFFFF, which is 4294967295.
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

TEST(TemporaryName, LeftoversAreTheTemporaryNamesBesideTheFileWhateverTheirKind) {
    zaltor::testing::TempDir dir;
    const std::filesystem::path target = dir.path() / "config.json";
    for (const char* file : {"config.json", ".config.json.tmp-17-0", ".config.json.tmp-0-1",
                             ".notes.txt.tmp-17-0", ".config.json.tmp-99999-3"}) {
        std::ofstream(dir.path() / file) << "x";
    }
    std::filesystem::create_directory(dir.path() / ".config.json.tmp-18-0");

    std::map<std::string, std::uint64_t> found;
    for (const LeftoverTemporary& left : leftover_temporaries(target, 1000)) {
        EXPECT_EQ(left.path.parent_path(), dir.path());
        found[left.path.filename().string()] = left.owner;
    }
    // 99999 is above the largest id given; the folder is the caller's to pass over.
    EXPECT_EQ(found, (std::map<std::string, std::uint64_t>{{".config.json.tmp-17-0", 17},
                                                           {".config.json.tmp-18-0", 18}}));
    EXPECT_TRUE(leftover_temporaries(dir.path() / "missing" / "config.json", 1000).empty());
}

}  // namespace
}  // namespace zaltor::platform
