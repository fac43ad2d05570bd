/*
 * Carries texts between the shell and the page's bridge. Outgoing pieces become named arguments of
 * an asynchronous script call, whose completion asks the sender for the next piece. Answers to the
 * page's own messages are turned into script values and returned through a reply object that can
 * be kept until the answer is known. Text buffers are handed over with a release function, not
 * copied.
 */
#include "platform/gtk/page_transport.h"

#include <memory>
#include <utility>

#include "platform/bridge/page_bridge.h"

namespace zaltor::platform::gtk {

namespace {

GVariant* string_argument(std::string text) {
    // The GVariant takes the string's buffer as it is (valid UTF-8 without NUL: JSON text).
    auto* owned = new std::string(std::move(text));
    // The size counts the terminating NUL that the string type demands: "abc" is passed as 4
    // bytes. TRUE skips GLib's validation, so the caller must keep to the form named above.
    return g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
        [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

// A script string holding `text` as it is (any bytes of valid UTF-8, NUL included), made
// without copying it first.
JSCValue* script_string(JSCContext* context, std::string text) {
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    // Drops only this function's reference; the string is deleted when the last holder of the
    // bytes lets go.
    g_bytes_unref(bytes);
    return value;
}

// Sets `name` of `target` to `owned`, which it takes.
void set_property(JSCValue* target, const char* name, JSCValue* owned) {
    jsc_value_object_set_property(target, name, owned);
    g_object_unref(owned);
}

// Returns a new reference that the caller releases. Text alone gives a plain string; a piece gives
// an object with value and more, plus text when there is one; neither gives undefined.
JSCValue* answer_value(JSCContext* context, std::optional<bridge::SameTripAnswer> answer) {
    if (!answer || (!answer->text && !answer->piece)) return jsc_value_new_undefined(context);
    if (!answer->piece) return script_string(context, std::move(*answer->text));
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    if (answer->text)
        set_property(object, "text", script_string(context, std::move(*answer->text)));
    set_property(object, "value", script_string(context, std::move(answer->piece->text)));
    set_property(object, "more", jsc_value_new_boolean(context, answer->piece->more));
    return object;
}

}  // namespace

void deliver_piece(WebKitWebView* view, std::string piece, bool more, std::function<void()> taken) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "text", string_argument(std::move(piece)));
    g_variant_builder_add(&builder, "{sv}", "more", g_variant_new_int32(more ? 1 : 0));
    static const std::string body = bridge::receive_function_body();
    // After the last piece there is nothing to wait for, so the call gets no callback and `taken`
    // is dropped without running.
    if (!more || !taken) {
        webkit_web_view_call_async_javascript_function(
            view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder),
            nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder),
        nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> taken(static_cast<std::function<void()>*>(data));
            // A null result means the script call failed; `taken` still runs then, so the sender
            // is not left waiting.
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)) {
                g_object_unref(value);
            }
            (*taken)();
        },
        new std::function<void()>(std::move(taken)));
}

// Takes its own references to both objects, because the reply may be given after the message
// handler has returned.
ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

ScriptReply::~ScriptReply() {
    // Must come before the context is released: an unanswered message gets its undefined built in
    // that context. After an earlier give this does nothing.
    give(std::nullopt);
    g_object_unref(context_);
}

void ScriptReply::give(std::optional<bridge::SameTripAnswer> answer) {
    if (!reply_) return;
    JSCValue* value = answer_value(context_, std::move(answer));
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    // Marks the reply as used, which makes any later give return at once.
    reply_ = nullptr;
}

}  // namespace zaltor::platform::gtk
