// The per-user shell lock on Windows: a named mutex in the session's namespace, its name
// carrying the user's name. The kernel destroys it when the last handle closes, so a shell
// that crashed or was killed never blocks the next start. A second start signals the holder's
// named "front" event and waits (bounded) for its "done" event, set once the handler ran.
// The objects are made with an access list that admits this user only, and an object of
// those names that another user made first (another account in the same session) is never
// taken for the lock nor signalled: its owner is checked.
// Windows lets a process take the foreground only when the one in front allows it: the holder
// publishes its process id (the "pid" mapping, with the same access list) and a second start,
// which the user just launched and so may give the foreground away, allows it before signalling.
#include "platform/single_instance.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win32/wide.h"

namespace zaltor::platform {
namespace {

using win32::Handle;

constexpr DWORD reply_limit_ms = 2000;

struct Names {
    std::wstring lock, front, done, pid;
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
    return Names{stem, stem + L"-front", stem + L"-done", stem + L"-pid"};
}

class Holder {
  public:
    Holder(Handle lock, Handle front, Handle done, Handle pid, std::function<void()> on_front)
        : lock_(std::move(lock)),
          front_(std::move(front)),
          done_(std::move(done)),
          pid_(std::move(pid)),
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
    Handle lock_, front_, done_, pid_, stop_;
    std::thread waiter_;
};

std::mutex holder_mutex;
std::unique_ptr<Holder> holder;

InstanceClaimResult failure(const std::string& error) {
    return {InstanceClaim::unavailable, error};
}

constexpr char kForeignHolder[] = "the shell lock is held by another user's process";

// This process's user and the default owner of what it creates (an elevated administrator's
// objects belong to the Administrators group), from its token; empty when unreadable.
struct Self {
    std::vector<BYTE> user, owner;
};

std::vector<BYTE> copy_sid(PSID sid) {
    std::vector<BYTE> copy(::GetLengthSid(sid));
    if (!::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
    return copy;
}

std::vector<BYTE> token_part(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    ::GetTokenInformation(token, what, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, what, buffer.data(), size, &size)) return {};
    return buffer;
}

Self self_sids() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    Self self;
    if (auto user = token_part(token.get(), TokenUser); !user.empty()) {
        self.user = copy_sid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    }
    if (auto owner = token_part(token.get(), TokenOwner); !owner.empty()) {
        self.owner = copy_sid(reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner);
    }
    return self;
}

bool same_sid(PSID a, const std::vector<BYTE>& b) {
    return !b.empty() && ::EqualSid(a, const_cast<BYTE*>(b.data()));
}

// Whether the kernel object was made by this user: its owner is the user, or the default
// owner this process gives what it creates.
bool owned_by(HANDLE object, const Self& self) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool same = owner && (same_sid(owner, self.user) || same_sid(owner, self.owner));
    ::LocalFree(descriptor);
    return same;
}

// The SID as text ("S-1-5-…"); empty when it cannot be formed.
std::wstring sid_text(const std::vector<BYTE>& sid) {
    LPWSTR text = nullptr;
    if (sid.empty() || !::ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text)) return {};
    std::wstring out(text);
    ::LocalFree(text);
    return out;
}

// A security descriptor that gives this user (and the default owner), and nobody else, every
// right.
struct UserOnly {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    explicit UserOnly(const Self& self) {
        const std::wstring user = sid_text(self.user);
        if (user.empty()) return;
        std::wstring sddl = L"D:P(A;;GA;;;" + user + L")";
        if (const std::wstring owner = sid_text(self.owner); !owner.empty() && owner != user) {
            sddl += L"(A;;GA;;;" + owner + L")";
        }
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr)) {
            attributes.lpSecurityDescriptor = descriptor;
        }
    }
    ~UserOnly() {
        if (descriptor) ::LocalFree(descriptor);
    }
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;
    SECURITY_ATTRIBUTES* get() { return descriptor ? &attributes : nullptr; }
};

// A small mapping holding this process's id, for a second start to read.
Handle publish_pid(const Names& names, SECURITY_ATTRIBUTES* access) {
    Handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, access, PAGE_READWRITE, 0,
                                        sizeof(DWORD), names.pid.c_str()));
    if (!mapping.valid()) return mapping;
    if (void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        const DWORD pid = ::GetCurrentProcessId();
        std::memcpy(view, &pid, sizeof pid);
        ::UnmapViewOfFile(view);
    }
    return mapping;
}

// Lets the running shell come to the foreground; nothing when its id cannot be read or the
// mapping is not this user's.
void allow_holder_foreground(const Names& names, const Self& user) {
    Handle mapping(::OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, names.pid.c_str()));
    if (!mapping.valid() || !owned_by(mapping.get(), user)) return;
    const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(DWORD));
    if (view == nullptr) return;
    DWORD pid = 0;
    std::memcpy(&pid, view, sizeof pid);
    ::UnmapViewOfFile(view);
    if (pid != 0) ::AllowSetForegroundWindow(pid);
}

// Asks the running shell to come forward and waits for its answer.
InstanceClaimResult ask_holder(const Names& names, const Self& user) {
    Handle front;
    Handle done;
    for (int attempt = 0; attempt < 20 && !(front.valid() && done.valid()); ++attempt) {
        // The holder may be between creating its lock and its events.
        if (attempt > 0) ::Sleep(50);
        // READ_CONTROL: the owner is read below.
        front.reset(::OpenEventW(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, names.front.c_str()));
        done.reset(::OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, names.done.c_str()));
    }
    if (!front.valid() || !done.valid()) return failure(win32::error_text(::GetLastError()));
    if (!owned_by(front.get(), user) || !owned_by(done.get(), user)) return failure(kForeignHolder);
    allow_holder_foreground(names, user);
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
    const Self user = self_sids();
    UserOnly access(user);
    Handle mutex(::CreateMutexW(access.get(), FALSE, names->lock.c_str()));
    if (!mutex.valid()) {
        const DWORD error = ::GetLastError();
        // Made by someone whose access list keeps this user out: not this user's shell.
        if (error == ERROR_ACCESS_DENIED) return failure(kForeignHolder);
        return failure(win32::error_text(error));
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        if (!owned_by(mutex.get(), user)) return failure(kForeignHolder);
        return ask_holder(*names, user);
    }
    // Auto-reset: each request wakes the holder once.
    Handle front(::CreateEventW(access.get(), FALSE, FALSE, names->front.c_str()));
    const bool front_existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    Handle done(::CreateEventW(access.get(), FALSE, FALSE, names->done.c_str()));
    const bool done_existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (!front.valid() || !done.valid()) return failure(win32::error_text(::GetLastError()));
    // Events another user made first would let them answer for this shell.
    if ((front_existed && !owned_by(front.get(), user)) ||
        (done_existed && !owned_by(done.get(), user))) {
        return failure(kForeignHolder);
    }
    holder =
        std::make_unique<Holder>(std::move(mutex), std::move(front), std::move(done),
                                 publish_pid(*names, access.get()), std::move(on_bring_to_front));
    return {InstanceClaim::first, {}};
}

void release_single_instance() {
    std::lock_guard lock(holder_mutex);
    holder.reset();
}

}  // namespace zaltor::platform
