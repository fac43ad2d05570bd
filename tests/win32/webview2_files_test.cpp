// The user's files on the WebView2 shell against the fake engine, under Wine: downloads of the
// main window's page (asked where to save through the event's deferral, written beside the
// chosen file, an existing file replaced only when the dialog confirmed it, nothing left behind
// by a cancelled or failed one) and files dropped on the front end, which reach it as an event.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_shell_fixture.h"
#include "fake_webview2/fake_engine.h"
#include "fake_webview2/fake_files.h"
#include "platform/page/page_outlets.h"
#include "platform/platform.h"
#include "platform/webview2/save_dialog.h"
#include "platform/webview2/webview2_shell.h"
#include "platform/win32/wide.h"
#include "support/temp_env.h"

namespace zaltor {
namespace {

using nlohmann::json;
using platform::webview2::BrowserShell;
using testing::fake_webview2::FakeDownload;
using testing::fake_webview2::FakeEngine;
using testing::fake_webview2::FakeWebView;
namespace fs = std::filesystem;

constexpr const wchar_t* front_end = L"http://localhost:8001/";

std::wstring wide(const std::string& text) {
    return platform::win32::widen(text).value_or(L"");
}

std::string utf8(const fs::path& path) {
    return platform::win32::narrow(path.wstring()).value_or("");
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The names in `folder`.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(utf8(entry.path().filename()));
    }
    return names;
}

// A save question put to the user, and how to answer it.
struct Asked {
    shell::SaveQuestion question;
    std::function<void(std::optional<shell::SaveChoice>)> answer;
};

class PageFilesTest : public testing::FakeShellFixture {
  protected:
    shell::ShellParts parts() {
        shell::ShellParts p;
        p.process = platform::process_services(platform::os_platform());
        p.config.asset_scheme = "zaltor";
        p.config.application_id = "com.zaltor.test";
        p.config.main_window = hidden_window("main", "http://localhost:8001/");
        p.config.web.front_end_origin = "http://localhost:8001";
        p.outlets.choose_save_path =
            [this](const shell::SaveQuestion& question,
                   std::function<void(std::optional<shell::SaveChoice>)> chosen) {
                asked_.push_back({question, std::move(chosen)});
            };
        p.outlets.report = [this](std::string_view line) { reports_.emplace_back(line); };
        return p;
    }

    // Starts the shell with its main window, whose page's bridge is ready for texts.
    FakeWebView* start() {
        FakeWebView* main = FakeShellFixture::start(parts());
        if (main) main->post_from_page(front_end, ready(main->bridge_key()));
        return main;
    }

    static std::wstring drop_message(const std::string& key) {
        return page_text(key, {{"dropped", true}});
    }

    // The events the page got, in order: [event, payload read as JSON].
    static std::vector<std::pair<std::string, json>> events(const FakeWebView& page) {
        std::vector<std::pair<std::string, json>> seen;
        for (const auto& text : page.delivered()) {
            const json message = json::parse(text, nullptr, false);
            if (!message.is_object() || !message.contains("event")) continue;
            seen.emplace_back(message["event"].get<std::string>(),
                              json::parse(message["payload"].get<std::string>()));
        }
        return seen;
    }

    // The page of `page` starts downloading `name`; the engine's own path for it is in a
    // folder of the engine's (which the shell never writes to).
    std::shared_ptr<FakeDownload> download(FakeWebView& page, const std::string& name) {
        return FakeDownload::start(engine_, page, L"http://localhost:8001/files/" + wide(name),
                                   (engine_folder_ / wide(name)).wstring());
    }

    // Waits for the question of download `index`.
    Asked& question(std::size_t index) {
        pump_until([&] { return asked_.size() > index; });
        if (asked_.size() <= index) throw std::runtime_error("no save question was put");
        return asked_[index];
    }

    testing::TempDir dir_;
    const fs::path folder_ = dir_.path() / "chosen";
    const fs::path engine_folder_ = dir_.path() / "engine";
    std::vector<Asked> asked_;
    std::vector<std::string> reports_;

