// Reading a command's arguments by key and type, in the order the command lists them. The
// first missing or mistyped argument ends the reading with an error that names the argument
// and the command; later reads then give nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zaltor::commands {

class ArgReader {
  public:
    ArgReader(std::string_view command, const nlohmann::json& args)
        : command_(command), args_(args) {}

    std::optional<std::string> text(std::string_view key);
    // The same reading, but the text stays where it is in the argument object (which must
    // outlive its use): for large values such as a file's content.
    const std::string* text_in_place(std::string_view key);
    std::optional<bool> boolean(std::string_view key);

    bool ok() const { return error_.empty(); }
    // "invalid args `<key>` for command `<command>`: <reason>"
    const std::string& error() const { return error_; }

  private:
    // The value under `key`, or null after recording why there is none.
    const nlohmann::json* find(std::string_view key);
    void fail(std::string_view key, const std::string& reason);
    void fail_type(std::string_view key, const nlohmann::json& found, const char* expected);

    std::string_view command_;
    const nlohmann::json& args_;
    std::string error_;
};

}  // namespace zaltor::commands
