#include "platform/queued_console.h"

#include <utility>

namespace zaltor::platform {

std::string lost_lines_text(std::uint64_t lost) {
    if (lost == 1) return "[Diagnostic] 1 ligne de console perdue";
    return "[Diagnostic] " + std::to_string(lost) + " lignes de console perdues";
}

QueuedConsole::QueuedConsole(StreamWriter write, std::size_t room)
    : write_(std::move(write)), room_(room), writer_([this] { run(); }) {}

QueuedConsole::~QueuedConsole() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

void QueuedConsole::line(std::string_view line) {
    {
        std::lock_guard lock(mutex_);
        if (queued_.size() + line.size() + 1 > room_) {
            ++lost_;
            return;
        }
        queued_.append(line);
        queued_.push_back('\n');
        queued_total_ += line.size() + 1;
    }
    wake_.notify_one();
}

bool QueuedConsole::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_total_;
    return written_.wait_for(lock, limit, [&] { return done_total_ >= target; });
}

void QueuedConsole::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !queued_.empty() || ending_; });
        if (queued_.empty()) return;  // ending, and everything handed over
        // Everything queued goes in one write: whole lines, in their order.
        std::string batch = std::exchange(queued_, std::string());
        lock.unlock();
        (void)write_(batch);  // a stream that refuses the lines drops them
        lock.lock();
        done_total_ += batch.size();
        // The stream took everything kept: say what it missed meanwhile.
        if (queued_.empty() && lost_ > 0) {
            queued_ = lost_lines_text(std::exchange(lost_, 0)) + "\n";
            queued_total_ += queued_.size();
        }
        written_.notify_all();
    }
}

}  // namespace zaltor::platform
