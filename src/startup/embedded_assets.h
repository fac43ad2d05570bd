// The embedded-asset origin: serves the compiled-in pages under the content-security policy.
#pragma once

#include <string>
#include <string_view>

#include "backend/backend_interface.h"
#include "platform/platform.h"
#include "platform/shell.h"

namespace zaltor {

// The content-security policy of every embedded page, before the page's own script hash and
// style nonce are added to it. Besides the origin itself, the pages may load images from, and
// open HTTP and WebSocket connections to, the backend at its local host name and port, and no
// other outside host.
std::string content_security_policy(const BackendAddress& backend);

// The policy sent with one page: the policy of the standard backend address with
// 'sha256-<script_sha256>' added to script-src and 'nonce-<style_nonce>' added to style-src; an
// empty argument adds nothing. Once a hash or a nonce is listed, the web view ignores
// 'unsafe-inline' for that directive, so only the listed inline script and style element are
// applied.
std::string page_security_policy(std::string_view script_sha256, std::string_view style_nonce);

// Request path (e.g. "/splash_cavrel.html") in, response out: the page as HTML in UTF-8 with
// a fresh nonce in its style element and the page's policy in a Content-Security-Policy
// header. A path the origin does not hold gets index.html.
// The nonce comes from the platform's random source.
shell::AssetResponse serve_embedded_asset(const platform::Platform& platform,
                                          const std::string& path);

}  // namespace zaltor
