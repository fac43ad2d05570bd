#include "platform/gtk/page_transport.h"

#include <utility>

#include "platform/page_bridge.h"

namespace zaltor::gtk {

namespace {

// Pieces of a large text; also the most a waiting page holds up of texts not yet sent.
constexpr std::size_t piece_bytes = std::size_t{8} << 20;
constexpr std::size_t most_waiting = 1024;

GVariant* string_argument(std::string text) {
    // The GVariant takes the string's buffer as it is (valid UTF-8 without NUL: JSON text).
    auto* owned = new std::string(std::move(text));
    return g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
        [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

}  // namespace

std::string post_text_expression() {
    return std::string(
               "(function () { var handlers = window.webkit && window.webkit.messageHandlers;"
               " var channel = handlers ? handlers[\"") +
           bridge::channel_name +
           "\"] : undefined;"
           " return channel ? channel.postMessage.bind(channel) : null; })()";
}

void PageDelivery::send_event(std::string text) {
    outbox_.push_back({bridge::ReplyText::verbatim(std::move(text))});
    // A page that never gets ready must not gather texts without bound.
    while (outbox_.size() > most_waiting && !outbox_.front().started) outbox_.pop_front();
    pump();
}

void PageDelivery::document_committed() {
    // Events wait for the new document's bridge; pieces in flight to the old one are dropped
    // by the new one, which reads no text it did not get whole.
    ready_ = false;
}

void PageDelivery::bridge_ready() {
    ready_ = true;
    pump();
}

void PageDelivery::view_gone() {
    view_ = nullptr;
    outbox_.clear();
}

void PageDelivery::pump() {
    while (view_ && ready_ && !waiting_ && !outbox_.empty()) {
        auto& front = outbox_.front();
        front.started = true;
        std::string piece = front.text.next(piece_bytes);
        const bool more = !front.text.done();
        if (!more) outbox_.pop_front();
        send_piece(std::move(piece), more);
    }
}

void PageDelivery::send_piece(std::string piece, bool more) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "text", string_argument(std::move(piece)));
    g_variant_builder_add(&builder, "{sv}", "more", g_variant_new_int32(more ? 1 : 0));
    static const std::string body = bridge::receive_function_body();
    if (!more) {
        webkit_web_view_call_async_javascript_function(
            view_, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder),
            nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    waiting_ = true;
    auto* self = new std::weak_ptr<PageDelivery>(weak_from_this());
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder),
        nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<PageDelivery>> weak(
                static_cast<std::weak_ptr<PageDelivery>*>(data));
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)) {
                g_object_unref(value);
            }
            if (auto delivery = weak->lock()) {
                delivery->waiting_ = false;
                delivery->pump();
            }
        },
        self);
}

}  // namespace zaltor::gtk
