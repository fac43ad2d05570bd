/*
 * Carries each download of the main window's page through a chain of callbacks. starting() takes a
 * deferral and posts ask(); the answer reaches chosen(), which names a partial file and completes
 * the deferral; state_changed() then moves the finished file into place. Whatever the path, tell()
 * reports the outcome once and drops the entry from savings_. Nothing here is locked, so the calls
 * have to stay on the UI thread.
 */
#include "platform/webview2/page_downloads.h"

#include <filesystem>
#include <utility>

#include "platform/util/temporary_name.h"
#include "platform/webview2/com.h"
#include "platform/webview2/save_dialog.h"
#include "platform/win32/wide.h"

namespace zaltor::platform::webview2 {

// One download, from the engine's first event to its outcome.
struct PageDownloads::Saving {
    ComPtr<ICoreWebView2DownloadStartingEventArgs> args;  // until the deferral completes
    // Held while the engine waits for the answer. Null afterwards, which chosen() and cancel()
    // take to mean that the engine has been let go.
    ComPtr<ICoreWebView2Deferral> deferral;
    // Needed beyond the deferral: for reading the state, cancelling and unsubscribing.
    ComPtr<ICoreWebView2DownloadOperation> operation;
    EventRegistrationToken state_token{};
    std::string name;
    std::wstring partial;   // where the engine writes, ours to remove
    bool watching = false;  // subscribed to the operation's state
    // Read again at completion, for the target and whether it may be replaced.
    shell::SaveChoice choice;
    // Once set, ask(), chosen(), state_changed() and tell() return at once.
    bool ended = false;  // its outcome is told
};

namespace {

using Kind = shell::DownloadOutcome::Kind;

// The text of the reason the engine gives for an interrupted download: the system's own where
// the reason is one of its errors.
struct InterruptText {
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
    DWORD system_error;  // 0: the text below
    // Null where system_error is set, so that has to be tested first: a std::string cannot be made
    // from null.
    const char* text;
};

// ERROR_VIRUS_INFECTED, which MinGW's headers lack.
constexpr DWORD virus_infected = 225;

// A row needs a system error or a text. A reason without a row gets the numbered line of
// interrupt_text().
constexpr InterruptText interrupt_texts[] = {
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED, 0, "the file could not be written"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED, ERROR_ACCESS_DENIED, nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE, ERROR_DISK_FULL, nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG, ERROR_FILENAME_EXCED_RANGE,
     nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE, ERROR_FILE_TOO_LARGE, nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS, virus_infected, nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR, ERROR_SHARING_VIOLATION, nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY, ERROR_ACCESS_DISABLED_BY_POLICY,
     nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED, 0,
     "the file failed the security check"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT, 0,
     "the file is shorter than the server announced"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH, 0,
     "the file's content is not what was expected"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED, 0, "the network failed"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT, 0, "the network timed out"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED, 0, "the network is down"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN, 0, "the server is unreachable"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST, 0,
     "the request was refused by the network"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED, 0, "the server failed"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE, 0,
     "the server cannot resume the download"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT, 0,
     "the server does not have the file"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED, 0,
     "the server refused the download without authorization"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM, 0,
     "the server's certificate was refused"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN, 0, "the server forbade the download"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE, 0,
     "the server's answer was not the file"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH, 0,
     "the server sent less than it announced"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT, 0,
     "the server redirected the download to another origin"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED, ERROR_CANCELLED, nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN, ERROR_SHUTDOWN_IN_PROGRESS, nullptr},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED, 0, "the download was paused"},
    {COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED, 0,
     "the engine's download process ended"},
};

std::string interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    for (const InterruptText& entry : interrupt_texts) {
        if (entry.reason != reason) continue;
        return entry.system_error != 0 ? win32::error_text(entry.system_error) : entry.text;
    }
    // NONE has no row either: when the engine gives no reason, the text ends in "(reason 0)".
    return "the download was interrupted (reason " + std::to_string(static_cast<int>(reason)) + ")";
}

// Text that cannot be converted becomes an empty string, not an error.
std::wstring wide(const std::string& text) {
    return win32::widen(text).value_or(L"");
}

