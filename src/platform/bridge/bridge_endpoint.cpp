#include "platform/bridge/bridge_endpoint.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace zaltor::bridge {

std::function<shell::CommandReply(const Call& call)> shell_commands(const shell::ShellParts& parts,
                                                                    shell::App& app) {
    return [&parts, &app](const Call& call) {
        if (!parts.commands) return shell::CommandReply::failure(not_allowed_error);
        return parts.commands(app, call.command, call.args);
    };
}

BridgeEndpoint::BridgeEndpoint(const shell::ShellConfig& config, const RandomBytes& random,
                               std::string window_label, const shell::UiThread& ui,
                               CommandRunner run_command, Requests requests, EndpointEngine engine)
    : config_(config),
      ui_(ui),
      run_command_(std::move(run_command)),
      requests_(std::move(requests)),
      engine_(std::move(engine)),
      key_(make_key(random)),
      sender_{std::move(window_label), {}, {}},
      pieces_(engine_.value_piece_bytes) {}

std::string BridgeEndpoint::top_frame_script(std::string_view transport) const {
    return bridge::top_frame_script(key_, transport);
}

void BridgeEndpoint::receive(std::string_view text, Answer answer) {
    // Read once, whatever it turns out to be.
    auto message = parse_message(text, key_);
    if (!message || gone_) {
        if (answer) answer(std::nullopt);
        return;
    }
    switch (message->kind) {
        case Message::Kind::rest: {
            auto piece = pieces_.next(message->rest_id);
            if (!answer) return;
            if (!piece) return answer(std::nullopt);
            return answer(SameTripAnswer{std::nullopt, std::move(*piece)});
        }
        case Message::Kind::ready:
            document_ready();
            if (answer) answer(std::nullopt);
            return;
        case Message::Kind::call:
            break;
    }
    Call& call = message->call;
    shell::CommandReply reply = shell::CommandReply::failure(not_allowed_error);
    switch (route(config_, sender_, call.command)) {
        case Route::refused:
            break;
        case Route::close_window:
            if (requests_.close_window) {
                requests_.close_window();
                reply = shell::CommandReply::success();
            }
            break;
        case Route::command:
            if (requests_.command) return run_call(std::move(call), std::move(answer));
            break;
    }
    ReplyText reply_text(std::move(call.id), std::move(reply));
    if (answer) return answer_same_trip(answer, std::move(reply_text));
    queue(std::move(reply_text));
}

void BridgeEndpoint::receive_from(std::string scheme, std::string host, std::string_view text) {
    sender_.scheme = std::move(scheme);
    sender_.host = std::move(host);
    receive(text);
}

namespace {

// The reply of a command the UI thread gives a moment to finish: taken there when it comes in
// time, otherwise handed back to the UI thread like any other.
struct QuickReply {
    std::mutex mutex;
    std::atomic<bool> given{false};
    bool abandoned = false;  // the UI thread stopped waiting: the reply goes the usual way
    std::optional<shell::CommandReply> reply;
};

shell::CommandReply run_command(const std::function<shell::CommandReply(const Call&)>& command,
                                const Call& call) {
    try {
        return command(call);
    } catch (const std::exception& e) {
        return shell::CommandReply::failure(e.what());
    } catch (...) {
        return shell::CommandReply::failure("the command failed");
    }
}

}  // namespace

