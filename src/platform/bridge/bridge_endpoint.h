// One web view's end of the page bridge, written once for every engine: the key of its
// top-level document's bridge, who the sender is (the committed document's window and origin),
// the texts waiting for the page (bounded) and given in pieces, the string values the page
// takes piece by piece, and the page's requests waiting for their command.
//
// An engine supplies only how a piece of a text reaches the page (deliver) and, where the
// engine answers a post on the same trip, that answer (receive's Answer). Everything else runs
// here, on the UI thread, except the page's commands: each goes to the command thread given
// (run_command), one at a time in the order the page sent them, and its reply is handed back
// to the UI thread, where it goes to the document that asked, or nowhere when that document
// is gone. (A reply that comes within reply_grace is taken on the spot.)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge/bridge_messages.h"
#include "platform/bridge/page_bridge.h"
#include "platform/bridge/piece_reader.h"
#include "platform/shell.h"
#include "platform/window/ui_thread.h"

namespace zaltor::bridge {

// What an engine answers on the same trip to one text the page posted.
struct SameTripAnswer {
    // The reply text; with `piece`, the text without its string value (none when `piece` is
    // the next piece of a value asked for with a rest request).
    std::optional<std::string> text;
    // A piece of the reply's string value handed apart, unescaped: {text, value, more}.
    std::optional<ValuePieces::Piece> piece;
};

struct EndpointEngine {
    // UI thread: hands one piece of a text to the page's receive function; `more` when pieces
    // follow. For such a piece the engine calls `taken` once the page has taken it (or drops
    // `taken` when the view goes); the next piece waits until then.
    std::function<void(std::string piece, bool more, std::function<void()> taken)> deliver;
    // Most bytes of one delivered piece.
    std::size_t piece_bytes = std::size_t{8} << 20;
    // Most bytes of one piece of a string value handed apart on the same trip. Each piece
    // becomes a string of the engine's own in this process, which only its collector frees, some
    // time later: small pieces keep that garbage small beside the value.
    std::size_t value_piece_bytes = std::size_t{256} << 10;
};

// A reply made ready for the page, off the UI thread: its text and, for an engine that answers
// on the same trip, its string value taken apart (valid UTF-8, checked where it was made).
struct PreparedReply {
    ReplyText text;
    std::optional<std::string> apart;
};
PreparedReply prepare_reply(std::string id, shell::CommandReply reply, bool same_trip);

// What the shell does for an allowed request.
struct Requests {
    // On the command thread: the command's reply.
    std::function<shell::CommandReply(const Call& call)> command;
    // On the UI thread: the splash page's request to close its window.
    std::function<void()> close_window;
};

// Requests::command for a shell: the page's command goes to the shell's command handler (none:
// the not-allowed error). `parts` and `app` must outlive the endpoint's commands.
std::function<shell::CommandReply(const Call& call)> shell_commands(const shell::ShellParts& parts,
                                                                    shell::App& app);

// Runs `task` on the shell's command thread, after the tasks given before. Empty: on the
// calling thread, at once.
using CommandRunner = std::function<void(std::function<void()> task)>;

class BridgeEndpoint : public std::enable_shared_from_this<BridgeEndpoint> {
  public:
    // The answer to one post, for an engine with a same-trip answer: called once on the UI
    // thread, with nothing when the text gets no answer (or its document is gone).
    using Answer = std::function<void(std::optional<SameTripAnswer>)>;

    // Pieces of call texts queued for the command thread, at most, before the page is told to
    // send the next.
    static constexpr int most_pieces_queued = 2;
    // Texts kept for a page that is not ready, at most.
    static constexpr std::size_t most_waiting = 1024;
    // How long the UI thread gives a command, when no other is in flight, to answer on the
    // spot (most commands take microseconds) before it goes back to its loop and takes the
    // reply when it comes. Far below anything a user could notice.
    static constexpr std::chrono::microseconds reply_grace{300};

    // `config` must outlive the endpoint; requests.command runs on the command thread (and may
    // outlive the endpoint there), requests.close_window on the UI thread. The key is drawn
    // from `random`, the platform's secure source.
    BridgeEndpoint(const shell::ShellConfig& config, const RandomBytes& random,
                   std::string window_label, const shell::UiThread& ui, CommandRunner run_command,
                   Requests requests, EndpointEngine engine);

    const std::string& key() const { return key_; }
    // The top-level document's script, posting through `transport` (page_bridge.h).
    std::string top_frame_script(std::string_view transport) const;

    // A text the page's top-level document posted. With `answer` (an engine that answers on
    // the same trip) a reply goes there; without, it is delivered like any text. A piece of a
    // call text (PieceHeader) goes to the command thread as it is, to be read there; the
    // answer to a piece with more to follow is nothing, given once the command thread has room
    // for the next.
    void receive(std::string text, Answer answer = {});
    // The same for an engine that tells with each message the address of the document that
    // posted it: that document's `scheme`://`host` is the sender's origin from now on.
    void receive_from(std::string scheme, std::string host, std::string text);

    // Queues the event for the page, in order with every other text.
    void send_event(std::string_view event, std::string_view payload);

    // A new top-level document at `scheme`://`host` replaces the page: texts wait for its
    // bridge, pieces and replies meant for the old one are dropped.
    void document_committed(std::string scheme, std::string host);
    // The document's bridge posted its ready message, or its load ended: waiting texts go.
    void document_ready();
    // The page's process has ended (the view stays): as for a new document of the same origin,
    // texts wait for the page loaded again, and nothing meant for the dead one reaches it.
    void page_gone();
    // The view is gone: nothing reaches a page any more.
    void view_gone();

  private:
    struct Outgoing {
        ReplyText text;
        bool started = false;
    };
    // A call with the command thread; its answer (same-trip engines only).
    struct Waiting {
        Answer answer;
    };

    struct Assembly;

    void receive_piece(PieceHeader header, std::string text, Answer answer);
    void piece_taken();
    void drop_request(std::uint64_t request);
    void forget_pieces();
    void queue(ReplyText text);
    void pump();
    void run_call(Call call, Answer answer);
    void replied(std::uint64_t request, PreparedReply reply);
    // Hands `reply` to `answer` (same trip) or, without one, to the outbox.
    void give(const Answer& answer, PreparedReply reply);

    const shell::ShellConfig& config_;
    const shell::UiThread ui_;
    const CommandRunner run_command_;
    const Requests requests_;
    const EndpointEngine engine_;
    const std::string key_;

    // UI thread only.
    Sender sender_;
    bool gone_ = false;
    bool ready_ = false;
    bool waiting_ = false;  // a piece with more to follow is with the page
    bool pumping_ = false;  // pump is on the stack (an engine may report a piece taken at once)
    std::deque<Outgoing> outbox_;
    ValuePieces pieces_;
    std::uint64_t next_request_ = 0;
    std::map<std::uint64_t, Waiting> requests_waiting_;
    std::uint64_t document_ = 0;  // counts the documents committed
    int pieces_queued_ = 0;
    bool pieces_begun_ = false;  // since the document was committed
    Answer held_piece_answer_;   // the page waits for it to send its next piece
    // The call text being joined from its pieces: on the command thread only.
    std::shared_ptr<Assembly> assembly_;
};

}  // namespace zaltor::bridge
