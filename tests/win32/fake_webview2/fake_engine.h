// A fake WebView2 engine for the tests: the SDK's interfaces that the shell uses (environment,
// controller, web view, the event arguments, the resource request and response), implemented
// over stubs generated from the official header. It records what the shell asks of it, and lets
// a test act as the page: post a message from a given document, request a resource, ask for a
// new window, navigate, receive a response, open the context menu. Asynchronous completions
// (environment, controller, document-script registrations, script outcomes) wait until the test
// calls finish_pending(), on the UI thread, as the real engine's come from the message loop.
//
// It models what the real engine does and the shell must live with: creation failing with the
// engine's own HRESULTs, document-script registrations that complete late, ExecuteScript
// reporting a script that throws as a success with "null" (ExecuteScriptWithResult tells it),
// a runtime older than the SDK (no ICoreWebView2_11, _13, _21 / _22). And it checks what the real
// engine requires of the shell, as violations(): every call on the UI thread, no completion due
// while one of its handlers is on the stack, no navigation before the document scripts are in
// place.
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_webview2/fake_navigation.h"
#include "fake_webview2/fake_settings.h"
#include "fake_webview2/fake_web_platform.h"
#include "platform/webview2/com.h"
#include "platform/webview2/engine.h"
#include "webview2_stubs.h"

namespace zaltor::testing::fake_webview2 {

using platform::webview2::ComPtr;

class FakeWebView;

// What a served resource came back as.
struct ServedResource {
    bool answered = false;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::string body;
};

class FakeEngine {
  public:
    FakeEngine();
    ~FakeEngine();

    // The engine to hand to the shell; `piece_bytes` sizes the pieces of texts for pages.
    platform::webview2::Engine engine(std::size_t piece_bytes = std::size_t{1} << 20);

    // Runs the completions waiting so far (environment, controllers, scripts), in order; none
    // while one of the engine's handlers is on the stack (a violation).
    void finish_pending();
    bool has_pending() const { return !pending_.empty(); }
    // Script outcomes from now on: the call's result, and whether the script throws.
    void set_script_result(HRESULT result) { script_result_ = result; }
    void set_script_throws(bool throws) { script_throws_ = throws; }
    // Environment and controller creation from now on (a failure makes no view).
    void set_environment_result(HRESULT result) { environment_result_ = result; }
    void set_controller_result(HRESULT result) { controller_result_ = result; }
    // Document-script registrations complete only when complete_document_scripts() is called.
    void set_document_scripts_late(bool late) { document_scripts_late_ = late; }
    void complete_document_scripts();
    // Views from now on answer ICoreWebView2_21 and _22 (true) or only ICoreWebView2.
    void set_newest_interfaces(bool newest) { newest_interfaces_ = newest; }
    // The user-data folder is held by another browser process (a previous instance's, still
    // ending) for `hold` from now: environments created meanwhile fail with `result`
    // (fake_process.cpp).
    void hold_user_data_folder(HRESULT result, std::chrono::milliseconds hold);
    // The environment's browser process ends: every view reports it (ProcessFailed of the
    // browser kind) and is closed, as the real engine's views are.
    void end_browser_process();

    // What the shell did against the real engine's rules, one line each.
    const std::vector<std::string>& violations() const { return violations_; }

    // The web view made for the window `hwnd`; null before its controller completed.
    FakeWebView* view_for(HWND hwnd) const;
    std::wstring user_data_folder() const { return user_data_folder_; }
    std::wstring scheme_registered() const { return scheme_registered_; }
    const std::vector<std::wstring>& opened_externally() const { return opened_; }
    int environments_created() const { return environments_created_; }
    ICoreWebView2Environment* environment() const { return environment_.get(); }

