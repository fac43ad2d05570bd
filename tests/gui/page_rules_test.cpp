// The main window's page stays the front end's: navigations elsewhere are refused or handed to
// the desktop's handler, what it cannot show is saved where the user says (never over a file
// unless the dialog confirmed it), dropped files reach the page without changing its address,
// and the context menu offers only editing items. The real GTK shell, two loopback servers (the
// front end and another program's), a recording opener and a scripted save dialog.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/gtk/ui_thread.h"
#include "shell_harness.h"
#include "support/file_text.h"

namespace zaltor::gui_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using testing::read_file;

// A loopback server on an ephemeral port of 127.0.0.1, reached as http://localhost:<port>.
class Server {
  public:
    // `setup` adds the routes before the port is bound, so no request can arrive before its
    // handler exists. The port is known before the thread starts, which makes url() usable as soon
    // as the constructor returns. The thread captures `this`, so the object must stay where it was
    // built.
    template <class Setup>
    explicit Server(Setup setup) {
        setup(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() makes the listening call return so that join() can finish. Both must come before the
    // members go, since destroying a thread that is still joinable ends the program.
    ~Server() {
        server_.stop();
        thread_.join();
    }
    // `path` must start with a slash. Two servers differ by port, which makes them different
    // origins to the page.
    std::string url(const std::string& path) const {
        return "http://localhost:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// What the outlets were handed, and the save dialog's scripted answers.
struct World {
    // Guards all the members below, which the outlets fill while the test reads them.
    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<std::string> reports;
    std::vector<shell::SaveQuestion> questions;
    // An entry without a value is a cancelled dialog. An empty queue has the same effect, because
    // the chooser then answers with no choice.
    std::deque<std::optional<shell::SaveChoice>> answers;

    // Returns a copy made under the lock, so the caller can compare it while more addresses
    // arrive.
    std::vector<std::string> opened_now() {
        std::lock_guard lock(mutex);
        return opened;
    }
    std::vector<std::string> reports_now() {
        std::lock_guard lock(mutex);
        return reports;
    }
    // Must be called before the download is started, because the chooser takes its answer at the
    // moment it is asked.
    void answer(std::optional<shell::SaveChoice> choice) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(choice));
    }
};

// Built in the process that runs the shell, and kept to its end.
struct Fixture {
    // Shared, because each outlet keeps its own hold on it.
    std::shared_ptr<World> world = std::make_shared<World>();
    // Raised by the server's handler and read by the test, hence atomic. It is never reset, so the
    // counts expected below start from zero in this process.
    std::atomic<int> other_root_requests{0};
    std::unique_ptr<Server> other;
    std::unique_ptr<Server> front;
};

// Built on first use and destroyed at normal exit, which stops the servers and joins their
// threads.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// clickLink adds a link and clicks it. An empty target or download counts as absent, so '' can be
// passed to skip one. It is defined last, so a page that has clickLink also has both listeners.
constexpr const char* front_page = R"HTML(<!DOCTYPE html><html><body>
<textarea id=field>some words</textarea>
<p id=plain>Plain text of the front end.</p>
<a id=link href="#">a link</a>
<script>
window.dropped = [];
window.downloads = [];
window.zaltor.listen("files-dropped", function (p) { dropped.push(JSON.parse(p)); });
window.zaltor.listen("download-finished", function (p) { downloads.push(JSON.parse(p)); });
window.clickLink = function (href, target, download) {
  const a = document.createElement("a");
  a.href = href;
  if (target) a.target = target;
  if (download) a.download = download;
  document.body.appendChild(a);
  a.click();
  return true;
};
</script></body></html>)HTML";

// The other program's server comes first because the front end's root redirects to its address,
// and its port is known only once it is bound.
void make_servers() {
    Fixture& f = fixture();
    f.other = std::make_unique<Server>([](httplib::Server& s) {
        s.Get("/", [](const httplib::Request&, httplib::Response& res) {
            // Counts requests for the root alone; the frame's route leaves the number as it is.
            ++fixture().other_root_requests;
            res.set_content("<title>other</title><p>another program's page", "text/html");
        });
        s.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>a frame of another origin", "text/html");
        });
    });
    const std::string other_root = f.other->url("/");
    f.front = std::make_unique<Server>([other_root](httplib::Server& s) {
        s.Get("/start", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(front_page, "text/html");
        });
        // The redirect starts from an address of the front end itself, so the foreign address
        // shows up only in the answer.
        s.Get("/", [other_root](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(other_root);
        });
        s.Get("/export", [](const httplib::Request&, httplib::Response& res) {
            // The name carries a parent folder on purpose: the save question is expected to
            // suggest plain "notes.txt".
            res.set_header("Content-Disposition", "attachment; filename=\"../notes.txt\"");
            res.set_content("new content", "text/plain");
        });
        // Sent without an attachment header, so it becomes a download through its type alone.
        s.Get("/report.pdf", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("%PDF-1.4 a report", "application/pdf");
        });
        // Nothing here asks for a download; the link's download attribute does, and it also gives
        // the name table.csv.
        s.Get("/data.csv", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("a,b\n1,2\n", "text/csv");
        });
    });
}

