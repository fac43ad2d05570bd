// write_text_file with the outcomes of a write in place, as a user to whom permissions apply:
// each case runs in a child that becomes an unprivileged user (65534) when the test runs as
// root, so that a file's mode and its folder's mode count as they do for a user.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "commands/command_handler.h"
#include "support/fake_shell.h"
#include "support/test_context.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

const bool as_root = ::geteuid() == 0;
// Who writes: an unprivileged user when the test runs as root, else the test's own user.
const uid_t writer_uid = as_root ? 65534 : ::geteuid();
const gid_t writer_gid = as_root ? 65534 : ::getegid();

void give(const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// What a write must not change: the file itself (its inode and its names), owner, group,
// mode and extended attributes (access lists included).
struct Identity {
    ino_t inode = 0;
    nlink_t links = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    std::map<std::string, std::string> attributes;
    bool operator==(const Identity&) const = default;
};

void PrintTo(const Identity& id, std::ostream* out) {
    *out << "{inode " << id.inode << ", links " << id.links << ", owner " << id.uid << ":" << id.gid
         << ", mode " << std::oct << id.mode << std::dec << ", attributes";
    for (const auto& [name, value] : id.attributes)
        *out << " " << name << " (" << value.size() << " bytes)";
    *out << "}";
}

Identity identity_of(const fs::path& path) {
    Identity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return id;
    id = {st.st_ino, st.st_nlink, st.st_uid, st.st_gid, st.st_mode, {}};
    std::array<char, 4096> names{};
    const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < size;
         at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        std::array<char, 4096> value{};
        const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
        id.attributes[name] = std::string(value.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return id;
}

// An access list in the kernel's form: owner rw, user 1234 r, group r, mask r, others nothing.
std::string access_list_granting_a_reader() {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const Entry entries[] = {
        {0x01, 6, 0xFFFFFFFF}, {0x02, 4, 1234},       {0x04, 4, 0xFFFFFFFF},
        {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF},
    };
    std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

// A folder the writer can reach: the test's temporary folders lie inside folders that only the
// test's user may enter.
class ReachableFolder {
  public:
    ReachableFolder() {
        std::string pattern = "/tmp/zaltor-in-place-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~ReachableFolder() {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(path_, ec)) {
            if (entry.is_directory(ec)) ::chmod(entry.path().c_str(), 0700);
        }
        fs::remove_all(path_, ec);
    }
    ReachableFolder(const ReachableFolder&) = delete;
    ReachableFolder& operator=(const ReachableFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class CommandsFilesInPlace : public ::testing::Test {
  protected:
    // Runs write_text_file of `content` to `path` in a child that is the writer; true when its
    // reply is success (`error` empty) or fails with `error`. The reply is printed otherwise.
    bool write_as_writer(const fs::path& path, const std::string& content,
                         const std::string& error) {
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            // The command's own lines would fill the test's output.
            if (!std::freopen("/dev/null", "w", stdout)) ::_exit(90);
            if (as_root && (::setgroups(0, nullptr) != 0 || ::setgid(writer_gid) != 0 ||
                            ::setuid(writer_uid) != 0)) {
                ::_exit(91);
            }
            auto reply = handle_command(test_.context, app_, "write_text_file",
                                        {{"path", path.string()}, {"content", content}});
            const bool expected = error.empty() ? reply.ok : (!reply.ok && reply.error == error);
            if (!expected)
                std::fprintf(stderr, "reply: %s\n", reply.ok ? "ok" : reply.error.c_str());
            ::_exit(expected ? 0 : 1);
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    testing::TestContext test_;
    testing::FakeApp app_;
    ReachableFolder dir_;
};

TEST_F(CommandsFilesInPlace, AWriteHasTheOutcomesOfReplacingTheContentInPlace) {
    const std::string old_content = "the old content of the file";
    struct Case {
        const char* name;
        // Lays out the case in its folder (as the test's user) and gives the file to write.
        std::function<fs::path(const fs::path& folder)> set_up;
        std::string content;
        std::string error;  // the expected reply's error; empty: success
        bool same_file;     // the file keeps its inode (it was written in place)
        bool other_user;    // the set-up gives a file to another user: only as root
    };
    const auto file_of_writer = [&](const fs::path& folder, mode_t mode) {
        const fs::path file = folder / "results.csv";
        put(file, old_content);
        give(file, writer_uid, writer_gid, mode);
        return file;
    };
    const Case cases[] = {
        {"an ordinary file is replaced by a rename",
         [&](const fs::path& folder) { return file_of_writer(folder, 0640); }, "new", "", false,
         false},
        {"a read-only file is refused",
         [&](const fs::path& folder) { return file_of_writer(folder, 0444); }, "new",
         "Failed to write file: Permission denied (os error 13)", true, false},
        {"a writable file in a read-only folder is written",
         [&](const fs::path& folder) {
             const fs::path file = file_of_writer(folder, 0644);
             give(folder, writer_uid, writer_gid, 0555);
             return file;
         },
         "new", "", true, false},
        {"a file with a second name stays one file",
         [&](const fs::path& folder) {
             const fs::path file = file_of_writer(folder, 0644);
             fs::create_hard_link(file, folder / "other-name.csv");
             return file;
         },
         old_content + " and more", "", true, false},
        {"a file of another user keeps its owner",
         [&](const fs::path& folder) {
             const fs::path file = folder / "shared.csv";
             put(file, old_content);
             give(file, 0, 0, 0666);
             return file;
         },
         "new", "", true, true},
        {"a file of another group keeps its group",
         [&](const fs::path& folder) {
             const fs::path file = file_of_writer(folder, 0664);
             give(file, writer_uid, 0, 0664);
             return file;
         },
         "new", "", true, true},
        {"a file keeps its extended attributes",
         [&](const fs::path& folder) {
             const fs::path file = file_of_writer(folder, 0644);
             EXPECT_EQ(::setxattr(file.c_str(), "user.origin", "lab 4", 5, 0), 0);
             return file;
         },
         "new", "", true, false},
        {"a file keeps its access list",
         [&](const fs::path& folder) {
             const fs::path file = file_of_writer(folder, 0640);
             const std::string list = access_list_granting_a_reader();
             EXPECT_EQ(
                 ::setxattr(file.c_str(), "system.posix_acl_access", list.data(), list.size(), 0),
                 0);
             return file;
         },
         "new", "", true, false},
        {"a file gains no access list from its folder's default one",
         [&](const fs::path& folder) {
             const fs::path file = file_of_writer(folder, 0640);
             const std::string list = access_list_granting_a_reader();
             EXPECT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", list.data(),
                                  list.size(), 0),
                       0);
             return file;
         },
         "new", "", true, false},
    };
    for (const auto& c : cases) {
        if (c.other_user && !as_root) {
            std::printf("(not run without root: %s)\n", c.name);
            continue;
        }
        const fs::path folder = dir_.path() / std::to_string(&c - cases);
        fs::create_directory(folder);
        give(folder, writer_uid, writer_gid, 0755);
        const fs::path file = c.set_up(folder);
        const Identity before = identity_of(file);

        EXPECT_TRUE(write_as_writer(file, c.content, c.error)) << c.name;
        EXPECT_EQ(slurp(file), c.error.empty() ? c.content : old_content) << c.name;
        Identity after = identity_of(file);
        EXPECT_EQ(after.inode == before.inode, c.same_file) << c.name;
        after.inode = before.inode;
        EXPECT_EQ(after, before) << c.name;
        // Nothing is left beside it.
        fs::permissions(folder, fs::perms::owner_all);
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos)
                << c.name << ": " << entry.path();
            ++entries;
        }
        EXPECT_LE(entries, 2u) << c.name;
    }
}

}  // namespace
}  // namespace zaltor