    void make_folders() {
        fs::create_directory(folder_);
        fs::create_directory(engine_folder_);
    }
};

TEST_F(PageFilesTest, ASavedDownloadIsWrittenBesideTheChosenFileAndPutInPlaceOnceComplete) {
    make_folders();
    FakeWebView* page = start();
    ASSERT_NE(page, nullptr);
    auto running = download(*page, "report.pdf");
    ASSERT_NE(running, nullptr);
    // The question is put outside the engine's event, which waits on its deferral.
    Asked& asked = question(0);
    EXPECT_EQ(asked.question.window_label, "main");
    EXPECT_EQ(asked.question.suggested_name, "report.pdf");
    EXPECT_EQ(asked.question.folder, platform::webview2::downloads_folder());
    pump_until([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_FALSE(running->decided());

    const fs::path target = folder_ / "report.pdf";
    asked.answer(shell::SaveChoice{.path = utf8(target), .replace_confirmed = false});
    ASSERT_TRUE(running->decided());
    EXPECT_FALSE(running->cancelled());
    EXPECT_FALSE(running->engine_ui_shown());
    const fs::path partial = running->result_path();
    EXPECT_EQ(partial.parent_path(), folder_);
    EXPECT_NE(partial, target);
    EXPECT_EQ(utf8(partial.filename()).rfind(".report.pdf.tmp-", 0), 0u) << utf8(partial);
    EXPECT_TRUE(fs::is_empty(folder_));

    running->complete("%PDF-1.7 the report");
    ASSERT_TRUE(pump_until([&] { return !reports_.empty(); }));
    EXPECT_EQ(read_file(target), "%PDF-1.7 the report");
    EXPECT_EQ(names_in(folder_), std::set<std::string>{"report.pdf"});
    EXPECT_TRUE(fs::is_empty(engine_folder_));
    EXPECT_EQ(events(*page),
              (std::vector<std::pair<std::string, json>>{
                  {"download-finished",
                   {{"outcome", "saved"}, {"name", "report.pdf"}, {"path", utf8(target)}}}}));
    EXPECT_EQ(reports_,
              std::vector<std::string>{"[App] Téléchargement enregistré : " + utf8(target)});
}

TEST_F(PageFilesTest, ACancelledQuestionCancelsTheDownloadAndWritesNothing) {
    make_folders();
    FakeWebView* page = start();
    ASSERT_NE(page, nullptr);
    // The name as the server gave it, made a plain file name.
    auto running = download(*page, "..notes .txt.");
    question(0).answer(std::nullopt);
    EXPECT_TRUE(running->decided());
    EXPECT_TRUE(running->cancelled());
    EXPECT_FALSE(running->engine_ui_shown());
    // The engine's own news of the cancelled download changes nothing.
    pump_until([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_TRUE(fs::is_empty(engine_folder_));
    EXPECT_EQ(asked_[0].question.suggested_name, "notes .txt");
    EXPECT_EQ(events(*page),
              (std::vector<std::pair<std::string, json>>{
                  {"download-finished", {{"outcome", "cancelled"}, {"name", "notes .txt"}}}}));
    EXPECT_EQ(reports_, std::vector<std::string>{"[App] Téléchargement annulé : notes .txt"});
}

TEST_F(PageFilesTest, AnInterruptedDownloadLeavesNoPartialFileAndTellsTheSystemsText) {
    make_folders();
    const fs::path target = folder_ / "data.csv";
    write_file(target, "the user's own data");
    FakeWebView* page = start();
    ASSERT_NE(page, nullptr);
    auto running = download(*page, "data.csv");
    // Even with the replacement confirmed, a download that does not end leaves the file alone.
    question(0).answer(shell::SaveChoice{.path = utf8(target), .replace_confirmed = true});
    running->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE, "half of it");
    ASSERT_TRUE(pump_until([&] { return !reports_.empty(); }));
    EXPECT_EQ(read_file(target), "the user's own data");
    EXPECT_EQ(names_in(folder_), std::set<std::string>{"data.csv"});
    const std::string error = platform::win32::error_text(ERROR_DISK_FULL);
    EXPECT_EQ(events(*page),
              (std::vector<std::pair<std::string, json>>{
                  {"download-finished",
                   {{"outcome", "failed"}, {"name", "data.csv"}, {"error", error}}}}));
    EXPECT_EQ(reports_,
              std::vector<std::string>{"[App] Echec du téléchargement de data.csv : " + error});
}

// The dialog's confirmation is the only thing that lets a download replace a file; a file that
// appeared at the chosen path while the download ran is kept as well.
TEST_F(PageFilesTest, AnExistingFileIsReplacedOnlyWhenTheDialogConfirmedIt) {
    const struct {
        const char* name;
        bool there_when_asked;
        bool confirmed;
        const char* content_after;
        const char* outcome;
    } cases[] = {
        {"confirmed.txt", true, true, "downloaded", "saved"},
        {"unconfirmed.txt", true, false, "kept", "failed"},
        {"appeared.txt", false, false, "kept", "failed"},
    };
    make_folders();
    FakeWebView* page = start();
    ASSERT_NE(page, nullptr);
    std::size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder_ / c.name;
        if (c.there_when_asked) write_file(target, "kept");
        auto running = download(*page, c.name);
        question(asked++).answer(
            shell::SaveChoice{.path = utf8(target), .replace_confirmed = c.confirmed});
        if (!c.there_when_asked) write_file(target, "kept");
        const std::size_t reported = reports_.size();
        running->complete("downloaded");
        ASSERT_TRUE(pump_until([&] { return reports_.size() > reported; }));
        EXPECT_EQ(read_file(target), c.content_after);
        const auto seen = events(*page);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().second["outcome"], c.outcome);
        if (std::string(c.outcome) == "failed") {
            EXPECT_EQ(seen.back().second["error"],
                      platform::win32::error_text(ERROR_ALREADY_EXISTS));
        }
    }
    // No partial file of any of them is left.
    EXPECT_EQ(names_in(folder_),
              (std::set<std::string>{"appeared.txt", "confirmed.txt", "unconfirmed.txt"}));
}

TEST_F(PageFilesTest, ADownloadOfAnotherWindowIsCancelledWithoutAQuestion) {
    make_folders();
    ASSERT_NE(start(), nullptr);
    ASSERT_TRUE(shell_->create_window(hidden_window("splashscreen", "http://localhost:8001/")));
    ASSERT_TRUE(pump_until([&] { return view_of("splashscreen") != nullptr; }));
    auto running = download(*view_of("splashscreen"), "other.bin");
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->decided());
    EXPECT_TRUE(running->cancelled());
    EXPECT_FALSE(running->engine_ui_shown());
    pump_until([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_TRUE(asked_.empty());
    EXPECT_TRUE(reports_.empty());
}

// A download still running when its window closes is cancelled and its partial file removed;
// a question answered after that writes nothing.
TEST_F(PageFilesTest, ClosingTheWindowEndsItsDownloadsAndLeavesNothingBehind) {
    make_folders();
    FakeWebView* page = start();
    ASSERT_NE(page, nullptr);
    auto running = download(*page, "running.bin");
    question(0).answer(shell::SaveChoice{.path = utf8(folder_ / "running.bin")});
    running->receive("the first half");
    ASSERT_FALSE(fs::is_empty(folder_));
    auto waiting = download(*page, "waiting.bin");
    Asked& open = question(1);
    ::DestroyWindow(shell_->browser_window("main")->hwnd());
    pump_until([] { return false; }, std::chrono::milliseconds(30));
    open.answer(shell::SaveChoice{.path = utf8(folder_ / "waiting.bin")});
    running->complete("too late");
    pump_until([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(running->state(), COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
    EXPECT_TRUE(waiting->cancelled());
    EXPECT_TRUE(fs::is_empty(folder_));
    const std::string aborted = platform::win32::error_text(ERROR_OPERATION_ABORTED);
    EXPECT_EQ(reports_, (std::vector<std::string>{
                            "[App] Echec du téléchargement de running.bin : " + aborted,
                            "[App] Echec du téléchargement de waiting.bin : " + aborted}));
}

// A visible dialog of this process that has a control `id`, waited for; null when none came.
HWND wait_for_dialog_with(int id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        struct Search {
            int id;
            HWND found = nullptr;
        } search{id};
        ::EnumWindows(
            [](HWND hwnd, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD pid = 0;
                ::GetWindowThreadProcessId(hwnd, &pid);
                wchar_t name[16] = {};
                ::GetClassNameW(hwnd, name, 16);
                if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(hwnd) &&
                    std::wstring(name) == L"#32770" && ::GetDlgItem(hwnd, s->id) != nullptr) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

void click(HWND dialog, int id) {
    ::PostMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// The common save dialog as the user answers it: the name offered in the folder asked, and its
// own question before a file that is there is handed back.
TEST(SaveDialogTest, OffersTheNameInTheFolderAndAsksBeforeAFileThereIsChosen) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    testing::TempDir dir;
    write_file(dir.path() / "there.txt", "kept");
    constexpr int name_field = 1152;  // the dialog's file-name edit
    enum class Confirm { none, yes, no_then_cancel };
    const struct {
        const char* name;  // typed over the suggestion; null: the suggestion kept
        int button;        // IDOK (Save) or IDCANCEL
        Confirm confirm;
        std::optional<std::string> chosen;  // in the folder
        bool replace_confirmed;
    } cases[] = {
        {nullptr, IDOK, Confirm::none, "report.pdf", false},
        {"there.txt", IDOK, Confirm::yes, "there.txt", true},
        {"there.txt", IDOK, Confirm::no_then_cancel, std::nullopt, false},
        {nullptr, IDCANCEL, Confirm::none, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(the suggestion)");
        std::string offered;
        std::thread user([&] {
            HWND dialog = wait_for_dialog_with(name_field);
            if (!dialog) return;
            wchar_t text[MAX_PATH] = {};
            ::GetDlgItemTextW(dialog, name_field, text, MAX_PATH);
            offered = platform::win32::narrow(text).value_or("");
            if (c.name) ::SetDlgItemTextW(dialog, name_field, wide(c.name).c_str());
            click(dialog, c.button);
            if (c.confirm == Confirm::none) return;
            HWND question = wait_for_dialog_with(IDYES);
            if (!question) return;
            click(question, c.confirm == Confirm::yes ? IDYES : IDNO);
            if (c.confirm == Confirm::no_then_cancel) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                click(dialog, IDCANCEL);
            }
        });
        const auto choice = platform::webview2::ask_save_path(
            nullptr,
            {.window_label = "main", .suggested_name = "report.pdf", .folder = utf8(dir.path())});
        user.join();
        EXPECT_EQ(offered, "report.pdf");
        ASSERT_EQ(choice.has_value(), c.chosen.has_value());
        if (choice) {
            EXPECT_EQ(fs::path(wide(choice->path)), dir.path() / wide(*c.chosen));
            EXPECT_EQ(choice->replace_confirmed, c.replace_confirmed);
        }
        EXPECT_EQ(read_file(dir.path() / "there.txt"), "kept");
    }
    ::CoUninitialize();
}

// Only the front end's document in the main window, with its bridge's key, gets the paths of
// the files dropped on it; a drop message is never a command.
TEST_F(PageFilesTest, DroppedFilesReachTheFrontEndAsAnEventWithTheirPaths) {
    FakeWebView* page = start();
    ASSERT_NE(page, nullptr);
    const std::string key = page->bridge_key();
    const struct {
        const wchar_t* source;
        std::string key;
        std::vector<std::wstring> paths;
        std::optional<json> payload;
    } cases[] = {
        {front_end,
         key,
         {L"C:\\users\\Hélène\\thèse.txt", L"D:\\a b\\c.csv"},
         json{"C:\\users\\Hélène\\thèse.txt", "D:\\a b\\c.csv"}},
        {L"http://localhost:8001/deeper/page.html",
         key,
         {L"", L"C:\\one.txt"},
         json{"C:\\one.txt"}},
        {front_end, std::string(64, '0'), {L"C:\\forged.txt"}, std::nullopt},
        {L"http://localhost:9999/", key, {L"C:\\other-origin.txt"}, std::nullopt},
        {L"zaltor://localhost/", key, {L"C:\\asset-page.txt"}, std::nullopt},
        {front_end, key, {}, std::nullopt},
    };
    std::vector<std::pair<std::string, json>> expected;
    for (const auto& c : cases) {
        ASSERT_TRUE(page->post_with_files(c.source, drop_message(c.key), c.paths));
        if (c.payload) expected.emplace_back("files-dropped", *c.payload);
    }
    EXPECT_EQ(events(*page), expected);
    EXPECT_EQ(page->navigations.size(), 1u);  // the front end's first, nothing else
}

TEST_F(PageFilesTest, FilesDroppedOnAnotherWindowReachNoPage) {
    ASSERT_NE(start(), nullptr);
    ASSERT_TRUE(shell_->create_window(hidden_window("splashscreen", "http://localhost:8001/")));
    ASSERT_TRUE(pump_until([&] { return view_of("splashscreen") != nullptr; }));
    FakeWebView* other = view_of("splashscreen");
    other->post_from_page(front_end, ready(other->bridge_key()));
    ASSERT_TRUE(
        other->post_with_files(front_end, drop_message(other->bridge_key()), {L"C:\\x.txt"}));
    EXPECT_TRUE(events(*other).empty());
    EXPECT_TRUE(events(*view_of("main")).empty());
}

}  // namespace
}  // namespace zaltor