shell::ShellParts rules_parts() {
    // Has to come first, since the addresses used below contain the servers' ports.
    make_servers();
    Fixture& f = fixture();
    auto parts = test_parts(f.front->url("/start"));
    // The front end's address is the root while the window opens on /start, so the two share an
    // origin but not a path.
    parts.config.front_end_url = f.front->url("/");
    parts.config.main_window.centered = false;
    auto world = f.world;
    // Records the address and reports success, so nothing is opened on the desktop.
    parts.outlets.open_externally = [world](const std::string& url) {
        std::lock_guard lock(world->mutex);
        world->opened.push_back(url);
        return Status::success();
    };
    parts.outlets.report = [world](std::string_view line) {
        std::lock_guard lock(world->mutex);
        // The line is a view of the caller's text, so a string of its own is stored.
        world->reports.emplace_back(line);
    };
    // Records the question, takes at most one queued answer, and passes it to `chosen` from a
    // timer. The lock covers just the queue work and is released before the timer is set.
    parts.outlets.choose_save_path = [world](const shell::SaveQuestion& question, auto chosen) {
        std::optional<shell::SaveChoice> answer;
        {
            std::lock_guard lock(world->mutex);
            world->questions.push_back(question);
            if (!world->answers.empty()) {
                answer = world->answers.front();
                world->answers.pop_front();
            }
        }
        // Answered later, as a dialog would be.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 50,
            [](gpointer data) -> gboolean {
                // A GLib callback cannot capture, so the call travels as a heap-allocated function
                // behind the data pointer.
                auto* call = static_cast<std::function<void()>*>(data);
                (*call)();
                // Removing the source makes the answer come once, and then runs the last callback,
                // which deletes the function.
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>([chosen, answer] { chosen(answer); }),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    };
    return parts;
}

// A failed evaluation is recorded as a test failure and yields null, so the caller's comparison
// goes on without an exception.
json value(const std::string& expression) {
    auto text = page_json("main", expression);
    EXPECT_TRUE(text) << text.error();
    return text ? json::parse(text.value(), nullptr, false) : json();
}

// The front end's document is still the one first loaded: its address and a mark set in it.
void expect_front_end_kept(const std::string& when) {
    // The address alone would not reveal a reload of the same page. The mark lives in the
    // document's window object, so a fresh load would lose it.
    EXPECT_EQ(value("location.href"), fixture().front->url("/start")) << when;
    EXPECT_EQ(value("window.mark"), "kept") << when;
}

// Checks every 25 ms and once more after the deadline, so a condition that comes true during the
// last sleep still counts, and even a zero limit gets one check. It sleeps on the calling thread,
// which must not be the event loop's.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return condition();
}

