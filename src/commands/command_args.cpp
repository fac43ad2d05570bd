/*
 * Every reader goes through find, which stops looking once an error is recorded. The first failure
 * is therefore the one reported, and a caller may read several arguments before testing ok() once.
 */
#include "commands/command_args.h"

namespace zaltor::commands {

const nlohmann::json* ArgReader::find(std::string_view key) {
    if (!ok()) return nullptr;
    if (args_.is_object()) {
        auto it = args_.find(key);
        if (it != args_.end()) return &*it;
    }
    // Arguments that are not a JSON object at all are also reported this way, as a missing field.
    fail(key, "missing field");
    return nullptr;
}

void ArgReader::fail(std::string_view key, const std::string& reason) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
             "`: " + reason;
}

// With the number 5 where text is wanted, the reason reads "invalid type: number, expected a
// string".
void ArgReader::fail_type(std::string_view key, const nlohmann::json& found, const char* expected) {
    fail(key, std::string("invalid type: ") + found.type_name() + ", expected " + expected);
}

std::optional<std::string> ArgReader::text(std::string_view key) {
    const std::string* value = text_in_place(key);
    if (!value) return std::nullopt;
    return *value;
}

const std::string* ArgReader::text_in_place(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (!value) return nullptr;
    if (!value->is_string()) {
        fail_type(key, *value, "a string");
        return nullptr;
    }
    return &value->get_ref<const std::string&>();
}

std::optional<bool> ArgReader::boolean(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) {
        fail_type(key, *value, "a boolean");
        return std::nullopt;
    }
    return value->get<bool>();
}

}  // namespace zaltor::commands
