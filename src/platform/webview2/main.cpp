// The composition root of the Windows shell. As on Linux (src/startup/main.cpp), with one step
// before anything starts: the WebView2 runtime must be installed. Without it the shell shows
// what is missing and how to install it, in the configured language, writes the same line to
// boot.log and standard error, and ends without starting the backend.
#include "config/config_store.h"
#include "platform/platform.h"
#include "platform/trace_sink.h"
#include "platform/webview2/runtime_check.h"
#include "platform/webview2/webview2_shell.h"
#include "startup/boot_trace.h"
#include "startup/command_line.h"
#include "startup/context.h"
#include "startup/startup.h"

namespace {

constexpr int runtime_missing_exit_code = 1;

int report_missing_runtime(const zaltor::platform::Platform& platform, zaltor::BootTrace& trace,
                           const zaltor::platform::webview2::RuntimeProbe& probe) {
    const zaltor::BackendServices services = zaltor::resolve_services(platform, trace);
    trace.open(platform, services.edition.appdata_subdir);
    trace.truncate();
    trace.step("webview2_runtime_unavailable: " + probe.detail);
    const std::string language = zaltor::load_config(platform, services.config_places()).language;
    const std::string text = zaltor::platform::webview2::runtime_failure_text(probe, language);
    trace.step("[ERREUR] " + text);
    zaltor::platform::webview2::show_error_box(services.edition.display_name, text);
    return runtime_missing_exit_code;
}

}  // namespace

// The WebView2 user-data folder sits beside the edition's logs, in its per-user folder
// (<LOCALAPPDATA>\<appdata_subdir>\WebView2), known once the start-up has opened boot.log.
zaltor::platform::ShellRunner webview2_runner(const zaltor::BootTrace& trace) {
    return [&trace](zaltor::shell::ShellParts parts) {
        std::wstring user_data;
        if (const auto& boot_log = trace.path(); !boot_log.empty()) {
            user_data = (boot_log.parent_path().parent_path() / "WebView2").wstring();
        }
        return zaltor::platform::webview2::run_shell(std::move(parts), std::move(user_data));
    };
}

int main(int argc, char** argv) {
    const zaltor::StartClock clock;  // first: every trace line counts from here
    zaltor::platform::Platform platform = zaltor::platform::desktop_platform();
    if (const auto status = zaltor::handle_command_line(platform, argc, argv)) return *status;
    zaltor::BootTrace trace(platform.console, clock);
    platform.run_shell = webview2_runner(trace);
    const auto probe = zaltor::platform::webview2::probe_runtime();
    const int status = probe.outcome == zaltor::platform::webview2::RuntimeProbe::Outcome::present
                           ? zaltor::run_application(platform, trace)
                           : report_missing_runtime(platform, trace, probe);
    platform.exit_now(status);
    return status;  // not reached: exit_now ends the process
}
