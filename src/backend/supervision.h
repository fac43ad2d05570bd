// The supervisor thread's whole life: the start, then the watch of the running backend. When
// the backend ends by itself after the hand-over, the user is asked, in the menu's language,
// whether to restart it (a complete start again, with the run's one token) or to quit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "backend/backend_services.h"
#include "backend/supervisor.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace zaltor {

// Whether the process group `pid` is still that of the backend launched as `pid` at `started`
// (the process table's start time, read after the launch), now that the backend has ended:
// no process runs under that id (what is left of the group, if anything, is the backend's
// tree, which keeps the id from being given out again), or the one that does started at
// `started` (the backend itself, not yet reaped). A process that got the id since — it started
// at another time, or the launch's time was never read — leads a group that is not ours.
bool dead_backend_group(platform::ProcessTable& table, int pid,
                        std::optional<std::uint64_t> started);

// The splash window of `edition`: its own page, undecorated, 500 x 400, centred.
shell::WindowOptions splash_window_options(const EditionManifest& edition);

// The question put over the main window: the end of the backend and the two choices,
// "Redémarrer" and "Quitter" (English when `language` is exactly "en", as the menu reads it).
shell::Question backend_lost_question(const std::string& language, const std::string& title,
                                      const platform::ChildExit& how);
enum BackendLostChoice : std::size_t { kRestartBackend = 0, kQuitShell = 1 };

// How often a question left without an answer (its dialog dismissed) looks for the user's next
// act, which puts it again.
inline constexpr std::chrono::milliseconds kQuestionAgainPause{300};

// Runs the start (run_supervisor). Once the main window has taken over, watches the backend;
// an end the shell did not cause is traced ("backend_watch: backend_exited code=N" or
// "signal=N"), written on standard error as an "[App]" line and put to the user over the
// main window; a dialog dismissed without an answer puts the question again at the user's next
// act (a menu choice, the main window's focus back), as long as the main window is open. Quit runs
// the normal stop and ends the process with status 0; Restart sweeps what the dead backend left,
// opens a new splash window and runs the whole start again with the same token, then watches the
// new backend. Returns when the start fails, the shell stops the backend itself, or no question can
// be asked.
void supervise_backend(const BackendServices& services, shell::App& app, SupervisorInputs inputs);

}  // namespace zaltor
