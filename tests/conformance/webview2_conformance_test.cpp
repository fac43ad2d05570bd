// The engine conformance rows against the WebView2 layer over the fake engine, under Wine with
// real Win32 windows. The fake runs no JavaScript: this driver plays the page's side of the
// bridge as page_bridge.js does (its ready message, its calls with the document's key, its
// listeners over the texts the shell posts), so the rows check the shell's side; the page
// script itself is the Node.js test's (tests/page_script/). The engine's completions come from
// the UI thread's message loop, as the real engine's do.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "conformance/engine_rows.h"
#include "dialog_reader.h"
#include "fake_webview2/fake_engine.h"
#include "platform/page/external_open.h"
#include "platform/platform.h"
#include "platform/webview2/webview2_shell.h"
#include "platform/win32/wide.h"

namespace zaltor::conformance {
namespace {

using nlohmann::json;
using platform::webview2::BrowserShell;
using testing::fake_webview2::FakeEngine;
using testing::fake_webview2::FakeWebView;

std::wstring wide(const std::string& text) {
    return platform::win32::widen(text).value_or(L"");
}

std::string page_url(const std::string& host) {
    return "http://" + host + ":8001/page.html";
}

// The engine whose completions the message loop's timer runs.
FakeEngine* timer_engine = nullptr;

class WebView2Driver final : public Driver {
  public:
    WebView2Driver() {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        timer_engine = &engine_;
        timer_ = ::SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) {
            if (timer_engine) timer_engine->finish_pending();
        });
    }
    ~WebView2Driver() override {
        stop();
        ::KillTimer(nullptr, timer_);
        timer_engine = nullptr;
        ::CoUninitialize();
    }

    // Starts the shell with its main window, and lets the fake create the view.
    void start() {
        shell_ = std::make_unique<BrowserShell>(parts(), engine_.engine(piece_bytes));
        ASSERT_TRUE(shell_->start());
        pages_["main"].host = localhost;
        ASSERT_TRUE(pump_until([&] { return view("main") != nullptr && !engine_.has_pending(); }));
    }

    // Destroys the shell's windows, then the shell.
    void stop() {
        if (!shell_) return;
        for (const auto& [label, page] : pages_) {
            if (auto w = shell_->browser_window(label); w && w->hwnd()) ::DestroyWindow(w->hwnd());
        }
        pump_until([] { return false; }, std::chrono::milliseconds(50));
        shell_.reset();
    }

    std::string lacks(Ability ability) const override {
        switch (ability) {
            case Ability::page_script:
                return "the fake engine runs no JavaScript: the page script's own behaviour is "
                       "the Node.js test's (tests/page_script/)";
            case Ability::page_crash:
            case Ability::dropped_task:
                return {};
        }
        return {};
    }

    shell::App& app() override { return *shell_; }
    std::vector<std::string> commands_handled() override {
        std::lock_guard lock(commands_mutex_);
        return commands_;
    }
    std::vector<std::string> window_events() override { return events_; }
    std::vector<std::string> opened_externally() override {
        std::vector<std::string> opened;
        for (const auto& uri : engine_.opened_externally()) {
            opened.push_back(platform::win32::narrow(uri).value_or("(not UTF-16)"));
        }
        return opened;
    }
    std::vector<std::string> engine_complaints() override { return engine_.violations(); }

