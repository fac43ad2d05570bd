// The Win32 window and its menu bar under Wine and a virtual display: the French Essential
// menu reads back as the model describes it, "&" shows literally, choices reach the handler by
// item id, the standard edit items act through their accelerators, and window operations are
// carried out on the window's thread when asked from another one.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "menu/menu_builder.h"
#include "platform/win32/menu_window.h"

namespace zaltor {
namespace {

using platform::win32::MenuWindow;

// One line per entry, nested entries indented: "title", "  label", "  ---".
void describe_model(const std::vector<shell::MenuEntry>& entries, const std::wstring& indent,
                    std::vector<std::wstring>& out) {
    for (const shell::MenuEntry& e : entries) {
        switch (e.kind) {
            case shell::MenuEntry::Kind::command:
                out.push_back(indent + platform::win32::literal_menu_label(e.label));
                break;
            case shell::MenuEntry::Kind::separator:
                out.push_back(indent + L"---");
                break;
            case shell::MenuEntry::Kind::standard_edit:
                out.push_back(indent + platform::win32::standard_edit_items()
                                           .at(static_cast<std::size_t>(e.edit))
                                           .label);
                break;
            case shell::MenuEntry::Kind::submenu:
                out.push_back(indent + platform::win32::literal_menu_label(e.label));
                describe_model(e.entries, indent + L"  ", out);
                break;
        }
    }
}

void describe_menu(HMENU menu, const std::wstring& indent, std::vector<std::wstring>& out) {
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 255;
        ASSERT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
        if (info.fType & MFT_SEPARATOR) {
            out.push_back(indent + L"---");
            continue;
        }
        out.push_back(indent + text);
        if (info.hSubMenu != nullptr) describe_menu(info.hSubMenu, indent + L"  ", out);
    }
}

// Runs the window's message loop until `task`, run on another thread, is done.
void run_while(MenuWindow& window, const std::function<void()>& task) {
    const DWORD ui_thread = ::GetCurrentThreadId();
    std::thread other([&] {
        task();
        ::PostThreadMessageW(ui_thread, WM_QUIT, 0, 0);
    });
    window.run_message_loop();
    other.join();
}

class Win32MenuWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bar_ = build_menu("fr", "zaltor_essential");
        auto w = MenuWindow::create({"Zaltor Essential", 900, 500, true, false}, bar_,
                                    [this](const std::string& id) { chosen_.push_back(id); });
        ASSERT_TRUE(w.ok()) << w.error();
        window_ = std::move(w).value();
    }

    shell::MenuBar bar_;
    std::vector<std::string> chosen_;
    std::shared_ptr<MenuWindow> window_;
};

TEST_F(Win32MenuWindowTest, MenuBarReadsBackAsTheModel) {
    ASSERT_EQ(::GetMenu(window_->hwnd()), window_->menu_bar());
    std::vector<std::wstring> expected;
    for (const shell::Menu& m : bar_) {
        expected.push_back(platform::win32::literal_menu_label(m.title));
        describe_model(m.entries, L"  ", expected);
    }
    std::vector<std::wstring> shown;
    describe_menu(window_->menu_bar(), L"", shown);
    EXPECT_EQ(shown, expected);

    // Accents survive and an ampersand is doubled, so it shows instead of marking a mnemonic.
    auto has = [&](const std::wstring& line) {
        return std::find(shown.begin(), shown.end(), line) != shown.end();
    };
    EXPECT_TRUE(has(L"  Cr\u00e9dits ZALT v1.3 && origine...")) << "French Essential menu";
    EXPECT_TRUE(has(L"  &Cut\tCtrl+X"));
    EXPECT_TRUE(has(L"  &Select all\tCtrl+A"));
}

TEST(Win32MenuLabelTest, AmpersandsAreDoubledAndTextConvertedWhole) {
    const std::pair<std::string, std::wstring> cases[] = {
        {"Logs & Audit", L"Logs && Audit"},
        {"&&", L"&&&&"},
        {"Propriété", L"Propri\u00e9t\u00e9"},
        {"", L""},
    };
    for (const auto& [label, shown] : cases) {
        EXPECT_EQ(platform::win32::literal_menu_label(label), shown) << label;
    }
}

TEST_F(Win32MenuWindowTest, ChoicesReachTheHandlerByItemIdAndEditItemsDoNot) {
    const UINT about = window_->command_id("about");
    ASSERT_NE(about, 0u);
    EXPECT_EQ(window_->command_id("no_such_item"), 0u);
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"du texte", WS_CHILD | WS_VISIBLE, 0, 0, 200, 24,
                                  window_->hwnd(), nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, 0);

    // Ctrl+A through the accelerator table: "Select all" on the focused control.
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    // To the window, not the control: only the accelerator table can select the text.
    ::PostMessageW(window_->hwnd(), WM_KEYDOWN, 'A', 1);
    ::PostMessageW(window_->hwnd(), WM_COMMAND, about, 0);
    run_while(*window_, [] {});
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);

    EXPECT_EQ(chosen_, std::vector<std::string>{"about"});
    DWORD from = 1, to = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 8u);
}

TEST_F(Win32MenuWindowTest, OperationsFromAnotherThreadRunOnTheWindowsThread) {
    Status titled = Status::failure("not run");
    run_while(*window_, [&] { titled = window_->set_title("R\u00e9glages"); });
    ASSERT_TRUE(titled.ok()) << titled.error();
    wchar_t title[64] = {};
    ::GetWindowTextW(window_->hwnd(), title, 64);
    EXPECT_STREQ(title, L"R\u00e9glages");

    Status closed = Status::failure("not run");
    run_while(*window_, [&] { closed = window_->close(); });
    EXPECT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(window_->hwnd(), nullptr);
    EXPECT_FALSE(window_->set_title("x").ok());
}

}  // namespace
}  // namespace zaltor