// A partial name beside `path` that no file has: the engine writes the download there. (Not
// created beforehand: what the engine does with a file already at the path it is given is its
// own choice, another name among them.)
Result<std::wstring> partial_name(const std::string& path) {
    // This starting value lets the loop run, and is what the failure reports when all 16 names
    // were taken.
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 16 && error == ERROR_FILE_EXISTS; ++attempt) {
        const std::wstring partial =
            temporary_sibling(win32::path_from_utf8(path), ::GetCurrentProcessId()).wstring();
        // A name in use leaves `error` as it was, so the loop tries again.
        if (::GetFileAttributesW(partial.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        error = ::GetLastError();
        // Any other error, such as ERROR_PATH_NOT_FOUND for a missing folder, ends the loop:
        // another name would not help.
        if (error == ERROR_FILE_NOT_FOUND) return Result<std::wstring>::success(partial);
    }
    return Result<std::wstring>::failure(win32::error_text(error));
}

// Does nothing before chosen() has set a name or after a successful move has cleared it. The name
// is cleared even when the delete fails, so a second call does nothing.
void remove_partial(PageDownloads::Saving& saving) {
    if (!saving.partial.empty()) ::DeleteFileW(saving.partial.c_str());
    saving.partial.clear();
}

// Lets the engine go on with what the event's arguments now say.
void release(PageDownloads::Saving& saving) {
    // Taken out of `saving` before Complete() runs, so a call that comes back in meanwhile finds
    // no deferral to complete twice.
    if (auto deferral = std::exchange(saving.deferral, nullptr)) deferral->Complete();
    saving.args.reset();
}

// The way to stop depends on the stage. While the deferral is held, the event's arguments refuse
// the download, and put_Cancel has to precede release(), which makes the engine act on them. After
// that the arguments are gone and the operation itself is cancelled.
void cancel(PageDownloads::Saving& saving) {
    if (saving.deferral) {
        saving.args->put_Cancel(TRUE);
        release(saving);
    } else if (saving.operation) {
        saving.operation->Cancel();
    }
}

// Empty when there is no operation or it gives no path; state_changed() then finds no match with
// the partial name.
std::wstring operation_path(ICoreWebView2DownloadOperation* operation) {
    LPWSTR raw = nullptr;
    if (operation == nullptr || FAILED(operation->get_ResultFilePath(&raw))) return {};
    return take_task_text(raw);
}

// Puts the complete partial file in place: over an existing file only when the dialog
// confirmed it.
Status move_into_place(const PageDownloads::Saving& saving) {
    const std::wstring target = wide(saving.choice.path);
    // Without the flag MoveFileExW fails on an existing target, so a file that appeared there
    // after the question was answered is kept. The partial file lies beside the target, so the
    // move is a rename and needs no flag for copying.
    const DWORD flags = saving.choice.replace_confirmed ? MOVEFILE_REPLACE_EXISTING : 0;
    if (::MoveFileExW(saving.partial.c_str(), target.c_str(), flags)) return Status::success();
    return Status::failure(win32::error_text(::GetLastError()));
}

}  // namespace

std::shared_ptr<PageDownloads> PageDownloads::handle(ICoreWebView2* view, DownloadHooks hooks) {
    const auto with_downloads =
        ComPtr<ICoreWebView2>(view).query<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!with_downloads) return nullptr;
    auto downloads = std::make_shared<PageDownloads>(std::move(hooks));
    // The token is not kept, so the handler is never removed here and may outlive this object; a
    // strong pointer in it would keep the object alive as long as the view.
    std::weak_ptr<PageDownloads> weak = downloads;
    EventRegistrationToken token{};
    const HRESULT added = with_downloads->add_DownloadStarting(
        make_callback<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                if (args == nullptr) return S_OK;
                if (auto self = weak.lock()) {
                    self->starting(args);
                } else {
                    // The window is going: nothing may be written for it.
                    args->put_Handled(TRUE);
                    args->put_Cancel(TRUE);
                }
                return S_OK;
            })
            .get(),
        &token);
    if (FAILED(added)) return nullptr;
    return downloads;
}

