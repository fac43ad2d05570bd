// Reading one JSON text given in pieces, as the strict reader (util/json_document.h) reads it
// whole, without ever holding the text: each string is decoded as its bytes come, straight into
// the string it makes, so that a large value (a file's content) is held once, decoded. An escape
// or a UTF-8 sequence may be cut anywhere between two pieces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/util/json_document.h"

namespace zaltor::bridge {

class PieceReader {
  public:
    // `size_hint`: the text's length in UTF-16 code units as its sender gave it (0: unknown),
    // which bounds its UTF-8 bytes: a long string gets its room once instead of growing.
    explicit PieceReader(std::size_t size_hint = 0, std::size_t max_depth = json_default_max_depth);

    // Reads the next piece. False once the text is known not to be one JSON value (the rest
    // is then ignored).
    bool feed(std::string_view piece);
    // After the last piece: the value, or nothing when the text was not exactly one JSON value
    // of valid UTF-8 within the depth limit and without a key given twice in an object.
    std::optional<nlohmann::json> finish();

  private:
    enum class State { value, first_value, key, first_key, colon, after, string, literal, number };

    bool step(const char*& at, const char* end);
    bool string_bytes(const char*& at, const char* end);
    // The escape or UTF-8 sequence at `at`: the bytes it takes, 0 when it is cut short at
    // `end`, -1 when it is malformed.
    int escape_at(const char* at, const char* end);
    static int sequence_at(const char* at, const char* end);
    // The same reading of an escape, its bytes (at most 4) put in `bytes` instead of the string.
    static int decode_escape(const char* at, const char* end, char* bytes, std::size_t& size);
    bool carried(const char*& at, const char* end);
    void append(const char* bytes, std::size_t size);
    bool begin_value(char c);
    bool end_string();
    bool end_number();
    bool place(nlohmann::json&& value);
    bool open(nlohmann::json&& container);
    bool close(bool object);
    bool fail();

    struct Frame {
        nlohmann::json* value;
        bool object;
    };

    std::size_t most_bytes_ = 0;  // of the whole text, from the hint (0: unknown)
    std::size_t fed_ = 0;
    std::size_t max_depth_;
    State state_ = State::value;
    bool failed_ = false;
    bool bom_done_ = false;
    std::size_t bom_seen_ = 0;
    bool done_ = false;  // the root value is complete
    bool string_is_key_ = false;
    bool string_has_room_ = false;
    std::string text_;   // the string or number being read
    std::string key_;    // the member's key, once read
    std::string carry_;  // an escape or UTF-8 sequence cut by the end of the last piece
    std::string_view literal_;
    std::size_t literal_at_ = 0;
    nlohmann::json root_;
    std::vector<Frame> frames_;
};

}  // namespace zaltor::bridge
