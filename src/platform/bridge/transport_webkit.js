// WebKitGTK: the page posts on the "zaltor" script message handler, whose promise is the
// shell's answer on the same trip; the shell hands its own texts to window.zaltor.__receive
// with a function call of its own, so `receive` is not needed here.
(function (receive) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers ? handlers["zaltor"] : undefined;
  return channel && typeof channel.postMessage === "function" ? channel.postMessage.bind(channel) : null;
})
