// The fixture of the WebView2 shell's tests against the fake engine, under Wine with real Win32
// windows: COM for the test's thread, the shell started on the fake and its windows pumped, and
// at the end whatever the fake saw the shell do against the engine's rules. Each test's fixture
// derives from it and gives the shell's parts.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_webview2/fake_engine.h"
#include "platform/webview2/webview2_shell.h"
#include "platform/win32/wide.h"

namespace zaltor::testing {

class FakeShellFixture : public ::testing::Test {
  protected:
    void SetUp() override { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override {
        stop();
        std::string violations;
        for (const auto& v : engine_.violations()) violations += v + "\n";
        EXPECT_TRUE(violations.empty()) << violations;
        ::CoUninitialize();
    }

    // Destroys the shell's windows, then the shell.
    void stop() {
        if (shell_) {
            for (const char* label : {"main", "splashscreen"}) {
                if (auto w = shell_->browser_window(label); w && w->hwnd())
                    ::DestroyWindow(w->hwnd());
            }
            pump_until([] { return false; }, std::chrono::milliseconds(50));
        }
        shell_.reset();
    }

    // Starts the shell (main window) and lets the fake create the environment and the view.
    fake_webview2::FakeWebView* start(shell::ShellParts p,
                                      std::size_t piece_bytes = std::size_t{1} << 20) {
        shell_ = std::make_unique<platform::webview2::BrowserShell>(std::move(p),
                                                                    engine_.engine(piece_bytes));
        EXPECT_TRUE(shell_->start());
        pump_until([&] { return !engine_.has_pending() && view_of("main") != nullptr; });
        return view_of("main");
    }

    // The fake's view in the window `label`, if the shell has that window and its view.
    fake_webview2::FakeWebView* view_of(const std::string& label) {
        auto window = shell_ ? shell_->browser_window(label) : nullptr;
        return window ? engine_.view_for(window->hwnd()) : nullptr;
    }
    fake_webview2::FakeWebView* main_view() { return view_of("main"); }

    // Handles the UI thread's messages and the fake's completions until `done` or the limit.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            engine_.finish_pending();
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

    // A hidden window without a menu bar.
    static shell::WindowOptions hidden_window(const std::string& label, const std::string& url) {
        shell::WindowOptions options;
        options.label = label;
        options.url = url;
        options.visible = false;
        options.application_menu = false;
        return options;
    }
    static std::wstring wide(const std::string& text) {
        return platform::win32::widen(text).value_or(L"");
    }

    // The texts the page's bridge posts: a call, the bridge ready for texts, and any other
    // text of the envelope carrying `key` and `fields`.
    static std::wstring page_text(const std::string& key, const nlohmann::json& fields) {
        nlohmann::json message{{"v", 1}, {"key", key}};
        message.update(fields);
        return wide(message.dump());
    }
    static std::wstring call(const std::string& key, const std::string& id,
                             const std::string& command, const nlohmann::json& args) {
        return page_text(key, {{"id", id}, {"command", command}, {"args", args}});
    }
    static std::wstring ready(const std::string& key) { return page_text(key, {{"ready", true}}); }

    fake_webview2::FakeEngine engine_;
    std::unique_ptr<platform::webview2::BrowserShell> shell_;
};

}  // namespace zaltor::testing