    // Internal to the fake.
    void defer(std::function<void()> completion) { pending_.push_back(std::move(completion)); }
    void defer_document_script(std::function<void()> completion);
    HRESULT script_result() const { return script_result_; }
    bool script_throws() const { return script_throws_; }
    HRESULT controller_result() const { return controller_result_; }
    // The outcome of an environment's creation completing now.
    HRESULT environment_outcome() const;
    bool newest_interfaces() const { return newest_interfaces_; }
    // A call from the shell: recorded as a violation off the UI thread.
    void called(const char* method);
    void violation(std::string what) { violations_.push_back(std::move(what)); }
    // Calls one of the shell's handlers (an event's or a completion's) with the depth kept.
    template <typename F>
    void in_handler(F&& call) {
        ++handlers_on_stack_;
        call();
        --handlers_on_stack_;
    }
    void add_view(HWND hwnd, FakeWebView* view) {
        views_.push_back({hwnd, ComPtr<FakeWebView>(view)});
    }

  private:
    const DWORD ui_thread_;
    std::deque<std::function<void()>> pending_;
    std::deque<std::function<void()>> late_document_scripts_;
    HRESULT script_result_ = S_OK;
    bool script_throws_ = false;
    HRESULT environment_result_ = S_OK;
    HRESULT controller_result_ = S_OK;
    bool document_scripts_late_ = false;
    bool newest_interfaces_ = true;
    int handlers_on_stack_ = 0;
    std::vector<std::string> violations_;
    std::vector<std::pair<HWND, ComPtr<FakeWebView>>> views_;
    std::vector<std::wstring> opened_;
    friend class FakeEnvironment;
    std::wstring user_data_folder_;
    std::wstring scheme_registered_;
    int environments_created_ = 0;
    ComPtr<ICoreWebView2Environment> environment_;
    HRESULT held_result_ = S_OK;
    std::chrono::steady_clock::time_point held_until_{};
};

class FakeWebView final : public platform::webview2::ComObject<StubICoreWebView2_22> {
  public:
    explicit FakeWebView(FakeEngine& engine)
        : ComObject(IID_ICoreWebView2), engine_(engine), newest_(engine.newest_interfaces()) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;

    // Its settings, as the shell left them.
    FakeSettings& settings() { return *settings_.get(); }

    // What the shell asked.
    // "navigate <uri>", "script <text>" and "focus" (the controller's MoveFocus), in call order
    std::vector<std::wstring> log;
    std::vector<std::wstring> navigations;
    std::vector<std::wstring> cancelled_navigations;  // of those, what NavigationStarting cancelled
    std::vector<std::wstring> scripts;                // ExecuteScript, in order
    std::vector<std::wstring> document_scripts;       // AddScriptToExecuteOnDocumentCreated
    std::size_t document_scripts_done = 0;            // registrations completed
    // "<uri>" (AddWebResourceRequestedFilter; "<uri> documents" for the documents alone) or
    // "<uri> from every source" (the variant with all the request-source kinds).
    std::vector<std::wstring> resource_filters;
    std::vector<std::wstring> posted;  // PostWebMessageAsString
    bool closed = false;               // its controller was closed
    // Its controller's: the bounds given, in order, and the visibility last given.
    std::vector<RECT> bounds;
    bool visible = false;

    // The page's side.
    // Posts `text` as the top-level document at `source` would; false without a subscriber.
    bool post_from_page(const std::wstring& source, const std::wstring& text);
    ServedResource request(const std::wstring& uri);
    // Returns whether the shell handled the request (no engine window).
    bool ask_new_window(const std::wstring& uri);
    // Posts `text` with files beside it, as the page's bridge does with a drop it took: each
    // path one file object, an empty one a null entry (fake_files.cpp).
    bool post_with_files(const std::wstring& source, const std::wstring& text,
                         const std::vector<std::wstring>& paths);
    // Its subscriber to downloads (ICoreWebView2_4; fake_files.h starts them).
    ComPtr<ICoreWebView2DownloadStartingEventHandler> on_download;
    // A key the controller reports while the view has the focus (AcceleratorKeyPressed), Alt
    // held or not, held down before or not; returns whether the shell took it from the page.
    bool press_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key, bool alt,
                   bool repeat = false);
    // Its controller's subscriber to the keys.
    ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> on_key;
    // A new document starts loading, then its load ends.
    void content_loading();
    void navigation_completed();
    // The page's side of the last navigation's end: succeeded (the view then shows it), or
    // cancelled (a page whose beforeunload kept it) (fake_process.cpp).
    void complete_navigation(bool succeeded);
    // One of the engine's processes failed, as ProcessFailed reports it; false without a
    // subscriber.
    bool fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // The top-level document's address (get_Source): this when set, else the last navigation.
    std::wstring source;
    int reloads = 0;  // Reload

