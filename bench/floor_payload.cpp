// The floor of the large-payload benchmark: a bare GTK + WebKitGTK window whose page asks a
// script message handler with reply for a file, which reads it whole and answers with it as
// one string (no escaping, no JSON); or, to write, sends the handler a text as one string,
// which the handler writes to the file. Usage: bench_floor_payload <file> <reps> [write <bytes>
// <zeros: 0 or 1>]. Prints "RESULT <json>" with the page's times and this process's peak
// memory, then ends.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "floor_echo_view.h"
#include "payload_page.h"

namespace {

std::string path_;
bool writing_ = false;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    // As bytes: a text of zero bytes is not cut at its first one.
    GBytes* text = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(text, &size));
    std::string message(data ? data : "", size);
    g_bytes_unref(text);
    if (message.rfind("RESULT ", 0) == 0) {
        auto figures = nlohmann::json::parse(message.substr(7), nullptr, false);
        figures["peak_bytes"] = zaltor::bench::peak_resident_bytes();
        std::printf("RESULT %s\n", figures.dump().c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (writing_) {
        // The page's text, as the bare message gives it, written whole.
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (out) {
            std::fwrite(message.data(), 1, message.size(), out);
            std::fclose(out);
        }
        message = std::string();
        JSCValue* done = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, done);
        g_object_unref(done);
        return TRUE;
    }
    std::string content;
    {
        std::ifstream in(path_, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    GBytes* bytes = g_bytes_new_take(g_memdup2(content.data(), content.size()), content.size());
    content = std::string();
    JSCValue* answer = jsc_value_new_string_from_bytes(jsc_value_get_context(value), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    path_ = argv[1];
    const int reps = std::atoi(argv[2]);
    writing_ = argc > 5 && std::string(argv[3]) == "write";
    const std::string call = writing_ ? std::string("const text = zaltorText(") + argv[4] + ", " +
                                            (std::string(argv[5]) == "1" ? "true" : "false") +
                                            "); zaltorPayload(() => post(text), "
                                      : std::string("zaltorPayload(() => post('read'), ");
    return zaltor::bench::run_echo_view(argc, argv, on_message,
                                        std::string(zaltor::bench::payload_script) + call +
                                            "(r) => post('RESULT ' + r), " + std::to_string(reps) +
                                            ");");
}
