// The texts the page bridge and the shell exchange, whatever carries them ("v" is the version of
// the envelope):
//   page -> shell  {"v": 1, "id": "...", "key": "...", "command": "...", "args": ...}
//                  {"v": 1, "key": "...", "ready": true}  (a new document's bridge can take texts)
//                  {"v": 1, "key": "...", "dropped": true}  (files dropped on the document, which
//                                         an engine that can carries beside the text)
//                  {"v": 1, "key": "...", "part": "<id>", "size": N, "more": true}<piece>
//                      a call text too long for one post, in pieces (see PieceHeader)
//   shell -> page  {"v": 1, "id": "...", "ok": true, "value": ...}
//                  {"v": 1, "id": "...", "ok": false, "error": "..."}
//                  {"v": 1, "event": "...", "payload": "..."}
// A text for the page may be handed over in several pieces; the page joins them before reading.
// A transport may also hand a reply's string value beside its text, unescaped (take_string_value).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell.h"

namespace zaltor::bridge {

// The version of the envelope both sides write. A text naming another version is not read; a
// text from the page that names none is read as this one.
inline constexpr int envelope_version = 1;

// A command call as posted by the top-level bridge.
struct Call {
    std::string id;
    std::string command;
    nlohmann::json args;
};

// One text the top-level bridge posted, read once: a call, the request for the next piece of
// a string value handed apart ({"key": "...", "rest": "<id>"}), or the ready message.
struct Message {
    enum class Kind { call, rest, ready };
    Kind kind = Kind::call;
    Call call;            // kind call
    std::string rest_id;  // kind rest
};

// What `message` is when it is well-formed JSON text of this envelope version carrying exactly
// `key`; nothing for
// anything else (a forged, keyless or malformed text, which gets no answer). A text that
// could be read more ways is, in this order, a rest request (no command), a call, a ready
// message (no command).
std::optional<Message> parse_message(std::string_view message, std::string_view key);

// What the JSON value `document` is as a text of the page (as parse_message reads one), for a
// text read otherwise, such as one joined from pieces.
std::optional<Message> message_from(nlohmann::json document, std::string_view key);

// A call text longer than the page posts at once comes in pieces, in order, each this header
// (a JSON object of the envelope carrying the key) followed at once by the piece of the text as
// it is; the last piece has "more": false. The pieces joined are the call's text. A piece never
// splits a UTF-16 surrogate pair, so each is valid UTF-8 on its own, but it may end anywhere
// else, inside an escape or a string.
struct PieceHeader {
    std::string id;          // "part": the call's id
    std::size_t size = 0;    // "size": the whole text's length in UTF-16 code units
    bool more = false;       // "more": pieces follow
    std::size_t length = 0;  // of the header: the piece starts there
};
// The header of `text` when it is a piece carrying exactly `key`; nothing for any other text.
std::optional<PieceHeader> piece_header(std::string_view text, std::string_view key);

// The call in `message` when it is well-formed JSON text carrying a text id and exactly `key`;
// nothing otherwise (a forged, keyless or malformed message, which gets no answer).
std::optional<Call> parse_call(std::string_view message, std::string_view key);

// The reply id in `message` when it is the bridge's request for the next piece of a string
// value handed apart ({"key": "...", "rest": "<id>"}).
std::optional<std::string> rest_request_id(std::string_view message, std::string_view key);

// Whether `message` is the ready message of the bridge holding `key`.
bool is_ready_message(std::string_view message, std::string_view key);

// Whether `message` is the drop message of the bridge holding `key`: the text beside which the
// engine carries the files dropped on the document (no command, no rest request).
bool is_drop_message(std::string_view message, std::string_view key);

// The text that hands `event` with `payload` to the page's listeners.
std::string event_text(std::string_view event, std::string_view payload);

// The answer to the call `id`, written out piece by piece so that a large value is never held
// twice over in escaped form: a string value is escaped as its pieces are asked for.
class ReplyText {
  public:
    ReplyText(std::string id, shell::CommandReply reply);
    // Any other text for the page (an event), given as it is.
    static ReplyText verbatim(std::string text);

    // The next piece: at least one byte and about `limit` bytes at most (a UTF-8 sequence or
    // an escape is never split). Empty once everything was given.
    std::string next(std::size_t limit);
    bool done() const { return head_.empty() && at_ >= value_.size() && tail_.empty(); }

    // The whole text at once.
    std::string whole();

    // The id of the call answered (empty for a verbatim text).
    const std::string& id() const { return id_; }

    // For a transport that can hand the page a string as it is, beside a text: when the value
    // is a string of valid UTF-8 and nothing was given yet, takes it out raw and leaves the reply
    // without it
    // ({"id": "...", "ok": true}); the page puts it back as the reply's value. Nothing otherwise.
    std::optional<std::string> take_string_value();

  private:
    ReplyText() = default;

    std::string id_;
    std::string head_;   // not yet given: the text before the streamed string value
    std::string value_;  // the string value streamed after head_ (raw, escaped when given)
    std::size_t at_ = 0;
    std::string tail_;               // not yet given: the text after it
    std::size_t envelope_size_ = 0;  // of head_ before its ,"value":" when the value is a string
    bool string_value_ = false;
};

// String values handed apart in pieces: a transport that hands the page a value beside the
// reply text gives a large one piece by piece, each when the page asks for it, so the engine
// never converts and copies more than one piece at a time. Pieces end on UTF-8 boundaries.
class ValuePieces {
  public:
    struct Piece {
        std::string text;
        bool more = false;  // the page asks for the next one with the reply's id
    };

    explicit ValuePieces(std::size_t piece_bytes) : piece_bytes_(piece_bytes) {}

    // The first piece of the value of reply `id`; the rest is kept for the page to ask.
    Piece start(std::string id, std::string value);
    // The next piece of reply `id`'s value; nothing when none is kept.
    std::optional<Piece> next(const std::string& id);
    // The page is gone: nobody will ask for the rest.
    void clear() { kept_.clear(); }

  private:
    struct Kept {
        std::string id;
        std::string value;
        std::size_t at = 0;
    };
    Piece cut(Kept& kept) const;

    // A page asking for many large values but not their rest cannot gather them without bound.
    static constexpr std::size_t most_kept = 8;
    std::size_t piece_bytes_;
    std::deque<Kept> kept_;
};

}  // namespace zaltor::bridge
