// The main window's navigation rule on any address a page may ask for: a new window never opens
// inside the shell, only admitted addresses go outside, and nothing the rule lets the main
// window show at the top level lies off the front end's and the shell's own origins.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/page/external_open.h"
#include "platform/page/navigation_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zaltor::shell;
    static const ShellConfig config = [] {
        ShellConfig c;
        c.external_open_pattern = std::string(zaltor::external_open_rule);
        c.front_end_url = "http://localhost:8001/";
        c.main_window.label = "main";
        return c;
    }();
    const std::string url(reinterpret_cast<const char*>(data), size);
    const bool on_origin = may_show_top_level(config, "main", url);
    const bool admitted = zaltor::may_open_externally(config.external_open_pattern, url);
    for (const auto frame :
         {NavigationFrame::top_level, NavigationFrame::sub_frame, NavigationFrame::unknown}) {
        for (const auto cause :
             {NavigationCause::link, NavigationCause::script, NavigationCause::form,
              NavigationCause::redirect, NavigationCause::history}) {
            for (const bool new_window : {false, true}) {
                const auto verdict = decide_navigation(config, {.window_label = "main",
                                                                .frame = frame,
                                                                .cause = cause,
                                                                .new_window = new_window,
                                                                .url = url});
                if (new_window) FUZZ_CHECK(verdict != NavigationVerdict::allow);
                if (verdict == NavigationVerdict::open_externally) FUZZ_CHECK(admitted);
                if (frame == NavigationFrame::top_level && !new_window &&
                    verdict == NavigationVerdict::allow) {
                    FUZZ_CHECK(on_origin);
                }
            }
        }
    }
    for (const bool attachment : {false, true}) {
        const auto verdict = decide_document(config, {.window_label = "main",
                                                      .url = url,
                                                      .mime_type = "text/html",
                                                      .attachment = attachment});
        if (verdict != DocumentVerdict::refuse) FUZZ_CHECK(on_origin);
    }
    return 0;
}
