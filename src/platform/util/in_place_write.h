// Replacing a file's content where it lies, for the files that a rename over them would change
// (more than one name, another owner, extended attributes or an access list) or whose folder
// refuses a new file. Each system opens the file and supplies the four verbs below; the order
// of the steps, which keeps the old content whole when the disk is full, is written once here.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/util/result.h"

namespace zaltor::platform {

// What a write in place may do to the open file. Each verb's error is the system's text.
struct InPlaceFile {
    // Makes sure the first `size` bytes have their room on the disk (holes included) without
    // changing the content; the size may grow to `size`. A system or file system that cannot
    // reserve room succeeds without doing anything.
    std::function<Status(std::uint64_t size)> reserve;
    // Writes all of `bytes` at `offset`.
    std::function<Status(std::uint64_t offset, std::string_view bytes)> write_at;
    // Cuts or extends the file to `size` bytes.
    std::function<Status(std::uint64_t size)> set_size;
    // Flushes what was written to the disk.
    std::function<Status()> flush;
};

// What a rename over an existing file would keep: it is equivalent to a write in place only
// when the file has one name, belongs to the writer and carries nothing a new file would lack.
struct ExistingFile {
    std::uint64_t links = 1;
    bool owned_by_writer = true;
    bool has_extended_attributes = false;  // access lists included
};
bool rename_keeps(const ExistingFile& file);

// Gives `file`, now `old_size` bytes long, the content `bytes`. The room for the new content
// is reserved, then the part beyond the old end is written, before any old byte is touched:
// when either step fails (a full disk, a quota, the size limit) the file gets its old size
// back, the old content is whole and the failure is returned. Then the old part is overwritten,
// the file cut to the new size and flushed.
Status overwrite_in_place(const InPlaceFile& file, std::uint64_t old_size, std::string_view bytes);

}  // namespace zaltor::platform
