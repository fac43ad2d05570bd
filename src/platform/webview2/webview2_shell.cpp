#include "platform/webview2/webview2_shell.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

#include "platform/webview2/app_identity.h"
#include "platform/webview2/edit_keys.h"
#include "platform/webview2/environment_failure.h"
#include "platform/webview2/environment_options.h"
#include "platform/webview2/loader.h"
#include "platform/win32/wide.h"
#include "platform/win32/window_basics.h"

namespace zaltor::platform::webview2 {
namespace {

constexpr wchar_t dispatcher_class[] = L"ZaltorUiTasks";
constexpr UINT_PTR retry_environment_timer = 1;

std::string hresult_code(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return code;
}

}  // namespace

// LOCALAPPDATA comes first and the known folder serves when it is unset, empty or too long. With a
// base of "C:\L" and the id "app" the result is "C:\L\app\WebView2".
std::wstring user_data_folder(const std::string& application_id) {
    std::wstring base;
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 32768);
    // When the buffer is too small the call returns the size it needs, not a copied length, hence
    // the upper bound.
    if (length > 0 && length < 32768) {
        base = buffer;
    } else {
        PWSTR known = nullptr;
        if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) {
            base = known;
        }
        ::CoTaskMemFree(known);
    }
    const std::wstring app =
        win32::widen(application_id.empty() ? "Zaltor" : application_id).value_or(L"Zaltor");
    return base + L"\\" + app + L"\\WebView2";
}

