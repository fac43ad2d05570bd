#include "platform/util/json_document.h"

#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <type_traits>
#include <vector>

#include "platform/util/utf8.h"

namespace zaltor {
namespace {

// Builds the document from the parser's events, refusing nesting deeper than the limit and,
// when asked, a key given twice within one object. Returning false from an event stops the
// parser at once.
template <class json>
class StrictBuilder : public nlohmann::json_sax<json> {
  public:
    using number_integer_t = typename json::number_integer_t;
    using number_unsigned_t = typename json::number_unsigned_t;
    using number_float_t = typename json::number_float_t;
    using string_t = typename json::string_t;
    using binary_t = typename json::binary_t;

    explicit StrictBuilder(JsonRules rules) : rules_(rules) {}

    bool null() override { return add(json(nullptr)); }
    bool boolean(bool v) override { return add(json(v)); }
    bool number_integer(number_integer_t v) override { return add(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return add(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return add(json(v)); }
    bool string(string_t& v) override { return add(json(std::move(v))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& k) override {
        if (rules_.refuse_duplicate_keys && has_key(frames_.back(), k)) {
            return fail("duplicate key \"" + k + "\"");
        }
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

    json take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

  private:
    static constexpr bool key_ordered = std::is_same_v<json, nlohmann::ordered_json>;

    struct Frame {
        json* value;
        // In a key-ordered object, the object's keys so far, each with its place among the
        // object's members (a plain object is itself a map and finds its keys at once).
        std::map<std::string, std::size_t, std::less<>> keys;
    };

    static bool has_key(const Frame& frame, const string_t& k) {
        if constexpr (key_ordered) {
            return frame.keys.contains(k);
        } else {
            const auto& members = frame.value->template get_ref<const typename json::object_t&>();
            return members.find(k) != members.end();
        }
    }

    bool fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    // Places `v` where the parser is: the root, the next array element or the pending key.
    json* place(json&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& parent = *frames_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        return place_member(frames_.back(), parent, std::move(v));
    }

    // Sets the member `pending_key_` of the object `parent`. Found through the frame's index,
    // not the object's own look-up, which in a key-ordered object is a linear search: an
    // object of a million members must not take a million squared steps.
    json* place_member(Frame& frame, json& parent, json&& v) {
        auto& members = parent.template get_ref<typename json::object_t&>();
        if constexpr (key_ordered) {
            const auto [known, fresh] = frame.keys.try_emplace(pending_key_, members.size());
            if (fresh) {
                members.emplace_back(pending_key_, std::move(v));
                return &members.back().second;
            }
            json& slot =
                std::next(members.begin(), static_cast<std::ptrdiff_t>(known->second))->second;
            slot = std::move(v);
            return &slot;
        } else {
            (void)frame;
            json& slot = members[std::move(pending_key_)];
            slot = std::move(v);
            return &slot;
        }
    }

    bool add(json&& v) {
        place(std::move(v));
        return true;
    }

    bool open(json&& container) {
        if (frames_.size() >= rules_.max_depth) {
            return fail("nesting deeper than " + std::to_string(rules_.max_depth) + " levels");
        }
        // The container's address stays valid while it is open: its parent gets no other
        // element until the container is closed.
        frames_.push_back(Frame{place(std::move(container)), {}});
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    JsonRules rules_;
    json root_;
    std::vector<Frame> frames_;
    std::string pending_key_;
    std::string error_;
};

}  // namespace

Result<std::string> read_text_file(const platform::Files& files, const std::filesystem::path& path,
                                   std::size_t max_bytes) {
    auto bytes = files.read_regular_file(path, max_bytes);
    if (!bytes) return bytes;
    if (!is_valid_utf8(bytes.value())) {
        return Result<std::string>::failure("stream did not contain valid UTF-8");
    }
    return bytes;
}

template <class json>
Result<json> parse_with(std::string_view text, JsonRules rules) {
    using R = Result<json>;
    if (!is_valid_utf8(text)) return R::failure("invalid UTF-8");
    StrictBuilder<json> builder(rules);
    const bool ok = json::sax_parse(text, &builder, json::input_format_t::json, true, false);
    if (!ok) {
        return R::failure(builder.error().empty() ? "invalid JSON" : builder.error());
    }
    return R::success(builder.take_root());
}

Result<nlohmann::json> parse_json_strict(std::string_view text, std::size_t max_depth) {
    return parse_with<nlohmann::json>(text, JsonRules{max_depth, true});
}

Result<nlohmann::ordered_json> parse_json_ordered(std::string_view text, JsonRules rules) {
    return parse_with<nlohmann::ordered_json>(text, rules);
}

}  // namespace zaltor