void BridgeEndpoint::run_call(Call call, Answer answer) {
    const std::uint64_t request = ++next_request_;
    // With no other call in flight, a reply that comes within the grace cannot overtake one.
    const bool quick = requests_waiting_.empty();
    auto slot = quick ? std::make_shared<QuickReply>() : nullptr;
    std::string id = call.id;
    auto task = [command = requests_.command, ui = ui_, weak = weak_from_this(), request, slot,
                 call = std::move(call)]() mutable {
        shell::CommandReply reply = run_command(command, call);
        if (slot) {
            std::lock_guard lock(slot->mutex);
            if (!slot->abandoned) {
                slot->reply = std::move(reply);
                slot->given.store(true, std::memory_order_release);
                return;
            }
        }
        ui.post([weak, request, id = std::move(call.id), reply = std::move(reply)]() mutable {
            if (auto self = weak.lock()) self->replied(request, std::move(id), std::move(reply));
        });
    };
    const auto dispatch = [this](std::function<void()> work) {
        if (run_command_) return run_command_(std::move(work));
        work();
    };
    if (!slot) {
        requests_waiting_.emplace(request, Waiting{std::move(answer)});
        return dispatch(std::move(task));
    }
    dispatch(std::move(task));
    const auto until = std::chrono::steady_clock::now() + reply_grace;
    while (!slot->given.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    {
        std::lock_guard lock(slot->mutex);
        if (!slot->given.load(std::memory_order_acquire)) {
            slot->abandoned = true;
            requests_waiting_.emplace(request, Waiting{std::move(answer)});
            return;
        }
    }
    ReplyText text(std::move(id), std::move(*slot->reply));
    if (answer) return answer_same_trip(answer, std::move(text));
    queue(std::move(text));
}

void BridgeEndpoint::replied(std::uint64_t request, std::string id, shell::CommandReply reply) {
    const auto it = requests_waiting_.find(request);
    // Its document is gone, and with it whoever asked.
    if (it == requests_waiting_.end()) return;
    Waiting waiting = std::move(it->second);
    requests_waiting_.erase(it);
    ReplyText text(std::move(id), std::move(reply));
    if (waiting.answer) return answer_same_trip(waiting.answer, std::move(text));
    queue(std::move(text));
}

void BridgeEndpoint::answer_same_trip(const Answer& answer, ReplyText reply) {
    std::optional<std::string> apart = reply.take_string_value();
    // Mostly small answers: the text alone is the cheapest to hand over.
    if (!apart) return answer(SameTripAnswer{reply.whole(), std::nullopt});
    std::string id = reply.id();
    answer(SameTripAnswer{reply.whole(), pieces_.start(std::move(id), std::move(*apart))});
}

void BridgeEndpoint::send_event(std::string_view event, std::string_view payload) {
    queue(ReplyText::verbatim(event_text(event, payload)));
}

void BridgeEndpoint::queue(ReplyText text) {
    if (gone_) return;
    outbox_.push_back({std::move(text)});
    // A page that never gets ready must not gather texts without bound.
    while (outbox_.size() > most_waiting && !outbox_.front().started) outbox_.pop_front();
    pump();
}

void BridgeEndpoint::pump() {
    if (pumping_) return;  // the loop below goes on
    pumping_ = true;
    while (!gone_ && ready_ && !waiting_ && !outbox_.empty()) {
        Outgoing& front = outbox_.front();
        front.started = true;
        std::string piece = front.text.next(engine_.piece_bytes);
        const bool more = !front.text.done();
        if (!more) {
            outbox_.pop_front();
            engine_.deliver(std::move(piece), false, {});
            continue;
        }
        waiting_ = true;
        engine_.deliver(std::move(piece), true, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            self->waiting_ = false;
            self->pump();
        });
    }
    pumping_ = false;
}

void BridgeEndpoint::document_committed(std::string scheme, std::string host) {
    sender_.scheme = std::move(scheme);
    sender_.host = std::move(host);
    ready_ = false;
    pieces_.clear();
    // The rest of a text begun for the old document would only spoil the new one's first.
    if (!outbox_.empty() && outbox_.front().started) outbox_.pop_front();
    auto waiting = std::move(requests_waiting_);
    requests_waiting_.clear();
    for (auto& [request, entry] : waiting) {
        if (entry.answer) entry.answer(std::nullopt);
    }
}

void BridgeEndpoint::document_ready() {
    ready_ = true;
    pump();
}

void BridgeEndpoint::page_gone() {
    std::string scheme = sender_.scheme;
    std::string host = sender_.host;
    document_committed(std::move(scheme), std::move(host));
}

void BridgeEndpoint::view_gone() {
    gone_ = true;
    outbox_.clear();
    pieces_.clear();
    auto waiting = std::move(requests_waiting_);
    requests_waiting_.clear();
    for (auto& [request, entry] : waiting) {
        if (entry.answer) entry.answer(std::nullopt);
    }
}

}  // namespace zaltor::bridge
