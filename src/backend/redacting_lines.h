// Cutting a child's output into lines with a secret masked, whatever the sizes of the pieces
// it arrives in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zaltor {

inline constexpr const char* kRedactedText = "***";

// `text` with every occurrence of `secret` replaced by "***" (nothing when `secret` is empty).
std::string redact(std::string text, std::string_view secret);

class RedactingLineSplitter {
  public:
    // A line longer than `longest_line` bytes is handed out in parts of about that size; the
    // tail that could begin the secret is always held back for the next piece.
    explicit RedactingLineSplitter(std::string secret, std::size_t longest_line = 16384);

    // The lines completed by `bytes`, without their line ending ("\n" or "\r\n"), redacted.
    std::vector<std::string> feed(std::string_view bytes);
    // The unfinished last line, redacted, when there is one.
    std::vector<std::string> finish();

  private:
    void flush_long_line(std::vector<std::string>& lines);

    std::string secret_;
    std::size_t longest_line_;
    std::string pending_;
};

}  // namespace zaltor