void PageDownloads::starting(ICoreWebView2DownloadStartingEventArgs* args) {
    // The engine's own download UI never shows.
    args->put_Handled(TRUE);
    // gone_ covers an event that comes after view_gone() while the object is still owned. Neither
    // case reports an outcome.
    if (gone_ || hooks_.window_label != hooks_.parts->config.main_window.label) {
        args->put_Cancel(TRUE);
        return;
    }
    auto saving = std::make_shared<Saving>();
    saving->args = ComPtr<ICoreWebView2DownloadStartingEventArgs>(args);
    LPWSTR raw = nullptr;
    std::wstring engine_path;
    if (SUCCEEDED(args->get_ResultFilePath(&raw))) engine_path = take_task_text(raw);
    // The engine's path ends with the name the server or the page suggested.
    saving->name = shell::safe_download_name(win32::narrow(engine_path).value_or(""));
    // The order matters: without an operation no deferral is taken, so none is left waiting.
    if (FAILED(args->get_DownloadOperation(saving->operation.put())) || !saving->operation ||
        FAILED(args->GetDeferral(saving->deferral.put())) || !saving->deferral) {
        saving->deferral.reset();
        args->put_Cancel(TRUE);
        // Not in savings_ yet and not watched, so tell() has nothing to undo and only reports.
        return fail(*saving, "the engine gave no download to save");
    }
    // The handler belongs to the operation, which the Saving owns: a strong pointer in it would
    // close a cycle and keep both alive.
    std::weak_ptr<PageDownloads> weak = weak_from_this();
    std::weak_ptr<Saving> weak_saving = saving;
    const HRESULT watched = saving->operation->add_StateChanged(
        make_callback<ICoreWebView2StateChangedEventHandler>(
            IID_ICoreWebView2StateChangedEventHandler,
            [weak, weak_saving](ICoreWebView2DownloadOperation*, IUnknown*) {
                auto self = weak.lock();
                // Locked for the whole call, since tell() drops the list's reference while
                // state_changed() still uses the object.
                auto saving = weak_saving.lock();
                if (self && saving) self->state_changed(*saving);
                return S_OK;
            })
            .get(),
        &saving->state_token);
    // Remembered so that tell() removes only a handler that was added.
    saving->watching = SUCCEEDED(watched);
    // Listed before the question is posted, so view_gone() can find it from here on.
    savings_.push_back(saving);
    // The question is put from a task of its own: the save dialog runs a modal loop, which must
    // not run inside the engine's event.
    const bool posted = hooks_.ui.post([weak, saving, engine_path] {
        if (auto self = weak.lock()) self->ask(saving, engine_path);
    });
    // With no task to ask, the deferral would never complete and the engine would wait on it, so
    // the download ends here.
    if (!posted) {
        cancel(*saving);
        fail(*saving, win32::error_text(ERROR_OPERATION_ABORTED));
    }
}

void PageDownloads::ask(const std::shared_ptr<Saving>& saving, const std::wstring& engine_path) {
    // view_gone() may have ended it between the post and this task.
    if (saving->ended) return;
    std::string folder = downloads_folder();
    // Without a known downloads folder the question starts where the engine meant to save: for
    // C:\d\a.txt that is C:\d.
    if (folder.empty()) {
        folder =
            win32::narrow(std::filesystem::path(engine_path).parent_path().wstring()).value_or("");
    }
    const shell::SaveQuestion question{.window_label = hooks_.window_label,
                                       .suggested_name = saving->name,
                                       .folder = std::move(folder)};
    std::weak_ptr<PageDownloads> weak = weak_from_this();
    std::weak_ptr<Saving> weak_saving = saving;
    // The answer may come after the download (or its window) is gone.
    auto answered = [weak, weak_saving](std::optional<shell::SaveChoice> choice) {
        auto self = weak.lock();
        auto saving = weak_saving.lock();
        if (self && saving) self->chosen(*saving, std::move(choice));
    };
    // A chooser may keep the callback and answer later. The dialog answers before ask() returns,
    // but view_gone() may have run during its modal loop, so both answers pass the same checks.
    if (const auto& chooser = hooks_.parts->outlets.choose_save_path) {
        chooser(question, answered);
    } else {
        answered(ask_save_path(hooks_.owner, question));
    }
}

