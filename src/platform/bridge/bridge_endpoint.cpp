/*
 * Carries a page's calls to the shell's commands and brings replies and events back. receive sorts
 * each text into a piece of a long call, a request for more of a reply, a ready signal or a whole
 * call, and route decides by the sender whether a call may run. Commands run as tasks that post
 * late results to the UI thread, where requests_waiting_ holds the matching answer. A reply leaves
 * through its Answer when the call came with one, otherwise through the outbox, which pump empties
 * once the page is ready. A new document drops the waiting requests, so late replies are ignored.
 */
#include "platform/bridge/bridge_endpoint.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace zaltor::bridge {

// The returned function keeps references to `parts` and `app`, so both must outlive it. Without a
// command handler each call gets the same error as a forbidden one.
std::function<shell::CommandReply(const Call& call)> shell_commands(const shell::ShellParts& parts,
                                                                    shell::App& app) {
    return [&parts, &app](const Call& call) {
        if (!parts.commands) return shell::CommandReply::failure(not_allowed_error);
        return parts.commands(app, call.command, call.args);
    };
}

// pieces_ takes its size from engine_, so engine_ must be declared before pieces_ in the class.
// The endpoint must also be held by a shared_ptr: otherwise weak_from_this gives an empty pointer
// and posted replies are lost.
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
      pieces_(engine_.value_piece_bytes),
      assembly_(std::make_shared<Assembly>()) {}

std::string BridgeEndpoint::top_frame_script(std::string_view transport) const {
    return bridge::top_frame_script(key_, transport);
}

// The call text being joined from its pieces (command thread only).
struct BridgeEndpoint::Assembly {
    std::uint64_t document = 0;
    std::string id;
    std::optional<PieceReader> reader;
};

