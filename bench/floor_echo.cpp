// The floor of the command round-trip benchmark: a bare GTK + WebKitGTK window whose page
// posts a message to a script message handler with reply, which answers at once with the
// same value. Prints "RESULT <json>" when the page has timed its calls, then ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_roundtrip_page.h"
#include "floor_echo_view.h"

namespace {

zaltor::bench::RoundTripClock clock_;
int count_ = 10000;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    char* text = jsc_value_to_string(value);
    std::string message = text;
    g_free(text);
    if (message.rfind("RESULT ", 0) == 0) {
        auto figures = clock_.figures(message.substr(7), static_cast<std::size_t>(count_));
        std::printf("RESULT %s\n", figures.dump().c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    clock_.tick();
    JSCValue* echo = jsc_value_new_string(jsc_value_get_context(value), message.c_str());
    webkit_script_message_reply_return_value(reply, echo);
    g_object_unref(echo);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    count_ = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int count = count_;
    return zaltor::bench::run_echo_view(
        argc, argv, on_message,
        std::string(zaltor::bench::roundtrip_script) +
            "zaltorRoundTrip(() => post('{\"id\":1}'), (r) => post('RESULT ' + r), " +
            std::to_string(count) + ");");
}
