// WebView2: the page posts on the web-message channel, which gives no answer; the shell's
// texts arrive as web messages, one piece each, its first character "+" when more pieces
// follow and "." for the last.
(function (receive) {
  var channel = window.chrome && window.chrome.webview;
  if (!channel || typeof channel.postMessage !== "function") return null;
  var call = Function.prototype.call;
  var slice = call.bind(String.prototype.slice), charAt = call.bind(String.prototype.charAt);
  channel.addEventListener("message", function (event) {
    var data = event.data;
    if (typeof data !== "string" || data.length === 0) return;
    receive(slice(data, 1), charAt(data, 0) === "+");
  });
  return channel.postMessage.bind(channel);
})
