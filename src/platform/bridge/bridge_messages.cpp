/*
 * Turns JSON texts from the page into typed messages and writes the texts that go back. An
 * incoming text must pass the strict parser and then the key and version check before its kind is
 * decided; failing either gives nothing or false. An outgoing reply is held as a head, an optional
 * raw string value and a tail, which next drains in that order. Alternatively the value is taken
 * out raw, before the first next, and cut up by ValuePieces. Both ways advance a stored position
 * on each call, and nothing here locks.
 */
#include "platform/bridge/bridge_messages.h"

#include <algorithm>
#include <utility>

#include "platform/bridge/script_text.h"
#include "platform/util/json_document.h"
#include "platform/util/utf8.h"

namespace zaltor::bridge {

namespace {

using ordered = nlohmann::ordered_json;

// Writes compact JSON on one line and leaves non-ASCII text as UTF-8. The replace handler matters:
// with the library's default, ill-formed UTF-8 in an id, error or event would throw.
std::string json_text(const ordered& value) {
    return value.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

// Appends the JSON string escape of `text` from byte `at` until the end or until `out` holds
// `cap` bytes, and returns where it stopped (never inside a UTF-8 sequence). Ill-formed bytes
// each become U+FFFD, as the JSON writer of the other values does.
std::size_t append_escaped(std::string& out, std::string_view text, std::size_t at,
                           std::size_t cap) {
    static constexpr char hex[] = "0123456789abcdef";
    while (at < text.size() && out.size() < cap) {
        // Runs of plain ASCII are copied whole.
        std::size_t plain = at;
        // The loop condition guarantees out.size() < cap, so the subtraction cannot wrap. `cap`
        // counts what `out` held on entry: with 40 bytes there and a cap of 64, a run copies at
        // most 24.
        const std::size_t plain_end = std::min(text.size(), at + (cap - out.size()));
        while (plain < plain_end) {
            const auto c = static_cast<unsigned char>(text[plain]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++plain;
        }
        out.append(text.data() + at, plain - at);
        at = plain;
        // The run may have stopped at the end of the text, where reading text[at] would be out of
        // bounds, or at the cap.
        if (at >= text.size() || out.size() >= cap) break;
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const auto sequence = decode_utf8_at(text, at);
            if (!sequence) {
                // U+FFFD in UTF-8. Only one input byte is skipped, so a well-formed sequence right
                // after the bad byte is still found.
                out += "\xEF\xBF\xBD";
                ++at;
            } else {
                // Copied whole even when that passes the cap: with 9 bytes held and a cap of 10, a
                // 4-byte sequence ends at 13.
                out.append(text.data() + at, sequence->length);
                at += sequence->length;
            }
            continue;
        }
        if (const char* escape = short_escape(c)) {
            out += escape;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        ++at;
    }
    return at;
}

// Compared in full whatever the first difference, so timing tells nothing of the key.
bool same_key(std::string_view given, std::string_view key) {
    // An empty key matches nothing, otherwise a text giving an empty key would pass.
    if (given.size() != key.size() || key.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ key[i]);
    }
    return difference == 0;
}

// Whether `json` is an object of this envelope version carrying exactly `key`.
bool keyed(const nlohmann::json& json, std::string_view key) {
    if (!json.is_object()) return false;
    const auto k = json.find("key");
    if (k == json.end() || !k->is_string()) return false;
    if (!same_key(k->get_ref<const std::string&>(), key)) return false;
    const auto v = json.find("v");
    // A missing version passes, but one that is present must equal the number: the string "1" is
    // refused.
    return v == json.end() || *v == envelope_version;
}

// The longest header of a piece of a call text (its key, id and size are short).
constexpr std::size_t most_header_bytes = 512;

}  // namespace

std::optional<Message> parse_message(std::string_view message, std::string_view key) {
    // Read like every text from outside: a message nested past the strict reader's limit
    // (which writing the arguments out again would follow down the stack) or giving a key
    // twice is no call.
    auto parsed = parse_json_strict(message);
    if (!parsed) return std::nullopt;
    return message_from(std::move(parsed).value(), key);
}

std::optional<Message> message_from(nlohmann::json document, std::string_view key) {
    // Nothing else is looked at before the key matches. The document is taken by value so that the
    // strings and arguments below can be moved out of it, not copied.
    if (!keyed(document, key)) return std::nullopt;
    nlohmann::json* json = &document;
    const auto command = json->find("command");
    const bool has_command = command != json->end();
    if (!has_command) {
        if (const auto rest = json->find("rest"); rest != json->end() && rest->is_string()) {
            return Message{.kind = Message::Kind::rest,
                           .call = {},
                           .rest_id = std::move(rest->get_ref<std::string&>())};
        }
    }
    // A text with a command can only be a call: if its id or command is not a string, the ready
    // branch is closed to it too and the result is nothing. Absent args become an empty object,
    // while an explicit null stays null.
    if (const auto id = json->find("id");
        id != json->end() && id->is_string() && has_command && command->is_string()) {
        const auto args = json->find("args");
        return Message{
            .kind = Message::Kind::call,
            .call = Call{std::move(id->get_ref<std::string&>()),
                         std::move(command->get_ref<std::string&>()),
                         args == json->end() ? nlohmann::json::object() : std::move(*args)},
            .rest_id = {}};
    }
    if (!has_command) {
        if (const auto ready = json->find("ready"); ready != json->end() && *ready == true) {
            return Message{.kind = Message::Kind::ready, .call = {}, .rest_id = {}};
        }
    }
    return std::nullopt;
}

std::optional<PieceHeader> piece_header(std::string_view text, std::string_view key) {
    // Cheap for every other text: a piece's header names its part before its first brace.
    const std::size_t close = text.substr(0, most_header_bytes).find('}');
    // The header ends at the first closing brace, so it must stay flat, with no brace inside its
    // strings, and that brace must lie within the first 512 bytes.
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view head = text.substr(0, close + 1);
    if (head.find("\"part\"") == std::string_view::npos) return std::nullopt;
    // Only the header is parsed, since the piece after it is a fragment that need not be JSON by
    // itself.
    auto parsed = parse_json_strict(head);
    if (!parsed || !keyed(parsed.value(), key)) return std::nullopt;
    const nlohmann::json& json = parsed.value();
    const auto part = json.find("part");
    const auto size = json.find("size");
    const auto more = json.find("more");
    if (part == json.end() || !part->is_string() || size == json.end() ||
        !size->is_number_unsigned() || more == json.end() || !more->is_boolean()) {
        return std::nullopt;
    }
    // `size` is passed on as the page stated it, not compared with the text. `length` includes the
    // closing brace, so it is the offset of the piece's first byte.
    return PieceHeader{.id = part->get<std::string>(),
                       .size = size->get<std::size_t>(),
                       .more = more->get<bool>(),
                       .length = head.size()};
}

std::optional<Call> parse_call(std::string_view message, std::string_view key) {
    auto parsed = parse_message(message, key);
    if (!parsed || parsed->kind != Message::Kind::call) return std::nullopt;
    return std::move(parsed->call);
}

std::optional<std::string> rest_request_id(std::string_view message, std::string_view key) {
    auto parsed = parse_message(message, key);
    if (!parsed || parsed->kind != Message::Kind::rest) return std::nullopt;
    return std::move(parsed->rest_id);
}

bool is_ready_message(std::string_view message, std::string_view key) {
    const auto parsed = parse_message(message, key);
    return parsed && parsed->kind == Message::Kind::ready;
}

bool is_drop_message(std::string_view message, std::string_view key) {
    auto parsed = parse_json_strict(message);
    if (!parsed || !keyed(parsed.value(), key)) return false;
    const nlohmann::json* json = &parsed.value();
    // Stricter than message_from: a rest member of whatever type rules the text out, not just a
    // string.
    if (json->contains("command") || json->contains("rest")) return false;
    const auto dropped = json->find("dropped");
    return dropped != json->end() && *dropped == true;
}

std::string event_text(std::string_view event, std::string_view payload) {
    return json_text(ordered{{"v", envelope_version}, {"event", event}, {"payload", payload}});
}

ReplyText::ReplyText(std::string id, shell::CommandReply reply) : id_(std::move(id)) {
    head_ = "{\"v\":" + std::to_string(envelope_version) + ",\"id\":" + json_text(id_) +
            ",\"ok\":" + (reply.ok ? "true" : "false");
    if (!reply.ok) {
        head_ += ",\"error\":" + json_text(std::move(reply.error)) + "}";
        return;
    }
    // Marks where take_string_value can cut the head back to an envelope without a value.
    envelope_size_ = head_.size();
    head_ += ",\"value\":";
    if (reply.value.is_string()) {
        string_value_ = true;
        value_ = std::move(reply.value.get_ref<std::string&>());
        // The quotes are split between head and tail so that the value can be escaped between them
        // later. For id 7 and value hi, the head ends in "value":" and the tail is "}.
        head_ += '"';
        tail_ = "\"}";
    } else {
        head_ += json_text(reply.value) + "}";
    }
}

ReplyText ReplyText::verbatim(std::string text) {
    ReplyText reply;
    reply.head_ = std::move(text);
    return reply;
}

std::string ReplyText::next(std::size_t limit) {
    limit = std::max<std::size_t>(limit, 1);
    std::string piece = std::move(head_);
    // A moved-from string has unspecified content, and done relies on the head being empty.
    head_.clear();
    if (at_ < value_.size() && piece.size() < limit) {
        piece.reserve(std::min(limit, piece.size() + (value_.size() - at_) * 6) + 8);
        at_ = append_escaped(piece, value_, at_, limit);
        if (at_ >= value_.size()) {
            std::string().swap(value_);  // the raw text is no longer needed
            at_ = 0;
        }
    }
    // An emptied value_ signals that the tail may go. If it does not fit, it goes alone in the
    // next piece: with a limit of 5 and 4 bytes held, 4 + 2 is too many. The empty-piece case lets
    // it through even under a limit of 1, so draining ends.
    if (value_.empty() && !tail_.empty() &&
        (piece.empty() || piece.size() + tail_.size() <= limit)) {
        piece += tail_;
        tail_.clear();
    }
    return piece;
}

std::optional<std::string> ReplyText::take_string_value() {
    // Once next has run, the head is empty and this gives nothing, so a value is never both
    // streamed and handed apart.
    if (!string_value_ || head_.size() <= envelope_size_ || at_ != 0) return std::nullopt;
    // Text that is not UTF-8 goes the escaped way, which repairs it.
    if (!is_valid_utf8(value_)) return std::nullopt;
    // Drops ,"value":" from the head and closes the object. With the tail and value cleared too,
    // next then gives just this short envelope.
    head_.resize(envelope_size_);
    head_ += '}';
    tail_.clear();
    string_value_ = false;
    std::string value = std::move(value_);
    value_.clear();
    return value;
}

std::string ReplyText::whole() {
    std::string text;
    while (!done()) text += next(static_cast<std::size_t>(1) << 30);
    return text;
}

ValuePieces::Piece ValuePieces::cut(Kept& kept) const {
    const std::size_t size = kept.value.size();
    // At least 4 bytes, the longest UTF-8 sequence, so stepping back to a boundary still leaves a
    // piece that advances.
    std::size_t end = std::min(size, kept.at + std::max<std::size_t>(piece_bytes_, 4));
    // Back to the start of the sequence the cut would split (the value is valid UTF-8).
    while (end < size && end > kept.at + 1 &&
           (static_cast<unsigned char>(kept.value[end]) & 0xC0) == 0x80) {
        // With 4-byte pieces, abc€ (6 bytes) would be cut inside the €; end steps from 4 to 3,
        // giving abc, then €.
        --end;
    }
    Piece piece{kept.value.substr(kept.at, end - kept.at), end < kept.value.size()};
    kept.at = end;
    return piece;
}

ValuePieces::Piece ValuePieces::start(std::string id, std::string value) {
    Kept kept{std::move(id), std::move(value)};
    Piece piece = cut(kept);
    if (piece.more) {
        kept_.push_back(std::move(kept));
        // The oldest value gives way, and a later request for its rest finds nothing.
        if (kept_.size() > most_kept) kept_.pop_front();
    }
    return piece;
}

std::optional<ValuePieces::Piece> ValuePieces::next(const std::string& id) {
    const auto it =
        std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.id == id; });
    // Also the result after the last piece, since the value is erased with it. Values kept under
    // the same id are served oldest first.
    if (it == kept_.end()) return std::nullopt;
    Piece piece = cut(*it);
    if (!piece.more) kept_.erase(it);
    return piece;
}

}  // namespace zaltor::bridge