TEST(PageRules, TheMainWindowStaysOnTheFrontEndAndAdmittedAddressesGoToTheDesktopOnce) {
    int status = run_in_shell(rules_parts, [](shell::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(wait_for_page("main", "window.clickLink"));
        // Set before the first navigation, since expect_front_end_kept looks for it after every
        // step.
        ASSERT_TRUE(main->eval("window.mark = 'kept'"));
        const std::string other = fixture().other->url("/");
        World& world = *fixture().world;

        // Refused, nothing opened: the backend's / redirected to another program's page (the
        // hand-over's own navigation), a script's, a form's and a file's address. The other
        // program's page is asked for (the engine cannot tell a frame's load before its
        // answer) but never shown.
        struct Refused {
            // `other_requests` is the total since the start, not the number for this step: the
            // redirect brings it to 1, the direct address to 2, and the file and the form leave it
            // at 2.
            std::string script;
            int other_requests;
        };
        const Refused refused[] = {
            {"location.replace('" + fixture().front->url("/") + "')", 1},
            {"location.href = '" + other + "'", 2},
            {"location.href = 'file:///etc/hostname'", 2},
            {"const f = document.createElement('form'); f.action = 'https://example.com/s';"
             "document.body.appendChild(f); f.submit()",
             2},
        };
        for (const Refused& step : refused) {
            ASSERT_TRUE(main->eval(step.script)) << step.script;
            // For the last two steps the count is already right, so this passes at once; the pause
            // after it is what gives an unwanted navigation time to show.
            EXPECT_TRUE(wait_until([&] {
                return fixture().other_root_requests.load() == step.other_requests;
            })) << step.script;
            std::this_thread::sleep_for(500ms);
            expect_front_end_kept(step.script);
        }
        EXPECT_TRUE(world.opened_now().empty());

        // Admitted addresses asked for by a link, window.open or target=_blank: the desktop's.
        const std::vector<std::string> outside = {
            other,
            "https://example.com/doc",
            "mailto:someone@example.com",
            "https://example.com/opened",
            "https://example.com/blank",
        };
        // The same address was refused when a script navigated to it; a clicked link hands it to
        // the opener instead.
        ASSERT_TRUE(main->eval("clickLink('" + outside[0] + "')"));
        ASSERT_TRUE(main->eval("clickLink('" + outside[1] + "')"));
        ASSERT_TRUE(main->eval("clickLink('" + outside[2] + "')"));
        // The result is kept in the page so that it can be checked for null later, which shows
        // that no second window was handed to the script.
        ASSERT_TRUE(main->eval("window.opened = window.open('" + outside[3] + "')"));
        ASSERT_TRUE(main->eval("clickLink('" + outside[4] + "', '_blank')"));
        // Waits for at least the expected number. The pause that follows lets a duplicate arrive,
        // and the exact comparison would then fail on it. That comparison also checks the order.
        EXPECT_TRUE(wait_until([&] { return world.opened_now().size() >= outside.size(); }));
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(world.opened_now(), outside);
        EXPECT_EQ(value("window.opened"), nullptr);
        expect_front_end_kept("after the outside addresses");

        // A frame of another origin still loads in the front end.
        ASSERT_TRUE(
            main->eval("const i = document.createElement('iframe');"
                       "i.onload = () => { window.frameLoaded = true; };"
                       "i.src = '" +
                       fixture().other->url("/frame") + "'; document.body.appendChild(i)"));
        // The flag is set by the frame's load handler, which is attached before the frame gets its
        // address.
        EXPECT_TRUE(wait_for_page("main", "window.frameLoaded === true"));
        expect_front_end_kept("after the frame");
    });
    EXPECT_EQ(status, 0);
}

