/*
 * Writes a mark as text joined by ':' and reads it back. Parsing takes three numbers off the front
 * in the order they were written, so both functions must change together.
 */
#include "platform/shell_mark.h"

#include <charconv>

namespace zaltor::platform {
namespace {

// The decimal number before the next ':' of `rest`, which loses it and the ':'.
template <class T>
std::optional<T> take_number(std::string_view& rest) {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    T value{};
    const char* end = rest.data() + colon;
    const auto [at, error] = std::from_chars(rest.data(), end, value);
    // from_chars stops at the first character that is no digit, so "12x:" parses 12 but leaves at
    // short of end and is refused; a number too large for T sets error.
    if (error != std::errc{} || at != end) return std::nullopt;
    rest.remove_prefix(colon + 1);
    return value;
}

}  // namespace

std::string format_shell_mark(const ShellMark& mark) {
    return std::to_string(mark.pid) + ":" + std::to_string(mark.started) + ":" +
           std::to_string(mark.pid_space) + ":" + mark.edition;
}

std::optional<ShellMark> parse_shell_mark(std::string_view text) {
    std::string_view rest = text;
    const std::optional<int> pid = take_number<int>(rest);
    if (!pid || *pid <= 0) return std::nullopt;
    const std::optional<std::uint64_t> started = take_number<std::uint64_t>(rest);
    if (!started) return std::nullopt;
    const std::optional<std::uint64_t> space = take_number<std::uint64_t>(rest);
    if (!space) return std::nullopt;
    // The edition is all that remains, so it may be empty or contain ':' itself.
    return ShellMark{
        .pid = *pid, .started = *started, .edition = std::string(rest), .pid_space = *space};
}

}  // namespace zaltor::platform