BrowserShell::BrowserShell(shell::ShellParts parts, Engine engine)
    : ShellApp(std::move(parts)),
      engine_(std::move(engine)),
      ui_thread_(::GetCurrentThreadId()),
      ui_({
          .post = [this](std::function<void()> task) { return post(std::move(task)); },
          .is_current = [this] { return ::GetCurrentThreadId() == ui_thread_; },
          .run_once = [this] { dispatch_one(); },
      }) {
    if (win32::register_window_class(dispatcher_class, false)) {
        dispatcher_ = ::CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(dispatcher_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ::SetWindowLongPtrW(dispatcher_, GWLP_WNDPROC,
                            reinterpret_cast<LONG_PTR>(&dispatcher_proc));
    }
}

BrowserShell::~BrowserShell() {
    if (dispatcher_ == nullptr) return;
    // Tasks still queued are destroyed unrun: whoever waits for one is released.
    win32::drop_posted_tasks(dispatcher_);
    ::DestroyWindow(dispatcher_);
}

LRESULT CALLBACK BrowserShell::dispatcher_proc(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    if (message == WM_TIMER && wparam == retry_environment_timer) {
        ::KillTimer(hwnd, retry_environment_timer);
        if (auto* shell = reinterpret_cast<BrowserShell*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            shell->create_environment();
        return 0;
    }
    if (message == win32::run_task_message) {
        win32::run_posted_task(lparam);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

bool BrowserShell::post(std::function<void()> task) {
    // The dispatcher's window procedure runs the task and deletes it.
    return win32::post_task(dispatcher_, std::move(task));
}

bool BrowserShell::dispatch_one() {
    MSG msg;
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
        quit_code_ = static_cast<int>(msg.wParam);
        return false;
    }
    if (got < 0) return false;
    HWND top = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (top != nullptr) {
        std::shared_ptr<BrowserWindow> target;
        for (const shell::WindowHandle& window : windows()) {
            auto browser = std::static_pointer_cast<BrowserWindow>(window);
            if (browser->hwnd() == top) target = browser;
        }
        // The editing keys the shell itself sent are the page's, not the user's choice of an
        // edit item again.
        if (target && target->accelerators() && ::GetMessageExtraInfo() != sent_edit_key_mark &&
            ::TranslateAcceleratorW(top, target->accelerators(), &msg)) {
            return true;
        }
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    return true;
}

Status BrowserShell::run_message_loop() {
    while (!quit_code_ && dispatch_one()) {
    }
    return failure_.empty() ? Status::success() : Status::failure(failure_);
}

void BrowserShell::with_environment(std::function<void(ICoreWebView2Environment*)> use) {
    switch (environment_state_) {
        case EnvironmentState::ready:
            return use(environment_.get());
        case EnvironmentState::failed:
            return use(nullptr);
        case EnvironmentState::creating:
            waiting_for_environment_.push_back(std::move(use));
            return;
        case EnvironmentState::none:
            break;
    }
    waiting_for_environment_.push_back(std::move(use));
    environment_state_ = EnvironmentState::creating;
    create_environment();
}

void BrowserShell::create_environment() {
    auto created = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT result, ICoreWebView2Environment* environment) {
            environment_created(result, environment);
            return S_OK;
        });
    auto options =
        make_environment_options(win32::widen(parts_.config.asset_scheme).value_or(L"zaltor"));
    const HRESULT started =
        engine_.create_environment
            ? engine_.create_environment(engine_.user_data_folder.empty()
                                             ? user_data_folder(parts_.config.application_id)
                                             : engine_.user_data_folder,
                                         options.get(), created.get())
            : E_NOTIMPL;
    if (FAILED(started)) created->Invoke(started, nullptr);
}

void BrowserShell::environment_created(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        if (user_data_folder_held(result) && !retried_held_ && dispatcher_ != nullptr) {
            // A relaunch: the previous instance's browser process is still letting go of the
            // folder. Once, after a wait; the windows keep waiting meanwhile.
            retried_held_ = true;
            if (const auto& line = parts_.process.error_line) {
                line("[App] Dossier de données WebView2 occupé (" + hresult_code(result) +
                     ") : nouvel essai dans " + std::to_string(engine_.held_folder_wait.count()) +
                     " ms");
            }
            ::SetTimer(dispatcher_, retry_environment_timer,
                       static_cast<UINT>(engine_.held_folder_wait.count()), nullptr);
            return;
        }
        if (const auto& line = parts_.process.error_line) {
            line("[App] L'environnement WebView2 n'a pas pu être créé (" + hresult_code(result) +
                 ")");
        }
        if (running_) {
            // Made again after its browser process ended: the windows waiting for it have no
            // view, which is their page gone; the next view asks for a new environment.
            environment_state_ = EnvironmentState::none;
            retried_held_ = false;
        } else {
            // No window can show a page: the shell cannot start.
            environment_state_ = EnvironmentState::failed;
            fail(environment_failure_reason(result));
        }
    } else {
        environment_ = ComPtr<ICoreWebView2Environment>(environment);
        environment_state_ = EnvironmentState::ready;
    }
    auto waiting = std::move(waiting_for_environment_);
    for (auto& w : waiting) w(environment_.get());
    if (std::exchange(setup_waiting_, false) && environment_state_ == EnvironmentState::ready) {
        run_setup();
    }
}

void BrowserShell::environment_lost(ICoreWebView2Environment* environment) {
    if (environment == nullptr || environment != environment_.get()) return;
    environment_.reset();
    environment_state_ = EnvironmentState::none;
    retried_held_ = false;  // the ended browser process may still hold the folder a moment
}

void BrowserShell::fail(std::string reason) {
    if (failure_.empty()) failure_ = std::move(reason);
    ::PostQuitMessage(1);
}

void BrowserShell::run_setup() {
    running_ = true;
    if (!parts_.setup) return;
    if (Status set_up = parts_.setup(*this); !set_up) fail(set_up.error());
}

Result<shell::WindowHandle> BrowserShell::build_window(const shell::WindowOptions& options) {
    using R = Result<shell::WindowHandle>;
    auto created = std::make_shared<BrowserWindow>(options.label, *this);
    if (Status built = created->build(options); !built) return R::failure(built.error());
    return R::success(created);
}

std::shared_ptr<BrowserWindow> BrowserShell::browser_window(const std::string& label) {
    return std::static_pointer_cast<BrowserWindow>(get_window(label));
}

HWND BrowserShell::window_hwnd(const std::string& label) {
    auto window = browser_window(label);
    return window ? window->hwnd() : nullptr;
}

Status BrowserShell::start() {
    if (dispatcher_ == nullptr) return Status::failure(win32::error_text(::GetLastError()));
    // Before the first window: the taskbar groups the windows under the id the installed
    // shortcut carries (com.zaltor.<edition id>) instead of one WebView2 would stamp on them.
    if (engine_.set_application_id && !parts_.config.application_id.empty()) {
        if (auto id = win32::widen(parts_.config.application_id)) {
            if (const HRESULT set = engine_.set_application_id(*id); FAILED(set)) {
                if (const auto& line = parts_.process.error_line) {
                    char code[16];
                    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(set));
                    line("[App] L'identifiant d'application n'a pas pu être fixé (" +
                         std::string(code) + ")");
                }
            }
        }
    }
    auto main_window = create_window(parts_.config.main_window);
    if (!main_window) return Status::failure(main_window.error());
    // The set-up starts the backend: not before the engine is known to run.
    switch (environment_state_) {
        case EnvironmentState::ready:
            running_ = true;
            return parts_.setup ? parts_.setup(*this) : Status::success();
        case EnvironmentState::failed:
            return Status::failure(failure_);
        default:
            setup_waiting_ = true;
            return Status::success();
    }
}

Status run_shell(shell::ShellParts parts) {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return Status::failure("COM could not be initialised on the UI thread");
    auto loader = load_loader();
    if (!loader) return Status::failure(loader.error());
    Engine engine{
        .create_environment =
            [create = loader.value().create_environment](
                const std::wstring& user_data, ICoreWebView2EnvironmentOptions* options,
                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created) {
                return create(nullptr, user_data.c_str(), options, created);
            },
        .open_externally =
            [](const std::wstring& url) {
                ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            },
        .set_application_id = set_process_application_id,
        .send_input =
            [](const std::vector<INPUT>& input) {
                return ::SendInput(static_cast<UINT>(input.size()),
                                   const_cast<INPUT*>(input.data()), sizeof(INPUT));
            },
        .session_end_limit = std::chrono::milliseconds(4500),
        .user_data_folder =
            parts.config.data_folder.empty()
                ? std::wstring()
                : win32::path_from_utf8(parts.config.data_folder).wstring() + L"\\WebView2",
    };
    // Lives until the process ends: window handles held by other threads point into it.
    auto* shell = new BrowserShell(std::move(parts), std::move(engine));
    if (Status started = shell->start(); !started) return started;
    return shell->run_message_loop();
}

}  // namespace zaltor::platform::webview2