// Lists every entry, hidden and temporary ones too, which is how a leftover partial file would be
// noticed. The result is sorted because directory order is unspecified.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PageRules, DownloadsAreSavedWhereTheUserSaysAndNeverOverAFileUnconfirmed) {
    int status = run_in_shell(rules_parts, [](shell::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(wait_for_page("main", "window.clickLink"));
        ASSERT_TRUE(main->eval("window.mark = 'kept'"));
        World& world = *fixture().world;
        char folder_template[] = "/tmp/zaltor-downloads-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder_template));
        const fs::path folder = folder_template;
        const fs::path notes = folder / "notes.txt";
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement.
        std::ofstream(notes) << "the user's own notes";

        // An `answer` without a value cancels the dialog. `outcome` is the whole event the page
        // should receive, and `notes_after` is the text of notes.txt once the step is over.
        struct Step {
            std::string what;
            std::string script;
            std::optional<shell::SaveChoice> answer;
            std::string suggested;
            json outcome;
            std::string notes_after;
        };
        const std::string export_url = fixture().front->url("/export");
        // The order matters, because all steps share one folder. The first two must leave the
        // user's text alone, the third replaces it, and the later ones expect the new text to
        // stay.
        const Step steps[] = {
            {"an attachment over an existing file, not confirmed",
             "location.href = '" + export_url + "'",
             shell::SaveChoice{notes.string(), false},
             "notes.txt",
             {{"outcome", "failed"}, {"name", "notes.txt"}, {"error", "File exists"}},
             "the user's own notes"},
            {"the same, cancelled",
             "location.href = '" + export_url + "'",
             std::nullopt,
             "notes.txt",
             {{"outcome", "cancelled"}, {"name", "notes.txt"}},
             "the user's own notes"},
            {"the same, the dialog confirmed the replacement",
             "location.href = '" + export_url + "'",
             shell::SaveChoice{notes.string(), true},
             "notes.txt",
             {{"outcome", "saved"}, {"name", "notes.txt"}, {"path", notes.string()}},
             "new content"},
            {"a PDF the window cannot show",
             "location.href = '/report.pdf'",
             shell::SaveChoice{(folder / "report.pdf").string(), false},
             "report.pdf",
             {{"outcome", "saved"},
              {"name", "report.pdf"},
              {"path", (folder / "report.pdf").string()}},
             "new content"},
            {"a page's <a download>",
             "clickLink('/data.csv', '', 'table.csv')",
             shell::SaveChoice{(folder / "table.csv").string(), false},
             "table.csv",
             {{"outcome", "saved"},
              {"name", "table.csv"},
              {"path", (folder / "table.csv").string()}},
             "new content"},
        };
        // Each step must produce exactly one event and one question, so this number is the
        // expected size of both lists.
        std::size_t done = 0;
        for (const Step& step : steps) {
            // Queued before the script runs, because a question that finds the queue empty is
            // answered as cancelled.
            world.answer(step.answer);
            ASSERT_TRUE(main->eval(step.script)) << step.what;
            ++done;
            // The event is the sign that the download is over, so the file is read only after it.
            ASSERT_TRUE(wait_for_page("main", "downloads.length === " + std::to_string(done)))
                << step.what;
            EXPECT_EQ(value("downloads[downloads.length - 1]"), step.outcome) << step.what;
            {
                // The block keeps the lock short; it is released before the page and the disk are
                // looked at again.
                std::lock_guard lock(world.mutex);
                // Holds for the cancelled step too: every download asks once, whatever its
                // outcome.
                ASSERT_EQ(world.questions.size(), done);
                EXPECT_EQ(world.questions.back().suggested_name, step.suggested) << step.what;
                EXPECT_EQ(world.questions.back().window_label, "main");
                EXPECT_FALSE(world.questions.back().folder.empty());
            }
            EXPECT_EQ(read_file(notes), step.notes_after) << step.what;
            expect_front_end_kept(step.what);
        }
        // Nothing but the files saved: no partial file left behind by any step.
        EXPECT_EQ(names_in(folder),
                  (std::vector<std::string>{"notes.txt", "report.pdf", "table.csv"}));
        // The two new files hold exactly what the server sent, which the list of names alone would
        // not show.
        EXPECT_EQ(read_file(folder / "report.pdf"), "%PDF-1.4 a report");
        EXPECT_EQ(read_file(folder / "table.csv"), "a,b\n1,2\n");
        const std::vector<std::string> reports = world.reports_now();
        // One line per step, in the order of the steps: the failure, the cancellation, then the
        // three saved files.
        ASSERT_EQ(reports.size(), 5u);
        EXPECT_EQ(reports[0], "[App] Echec du téléchargement de notes.txt : File exists");
        EXPECT_EQ(reports[1], "[App] Téléchargement annulé : notes.txt");
        EXPECT_EQ(reports[2], "[App] Téléchargement enregistré : " + notes.string());
        fs::remove_all(folder);
    });
    EXPECT_EQ(status, 0);
}

// The shell's own save dialog (no chooser in the outlets): the desktop's file chooser, in the
// user's download folder with the suggested name, over the main window, asking before it
// replaces a file.
fs::path download_folder() {
    // Set up once; later calls return the same path. The first call must come before GLib looks up
    // the user's folders, because GLib keeps what it read.
    static const fs::path folder = [] {
        char config_template[] = "/tmp/zaltor-user-dirs-XXXXXX";
        const fs::path config = ::mkdtemp(config_template);
        // The literal is split because a hex escape takes as many hex digits as follow: the "c" of
        // "chargements" would otherwise be read as part of \xA9.
        const fs::path downloads = config /
                                   "T\xC3\xA9l\xC3\xA9"
                                   "chargements";
        fs::create_directories(downloads);
        // The format of the XDG user directories file: a variable and a quoted absolute path.
        std::ofstream(config / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        return downloads;
    }();
    return folder;
}

shell::ShellParts dialog_parts() {
    auto parts = rules_parts();
    // With no chooser set, the shell uses its own dialog, and the queued answers play no part.
    parts.outlets.choose_save_path = nullptr;
    (void)download_folder();
    return parts;
}

// The first toplevel of type T on screen, or null. Event-loop thread.
template <class Test>
GtkWindow* shown_toplevel(Test is_wanted) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it && !found; it = it->next) {
        // Visibility is checked too, because the list also holds toplevels that exist but are
        // hidden.
        if (is_wanted(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
            found = GTK_WINDOW(it->data);
        }
    }
    g_list_free(all);
    return found;
}

