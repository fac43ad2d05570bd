#include "platform/util/in_place_write.h"

#include <algorithm>

namespace zaltor::platform {

bool rename_keeps(const ExistingFile& file) {
    return file.links == 1 && file.owned_by_writer && !file.has_extended_attributes;
}

Status overwrite_in_place(const InPlaceFile& file, std::uint64_t old_size, std::string_view bytes) {
    const std::uint64_t new_size = bytes.size();
    // The room first: until the old bytes are overwritten, any failure is undone by giving the
    // file its old size back (which also returns the room taken meanwhile).
    const auto undo = [&](Status failure) {
        (void)file.set_size(old_size);
        return failure;
    };
    if (auto reserved = file.reserve(new_size); !reserved) return undo(std::move(reserved));
    if (new_size > old_size) {
        const auto tail = bytes.substr(static_cast<std::size_t>(old_size));
        if (auto written = file.write_at(old_size, tail); !written) return undo(std::move(written));
    }
    const auto head = bytes.substr(0, static_cast<std::size_t>(std::min(old_size, new_size)));
    if (auto written = file.write_at(0, head); !written) return written;
    if (new_size < old_size) {
        if (auto cut = file.set_size(new_size); !cut) return cut;
    }
    return file.flush();
}

}  // namespace zaltor::platform
