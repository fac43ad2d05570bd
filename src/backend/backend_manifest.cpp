#include "backend/backend_manifest.h"

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/util/utf8.h"

namespace zaltor {
namespace {

using json = nlohmann::json;

// Follows the parser's events without building the document: it keeps the depth and, in the
// top-level object, the value of "sha256". Nothing of the other members is stored, so their
// size and depth cost nothing beyond the parser's own stack of open containers.
class DigestReader : public nlohmann::json_sax<json> {
  public:
    bool null() override { return value(nullptr); }
    bool boolean(bool) override { return value(nullptr); }
    bool number_integer(number_integer_t) override { return value(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
    bool string(string_t& text) override { return value(&text); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) top_is_object_ = true;
        return open();
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ != 1 || name != "sha256") return true;
        // Given twice, it would be the parser's choice which digest is checked.
        if (digest_seen_) return fail("duplicate key \"sha256\"");
        digest_seen_ = true;
        taking_digest_ = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

    bool top_is_object() const { return top_is_object_; }
    const std::optional<std::string>& digest() const { return digest_; }
    const std::string& error() const { return error_; }

  private:
    // A scalar value; `text` is set for a string.
    bool value(string_t* text) {
        if (taking_digest_ && depth_ == 1 && text) digest_ = std::move(*text);
        taking_digest_ = false;
        return true;
    }
    bool open() {
        taking_digest_ = false;  // "sha256" holds an object or an array: no digest
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    std::size_t depth_ = 0;
    bool top_is_object_ = false;
    bool digest_seen_ = false;
    bool taking_digest_ = false;
    std::optional<std::string> digest_;
    std::string error_;
};

}  // namespace

Result<std::string> manifest_digest(std::string_view text) {
    using R = Result<std::string>;
    const std::string invalid = "[Integrity] Manifest JSON invalide : ";
    if (!is_valid_utf8(text)) return R::failure(invalid + "invalid UTF-8");
    DigestReader reader;
    if (!json::sax_parse(text, &reader, json::input_format_t::json, true, false)) {
        return R::failure(invalid + (reader.error().empty() ? "invalid JSON" : reader.error()));
    }
    if (!reader.top_is_object() || !reader.digest()) {
        return R::failure("[Integrity] Champ sha256 absent");
    }
    return R::success(*reader.digest());
}

}  // namespace zaltor
