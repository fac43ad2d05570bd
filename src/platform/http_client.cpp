// Placeholder: replaced by the cpp-httplib client.
#include "platform/http.h"

namespace zaltor::platform {

Result<HttpResponse> http_send(const HttpRequest&) {
    return Result<HttpResponse>::failure("http client not available");
}

}  // namespace zaltor::platform