    // The page's navigations and menus (fake_navigation.cpp).
    // A top-level navigation as the engine raises it (NavigationStarting); true when the shell
    // cancelled it.
    bool start_navigation(const PageNavigation& navigation);
    // The response to a request arrives (WebResourceResponseReceived).
    void receive_response(const ResponseSeen& response);
    // The engine's context menu of these items (ContextMenuRequested): what the shell left of
    // it, or nothing when it showed none.
    std::optional<std::vector<std::wstring>> open_context_menu(
        const std::vector<std::wstring>& names);
    int stops = 0;  // Stop()
    // The web platform's side (fake_web_platform.cpp). A permission request from the content
    // at `requester`: the state the shell gave (DEFAULT: none).
    FakeWebPlatform web;
    COREWEBVIEW2_PERMISSION_STATE request_permission(COREWEBVIEW2_PERMISSION_KIND kind,
                                                     const std::wstring& requester);
    // A script dialog the page opens; what the shell does with it is filled in as it does it.
    std::shared_ptr<ScriptDialogSeen> open_script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                                                         const std::wstring& message,
                                                         const std::wstring& default_text = {});
    // The user zooms with the Ctrl+wheel (ZoomFactorChanged).
    void zoom_by_user(double level);
    // The top-level navigation to `uri` ends; `http_status` 0 with `with_status`: a runtime
    // without ICoreWebView2NavigationCompletedEventArgs2.
    void finish_navigation(const std::wstring& uri, bool success,
                           COREWEBVIEW2_WEB_ERROR_STATUS error, int http_status,
                           bool with_status = true);

    // The bridge key in the top-level document's script.
    std::string bridge_key() const;
    // The texts the shell posted, joined from their pieces.
    std::vector<std::string> delivered() const;

    // ICoreWebView2 (what the shell uses).
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(
        LPCWSTR script, ICoreWebView2ExecuteScriptWithResultCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                             EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                            EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(
        ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE
    add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler* handler,
                                    EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE
    add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                             EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
    // fake_process.cpp
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    // fake_web_platform.cpp
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;
    HRESULT STDMETHODCALLTYPE
    add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                            EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE
    add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                            EventRegistrationToken* token) override;

  private:
    FakeEngine& engine_;
    const bool newest_;
    ComPtr<FakeSettings> settings_ = ComPtr<FakeSettings>::adopt(new FakeSettings(newest_));
    ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message_;
    std::vector<ComPtr<ICoreWebView2WebResourceRequestedEventHandler>> on_resource_;
    ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window_;
    std::vector<ComPtr<ICoreWebView2ContentLoadingEventHandler>> on_loading_;
    std::vector<ComPtr<ICoreWebView2NavigationCompletedEventHandler>> on_completed_;
    ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation_;
    ComPtr<ICoreWebView2WebResourceResponseReceivedEventHandler> on_response_;
    ComPtr<ICoreWebView2ContextMenuRequestedEventHandler> on_context_menu_;
    ComPtr<ICoreWebView2ProcessFailedEventHandler> on_process_failed_;
};

// The stub classes above are generated; the environment, controller and the argument objects
// live in fake_engine.cpp.

}  // namespace zaltor::testing::fake_webview2
