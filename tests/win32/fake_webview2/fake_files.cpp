/*
 * Plays the engine's part in page downloads and in messages that carry files, so that tests can
 * drive the shell's handlers. FakeDownload::start gives the subscribed handler an arguments
 * object; when the handler returns, or its deferral completes, the settings are fixed and passed
 * to the download operation. After that the test feeds the operation through receive, complete or
 * interrupt, which work on real files and queue state changes on the engine. post_with_files is
 * separate and delivers its message within the call. Several of these objects hold a plain
 * reference to the engine, so it must outlive them.
 */
#include "fake_webview2/fake_files.h"

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace zaltor::testing::fake_webview2 {

using platform::webview2::ComObject;
using platform::webview2::task_text;

namespace {

// Replaces the whole file rather than appending, so a caller passes everything written so far.
// Binary mode keeps "\n" from becoming "\r\n" on disk. The stream closes on return, which lets
// complete() move the file straight afterwards.
void write_file(const std::wstring& path, const std::string& content) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out << content;
}

// Runs its callback on the first Complete() and reports a violation on a later one. An empty
// completed_ is the mark that it has run, so there is no separate flag.
class FakeDeferral final : public ComObject<StubICoreWebView2Deferral> {
  public:
    FakeDeferral(FakeEngine& engine, std::function<void()> completed)
        : ComObject(IID_ICoreWebView2Deferral), engine_(engine), completed_(std::move(completed)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        engine_.called("ICoreWebView2Deferral::Complete");
        if (!completed_) {
            engine_.violation("a deferral was completed twice");
            return S_OK;
        }
        // The member is emptied before the callback runs, so a Complete() made from inside it
        // already counts as the second. The moved-out function is destroyed after the call, and
        // with it the reference it held on the download's arguments.
        std::exchange(completed_, nullptr)();
        return S_OK;
    }

  private:
    FakeEngine& engine_;
    std::function<void()> completed_;
};

}  // namespace

// The download itself, as a small state machine: it starts IN_PROGRESS and leaves that state once,
// for COMPLETED or INTERRUPTED. No method leads back to IN_PROGRESS. Leaving it queues one
// notification to the StateChanged handlers.
class FakeDownloadOperation final : public ComObject<StubICoreWebView2DownloadOperation> {
  public:
    FakeDownloadOperation(FakeEngine& engine, std::wstring uri)
        : ComObject(IID_ICoreWebView2DownloadOperation), engine_(engine), uri_(std::move(uri)) {}

    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) override {
        engine_.called("add_StateChanged");
        // Tokens count up from 1 and are not reused: after adding, removing token 1 and adding
        // again, the new handler gets 2, so a stale token cannot remove it.
        token->value = ++last_token_;
        handlers_.emplace_back(token->value,
                               ComPtr<ICoreWebView2StateChangedEventHandler>(handler));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
        engine_.called("remove_StateChanged");
        std::erase_if(handlers_, [&](const auto& h) { return h.first == token.value; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = task_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
        engine_.called("ICoreWebView2DownloadOperation::get_ResultFilePath");
        *path = task_text(result_path_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
        engine_.called("get_State");
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
        engine_.called("get_InterruptReason");
        *reason = reason_;
        return S_OK;
    }
    // Resuming needs both the interrupted state and a kept partial file. After interrupt() this is
    // true; after a cancel it is false, though the state is the same.
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* can) override {
        *can = state_ == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED && kept_;
        return S_OK;
    }
    // What it wrote is gone with it; a complete download stays as it is.
    HRESULT STDMETHODCALLTYPE Cancel() override {
        engine_.called("ICoreWebView2DownloadOperation::Cancel");
        if (state_ == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) return S_OK;
        // kept_ guards the delete, so a file at that path which this download did not write is
        // left alone.
        if (kept_) ::DeleteFileW(intermediate().c_str());
        kept_ = false;
        // Read before state_ is overwritten below. Cancelling a running download notifies the
        // handlers; cancelling one that was already interrupted deletes the partial file and
        // changes the reason, but the state stays INTERRUPTED and no event is queued.
        const bool was_running = state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
        if (was_running) change_later();
        return S_OK;
    }

    // The engine read the starting event's arguments.
    void begin(bool cancelled, std::wstring path) {
        result_path_ = std::move(path);
        if (!cancelled) return;
        state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
        change_later();
    }
    // Replaces the partial content: receive("ab") followed by receive("abcd") leaves "abcd" in the
    // file. No event is queued, since the state does not change. A download that has ended ignores
    // the call.
    void receive(const std::string& part) {
        if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
        write_file(intermediate(), part);
        kept_ = true;
    }
    void complete(const std::string& content) {
        if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
        // The content goes through the intermediate file even when nothing was received before, so
        // the result path gets its file by a move and not by a write in place.
        write_file(intermediate(), content);
        // The intermediate file is about to be moved away, so there is nothing left to resume from
        // or to delete on a cancel.
        kept_ = false;
        ::MoveFileExW(intermediate().c_str(), result_path_.c_str(), MOVEFILE_REPLACE_EXISTING);
        state_ = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
        change_later();
    }
    // Leaves `written` in the intermediate file, even when it is empty, and marks it kept. That is
    // what makes get_CanResume true until Cancel() removes the file.
    void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason, const std::string& written) {
        if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
        write_file(intermediate(), written);
        kept_ = true;
        state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        reason_ = reason;
        change_later();
    }
    COREWEBVIEW2_DOWNLOAD_STATE state() const { return state_; }
    const std::wstring& result_path() const { return result_path_; }

  private:
    std::wstring intermediate() const { return result_path_ + L".crdownload"; }
    // Queues the notification instead of calling the handlers, so the method that changed the
    // state returns first. Handlers that ask for the state see its value when the queued call
    // runs.
    void change_later() {
        // This reference keeps the operation alive until the queued call has run, even if the test
        // and the shell have let go of it by then.
        ComPtr<FakeDownloadOperation> self(this);
        engine_.defer([self] {
            // A copy, because a handler may add or remove subscriptions while it runs, which would
            // invalidate the loop over handlers_. It is taken when the queued call runs, so a
            // handler added after the change but before that still hears of it.
            auto handlers = self->handlers_;
            for (const auto& [token, handler] : handlers) {
                self->engine_.in_handler([&] { handler->Invoke(self.get(), nullptr); });
            }
        });
    }

    FakeEngine& engine_;
    std::wstring uri_;
    std::wstring result_path_;
    COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    bool kept_ = false;  // the intermediate file holds what was written
    INT64 last_token_ = 0;
    std::vector<std::pair<INT64, ComPtr<ICoreWebView2StateChangedEventHandler>>> handlers_;
};

