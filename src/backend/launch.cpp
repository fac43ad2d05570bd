/*
 * Turns a fixed table of installation layouts into concrete paths, picks the first one that exists
 * and starts it through the spawner it is given. Each table row pairs a folder and a name form
 * with a launch mode and a working folder, so one match settles how the backend is announced and
 * where it runs. Row order is the priority, and the folder list is derived from the same table.
 * Locating and starting are separate calls joined by the launch function; both report failure as a
 * result, and the started child belongs to the caller.
 */
#include "backend/launch.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "backend/backend_interface.h"
#include "backend/backend_names.h"
#include "backend/quoted_path.h"
#include "platform/shell_mark.h"
#include "platform/util/utf8_path.h"

namespace zaltor {
namespace {

namespace fs = std::filesystem;

enum class Name { target, plain };
// Folder layouts run in the folder that holds the executable; single-file ones run in the
// application folder, even when the executable lies in a subfolder.
enum class WorkDir { executable_folder, app };

// One accepted layout. The folder is written with '/' on every system and converted only when a
// path is built, so the rows can be compared as plain text.
struct CandidateRow {
    const char* folder;  // relative to the application folder; "" for the folder itself
    Name name;
    LaunchMode mode;
    WorkDir work;
};

// A backend folder wins over a single-file executable; the target name wins over the plain
// name within one folder.
constexpr std::array<CandidateRow, 10> kCandidates{{
    {"binaries/backend", Name::target, LaunchMode::standalone, WorkDir::executable_folder},
    {"binaries/backend", Name::plain, LaunchMode::standalone_legacy, WorkDir::executable_folder},
    {"resources/binaries/backend", Name::target, LaunchMode::standalone,
     WorkDir::executable_folder},
    {"resources/binaries/backend", Name::plain, LaunchMode::standalone_legacy,
     WorkDir::executable_folder},
    {"backend", Name::target, LaunchMode::standalone, WorkDir::executable_folder},
    {"backend", Name::plain, LaunchMode::standalone_legacy, WorkDir::executable_folder},
    {"", Name::target, LaunchMode::onefile, WorkDir::app},
    {"binaries", Name::target, LaunchMode::onefile, WorkDir::app},
    {"", Name::plain, LaunchMode::onefile, WorkDir::app},
    {"binaries", Name::plain, LaunchMode::onefile, WorkDir::app},
}};

}  // namespace

// Keeps the first appearance of each folder, so the ten rows give five: the three backend folders,
// then the application folder and "binaries". The views point at string literals and stay valid
// after the call.
std::vector<std::string_view> backend_folders() {
    std::vector<std::string_view> folders;
    for (const CandidateRow& row : kCandidates) {
        // The list holds string views, so this compares the text and not the pointers of the
        // literals.
        if (std::find(folders.begin(), folders.end(), row.folder) == folders.end()) {
            folders.emplace_back(row.folder);
        }
    }
    return folders;
}

namespace {

// The folder's parts are joined with the platform's own separator, so that the paths shown in
// the console read as the system writes them.
fs::path under(const fs::path& app, const char* folder) {
    // The empty folder is handled apart because joining an empty path would add a trailing
    // separator to the application folder. On Windows "binaries/backend" becomes
    // "binaries\backend"; where '/' is the native separator it is unchanged.
    return *folder == '\0' ? app : app / fs::path(folder).make_preferred();
}

void announce(const platform::Console& console, const BackendCandidate& c) {
    // There is no default branch, so a new launch mode needs its own case here or it is announced
    // with nothing.
    switch (c.mode) {
        case LaunchMode::standalone:
            console.out("[FastAPI] Mode STANDALONE detecte: " + quoted_path(c.working_dir));
            console.out("[FastAPI] Lancement backend: " + quoted_path(c.executable));
            break;
        case LaunchMode::standalone_legacy:
            console.out("[FastAPI] Mode STANDALONE (legacy) detecte: " +
                        quoted_path(c.working_dir));
            break;
        case LaunchMode::onefile:
            console.out("[FastAPI] Mode ONEFILE detecte: " + quoted_path(c.executable));
            break;
    }
}

}  // namespace

std::vector<BackendCandidate> backend_candidates(const platform::Platform& platform,
                                                 const fs::path& app,
                                                 const std::string& base_name) {
    const BackendNames names = backend_names(platform, base_name);
    std::vector<BackendCandidate> out;
    out.reserve(kCandidates.size());
    for (const CandidateRow& row : kCandidates) {
        const fs::path folder = under(app, row.folder);
        const std::string& file = row.name == Name::target ? names.target : names.plain;
        // For application folder /opt/z, the first row gives an executable in
        // /opt/z/binaries/backend that also runs there, while the "binaries" rows give one in
        // /opt/z/binaries that runs in /opt/z.
        out.push_back(
            {folder / path_from_utf8(file), row.mode, row.work == WorkDir::app ? app : folder});
    }
    return out;
}

std::optional<BackendCandidate> find_backend(const platform::Platform& platform,
                                             const fs::path& app, const std::string& base_name) {
    // The loop keeps the returned list alive until it ends, so the match can be moved out of it
    // instead of copied.
    for (BackendCandidate& c : backend_candidates(platform, app, base_name)) {
        std::error_code ec;
        // A path that cannot be examined counts as absent, and the search goes on to the next
        // candidate.
        if (fs::exists(c.executable, ec)) return std::move(c);
    }
    return std::nullopt;
}

Result<BackendCandidate> locate_backend(const platform::Platform& platform, const fs::path& app,
                                        const std::string& base_name) {
    // These lines are written before the search, so the console shows the folder that was searched
    // even when nothing is found.
    platform.console.out("[FastAPI] Repertoire application: " + quoted_path(app));
    platform.console.out("[FastAPI] Mode PRODUCTION (release build)");
    std::optional<BackendCandidate> found = find_backend(platform, app, base_name);
    if (!found) {
        const std::string error =
            "Backend introuvable (ni standalone ni onefile) dans " + quoted_path(app);
        platform.console.err("[ERREUR] " + error);
        return Result<BackendCandidate>::failure(error);
    }
    // The announcement has to come before the return, which moves the paths out of the candidate.
    announce(platform.console, *found);
    return Result<BackendCandidate>::success(std::move(*found));
}

Result<std::unique_ptr<platform::ChildProcess>> start_backend(const BackendCandidate& found,
                                                              const LaunchRequest& request,
                                                              const platform::Spawner& spawn) {
    platform::SpawnOptions options{
        .program = found.executable,
        .args = {},
        .env_additions = {{backend_api::token_variable, request.token},
                          {backend_api::network_mode_variable, request.network_mode},
                          {backend_api::edition_variable, request.edition_id}},
        .working_dir = found.working_dir,
        .output = {},  // the supervisor decides where the output goes
    };
    // An empty mark adds no variable at all, rather than one with an empty value. A backend
    // without a mark belongs to nobody for the cleanup's name steps, which then leave it alone.
    if (!request.shell_mark.empty()) {
        options.env_additions.emplace_back(platform::shell_mark_variable, request.shell_mark);
    }
    return spawn(options);
}

Result<std::unique_ptr<platform::ChildProcess>> launch_backend(const platform::Platform& platform,
                                                               const LaunchRequest& request,
                                                               const platform::Spawner& spawn) {
    const Result<BackendCandidate> found = locate_backend(platform, request.app, request.base_name);
    // The two results hold different types, so the error text is wrapped again. The spawner is not
    // called when no backend was found.
    if (!found) return Result<std::unique_ptr<platform::ChildProcess>>::failure(found.error());
    return start_backend(found.value(), request, spawn);
}

}  // namespace zaltor
