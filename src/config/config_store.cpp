#include "config/config_store.h"

#include <array>
#include <system_error>

#include <nlohmann/json.hpp>

#include "config/user_folders.h"
#include "platform/util/json_document.h"
#include "platform/util/utf8_path.h"

namespace zaltor {
namespace {

// Where a configuration shipped beside the executable may lie, in the order tried. Only the
// first that exists is considered.
const std::array<std::array<const char*, 3>, 4> shipped_candidates{{
    {"config.json", nullptr, nullptr},
    {"config", "config.json", nullptr},
    {"resources", "config.json", nullptr},
    {"resources", "config", "config.json"},
}};

std::optional<std::filesystem::path> first_existing_candidate(const std::filesystem::path& dir) {
    for (const auto& parts : shipped_candidates) {
        std::filesystem::path candidate = dir;
        for (const char* part : parts) {
            // Unused places are null: the second row gives dir/config/config.json, the fourth
            // dir/resources/config/config.json.
            if (part != nullptr) candidate /= part;
        }
        // The overload with an error code does not throw; a path that cannot be checked counts as
        // absent and the next one is tried.
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// Step 1: the registry, when its key holds a text Language.
std::optional<AppConfig> from_registry(const platform::Registry& registry,
                                       const ConfigPlaces& places) {
    // Without the key or its Language value nothing is returned and load_config goes on to the
    // file. Only NetworkMode may be absent, and it then becomes "standard".
    auto key = registry.open_user_key_for_read(places.hkcu_key);
    if (!key) return std::nullopt;
    auto language = key->read_text("Language");
    if (!language) return std::nullopt;
    auto network_mode = key->read_text("NetworkMode");
    return AppConfig{*language, network_mode.value_or("standard")};
}

Result<AppConfig> read_config_file(const platform::Files& files,
                                   const std::filesystem::path& path) {
    // Reading and parsing errors both come back as a failure, so to load_config a malformed file
    // is the same as a missing one.
    auto text = read_text_file(files, path);
    if (!text) return Result<AppConfig>::failure(text.error());
    return parse_config(text.value());
}

// The folder of config.json, made the user's own (see Files::make_own_folder).
Status own_config_folder(const platform::Platform& platform, const ConfigPlaces& places) {
    return platform.files.make_own_folder(config_base_dir(platform.environment),
                                          path_from_utf8(places.appdata_subdir));
}

// Step 3: the shipped configuration, copied to the per-user file on success.
std::optional<AppConfig> from_shipped(const platform::Platform& platform,
                                      const ConfigPlaces& places) {
    if (!places.app_dir) return std::nullopt;
    auto candidate = first_existing_candidate(*places.app_dir);
    if (!candidate) return std::nullopt;
    platform.console.out("[Config] Config bundle trouvee: " + path_to_utf8(*candidate));
    auto text = read_text_file(platform.files, *candidate);
    if (!text) return std::nullopt;
    auto config = parse_config(text.value());
    if (!config) return std::nullopt;
    platform.console.out("[Config] Premier lancement - config bundle (" + config.value().language +
                         ")");
    const std::filesystem::path target = config_path(platform.environment, places.appdata_subdir);
    // The bytes just read are the candidate's bytes: the copy is exact. Failures are ignored.
    if (own_config_folder(platform, places)) {
        (void)platform.files.write_file_atomically(target, text.value());
    }
    return config.value();
}

}  // namespace

std::string serialize_config(const AppConfig& config) {
    nlohmann::ordered_json j;
    j["language"] = config.language;
    j["network_mode"] = config.network_mode;
    // Invalid UTF-8 is replaced by U+FFFD; with the default handler dump would throw, and
    // load_config, which saves through here, must not fail.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<AppConfig> parse_config(std::string_view text) {
    using R = Result<AppConfig>;
    auto doc = parse_json_strict(text);
    if (!doc) return R::failure(doc.error());
    const nlohmann::json& root = doc.value();
    if (!root.is_object()) return R::failure("expected a JSON object");
    auto language = root.find("language");
    if (language == root.end()) return R::failure("missing field `language`");
    if (!language->is_string()) return R::failure("invalid type for `language`");
    // The mode starts empty, not at the struct's default "standard": {"language": "en"} gives
    // {"en", ""}, and a later save writes the empty mode back.
    AppConfig config{language->get<std::string>(), ""};
    if (auto mode = root.find("network_mode"); mode != root.end()) {
        if (!mode->is_string()) return R::failure("invalid type for `network_mode`");
        config.network_mode = mode->get<std::string>();
    }
    return R::success(std::move(config));
}

std::filesystem::path config_path(const platform::Environment& environment,
                                  const std::string& appdata_subdir) {
    return config_base_dir(environment) / path_from_utf8(appdata_subdir) / "config.json";
}

AppConfig load_config(const platform::Platform& platform, const ConfigPlaces& places) {
    if (auto config = from_registry(platform.registry, places)) {
        platform.console.out("[Config] Loaded from registry: language=" + config->language);
        (void)save_config(platform, places, *config);
        return *config;
    }
    // A config.json in a folder that is not the user's own is not the user's: not read.
    if (Status own = own_config_folder(platform, places); !own) {
        platform.console.err("[Config] Dossier de configuration ignoré : " + own.error());
    } else if (auto config = read_config_file(
                   platform.files, config_path(platform.environment, places.appdata_subdir))) {
        platform.console.out("[Config] Loaded language: " + config.value().language);
        return config.value();
    }
    if (auto config = from_shipped(platform, places)) return *config;

    platform.console.out("[Config] Aucun config.json, creation du defaut (fr)");
    AppConfig defaults{"fr", "standard"};
    (void)save_config(platform, places, defaults);
    return defaults;
}

Status save_config(const platform::Platform& platform, const ConfigPlaces& places,
                   const AppConfig& config) {
    const std::filesystem::path path = config_path(platform.environment, places.appdata_subdir);
    if (Status own = own_config_folder(platform, places); !own) {
        return Status::failure("Failed to create config directory: " + own.error());
    }
    // Replaced atomically: a crash or a full disk leaves the previous file whole.
    if (auto written = platform.files.write_file_atomically(path, serialize_config(config));
        !written) {
        return Status::failure("Failed to write config: " + written.error());
    }
    // The registry only mirrors the language; a failure here does not fail the save.
    (void)platform.registry.write_user_text(places.hkcu_key, "Language", config.language);
    platform.console.out("[Config] Saved language: " + config.language);
    return Status::success();
}

}  // namespace zaltor