// Holds the handler's choices until decide() passes them on. decided_ divides its life in two:
// before it the setters take effect, after it they leave the values alone and report a violation.
class FakeDownloadArgs final : public ComObject<StubICoreWebView2DownloadStartingEventArgs> {
  public:
    FakeDownloadArgs(FakeEngine& engine, ComPtr<FakeDownloadOperation> operation,
                     std::wstring default_path)
        : ComObject(IID_ICoreWebView2DownloadStartingEventArgs),
          engine_(engine),
          operation_(std::move(operation)),
          result_path_(std::move(default_path)) {}

    HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
        engine_.called("get_DownloadOperation");
        *operation = operation_.get();
        // The caller receives a reference of its own and releases it, independently of the one
        // held here.
        operation_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        // A late call still returns S_OK, so the shell sees no error and the mistake shows up as a
        // violation on the engine.
        if (!settable("put_Cancel")) return S_OK;
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
        engine_.called("ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath");
        *path = task_text(result_path_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
        if (!settable("put_ResultFilePath")) return S_OK;
        // Null is tested first, since a path cannot be built from it. A relative path such as
        // "a.txt" is refused and the earlier path stays in force.
        if (path == nullptr || !std::filesystem::path(path).is_absolute()) return E_INVALIDARG;
        result_path_ = path;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        if (!settable("put_Handled")) return S_OK;
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        engine_.called("GetDeferral");
        if (decided_) engine_.violation("a deferral was taken after the engine went on");
        deferred_ = true;
        // The deferral's callback owns a reference to these arguments, so they live until it is
        // completed or released, however long after the handler's return that is.
        ComPtr<FakeDownloadArgs> self(this);
        *deferral = new FakeDeferral(engine_, [self] { self->decide(); });
        return S_OK;
    }

    // The handler returned: without a deferral the engine goes on now.
    void handler_returned() {
        // deferred_ stays true once a deferral was taken, so a deferral completed inside the
        // handler does not lead to a second decision here.
        if (!deferred_) decide();
    }
    // Fixes the choices and starts the operation with them. Setting either Cancel or Handled is
    // enough to keep the engine's download UI away.
    void decide() {
        decided_ = true;
        engine_ui_shown_ = !handled_ && !cancel_;
        operation_->begin(cancel_ != FALSE, result_path_);
    }
    bool decided() const { return decided_; }
    bool cancelled() const { return cancel_ != FALSE; }
    bool engine_ui_shown() const { return engine_ui_shown_; }

  private:
    // Shared gate of the setters: it reports the call under the method's name and tells whether
    // the value may still change.
    bool settable(const char* method) {
        engine_.called(method);
        if (!decided_) return true;
        engine_.violation(std::string(method) + " after the engine read the download's arguments");
        return false;
    }

    FakeEngine& engine_;
    ComPtr<FakeDownloadOperation> operation_;
    std::wstring result_path_;
    BOOL cancel_ = FALSE;
    BOOL handled_ = FALSE;
    bool deferred_ = false;
    bool decided_ = false;
    bool engine_ui_shown_ = false;
};

FakeDownload::FakeDownload(ComPtr<FakeDownloadOperation> operation, ComPtr<FakeDownloadArgs> args)
    : operation_(std::move(operation)), args_(std::move(args)) {}
FakeDownload::~FakeDownload() = default;

