#include "platform/shell.h"

namespace zaltor::shell {

std::string AssetResponse::content_type() const {
    if (mime_type.starts_with("text/") && mime_type.find("charset") == std::string::npos) {
        return mime_type + "; charset=utf-8";
    }
    return mime_type;
}

Result<std::size_t> Window::ask(const Question&) {
    return Result<std::size_t>::failure("no dialog on this platform");
}

Status Window::reload() {
    return Status::failure("the page cannot be reloaded on this platform");
}

Status Window::request_close(CloseWay) {
    return Status::failure("the page cannot be asked about a close on this platform");
}

}  // namespace zaltor::shell
