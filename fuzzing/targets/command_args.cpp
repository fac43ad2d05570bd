// Command arguments read by key and type: a reading that succeeds gives every value asked for;
// one that fails names an argument and the command.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/command_args.h"
#include "fuzz_check.h"
#include "platform/util/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto args = zaltor::parse_json_strict(text);
    if (!args) return 0;
    zaltor::commands::ArgReader reader("resolve_authorization", args.value());
    const auto client = reader.text("clientId");
    const auto authorized = reader.boolean("authorized");
    const auto remember = reader.boolean("remember");
    if (reader.ok()) {
        FUZZ_CHECK(client && authorized && remember);
    } else {
        FUZZ_CHECK(reader.error().rfind("invalid args `", 0) == 0);
        FUZZ_CHECK(reader.error().find("for command `resolve_authorization`: ") !=
                   std::string::npos);
    }
    return 0;
}
