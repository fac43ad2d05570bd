/*
 * Gives windows a default answer to questions: failure, nothing shown.
 */
#include "platform/shell.h"

namespace zaltor::shell {

Result<std::size_t> Window::ask(const Question&) {
    return Result<std::size_t>::failure("no dialog on this platform");
}

}  // namespace zaltor::shell