    void elsewhere(std::function<void()> work) override {
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            work();
            finished = true;
        });
        pump_until([&] { return finished.load(); }, std::chrono::seconds(60));
        worker.join();
    }
    void on_ui_thread(std::function<void()> work) override { work(); }
    bool wait_until(const std::function<bool()>& done) override {
        return pump_until(done, std::chrono::seconds(10));
    }

    Status open_window(const std::string& label, const std::string& host) override {
        shell::WindowOptions options;
        options.label = label;
        options.url = page_url(host);
        options.title = label;
        options.visible = false;
        options.application_menu = false;
        pages_[label] = Page{};
        pages_[label].host = host;
        auto made = shell_->create_window(options);
        return made ? Status::success() : Status::failure(made.error());
    }

    // The view exists and its document scripts are in place; the page's bridge then posts its
    // ready message, and its load ends.
    Status page_loaded(const std::string& label) override {
        if (!pump_until([&] { return view(label) != nullptr && !engine_.has_pending(); }))
            return Status::failure("no view for " + label);
        Page& page = pages_[label];
        if (page.loaded) return Status::success();
        FakeWebView* v = view(label);
        if (page.gone_at_reload) {
            if (!pump_until([&] { return v->reloads > *page.gone_at_reload; }))
                return Status::failure("the page of " + label + " was not reloaded");
            page.gone_at_reload.reset();
            v->content_loading();
        }
        page.ready_at = v->posted.size();
        v->post_from_page(wide(page_url(page.host)),
                          wide(json{{"v", 1}, {"key", v->bridge_key()}, {"ready", true}}.dump()));
        v->navigation_completed();
        page.loaded = true;
        return Status::success();
    }

    json page_call(const Caller& caller, const PageCall& call) override {
        Page& page = pages_[caller.window];
        if (page.host != caller.host) {
            // The window goes to the caller's host: a new document.
            page.host = caller.host;
            if (Status moved = new_document(caller.window, {}); !moved) return moved.error();
        }
        if (Status loaded = page_loaded(caller.window); !loaded) return loaded.error();
        FakeWebView* v = view(caller.window);
        // A sub-frame's script holds no key; a keyless caller makes one up.
        const std::string key =
            call.keyless || caller.frame ? std::string(64, '0') : v->bridge_key();
        const std::string id = "call-" + std::to_string(++calls_);
        std::string source = page_url(caller.host);
        if (caller.frame) source = "http://" + caller.host + ":8001/empty.html";
        const std::size_t before = v->posted.size();
        v->post_from_page(
            wide(source),
            wide(json{
                {"v", 1}, {"id", id}, {"key", key}, {"command", call.command}, {"args", call.args}}
                     .dump()));
        std::optional<json> reply;
        pump_until(
            [&] {
                for (const std::string& text : texts_from(*v, before)) {
                    json message = json::parse(text, nullptr, false);
                    if (message.is_object() && message.value("id", "") == id)
                        reply = std::move(message);
                }
                return reply.has_value();
            },
            call.keyless || caller.frame ? std::chrono::milliseconds(300)
                                         : std::chrono::milliseconds(10000));
        if (!reply) return nullptr;
        json outcome = {{"ok", reply->value("ok", false)}};
        if (reply->contains("value")) outcome["value"] = (*reply)["value"];
        if (reply->contains("error")) outcome["error"] = (*reply)["error"];
        return outcome;
    }

    Status listen(const std::string& label, const std::string& event) override {
        pages_[label].listening.insert(event);
        return Status::success();
    }

    // The events its page's bridge took since it was ready, for a name its page listens to
    // (the page script keeps those that come before a listener and hands them to it). A text
    // posted while the document's bridge was not ready (a new document loading) is lost.
    std::vector<std::string> heard(const std::string& label, const std::string& event) override {
        pump_until([] { return false; }, std::chrono::milliseconds(5));
        const Page& page = pages_[label];
        std::vector<std::string> payloads;
        FakeWebView* v = view(label);
        if (!v || !page.loaded || page.listening.count(event) == 0) return payloads;
        for (const std::string& text : texts_from(*v, page.ready_at)) {
            json message = json::parse(text, nullptr, false);
            if (message.is_object() && message.value("event", "") == event)
                payloads.push_back(message.value("payload", ""));
        }
        return payloads;
    }

    // The new document commits (its content starts loading), then its bridge posts its ready
    // message and its load ends. What the old one's page script held goes with it.
    Status new_document(const std::string& label, std::function<void()> while_loading) override {
        FakeWebView* v = view(label);
        if (!v) return Status::failure("no view for " + label);
        v->content_loading();
        Page& page = pages_[label];
        page.listening.clear();
        page.loaded = false;
        if (while_loading) while_loading();
        return page_loaded(label);
    }

    void scripts_throw(bool throws) override { engine_.set_script_throws(throws); }

    Status ask_new_window(const std::string& label, const std::string& uri) override {
        FakeWebView* v = view(label);
        if (!v) return Status::failure("no view for " + label);
        if (!v->ask_new_window(wide(uri))) return Status::failure("left to the engine");
        return Status::success();
    }

    std::size_t bytes_in_pieces() const override { return piece_bytes * 4; }

    Result<std::size_t> ask(const std::string& label, const shell::Question& question,
                            UserAnswer answer) override {
        shell::WindowHandle window = shell_->get_window(label);
        if (!window) return Result<std::size_t>::failure("no window " + label);
        std::optional<Result<std::size_t>> got;
        std::thread asker([&] { got = window->ask(question); });
        // The user, on a thread of their own: the dialog's modal loop holds the UI thread.
        std::thread user([&] {
            HWND dialog = testing::wait_for_dialog(::GetCurrentProcessId(), question.title,
                                                   std::chrono::seconds(10));
            EXPECT_NE(dialog, nullptr) << "no dialog";
            if (dialog == nullptr) return;
            if (answer.kind == UserAnswer::Kind::close_window) {
                EXPECT_TRUE(window->close());
                return;
            }
            EXPECT_TRUE(testing::press_button(dialog, question.choices.at(answer.button)));
        });
        pump_until([&] { return got.has_value(); }, std::chrono::seconds(20));
        asker.join();
        user.join();
        return got.value_or(Result<std::size_t>::failure("no answer"));
    }

    // The page's process exits, as ProcessFailed reports it; the page comes back with the
    // view's next Reload, as a new document.
    Status end_page_process(const std::string& label) override {
        FakeWebView* v = view(label);
        if (!v) return Status::failure("no view for " + label);
        if (!v->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED))
            return Status::failure("nobody listens to the page's process");
        Page& page = pages_[label];
        page.loaded = false;
        page.listening.clear();
        page.gone_at_reload = v->reloads;
        return Status::success();
    }

    // The caller's task waits in the dispatcher's queue, which nothing handles, until the
    // shell goes.
    Status call_dropped(const std::string& label,
                        std::function<Status(shell::Window&)> op) override {
        auto window = shell_->browser_window(label);
        if (!window) return Status::failure("no window " + label);
        std::optional<Status> outcome;
        std::thread caller([&] { outcome = op(*window); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (outcome) return Status::failure("the task ran without the loop");
        ::DestroyWindow(window->hwnd());
        shell_.reset();
        caller.join();
        return outcome.value_or(Status::success());
    }

    // A shell of its own on an engine whose environment cannot be created.
    Status run_with_failing_engine() override {
        engine_.set_environment_result(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        shell_ = std::make_unique<BrowserShell>(parts(), engine_.engine(piece_bytes));
        if (Status started = shell_->start(); !started) return started;
        return shell_->run_message_loop();
    }

  private:
    static constexpr std::size_t piece_bytes = 1000;

    struct Page {
        std::string host;
        std::size_t ready_at = 0;  // the first piece posted once its document's bridge was ready
        std::set<std::string> listening;
        bool loaded = false;
        // Its page's process ended: the view's reload count then, until a reload brings it back.
        std::optional<int> gone_at_reload;
    };

    shell::ShellParts parts() {
        shell::ShellParts p;
        p.process = platform::process_services(platform::os_platform());
        p.process.error_line = [](std::string_view) {};
        p.config.asset_scheme = "zaltor";
        p.config.assets = [](const std::string&) {
            return shell::AssetResponse{404, "text/plain", "not found", {}};
        };
        p.config.external_open_pattern = std::string(external_open_rule);
        p.config.application_id = "com.zaltor.test";
        p.config.main_window.label = "main";
        p.config.main_window.url = page_url(localhost);
        p.config.main_window.title = "main";
        p.config.main_window.visible = false;
        p.config.main_window.application_menu = false;
        p.commands = [this](shell::App&, const std::string& command, const json& args) {
            {
                std::lock_guard lock(commands_mutex_);  // the command thread's
                commands_.push_back(command + " " + args.dump());
            }
            return answer_command(command, args);
        };
        p.window_events = [this](shell::App&, shell::Window& window, const shell::WindowEvent& e) {
            static const char* names[] = {"close_requested", "destroyed", "focus_changed",
                                          "page_gone"};
            if (e.kind == shell::WindowEventKind::focus_changed) return;  // the desktop's
            events_.push_back(window.label() + " " + names[static_cast<int>(e.kind)]);
        };
        return p;
    }

    // The texts posted to the view from its piece `first` on, joined from their pieces.
    static std::vector<std::string> texts_from(const FakeWebView& v, std::size_t first) {
        std::vector<std::string> texts;
        std::wstring current;
        for (std::size_t i = first; i < v.posted.size(); ++i) {
            const std::wstring& piece = v.posted[i];
            if (piece.empty()) continue;
            current += piece.substr(1);
            if (piece[0] == L'+') continue;
            texts.push_back(platform::win32::narrow(current).value_or("(not UTF-16)"));
            current.clear();
        }
        return texts;
    }

    FakeWebView* view(const std::string& label) {
        auto window = shell_ ? shell_->browser_window(label) : nullptr;
        return window ? engine_.view_for(window->hwnd()) : nullptr;
    }

    // Handles the UI thread's messages until `done` or the limit.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            engine_.finish_pending();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    const DWORD ui_thread_ = ::GetCurrentThreadId();
    FakeEngine engine_;
    UINT_PTR timer_ = 0;
    std::unique_ptr<BrowserShell> shell_;
    std::map<std::string, Page> pages_;
    std::mutex commands_mutex_;
    std::vector<std::string> commands_;
    std::vector<std::string> events_;
    int calls_ = 0;
};

class EngineConformance : public ::testing::TestWithParam<Row> {};

TEST_P(EngineConformance, Row) {
    const Row& row = GetParam();
    WebView2Driver driver;
    if (const std::string why = skip_reason(row, driver); !why.empty()) GTEST_SKIP() << why;
    if (row.with_shell) {
        driver.start();
        if (HasFatalFailure()) return;
    }
    row.steps(driver);
    driver.stop();
    std::string complaints;
    for (const auto& line : driver.engine_complaints()) complaints += line + "\n";
    EXPECT_TRUE(complaints.empty()) << complaints;
}

INSTANTIATE_TEST_SUITE_P(WebView2, EngineConformance, ::testing::ValuesIn(engine_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zaltor::conformance
