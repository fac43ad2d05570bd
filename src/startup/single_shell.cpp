#include "startup/single_shell.h"

#include <cstdint>
#include <cstdio>

#include "platform/util/utf8_path.h"

namespace zaltor {

std::string single_shell_lock_name(const std::filesystem::path& user_folder) {
    // FNV-1a, 64 bits, of the folder's UTF-8 text with forward slashes: stable across builds
    // (unlike std::hash) and platforms, and every folder name, in any script, counts.
    std::uint64_t hash = 14695981039346656037ULL;
    const std::filesystem::path generic(user_folder.generic_u8string());
    for (const char c : path_to_utf8(generic)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("zaltor-shell-") + hex;
}

void FrontRequests::attach(shell::App& app) {
    std::lock_guard lock(mutex_);
    app_ = &app;
}

void FrontRequests::bring_to_front() {
    shell::App* app = nullptr;
    {
        // Not held while the windows are asked: that waits for the event-loop thread, which
        // may itself be attaching.
        std::lock_guard lock(mutex_);
        app = app_;
    }
    if (app) bring_visible_window_to_front(*app);
}

void bring_visible_window_to_front(shell::App& app) {
    for (const char* label : {shell::main_window_label, shell::splash_window_label}) {
        const shell::WindowHandle window = app.get_window(label);
        if (window && window->bring_to_front()) return;
    }
}

std::optional<int> claim_single_shell(const InstanceClaimer& claim,
                                      const std::shared_ptr<FrontRequests>& requests,
                                      const platform::Console& console) {
    if (!claim) return std::nullopt;
    const platform::InstanceClaimResult result = claim([requests] { requests->bring_to_front(); });
    switch (result.claim) {
        case platform::InstanceClaim::first:
            return std::nullopt;
        case platform::InstanceClaim::already_running:
            console.out(kAlreadyRunningLine);
            return 0;
        case platform::InstanceClaim::unavailable:
            console.err("[Startup] Verrou d'instance indisponible : " + result.error);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zaltor
