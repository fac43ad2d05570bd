/*
 * Serves a fixed set of in-memory HTML pages and one JSON answer over loopback HTTP, from a thread
 * of its own. The pages with scripts act as soon as they load and leave their outcomes in page
 * globals, or post them to the parent document. Constructing the object opens no socket; start()
 * binds, registers the routes and spawns the thread, and url() gives usable addresses only after
 * that, because the port is picked at bind time.
 */
#include "page_server.h"

#include <httplib.h>

namespace zaltor::gui_test {

namespace {

// Calls its own window.zaltor.invoke, and posts straight to the native channel without the
// key (whatever answer that post gets is recorded: there must be none); keeps the outcomes in
// window.results.
constexpr const char* bridge_page = R"HTML(<!DOCTYPE html>
<html><body><script>
window.results = {};
function record(name, promise) {
  promise.then(function (v) { results[name] = {ok: true, value: v}; },
               function (e) { results[name] = {ok: false, error: typeof e === "string" ? e : e.message}; });
}
function forge(id) {
  return window.webkit.messageHandlers.zaltor.postMessage(
      JSON.stringify({id: id, key: "0".repeat(64), command: "probe", args: {from: "forged"}}));
}
record("invoke", window.zaltor.invoke("probe", {from: "top"}));
record("missing", window.zaltor.invoke("missing"));
Promise.resolve(forge("1")).then(
    function (v) { results.forged = {answer: v === undefined ? null : v}; },
    function () { results.forged = {answer: null}; });
</script></body></html>)HTML";

// The same two attempts from inside a frame, reported to the parent page.
constexpr const char* frame_page = R"HTML(<!DOCTYPE html>
<html><body><script>
function report(name, promise) {
  promise.then(function (v) { parent.postMessage({name: name, ok: true, value: v}, "*"); },
               function (e) { parent.postMessage({name: name, ok: false, error: typeof e === "string" ? e : e.message}, "*"); });
}
report("frame-invoke", window.zaltor.invoke("probe", {from: "frame"}));
var posted = window.webkit.messageHandlers.zaltor.postMessage(
    JSON.stringify({id: "1", key: "0".repeat(64), command: "probe", args: {from: "frame-channel"}}));
Promise.resolve(posted).then(
    function (v) { parent.postMessage({name: "frame-channel", answer: v === undefined ? null : v}, "*"); },
    function () { parent.postMessage({name: "frame-channel", answer: null}, "*"); });
</script></body></html>)HTML";

// The listener is installed before the iframe is parsed, so no message from the frame is missed.
// Each message is filed under its own name, e.g. frameResults["frame-invoke"]. The URL goes into
// the src attribute unescaped, so it must hold no double quote.
std::string frame_host_page(const std::string& frame_url) {
    return R"HTML(<!DOCTYPE html>
<html><body><script>
window.frameResults = {};
addEventListener("message", function (e) { frameResults[e.data.name] = e.data; });
</script><iframe src=")HTML" +
           frame_url + R"HTML("></iframe></body></html>)HTML";
}

}  // namespace

PageServer::PageServer() : server_(std::make_unique<httplib::Server>()) {}

// The thread exists only after start(). Stopping must come before joining, because stop() is what
// makes listen_after_bind() return.
PageServer::~PageServer() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void PageServer::start() {
    auto html = [](const std::string& body) {
        return [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/html; charset=utf-8");
        };
    };
    server_->Get("/bridge.html", html(bridge_page));
    server_->Get("/frame.html", html(frame_page));
    // A page with a sub-frame of its own origin, both doing nothing by themselves.
    server_->Get("/page.html", html("<!DOCTYPE html><html><body>"
                                    "<iframe src=\"/empty.html\"></iframe></body></html>"));
    server_->Get("/empty.html", html("<!DOCTYPE html><html><body></body></html>"));
    port_ = server_->bind_to_any_port("127.0.0.1");
    server_->Get("/frame_same.html", html(frame_host_page("/frame.html")));
    server_->Get("/frame_cross.html", html(frame_host_page(url("127.0.0.1", "/frame.html"))));
    // The header lets a page of another origin read the answer.
    server_->Get("/data", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content("{\"reached\":true}", "application/json");
    });
    // Blocks until stop(); the port is already known when start() returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

std::string PageServer::url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
}

}  // namespace zaltor::gui_test
