/*
 * Parses JSON as a state machine that keeps its place between pieces. feed() passes each byte to
 * step(), which acts on state_; frames_ holds the open containers, innermost last, and each value
 * goes straight into its parent inside root_. String bytes gather in text_, and an escape or
 * sequence cut by a piece's end waits in carry_ for the next one. Pieces must come in order, with
 * finish() called once after the last. The first failure is final.
 */
#include "platform/bridge/piece_reader.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include "platform/util/utf8.h"

namespace zaltor::bridge {

namespace {

using nlohmann::json;

// A string this long gets the room for the rest of the text at once.
constexpr std::size_t long_string_bytes = std::size_t{64} << 10;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Looser than JSON's number grammar: it only finds where a number ends. A run such as "1-2" is
// collected whole and then refused by end_number().
bool in_number(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at `at`, or -1.
long hex4(const char* at) {
    // Reads four bytes without a bounds check, so the caller must first know that they are there.
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit(at[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The bytes of the sequence a UTF-8 lead byte starts, or 0 for a byte that starts none.
int sequence_length(unsigned char lead) {
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // leads above 0xF4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

// At most three UTF-8 bytes to a UTF-16 code unit.
PieceReader::PieceReader(std::size_t size_hint, std::size_t max_depth)
    : most_bytes_(size_hint > SIZE_MAX / 3 ? SIZE_MAX : size_hint * 3), max_depth_(max_depth) {}

// Returns false so that a caller can record the failure and leave in one statement.
bool PieceReader::fail() {
    failed_ = true;
    return false;
}

bool PieceReader::feed(std::string_view piece) {
    if (failed_) return false;
    const char* at = piece.data();
    const char* end = at + piece.size();
    // A byte-order mark may open the text, as the strict reader allows.
    while (!bom_done_ && at < end) {
        // Compared byte by byte because the mark itself may be cut between pieces. A first byte
        // that differs means there is no mark, and it stays unread for step(); a difference after
        // a partial match is an error.
        if (static_cast<unsigned char>(*at) !=
            static_cast<unsigned char>("\xEF\xBB\xBF"[bom_seen_])) {
            if (bom_seen_ > 0) return fail();
            bom_done_ = true;
            break;
        }
        ++at;
        if (++bom_seen_ == 3) bom_done_ = true;
    }
    // The cut bytes belong before this piece, so they are completed before step() sees anything of
    // it.
    if (!carry_.empty() && !carried(at, end)) return false;
    while (at < end) {
        if (!step(at, end)) return false;
    }
    // Counted only once the piece is read, so while it is being read append() still counts all of
    // it as to come and reserves too much rather than too little.
    fed_ += piece.size();
    return true;
}

std::optional<json> PieceReader::finish() {
    // A text may not end inside an escape, a UTF-8 sequence or a byte-order mark.
    if (failed_ || !carry_.empty() || (!bom_done_ && bom_seen_ > 0)) return std::nullopt;
    // A number at the root has no closing character: for the text "12" only the end of the input
    // completes it.
    if (state_ == State::number && !end_number()) return std::nullopt;
    if (!done_ || state_ != State::after) return std::nullopt;
    failed_ = true;  // read once
    return std::move(root_);
}

bool PieceReader::step(const char*& at, const char* end) {
    // Strings come first because white space and punctuation are content inside them.
    if (state_ == State::string) return string_bytes(at, end);
    const char c = *at;
    if (state_ == State::number) {
        if (in_number(c)) {
            text_ += c;
            ++at;
            return true;
        }
        // In "12,5" the comma ends the 12: the number is placed, state_ becomes after, and the
        // same comma is then handled below.
        if (!end_number()) return false;
        // The character after the number is read as what follows a value.
    }
    if (state_ == State::literal) {
        if (c != literal_[literal_at_]) return fail();
        ++at;
        if (++literal_at_ < literal_.size()) return true;
        if (literal_ == "true") return place(json(true));
        if (literal_ == "false") return place(json(false));
        return place(json(nullptr));
    }
    // From here on the character counts as taken, so begin_value(), open() and close() do not
    // advance.
    ++at;
    if (is_space(c)) return true;
    switch (state_) {
        case State::first_value:
            // A closing bracket is accepted here only directly after the opening one. After a
            // comma the state is value, so "[1,]" fails.
            if (c == ']') return close(false);
            return begin_value(c);
        case State::value:
            return begin_value(c);
        case State::first_key:
            if (c == '}') return close(true);
            [[fallthrough]];
        case State::key:
            if (c != '"') return fail();
            state_ = State::string;
            string_is_key_ = true;
            string_has_room_ = false;
            text_.clear();
            return true;
        case State::colon:
            if (c != ':') return fail();
            state_ = State::value;
            return true;
        case State::after:
            if (frames_.empty()) return fail();  // only white space after the value
            if (c == ',') {
                // Not first_key or first_value: a comma must be followed by another member or
                // element.
                state_ = frames_.back().object ? State::key : State::value;
                return true;
            }
            if (c == '}' || c == ']') return close(c == '}');
            return fail();
        default:
            return fail();
    }
}

bool PieceReader::begin_value(char c) {
    if (done_) return fail();
    switch (c) {
        case '{':
            return open(json::object());
        case '[':
            return open(json::array());
        case '"':
            state_ = State::string;
            string_is_key_ = false;
            string_has_room_ = false;
            // A fresh string, not a cleared one: this buffer is moved into the value, and room
            // left over from an earlier key or number would go with it.
            text_ = std::string();
            return true;
        case 't':
            literal_ = "true";
            break;
        case 'f':
            literal_ = "false";
            break;
        case 'n':
            literal_ = "null";
            break;
        default:
            if (c != '-' && (c < '0' || c > '9')) return fail();
            state_ = State::number;
            text_.assign(1, c);
            return true;
    }
    state_ = State::literal;
    // step() has already matched the first letter.
    literal_at_ = 1;
    return true;
}

bool PieceReader::string_bytes(const char*& at, const char* end) {
    while (at < end) {
        // Plain text and whole UTF-8 sequences are taken in runs.
        const char* run = at;
        for (;;) {
            while (run < end) {
                const auto c = static_cast<unsigned char>(*run);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                ++run;
            }
            if (run == end || static_cast<unsigned char>(*run) < 0x80) break;
            // A cut or malformed sequence only ends the run here. The text before it is appended
            // first, then the sequence is read again below to tell the two cases apart.
            const int n = sequence_at(run, end);
            if (n <= 0) break;
            run += n;
        }
        if (run != at) {
            append(at, static_cast<std::size_t>(run - at));
            at = run;
            continue;
        }
        const auto c = static_cast<unsigned char>(*at);
        if (c == '"') {
            ++at;
            return end_string();
        }
        if (c < 0x20) return fail();
        if (c == '\\') {
            // A run of escapes (a text of control characters is little else) is decoded into
            // a buffer of its own and added at once.
            char decoded[4096];
            std::size_t used = 0;
            // The size test leaves room for the longest result, four bytes. A bad or cut escape
            // after good ones stops the loop; the good ones are appended, and the next round meets
            // it at the front and fails or carries it.
            while (at < end && *at == '\\' && used + 4 <= sizeof decoded) {
                std::size_t size = 0;
                const int n = decode_escape(at, end, decoded + used, size);
                if (n <= 0) break;
                used += size;
                at += n;
            }
            if (used > 0) {
                append(decoded, used);
                continue;
            }
        }
        const int n = c == '\\' ? escape_at(at, end) : sequence_at(at, end);
        if (n < 0) return fail();
        if (n == 0) {
            // At most 11 bytes: the longest unit is a surrogate pair of two escapes, 12 bytes.
            carry_.assign(at, end);
            at = end;
            return true;
        }
        // Only an escape gets here with a length: a whole sequence went with the run.
        at += n;
    }
    return true;
}

bool PieceReader::carried(const char*& at, const char* end) {
    const std::size_t before = carry_.size();
    std::string joined = carry_;
    // Sixteen more bytes always complete the longest unit, so a unit still cut after this means
    // that the whole piece has been used up.
    joined.append(at, std::min<std::size_t>(static_cast<std::size_t>(end - at), 16));
    const char* first = joined.data();
    const char* last = first + joined.size();
    const bool escape = joined[0] == '\\';
    const int n = escape ? escape_at(first, last) : sequence_at(first, last);
    if (n < 0) return fail();
    if (n == 0) {
        carry_ = std::move(joined);
        at += carry_.size() - before;
        return true;
    }
    // escape_at() has already appended what it decoded; sequence_at() only measures.
    if (!escape) append(first, static_cast<std::size_t>(n));
    carry_.clear();
    at += static_cast<std::size_t>(n) - before;
    return true;
}

int PieceReader::sequence_at(const char* at, const char* end) {
    const int length = sequence_length(static_cast<unsigned char>(*at));
    if (length == 0) return -1;
    // Checked before the continuation bytes, so a bad one in a cut sequence is noticed only when
    // the rest has come.
    if (end - at < length) return 0;
    if (!decode_utf8_at(std::string_view(at, static_cast<std::size_t>(length)), 0)) return -1;
    return length;
}

int PieceReader::escape_at(const char* at, const char* end) {
    char bytes[4];
    std::size_t size = 0;
    const int taken = decode_escape(at, end, bytes, size);
    if (taken > 0) append(bytes, size);
    return taken;
}

int PieceReader::decode_escape(const char* at, const char* end, char* bytes, std::size_t& size) {
    size = 0;
    const auto available = end - at;
    if (available < 2) return 0;
    char simple = 0;
    switch (at[1]) {
        case '"':
        case '\\':
        case '/':
            simple = at[1];
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            return -1;
    }
    if (simple != 0) {
        bytes[size++] = simple;
        return 2;
    }
    if (available < 6) return 0;
    long code = hex4(at + 2);
    // The second half of a surrogate pair cannot come first.
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return -1;
    int taken = 6;
    if (code >= 0xD800 && code <= 0xDBFF) {
        // Only the second half of a pair may follow.
        if (available > 6 && at[6] != '\\') return -1;
        if (available > 7 && at[7] != 'u') return -1;
        // The first half alone is held back, even when its six bytes are whole, because its
        // character depends on the second.
        if (available < 12) return 0;
        const long low = hex4(at + 8);
        if (low < 0xDC00 || low > 0xDFFF) return -1;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        taken = 12;
    }
    const auto cp = static_cast<std::uint32_t>(code);
    if (cp < 0x80) {
        bytes[size++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        bytes[size++] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[size++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        bytes[size++] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        bytes[size++] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[size++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return taken;
}

void PieceReader::append(const char* bytes, std::size_t size) {
    // The hint only sizes the buffer and never limits the text: one that is too small costs some
    // copying, and an unknown one leaves growth to the string.
    if (!string_has_room_ && most_bytes_ > 0 && text_.size() + size > text_.capacity() &&
        text_.size() + size > long_string_bytes) {
        // Room for all that the rest of the text could hold (the hint bounds it), taken once:
        // the string never grows by copying itself, and pages it does not fill cost nothing.
        string_has_room_ = true;
        const std::size_t rest = most_bytes_ > fed_ ? most_bytes_ - fed_ : 0;
        try {
            text_.reserve(text_.size() + size + rest);
        } catch (const std::exception&) {
            // More room than there is: it grows as any string does.
        }
    }
    text_.append(bytes, size);
}

bool PieceReader::end_string() {
    if (!string_is_key_) return place(json(std::move(text_)));
    // Checked before the member's value is read, so a repeated key fails at once and place() and
    // open() can rely on the key being new.
    const auto& members = frames_.back().value->get_ref<const json::object_t&>();
    if (members.find(text_) != members.end()) return fail();  // a key given twice
    // One key_ serves every depth: place() or open() moves it into the parent before a nested
    // object can read a key of its own.
    key_ = std::move(text_);
    text_.clear();
    state_ = State::colon;
    return true;
}

bool PieceReader::end_number() {
    // Parsed without exceptions: a malformed run such as "01" comes back as discarded.
    json number = json::parse(text_, nullptr, false);
    if (number.is_discarded() || !number.is_number()) return fail();
    return place(std::move(number));
}

bool PieceReader::place(json&& value) {
    state_ = State::after;
    if (frames_.empty()) {
        root_ = std::move(value);
        done_ = true;
        return true;
    }
    json& parent = *frames_.back().value;
    if (frames_.back().object) {
        parent.get_ref<json::object_t&>().emplace(std::move(key_), std::move(value));
    } else {
        parent.push_back(std::move(value));
    }
    return true;
}

bool PieceReader::open(json&& container) {
    // Only containers count. With a limit of 2, "[[1]]" is read and "[[[" fails at the third
    // bracket.
    if (frames_.size() >= max_depth_) return fail();
    const bool object = container.is_object();
    json* placed = nullptr;
    if (frames_.empty()) {
        // The container is put in place while still empty and filled there, so closing it moves
        // nothing.
        root_ = std::move(container);
        placed = &root_;
    } else if (frames_.back().object) {
        auto& members = frames_.back().value->get_ref<json::object_t&>();
        placed = &members.emplace(std::move(key_), std::move(container)).first->second;
    } else {
        json& parent = *frames_.back().value;
        parent.push_back(std::move(container));
        placed = &parent.back();
    }
    // Its address holds while it is open: its parent gets nothing else until it is closed.
    frames_.push_back(Frame{placed, object});
    state_ = object ? State::first_key : State::first_value;
    return true;
}

bool PieceReader::close(bool object) {
    // The kinds must agree, so "[}" fails, as does a closing bracket with nothing open.
    if (frames_.empty() || frames_.back().object != object) return fail();
    frames_.pop_back();
    if (frames_.empty()) done_ = true;
    state_ = State::after;
    return true;
}

}  // namespace zaltor::bridge
