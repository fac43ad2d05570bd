#include "backend/redacting_lines.h"

#include <algorithm>

namespace zaltor {

std::string redact(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + std::string_view(kRedactedText).size())) {
        text.replace(at, secret.size(), kRedactedText);
    }
    return text;
}

RedactingLineSplitter::RedactingLineSplitter(std::string secret, std::size_t longest_line)
    : secret_(std::move(secret)), longest_line_(std::max(longest_line, secret_.size() + 1)) {}

std::vector<std::string> RedactingLineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (;;) {
        const auto end = bytes.find('\n');
        if (end == std::string_view::npos) break;
        pending_.append(bytes.substr(0, end));
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        lines.push_back(redact(std::move(pending_), secret_));
        pending_.clear();
        bytes.remove_prefix(end + 1);
    }
    pending_.append(bytes);
    flush_long_line(lines);
    return lines;
}

std::vector<std::string> RedactingLineSplitter::finish() {
    std::vector<std::string> lines;
    if (!pending_.empty()) lines.push_back(redact(std::move(pending_), secret_));
    pending_.clear();
    return lines;
}

// A line without end must not grow without bound. Once every whole secret in it is masked,
// only its last (secret length - 1) bytes can be the start of one: the rest goes out now.
void RedactingLineSplitter::flush_long_line(std::vector<std::string>& lines) {
    if (pending_.size() <= longest_line_) return;
    pending_ = redact(std::move(pending_), secret_);
    const std::size_t keep = secret_.empty() ? 0 : secret_.size() - 1;
    if (pending_.size() <= keep) return;
    lines.push_back(pending_.substr(0, pending_.size() - keep));
    pending_.erase(0, pending_.size() - keep);
}

}  // namespace zaltor