std::shared_ptr<FakeDownload> FakeDownload::start(FakeEngine& engine, FakeWebView& view,
                                                  const std::wstring& uri,
                                                  const std::wstring& default_path) {
    if (!view.on_download) return nullptr;
    auto operation = ComPtr<FakeDownloadOperation>::adopt(new FakeDownloadOperation(engine, uri));
    auto args =
        ComPtr<FakeDownloadArgs>::adopt(new FakeDownloadArgs(engine, operation, default_path));
    // The handler runs inside this call and must find the arguments complete. handler_returned()
    // has to follow it, as that is where a download without a deferral is decided.
    engine.in_handler([&] { view.on_download->Invoke(&view, args.get()); });
    args->handler_returned();
    // Keeps both objects, so the test can ask about the decision and feed the download after the
    // shell has released its references. With a deferral still open, decided() is false at this
    // point.
    return std::make_shared<FakeDownload>(operation, args);
}

bool FakeDownload::decided() const {
    return args_->decided();
}
bool FakeDownload::cancelled() const {
    return args_->cancelled();
}
bool FakeDownload::engine_ui_shown() const {
    return args_->engine_ui_shown();
}
std::wstring FakeDownload::result_path() const {
    return operation_->result_path();
}
COREWEBVIEW2_DOWNLOAD_STATE FakeDownload::state() const {
    return operation_->state();
}
void FakeDownload::receive(const std::string& part) {
    operation_->receive(part);
}
void FakeDownload::complete(const std::string& content) {
    operation_->complete(content);
}
void FakeDownload::interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason,
                             const std::string& written) {
    operation_->interrupt(reason, written);
}

HRESULT FakeWebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                          EventRegistrationToken* token) {
    engine_.called("add_DownloadStarting");
    // There is one slot, so a later subscription replaces the earlier one.
    on_download = ComPtr<ICoreWebView2DownloadStartingEventHandler>(handler);
    token->value = 6;
    return S_OK;
}

namespace {

class FakeFile final : public ComObject<StubICoreWebView2File> {
  public:
    explicit FakeFile(std::wstring path)
        : ComObject(IID_ICoreWebView2File), path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override {
        *path = task_text(path_);
        return S_OK;
    }

  private:
    std::wstring path_;
};

class FakeObjects final : public ComObject<StubICoreWebView2ObjectCollectionView> {
  public:
    explicit FakeObjects(std::vector<ComPtr<IUnknown>> objects)
        : ComObject(IID_ICoreWebView2ObjectCollectionView), objects_(std::move(objects)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        *count = static_cast<UINT32>(objects_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
        // The index is checked before the vector is touched: with two objects, index 2 gives
        // E_INVALIDARG and leaves *value as it was.
        if (index >= objects_.size()) return E_INVALIDARG;
        *value = objects_[index].get();
        // An entry may be null, which is a valid answer with S_OK, so the reference is added only
        // for a real object.
        if (*value) (*value)->AddRef();
        return S_OK;
    }

  private:
    std::vector<ComPtr<IUnknown>> objects_;
};

class FakeMessageWithObjects final
    : public ComObject<StubICoreWebView2WebMessageReceivedEventArgs2> {
  public:
    FakeMessageWithObjects(std::wstring source, std::wstring text, ComPtr<FakeObjects> objects)
        : ComObject(IID_ICoreWebView2WebMessageReceivedEventArgs2),
          source_(std::move(source)),
          text_(std::move(text)),
          objects_(std::move(objects)) {}
    // ComObject is given the newer interface's id, so the base interface is answered here. The
    // handler receives the arguments as that base type and asks for the newer one to reach the
    // additional objects.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out != nullptr && IsEqualIID(riid, IID_ICoreWebView2WebMessageReceivedEventArgs)) {
            *out = static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = task_text(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        *text = task_text(text_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) override {
        *value = objects_.get();
        objects_->AddRef();
        return S_OK;
    }

  private:
    std::wstring source_;
    std::wstring text_;
    ComPtr<FakeObjects> objects_;
};

}  // namespace

// Returns whether a handler was there to call, not what it made of the message.
bool FakeWebView::post_with_files(const std::wstring& source, const std::wstring& text,
                                  const std::vector<std::wstring>& paths) {
    if (!on_message_) return false;
    std::vector<ComPtr<IUnknown>> objects;
    for (const auto& path : paths) {
        // An empty path becomes a null entry instead of being skipped, so positions match the
        // input: {"C:\a.txt", ""} gives a count of 2 with null at index 1.
        objects.push_back(path.empty() ? ComPtr<IUnknown>()
                                       : ComPtr<IUnknown>::adopt(new FakeFile(path)));
    }
    auto args = ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::adopt(new FakeMessageWithObjects(
        source, text, ComPtr<FakeObjects>::adopt(new FakeObjects(std::move(objects)))));
    engine_.in_handler([&] { on_message_->Invoke(this, args.get()); });
    return true;
}

}  // namespace zaltor::testing::fake_webview2
