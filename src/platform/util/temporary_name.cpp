/*
 * Makes up names for temporary files and reads such names back. The builder joins a dot, the
 * target's name, a marker, the process id and a counter shared by the whole process. The parser
 * accepts only that shape and returns the process id, and the folder walk applies the parser to
 * the entries it meets. Builder and parser share the marker but spell out the rest separately, so
 * a change of format has to be made in both.
 */
#include "platform/util/temporary_name.h"

#include <atomic>
#include <string>
#include <string_view>
#include <system_error>

namespace zaltor::platform {
namespace {

using Native = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<std::filesystem::path::value_type>;

// ASCII text in the platform's path characters.
Native native(std::string_view ascii) {
    return Native(ascii.begin(), ascii.end());
}

bool all_digits(NativeView text) {
    // Nineteen digits keep number() from overflowing: 9999999999999999999 is still below 2^64,
    // about 1.8e19.
    if (text.empty() || text.size() > 19) return false;
    for (auto c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::uint64_t number(NativeView digits) {
    std::uint64_t n = 0;
    for (auto c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}

const Native marker = native(".tmp-");

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path, std::uint64_t pid) {
    // Shared by all calls, so two writes to one path with the same pid still get different names.
    static std::atomic<std::uint64_t> counter{0};
    Native name = native(".");
    name += path.filename().native();
    name += marker;
    name += native(std::to_string(pid));
    name += native("-");
    name += native(std::to_string(counter.fetch_add(1)));
    return path.parent_path() / name;
}

std::optional<std::uint64_t> temporary_owner(const std::filesystem::path& entry_name,
                                             const std::filesystem::path& file_name,
                                             std::uint64_t max_pid) {
    const NativeView entry = entry_name.native();
    const Native prefix = native(".") + file_name.native() + marker;
    if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix) return {};
    const NativeView rest = entry.substr(prefix.size());
    const auto dash = rest.find('-');
    // "42-7" splits into id 42 and counter 7; "42-7-1" is refused, as its second part holds a
    // dash.
    if (dash == NativeView::npos || !all_digits(rest.substr(0, dash)) ||
        !all_digits(rest.substr(dash + 1))) {
        return {};
    }
    const std::uint64_t pid = number(rest.substr(0, dash));
    if (pid == 0 || pid > max_pid) return {};
    return pid;
}

std::vector<LeftoverTemporary> leftover_temporaries(const std::filesystem::path& path,
                                                    std::uint64_t max_pid) {
    std::vector<LeftoverTemporary> found;
    const std::filesystem::path file_name = path.filename();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        if (const auto owner = temporary_owner(entry.filename(), file_name, max_pid)) {
            found.push_back({entry, *owner});
        }
    }
    return found;
}

}  // namespace zaltor::platform
