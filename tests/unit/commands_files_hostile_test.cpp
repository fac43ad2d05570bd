// The file commands given paths and files an attacker or an unlucky user would give them: a NUL
// inside the path, a FIFO, a symbolic link, a disk that fills up during the write.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "commands/command_handler.h"
#include "support/fake_shell.h"
#include "support/temp_env.h"
#include "support/test_context.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class CommandsFilesHostile : public ::testing::Test {
  protected:
    shell::CommandReply quietly(const std::string& command, const json& args) {
        ::testing::internal::CaptureStdout();
        auto reply = handle_command(test_.context, app_, command, args);
        (void)::testing::internal::GetCapturedStdout();
        return reply;
    }
    shell::CommandReply write(const std::string& path, const std::string& text) {
        return quietly("write_text_file", {{"path", path}, {"content", text}});
    }

    testing::TestContext test_;
    testing::FakeApp app_;
    testing::TempDir dir_;
};

TEST_F(CommandsFilesHostile, APathHoldingNulIsRefusedAndNothingIsReadOrWritten) {
    const fs::path target = dir_.path() / "target.txt";
    put(target, "secret");
    const std::string base = dir_.path().string();
    const std::string nul(1, '\0');
    struct Case {
        std::string command;
        std::string path;
        std::string prefix;
    };
    const Case cases[] = {
        {"read_text_file", base + "/target.txt" + nul + ".png", "Failed to read file: "},
        {"read_text_file", nul + base + "/target.txt", "Failed to read file: "},
        {"write_text_file", base + "/new.txt" + nul + "/../../x", "Failed to write file: "},
        {"write_text_file", base + "/target.txt" + nul, "Failed to write file: "},
    };
    for (const auto& c : cases) {
        const json args = c.command == "read_text_file"
                              ? json{{"path", c.path}}
                              : json{{"path", c.path}, {"content", "overwritten"}};
        auto reply = quietly(c.command, args);
        ASSERT_FALSE(reply.ok) << c.command << " " << c.path.size();
        EXPECT_EQ(reply.error, c.prefix + "the path contains a NUL character");
    }
    EXPECT_EQ(slurp(target), "secret");
    EXPECT_FALSE(fs::exists(dir_.path() / "new.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(CommandsFilesHostile, AFifoIsRefusedWithoutWaitingForAPeer) {
    const fs::path fifo = dir_.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO with no peer waits for ever; a generous bound keeps a fault from hanging.
    auto replies = std::async(std::launch::async, [&] {
        return std::pair{write(fifo.string(), "data"),
                         quietly("read_text_file", {{"path", fifo.string()}})};
    });
    ASSERT_EQ(replies.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [written, read] = replies.get();
    EXPECT_EQ(written.error, "Failed to write file: not a regular file");
    EXPECT_EQ(read.error, "Failed to read file: not a regular file");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

TEST_F(CommandsFilesHostile, ASymbolicLinkIsWrittenThroughToItsTargetWithItsPermissions) {
    fs::create_directory(dir_.path() / "data");
    const fs::path target = dir_.path() / "data" / "results.csv";
    put(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A relative link to a relative link to the file.
    fs::create_symlink("data/results.csv", dir_.path() / "inner");
    fs::create_symlink("inner", dir_.path() / "outer");

    auto reply = write((dir_.path() / "outer").string(), "new content");
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "outer"));
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "inner"));
    EXPECT_EQ(slurp(target), "new content");
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "data"), fs::directory_iterator()),
              1);
}

// Runs `body` in a child process with its own user and mount namespaces, where `folder` is a
// 64 KiB tmpfs; the child's exit status is the body's. Empty when namespaces are unavailable.
std::optional<int> on_small_tmpfs(const fs::path& folder, const std::function<int()>& body) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(100);
        // Files are created as the same user inside as outside.
        const auto put_map = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            out.close();
            return !out.fail();
        };
        if (!put_map("/proc/self/setgroups", "deny") ||
            !put_map("/proc/self/uid_map",
                     std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !put_map("/proc/self/gid_map",
                     std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
            ::_exit(100);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(100);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    if (WEXITSTATUS(status) == 100) return std::nullopt;
    return WEXITSTATUS(status);
}

TEST_F(CommandsFilesHostile, AFullDiskLeavesTheOldContentWholeAndRepliesWithTheSystemsReason) {
    const fs::path disk = dir_.path() / "disk";
    fs::create_directory(disk);
    // An ordinary file is written beside and renamed; one with a second name is written in
    // place, after its room is reserved.
    struct Case {
        const char* name;
        bool second_name;
    };
    for (const Case c : {Case{"written beside", false}, Case{"written in place", true}}) {
        const auto outcome = on_small_tmpfs(disk, [&] {
            const fs::path file = disk / "notes.txt";
            put(file, "the old content");
            if (c.second_name) fs::create_hard_link(file, disk / "other-name.txt");
            auto reply = write(file.string(), std::string(256 * 1024, 'x'));
            if (reply.ok) return 1;
            if (reply.error != "Failed to write file: No space left on device (os error 28)")
                return 2;
            if (slurp(file) != "the old content" || fs::file_size(file) != 15) return 3;
            if (c.second_name && fs::hard_link_count(file) != 2) return 3;
            // Nothing is left behind to fill the disk further.
            if (std::distance(fs::directory_iterator(disk), fs::directory_iterator()) !=
                (c.second_name ? 2 : 1))
                return 4;
            return 0;
        });
        if (!outcome)
            GTEST_SKIP() << "cannot mount a small tmpfs here (user and mount namespaces not "
                            "permitted)";
        EXPECT_EQ(*outcome, 0) << c.name
                               << ": 1: reported success, 2: wrong reason, 3: old content "
                                  "lost, 4: temporary file left";
    }
}

}  // namespace
}  // namespace zaltor
