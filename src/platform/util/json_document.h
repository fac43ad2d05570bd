// Strict reading of small JSON documents that arrive from outside the program (manifests,
// configuration files, per-user stores).
//
// A document is either fully usable or rejected with a reason: the file must be a regular file
// no larger than a size cap, its bytes valid UTF-8, the text one JSON value with nothing after
// it, no object may give a key twice, and nesting stays below a depth limit. Huge, binary,
// deeply nested or special files (FIFOs, devices, folders) are rejected without blocking.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/util/result.h"

namespace zaltor {

inline constexpr std::size_t json_default_max_bytes = std::size_t{1024} * 1024;
inline constexpr std::size_t json_default_max_depth = 64;

// What a caller accepts in a document beyond plain JSON syntax and valid UTF-8.
struct JsonRules {
    std::size_t max_depth = json_default_max_depth;
    bool refuse_duplicate_keys = true;
};

// Reads a regular file whole as UTF-8 text through `files`. The error is the system's error text
// (for example "No such file or directory (os error 2)"), or says that the entry is not a regular
// file, is larger than `max_bytes`, or does not hold valid UTF-8.
Result<std::string> read_text_file(const platform::Files& files, const std::filesystem::path& path,
                                   std::size_t max_bytes = json_default_max_bytes);

// Parses `text` as exactly one JSON value. The error is the parser's text, or names the key
// given twice, or says that the nesting is too deep.
Result<nlohmann::json> parse_json_strict(std::string_view text,
                                         std::size_t max_depth = json_default_max_depth);

// The same reading, keeping the keys of each object in the order they came, under `rules`.
// (A key given twice, when allowed, keeps its first place and its last value.)
Result<nlohmann::ordered_json> parse_json_ordered(std::string_view text, JsonRules rules);

}  // namespace zaltor