void BridgeEndpoint::receive(std::string text, Answer answer) {
    if (!gone_) {
        if (auto header = piece_header(text, key_)) {
            return receive_piece(std::move(*header), std::move(text), std::move(answer));
        }
    }
    // Read once, whatever it turns out to be.
    auto message = parse_message(text, key_);
    // An Answer is settled even for an unreadable text or a view that is gone, so that its holder
    // is not left waiting.
    if (!message || gone_) {
        if (answer) answer(std::nullopt);
        return;
    }
    switch (message->kind) {
        case Message::Kind::rest: {
            // The next part of a string value that give started in pieces_; when there is none,
            // the answer is empty.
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
    // The refusal stands unless a case below replaces it, so a route whose handler is not set is
    // refused too.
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
    give(answer, prepare_reply(std::move(call.id), std::move(reply), static_cast<bool>(answer)));
}

void BridgeEndpoint::receive_from(std::string scheme, std::string host, std::string text) {
    // The origin has to be set first, because receive routes the call by sender_. No Answer is
    // passed on, so replies to these texts go through the outbox.
    sender_.scheme = std::move(scheme);
    sender_.host = std::move(host);
    receive(std::move(text));
}

namespace {

// The reply of a command the UI thread gives a moment to finish: taken there when it comes in
// time, otherwise handed back to the UI thread like any other.
struct QuickReply {
    // Guards `abandoned` and `reply`, so that exactly one side delivers the reply. `given` is
    // atomic because the UI thread polls it without the lock.
    std::mutex mutex;
    std::atomic<bool> given{false};
    bool abandoned = false;  // the UI thread stopped waiting: the reply goes the usual way
    std::optional<PreparedReply> reply;
};

shell::CommandReply run_command(const std::function<shell::CommandReply(const Call&)>& command,
                                const Call& call) {
    // An exception leaving the task would mean that no reply is made and the request stays in
    // requests_waiting_, so it is turned into a failure reply.
    try {
        return command(call);
    } catch (const std::exception& e) {
        return shell::CommandReply::failure(e.what());
    } catch (...) {
        return shell::CommandReply::failure("the command failed");
    }
}

}  // namespace

PreparedReply prepare_reply(std::string id, shell::CommandReply reply, bool same_trip) {
    PreparedReply prepared{ReplyText(std::move(id), std::move(reply)), std::nullopt};
    // Only an Answer can take the string value separately; a queued reply is cut into pieces by
    // pump instead.
    if (same_trip) prepared.apart = prepared.text.take_string_value();
    return prepared;
}

void BridgeEndpoint::run_call(Call call, Answer answer) {
    const std::uint64_t request = ++next_request_;
    // With no other call in flight, a reply that comes within the grace cannot overtake one.
    const bool quick = requests_waiting_.empty();
    auto slot = quick ? std::make_shared<QuickReply>() : nullptr;
    const bool same_trip = static_cast<bool>(answer);
    auto task = [command = requests_.command, ui = ui_, weak = weak_from_this(), request, slot,
                 same_trip, call = std::move(call)]() mutable {
        // The reply's text is made here, off the UI thread, whatever its size.
        PreparedReply reply =
            prepare_reply(std::move(call.id), run_command(command, call), same_trip);
        if (slot) {
            // Under the lock the task either leaves its reply before the UI thread gives up, or
            // finds `abandoned` set and posts the reply below.
            std::lock_guard lock(slot->mutex);
            if (!slot->abandoned) {
                slot->reply = std::move(reply);
                slot->given.store(true, std::memory_order_release);
                return;
            }
        }
        ui.post([weak, request, reply = std::move(reply)]() mutable {
            if (auto self = weak.lock()) self->replied(request, std::move(reply));
        });
    };
    // Without a runner the work is done right here, so the slot is already filled when the wait
    // below begins.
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
        // Looked at again because the reply may arrive between the last poll and the lock. The
        // entry is made before the lock is released, so a reply posted afterwards finds its
        // request waiting.
        if (!slot->given.load(std::memory_order_acquire)) {
            slot->abandoned = true;
            requests_waiting_.emplace(request, Waiting{std::move(answer)});
            return;
        }
    }
    give(answer, std::move(*slot->reply));
}

void BridgeEndpoint::receive_piece(PieceHeader header, std::string text, Answer answer) {
    const bool more = header.more;
    const bool same_trip = static_cast<bool>(answer);
    std::uint64_t request = 0;
    Answer piece_answer;  // of a piece before the last
    if (more) {
        piece_answer = std::move(answer);
    } else {
        // The last piece's answer is the call's.
        request = ++next_request_;
        requests_waiting_.emplace(request, Waiting{std::move(answer)});
    }
    ++pieces_queued_;
    pieces_begun_ = true;
    // The sender's rights and the document number are taken as the piece arrives, so a change of
    // page before the task runs does not alter how the call is judged.
    auto task = [assembly = assembly_, key = key_, rights = rights_of(config_, sender_),
                 document = document_, header = std::move(header), text = std::move(text), request,
                 same_trip, command = requests_.command, ui = ui_,
                 weak = weak_from_this()]() mutable {
        Assembly& joined = *assembly;
        // A piece of another call, or of another document, starts anew.
        if (!joined.reader || joined.document != document || joined.id != header.id) {
            joined.document = document;
            joined.id = header.id;
            joined.reader.emplace(header.size);
        }
        // A text that is already no JSON value reads nothing more; its last piece drops it.
        const std::string_view posted = text;
        joined.reader->feed(posted.substr(header.length));
        std::string().swap(text);  // the piece goes before the next one comes
        // Posted as soon as the piece is read, so the count does not wait for the command that the
        // last piece may start.
        ui.post([weak] {
            if (auto self = weak.lock()) self->piece_taken();
        });
        if (header.more) return;
        std::optional<nlohmann::json> whole = joined.reader->finish();
        // Cleared before the command runs, so the next piece begins a new text even if it carries
        // the same id.
        joined.reader.reset();
        joined.id.clear();
        std::optional<Message> message;
        if (whole) message = message_from(std::move(*whole), key);
        if (!message || message->kind != Message::Kind::call) {
            // No call: no answer, as for a whole text.
            ui.post([weak, request] {
                if (auto self = weak.lock()) self->drop_request(request);
            });
            return;
        }
        Call& call = message->call;
        const Route route_taken = route(rights, call.command);
        if (route_taken == Route::close_window) {
            // Closing the window is left to the UI thread, unlike a command, which runs within
            // this task.
            ui.post([weak, request, id = std::move(call.id), same_trip]() mutable {
                auto self = weak.lock();
                if (!self) return;
                shell::CommandReply reply = shell::CommandReply::failure(not_allowed_error);
                if (self->requests_.close_window) {
                    self->requests_.close_window();
                    reply = shell::CommandReply::success();
                }
                self->replied(request, prepare_reply(std::move(id), std::move(reply), same_trip));
            });
            return;
        }
        shell::CommandReply reply = route_taken == Route::command && command
                                        ? run_command(command, call)
                                        : shell::CommandReply::failure(not_allowed_error);
        call.args = nullptr;  // a large argument goes before the reply is handed back
        ui.post(
            [weak, request,
             prepared = prepare_reply(std::move(call.id), std::move(reply), same_trip)]() mutable {
                if (auto self = weak.lock()) self->replied(request, std::move(prepared));
            });
    };
    if (run_command_) {
        run_command_(std::move(task));
    } else {
        task();
    }
    if (!piece_answer) return;
    // While too many pieces are unread the answer is held back, and with it the page's next piece,
    // which limits the memory they take.
    if (pieces_queued_ < most_pieces_queued) return piece_answer(std::nullopt);
    // A page sends its next piece once answered: one that did not is not held up twice.
    if (held_piece_answer_) std::exchange(held_piece_answer_, nullptr)(std::nullopt);
    held_piece_answer_ = std::move(piece_answer);
}

void BridgeEndpoint::piece_taken() {
    // Pieces of an old document are counted off here as well, because forget_pieces leaves the
    // count alone.
    --pieces_queued_;
    if (held_piece_answer_ && pieces_queued_ < most_pieces_queued) {
        // Taken out of the member before the call, since the answer may bring in another piece
        // whose answer is held in turn.
        Answer answer = std::move(held_piece_answer_);
        held_piece_answer_ = nullptr;
        answer(std::nullopt);
    }
}

void BridgeEndpoint::drop_request(std::uint64_t request) {
    const auto it = requests_waiting_.find(request);
    if (it == requests_waiting_.end()) return;
    Answer answer = std::move(it->second.answer);
    requests_waiting_.erase(it);
    if (answer) answer(std::nullopt);
}

// The pieces of a text begun for a document that is gone are not kept.
void BridgeEndpoint::forget_pieces() {
    // With the new number, pieces still queued for the old document cannot be joined with later
    // ones.
    ++document_;
    if (held_piece_answer_) {
        Answer answer = std::move(held_piece_answer_);
        held_piece_answer_ = nullptr;
        answer(std::nullopt);
    }
    if (!pieces_begun_) return;
    pieces_begun_ = false;
    // The assembly belongs to the tasks, so the reader is dropped by one of them and not directly
    // from here.
    auto drop = [assembly = assembly_] { assembly->reader.reset(); };
    if (run_command_) return run_command_(std::move(drop));
    drop();
}

void BridgeEndpoint::replied(std::uint64_t request, PreparedReply reply) {
    const auto it = requests_waiting_.find(request);
    // Its document is gone, and with it whoever asked.
    if (it == requests_waiting_.end()) return;
    Waiting waiting = std::move(it->second);
    requests_waiting_.erase(it);
    give(waiting.answer, std::move(reply));
}

void BridgeEndpoint::give(const Answer& answer, PreparedReply reply) {
    if (!answer) return queue(std::move(reply.text));
    // Mostly small answers: the text alone is the cheapest to hand over.
    if (!reply.apart) return answer(SameTripAnswer{reply.text.whole(), std::nullopt});
    std::string id = reply.text.id();
    answer(
        SameTripAnswer{reply.text.whole(), pieces_.start(std::move(id), std::move(*reply.apart))});
}

void BridgeEndpoint::send_event(std::string_view event, std::string_view payload) {
    queue(ReplyText::verbatim(event_text(event, payload)));
}

void BridgeEndpoint::queue(ReplyText text) {
    if (gone_) return;
    // Trimming below takes the oldest texts first, but never a front already begun, as part of it
    // has been delivered.
    outbox_.push_back({std::move(text)});
    // A page that never gets ready must not gather texts without bound.
    while (outbox_.size() > most_waiting && !outbox_.front().started) outbox_.pop_front();
    pump();
}

// Delivers one piece at a time. A text of three pieces goes out with the flags true, true, false:
// the first two each wait for the engine's callback, the last does not, and the next text follows
// at once.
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
        // Set before the delivery, because the engine may call back at once. The pump called from
        // there returns at pumping_, and this loop goes on, as waiting_ is false again.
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
    // Texts not yet begun stay in the outbox until the new document reports ready.
    ready_ = false;
    pieces_.clear();
    forget_pieces();
    // The rest of a text begun for the old document would only spoil the new one's first.
    if (!outbox_.empty() && outbox_.front().started) outbox_.pop_front();
    // Moved out first, so that a request made from within an answer enters the emptied map and not
    // the one being walked.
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

// Treated as a new document of the same origin: waiting requests get an empty answer, and the
// endpoint can serve the next page that becomes ready.
void BridgeEndpoint::page_gone() {
    std::string scheme = sender_.scheme;
    std::string host = sender_.host;
    document_committed(std::move(scheme), std::move(host));
}

void BridgeEndpoint::view_gone() {
    // Set first, so that a call or event arriving from within an answer below is turned away
    // instead of queued.
    gone_ = true;
    outbox_.clear();
    pieces_.clear();
    forget_pieces();
    auto waiting = std::move(requests_waiting_);
    requests_waiting_.clear();
    for (auto& [request, entry] : waiting) {
        if (entry.answer) entry.answer(std::nullopt);
    }
}

}  // namespace zaltor::bridge
