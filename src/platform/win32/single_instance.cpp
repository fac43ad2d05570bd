// The per-user shell lock on Windows: a named mutex in the session's namespace, its name
// carrying the user's name. The kernel destroys it when the last handle closes, so a shell
// that crashed or was killed never blocks the next start. A second start signals the holder's
// named "front" event and waits (bounded) for its "done" event, set once the handler ran.
#include "platform/single_instance.h"

#include <mutex>
#include <optional>
#include <thread>

#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

using win32::Handle;

constexpr DWORD reply_limit_ms = 2000;

struct Names {
    std::wstring lock, front, done;
};

std::optional<Names> object_names(const std::string& base) {
    auto name = win32::widen(base);
    wchar_t user[257] = {};
    DWORD size = 257;
    if (!name || !::GetUserNameW(user, &size)) return std::nullopt;
    // Backslashes would name a namespace; user names cannot hold them, base names must not.
    std::wstring stem = L"Local\\" + *name + L"-" + user;
    for (std::size_t i = 6; i < stem.size(); ++i) {
        if (stem[i] == L'\\') stem[i] = L'_';
    }
    return Names{stem, stem + L"-front", stem + L"-done"};
}

class Holder {
  public:
    Holder(Handle lock, Handle front, Handle done, std::function<void()> on_front)
        : lock_(std::move(lock)),
          front_(std::move(front)),
          done_(std::move(done)),
          stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        waiter_ = std::thread([this, on_front = std::move(on_front)] {
            const HANDLE events[] = {stop_.get(), front_.get()};
            while (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                if (on_front) on_front();
                ::SetEvent(done_.get());
            }
        });
    }
    ~Holder() {
        ::SetEvent(stop_.get());
        waiter_.join();
    }

  private:
    Handle lock_, front_, done_, stop_;
    std::thread waiter_;
};

std::mutex holder_mutex;
std::unique_ptr<Holder> holder;

InstanceClaimResult failure(const std::string& error) {
    return {InstanceClaim::unavailable, error};
}

// Asks the running shell to come forward and waits for its answer.
InstanceClaimResult ask_holder(const Names& names) {
    Handle front;
    Handle done;
    for (int attempt = 0; attempt < 20 && !(front.valid() && done.valid()); ++attempt) {
        // The holder may be between creating its lock and its events.
        if (attempt > 0) ::Sleep(50);
        front.reset(::OpenEventW(EVENT_MODIFY_STATE, FALSE, names.front.c_str()));
        done.reset(::OpenEventW(SYNCHRONIZE, FALSE, names.done.c_str()));
    }
    if (!front.valid() || !done.valid()) return failure(win32::error_text(::GetLastError()));
    ::SetEvent(front.get());
    if (::WaitForSingleObject(done.get(), reply_limit_ms) != WAIT_OBJECT_0) {
        return failure("the running shell did not answer");
    }
    return {InstanceClaim::already_running, {}};
}

}  // namespace

InstanceClaimResult claim_single_instance(std::function<void()> on_bring_to_front,
                                          const std::string& name) {
    auto names = object_names(name);
    if (!names) return failure(win32::error_text(ERROR_INVALID_NAME));
    std::lock_guard lock(holder_mutex);
    if (holder) return {InstanceClaim::first, {}};
    Handle mutex(::CreateMutexW(nullptr, FALSE, names->lock.c_str()));
    if (!mutex.valid()) return failure(win32::error_text(::GetLastError()));
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return ask_holder(*names);
    // Auto-reset: each request wakes the holder once.
    Handle front(::CreateEventW(nullptr, FALSE, FALSE, names->front.c_str()));
    Handle done(::CreateEventW(nullptr, FALSE, FALSE, names->done.c_str()));
    if (!front.valid() || !done.valid()) return failure(win32::error_text(::GetLastError()));
    holder = std::make_unique<Holder>(std::move(mutex), std::move(front), std::move(done),
                                      std::move(on_bring_to_front));
    return {InstanceClaim::first, {}};
}

void release_single_instance() {
    std::lock_guard lock(holder_mutex);
    holder.reset();
}

}  // namespace zaltor::platform
