#include "platform/window/close_request.h"

namespace zaltor::shell {

bool CloseRequest::raise(WindowHost& host, Window& window, CloseWay way) {
    if (handling_) return false;
    if (const auto& events = host.parts().window_events) {
        handling_ = true;
        WindowEvent event{WindowEventKind::close_requested};
        event.way = way;
        events(host.app(), window, event);
        handling_ = false;
    }
    return true;
}

}  // namespace zaltor::shell