// Each look runs on the event-loop thread while the waiting stays on the caller's, so the dialog
// can appear in between. Gives null when nothing has turned up after wait_until's ten seconds.
GtkWindow* wait_for_toplevel(const std::function<bool(gpointer)>& is_wanted) {
    GtkWindow* found = nullptr;
    wait_until([&] {
        EXPECT_TRUE(platform::gtk::invoke([&]() -> Status {
            found = shown_toplevel(is_wanted);
            return Status::success();
        }));
        return found != nullptr;
    });
    return found;
}

TEST(PageRules, TheSaveDialogOffersTheSuggestedNameInTheDownloadFolderAndAsksBeforeReplacing) {
    int status = run_in_shell(dialog_parts, [](shell::App& app) {
        auto main = app.get_window("main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(wait_for_page("main", "window.clickLink"));
        const fs::path folder = download_folder();
        const fs::path notes = folder / "notes.txt";
        // Puts a file under the suggested name, so that accepting the dialog unchanged leads to a
        // replacement.
        std::ofstream(notes) << "the user's own notes";
        const auto is_chooser = [](gpointer w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); };

        // Cancelled: nothing written.
        ASSERT_TRUE(main->eval("location.href = '/export'"));
        GtkWindow* dialog = wait_for_toplevel(is_chooser);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(platform::gtk::invoke([&]() -> Status {
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
            EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
            // GTK hands over newly allocated strings here and for the folder below, so both are
            // freed.
            char* name = gtk_file_chooser_get_current_name(chooser);
            EXPECT_STREQ(name, "notes.txt");
            g_free(name);
            char* current = gtk_file_chooser_get_current_folder(chooser);
            // The folder can be null, and a path must not be built from a null pointer.
            EXPECT_EQ(fs::path(current ? current : ""), folder);
            g_free(current);
            EXPECT_EQ(gtk_window_get_transient_for(dialog), find_toplevel("main"));
            // Emits the same response as pressing Cancel.
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return Status::success();
        }));
        // The first download must be over before the next one starts, so that the dialog found
        // afterwards belongs to the second.
        ASSERT_TRUE(wait_for_page("main", "downloads.length === 1"));
        EXPECT_EQ(value("downloads[0].outcome"), "cancelled");

        // The existing file chosen: the dialog asks, the user says replace, the file is replaced.
        ASSERT_TRUE(main->eval("location.href = '/export'"));
        dialog = wait_for_toplevel(is_chooser);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(platform::gtk::invoke([&]() -> Status {
            // Accepts the name as suggested. A file of that name exists, so GTK's overwrite
            // confirmation puts up a message dialog.
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            return Status::success();
        }));
        GtkWindow* question =
            wait_for_toplevel([](gpointer w) { return GTK_IS_MESSAGE_DIALOG(w); });
        ASSERT_TRUE(question) << "no confirmation before replacing";
        // While the question is open the old text must still be there: nothing is written before
        // the user agrees.
        EXPECT_EQ(read_file(notes), "the user's own notes");
        ASSERT_TRUE(platform::gtk::invoke([&]() -> Status {
            gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
            return Status::success();
        }));
        ASSERT_TRUE(wait_for_page("main", "downloads.length === 2"));
        EXPECT_EQ(value("downloads[1]"),
                  json({{"outcome", "saved"}, {"name", "notes.txt"}, {"path", notes.string()}}));
        EXPECT_EQ(read_file(notes), "new content");
        // The replaced file is the one entry, so neither a backup nor a partial file remains.
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"notes.txt"});
        // The parent is the temporary configuration folder, so this removes user-dirs.dirs along
        // with the downloads.
        fs::remove_all(folder.parent_path());
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zaltor::gui_test
