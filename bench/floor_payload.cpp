// The floor of the large-payload benchmark: a bare GTK + WebKitGTK window whose page asks a
// script message handler with reply for a file, which reads it whole and answers with it as
// one string (no escaping, no JSON). Usage: bench_floor_payload <file> <reps>. Prints
// "RESULT <json>" with the page's times and this process's peak memory, then ends.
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

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    char* text = jsc_value_to_string(value);
    std::string message = text;
    g_free(text);
    if (message.rfind("RESULT ", 0) == 0) {
        auto figures = nlohmann::json::parse(message.substr(7), nullptr, false);
        figures["peak_bytes"] = zaltor::bench::peak_resident_bytes();
        std::printf("RESULT %s\n", figures.dump().c_str());
        std::fflush(stdout);
        std::_Exit(0);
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
    return zaltor::bench::run_echo_view(
        argc, argv, on_message,
        std::string(zaltor::bench::payload_script) +
            "zaltorPayload(() => post('read'), (r) => post('RESULT ' + r), " +
            std::to_string(reps) + ");");
}