void PageDownloads::chosen(Saving& saving, std::optional<shell::SaveChoice> choice) {
    // No deferral means an answer was already acted on: a second one from the chooser is ignored.
    if (saving.ended || !saving.deferral) return;
    if (!choice) {
        cancel(saving);
        return tell(saving,
                    {.kind = Kind::cancelled, .name = saving.name, .path = {}, .error = {}});
    }
    saving.choice = std::move(*choice);
    // Named only now because it has to lie beside the chosen file.
    Result<std::wstring> partial = partial_name(saving.choice.path);
    if (!partial) {
        cancel(saving);
        return fail(saving, partial.error());
    }
    saving.partial = std::move(partial).value();
    // Has to be set while the deferral is held, since release() lets the engine go on with this
    // path.
    if (const HRESULT put = saving.args->put_ResultFilePath(saving.partial.c_str()); FAILED(put)) {
        remove_partial(saving);
        cancel(saving);
        return fail(saving, win32::error_text(static_cast<DWORD>(put)));
    }
    // From here on state_changed() carries the download, and cancel() goes through the operation.
    release(saving);
}

void PageDownloads::state_changed(Saving& saving) {
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    if (saving.ended || !saving.operation || FAILED(saving.operation->get_State(&state))) return;
    switch (state) {
        case COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS:
            return;
        case COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED: {
            COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason =
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
            // Read before Cancel(), as cancelling is an interruption with a reason of its own
            // (USER_CANCELED).
            saving.operation->get_InterruptReason(&reason);
            // An interrupted download could be resumed, and the engine keeps what it wrote for
            // that: cancelled, it keeps nothing.
            saving.operation->Cancel();
            // Follows the cancel, so the engine does not go on with a file just deleted.
            remove_partial(saving);
            return fail(saving, interrupt_text(reason));
        }
        case COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED:
            break;
    }
    const std::wstring written = operation_path(saving.operation.get());
    // The comparison ignores case (the TRUE), as Windows file names do: C:\D\x.tmp matches
    // c:\d\X.TMP. The test for an empty name comes first, so two empty strings never pass as a
    // match.
    if (saving.partial.empty() ||
        ::CompareStringOrdinal(written.c_str(), -1, saving.partial.c_str(), -1, TRUE) !=
            CSTR_EQUAL) {
        // Only the file this download reserved is ever moved or removed.
        remove_partial(saving);
        return fail(saving, "the engine saved the download elsewhere: " +
                                win32::narrow(written).value_or("?"));
    }
    if (Status moved = move_into_place(saving); !moved) {
        remove_partial(saving);
        return fail(saving, moved.error());
    }
    // The name no longer stands for a file of this download, so nothing later deletes by it.
    saving.partial.clear();
    tell(saving,
         {.kind = Kind::saved, .name = saving.name, .path = saving.choice.path, .error = {}});
}

void PageDownloads::tell(Saving& saving, const shell::DownloadOutcome& outcome) {
    if (saving.ended) return;
    // Set before any hook is called, so one that leads back here cannot tell a second outcome.
    saving.ended = true;
    // Held while it leaves the list.
    std::shared_ptr<Saving> keep;
    // Erasing the entry could free `saving` while it is in use. `keep` stays null when the entry
    // is not in the list, as after view_gone() took it out; the caller owns it then.
    for (const auto& s : savings_) {
        if (s.get() == &saving) keep = s;
    }
    // The flag is set only after an operation was found, so the pointer needs no test here.
    if (std::exchange(saving.watching, false)) {
        saving.operation->remove_StateChanged(saving.state_token);
    }
    // Erased before the hooks run, so a view_gone() they lead to does not meet this download
    // again.
    std::erase_if(savings_, [&](const std::shared_ptr<Saving>& s) { return s.get() == &saving; });
    if (hooks_.emit) hooks_.emit(shell::download_event, shell::download_event_payload(outcome));
    if (const auto& report = hooks_.parts->outlets.report) {
        report(shell::download_report_line(outcome));
    }
}

void PageDownloads::fail(Saving& saving, const std::string& error) {
    tell(saving, {.kind = Kind::failed, .name = saving.name, .path = {}, .error = error});
}

void PageDownloads::view_gone() {
    // Set first, so a download the engine starts from here on is refused in starting().
    gone_ = true;
    // Emptied before the loop, because tell() erases from savings_ and would upset an iteration
    // over it. `unfinished` keeps the entries alive meanwhile.
    const auto unfinished = std::exchange(savings_, {});
    for (const auto& saving : unfinished) {
        // Works at either stage: with the question still open the deferral is completed as
        // cancelled and there is no partial file to remove.
        cancel(*saving);
        remove_partial(*saving);
        fail(*saving, win32::error_text(ERROR_OPERATION_ABORTED));
    }
}

}  // namespace zaltor::platform::webview2
