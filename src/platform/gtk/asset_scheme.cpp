/*
 * Answers the web engine's requests for a custom URI scheme from a provider callback held in
 * memory. Registration hands the engine a heap copy of the provider, which comes back as the user
 * data of each request. The request's host is checked before the provider runs, and a refusal or
 * an exception ends the request with an error instead of a response.
 */
#include "platform/gtk/asset_scheme.h"

#include <exception>
#include <string>

namespace zaltor::platform::gtk {

namespace {

// An address that does not parse, or has no host, gives an empty string, which the caller's host
// check refuses. The host is copied because GLib's pointer dies with the parsed URI.
std::string request_host(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    return host;
}

// The request does not take over the error, so it is freed here.
void fail(WebKitURISchemeRequest* request, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
    const auto& provider = *static_cast<const shell::AssetProvider*>(data);
    if (request_host(request) != "localhost") return fail(request, "unknown host");
    shell::AssetResponse response;
    // The engine calls this through C frames, which an exception must not cross: it becomes the
    // request's error text.
    try {
        response = provider(webkit_uri_scheme_request_get_path(request));
    } catch (const std::exception& e) {
        return fail(request, e.what());
    }
    // Copies the body, so the stream stays readable after the local response is destroyed on
    // return.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(reply, response.content_type().c_str());
    webkit_uri_scheme_request_finish_with_response(request, reply);
    // The engine holds its own references by now; these three drop only ours.
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const shell::ShellConfig& config) {
    // The copy makes the handler independent of the config's lifetime; the destroy callback below
    // deletes it.
    auto* provider = new shell::AssetProvider(config.assets);
    webkit_web_context_register_uri_scheme(
        context, config.asset_scheme.c_str(), answer, provider,
        [](gpointer data) { delete static_cast<shell::AssetProvider*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, config.asset_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                config.asset_scheme.c_str());
}

}  // namespace zaltor::platform::gtk
