// The composition root of the Windows shell. As on Linux (src/startup/main.cpp), with one step
// before anything starts: the WebView2 runtime must be installed. Without it the shell shows
// what is missing and how to install it, in the configured language, writes the same line to
// boot.log and standard error, and ends without starting the backend.
#include "config/config_store.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/webview2/runtime_check.h"
#include "platform/webview2/webview2_shell.h"
#include "startup/boot_trace.h"
#include "startup/command_line.h"
#include "startup/context.h"
#include "startup/startup.h"

namespace {

constexpr int runtime_missing_exit_code = 1;

int report_missing_runtime(const zaltor::platform::Platform& platform,
                           const zaltor::platform::webview2::RuntimeProbe& probe) {
    const zaltor::Context context = zaltor::resolve_context(platform);
    zaltor::open_boot_log(platform, context.edition.appdata_subdir);
    zaltor::truncate_boot_log();
    zaltor::boot_trace("webview2_runtime_unavailable: " + probe.detail);
    const std::string language = zaltor::load_config(platform, context.config_places()).language;
    const std::string text = zaltor::platform::webview2::runtime_failure_text(probe, language);
    zaltor::boot_trace("[ERREUR] " + text);
    zaltor::platform::webview2::show_error_box(context.edition.display_name, text);
    return runtime_missing_exit_code;
}

}  // namespace

// The WebView2 user-data folder sits beside the edition's logs, in its per-user folder
// (<LOCALAPPDATA>\<appdata_subdir>\WebView2), known once the start-up has opened boot.log.
zaltor::platform::Platform windows_platform() {
    zaltor::platform::Platform platform = zaltor::platform::desktop_platform();
    platform.run_shell = [](zaltor::shell::ShellParts parts) {
        std::wstring user_data;
        if (const auto& boot_log = zaltor::boot_log_path(); !boot_log.empty()) {
            user_data = (boot_log.parent_path().parent_path() / "WebView2").wstring();
        }
        return zaltor::platform::webview2::run_shell(std::move(parts), std::move(user_data));
    };
    return platform;
}

int main(int argc, char** argv) {
    zaltor::start_boot_clock();
    const zaltor::platform::Platform platform = windows_platform();
    if (const auto status = zaltor::handle_command_line(platform, argc, argv)) return *status;
    const auto probe = zaltor::platform::webview2::probe_runtime();
    if (probe.outcome != zaltor::platform::webview2::RuntimeProbe::Outcome::present) {
        zaltor::platform::exit_now(report_missing_runtime(platform, probe));
    }
    zaltor::platform::exit_now(zaltor::run_application(platform));
}
