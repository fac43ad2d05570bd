// The order of a write in place on a file that fakes a disk with little room: whatever fails
// before the old bytes are touched leaves the old content and size as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/util/in_place_write.h"

namespace zaltor {
namespace {

// A file's bytes on a disk with `room` bytes of room, which a file system that reserves room
// (`reserves`) checks up front and one that does not only when a write lands beyond the end.
struct FakeDisk {
    std::string bytes;
    std::size_t room = 0;
    bool reserves = true;

    platform::InPlaceFile file() {
        const auto full = [] { return Status::failure("No space left on device"); };
        return {
            .reserve =
                [this, full](std::uint64_t size) {
                    if (!reserves) return Status::success();
                    if (size > room) return full();
                    bytes.resize(std::max<std::size_t>(bytes.size(), size), '\0');
                    return Status::success();
                },
            .write_at =
                [this, full](std::uint64_t offset, std::string_view part) {
                    const std::size_t end = offset + part.size();
                    if (end > room) {
                        // The bytes that fit are written, as a system writes part of a request.
                        if (bytes.size() < room) bytes.resize(room, '\0');
                        bytes.replace(offset, std::min(part.size(), room - offset),
                                      part.substr(0, room - offset));
                        return full();
                    }
                    if (bytes.size() < end) bytes.resize(end, '\0');
                    bytes.replace(offset, part.size(), part);
                    return Status::success();
                },
            .set_size =
                [this](std::uint64_t size) {
                    bytes.resize(size, '\0');
                    return Status::success();
                },
            .flush = [] { return Status::success(); },
        };
    }
};

TEST(InPlaceWrite, TheNewContentReplacesTheOldOrTheOldStaysWholeWhenTheDiskIsFull) {
    struct Case {
        const char* name;
        std::string old_content;
        std::string new_content;
        std::size_t room;
        bool reserves;
        bool written;
    };
    const Case cases[] = {
        {"longer", "old", "the new content", 100, true, true},
        {"shorter", "the old content", "new", 100, true, true},
        {"same length", "old", "new", 3, true, true},
        {"empty", "old", "", 3, true, true},
        {"full disk, room reserved first", "old content", "a longer new content", 12, true, false},
        {"full disk, no reservation", "old content", "a longer new content", 12, false, false},
    };
    for (const auto& c : cases) {
        FakeDisk disk{c.old_content, c.room, c.reserves};
        const Status outcome =
            platform::overwrite_in_place(disk.file(), c.old_content.size(), c.new_content);
        EXPECT_EQ(outcome.ok(), c.written) << c.name;
        EXPECT_EQ(disk.bytes, c.written ? c.new_content : c.old_content) << c.name;
        EXPECT_EQ(outcome.error(), c.written ? "" : "No space left on device") << c.name;
    }
}

}  // namespace
}  // namespace zaltor
