#include "config/window_place.h"

#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/config_store.h"
#include "platform/page/zoom_steps.h"
#include "platform/util/json_document.h"

namespace zaltor {
namespace {

constexpr std::size_t kMaxBytes = 4096;

// Shared edges count as inside, so a frame equal to the work area fits. With x = 2147483000 and
// width = 1000 the right edge is 2147484000, which is more than a 32-bit int can hold.
bool inside(const shell::Rect& frame, const shell::Rect& area) {
    // Computed in 64 bits: stored numbers may be anything an int holds.
    const auto right = [](const shell::Rect& r) { return static_cast<long long>(r.x) + r.width; };
    const auto bottom = [](const shell::Rect& r) { return static_cast<long long>(r.y) + r.height; };
    return frame.x >= area.x && frame.y >= area.y && right(frame) <= right(area) &&
           bottom(frame) <= bottom(area);
}

}  // namespace

std::filesystem::path window_place_path_for(const platform::Environment& environment,
                                            const std::string& appdata_subdir) {
    // Derived from the path of config.json, so both files stay in one folder if that path changes.
    return config_path(environment, appdata_subdir).parent_path() / "window.json";
}

std::string serialize_window_place(const shell::WindowPlace& place) {
    nlohmann::ordered_json j;
    j["x"] = place.frame.x;
    j["y"] = place.frame.y;
    j["width"] = place.frame.width;
    j["height"] = place.frame.height;
    j["maximized"] = place.maximized;
    // Only a zoomed page is written with its zoom: 100 % is what a file without one means.
    if (shell::usable_zoom(place.zoom) != 1.0) j["zoom"] = place.zoom;
    return j.dump(2) + "\n";
}

Result<shell::WindowPlace> parse_window_place(std::string_view text) {
    using R = Result<shell::WindowPlace>;
    auto doc = parse_json_strict(text);
    if (!doc) return R::failure(doc.error());
    const nlohmann::json& j = doc.value();
    if (!j.is_object()) return R::failure("expected a JSON object");
    shell::WindowPlace place;
    const std::pair<const char*, int*> numbers[] = {{"x", &place.frame.x},
                                                    {"y", &place.frame.y},
                                                    {"width", &place.frame.width},
                                                    {"height", &place.frame.height}};
    for (const auto& [key, field] : numbers) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer())
            return R::failure(std::string("`") + key + "` must be an integer");
        const auto value = it->get<long long>();
        if (value < INT32_MIN || value > INT32_MAX)
            return R::failure(std::string("`") + key + "` is out of range");
        *field = static_cast<int>(value);
    }
    if (place.frame.width < 1 || place.frame.height < 1)
        return R::failure("the size must be at least 1 x 1");
    auto max = j.find("maximized");
    if (max == j.end() || !max->is_boolean()) return R::failure("`maximized` must be a boolean");
    place.maximized = max->get<bool>();
    // A zoom that is not a usable level is no reason to lose the place: it opens at 100 %.
    if (auto zoom = j.find("zoom"); zoom != j.end() && zoom->is_number())
        place.zoom = shell::usable_zoom(zoom->get<double>());
    return R::success(place);
}

std::optional<shell::WindowPlace> place_that_fits(const shell::WindowPlace& stored,
                                                  std::span<const shell::Rect> work_areas) {
    const shell::Size minimum = shell::usable_minimum(main_window_minimum, work_areas);
    if (stored.frame.width < minimum.width || stored.frame.height < minimum.height)
        return std::nullopt;
    for (const shell::Rect& area : work_areas) {
        if (inside(stored.frame, area)) return stored;
    }
    return std::nullopt;
}

std::optional<shell::WindowPlace> remembered_place(const platform::Files& files,
                                                   const std::filesystem::path& file,
                                                   std::span<const shell::Rect> work_areas) {
    auto text = files.read_regular_file(file, kMaxBytes);
    if (!text) return std::nullopt;
    auto place = parse_window_place(text.value());
    if (!place) return std::nullopt;
    return place_that_fits(place.value(), work_areas);
}

double remembered_zoom(const platform::Files& files, const std::filesystem::path& file) {
    auto text = files.read_regular_file(file, kMaxBytes);
    if (!text) return 1.0;
    auto place = parse_window_place(text.value());
    return place ? place.value().zoom : 1.0;
}

Status remember_place(const platform::Files& files, const std::filesystem::path& file,
                      const shell::WindowPlace& place) {
    // The per-user folder is the user's own, or nothing is written there.
    const std::filesystem::path folder = file.parent_path();
    if (Status own = files.make_own_folder(folder.parent_path(), folder.filename()); !own) {
        return own;
    }
    return files.write_file_atomically(file, serialize_window_place(place));
}

}  // namespace zaltor
