// WebView2: the page posts on the web-message channel, which gives no answer; the shell's
// texts arrive as web messages, one piece each, its first character "+" when more pieces
// follow and "." for the last.
//
// Files dropped on the document are the engine's to open unless the drop is taken: each drop
// of files is taken (the page's own handlers still see it) and the files go to the shell
// beside the keyed drop message, whose paths come back as the files-dropped event.
(function (receive, key) {
  var channel = window.chrome && window.chrome.webview;
  if (!channel || typeof channel.postMessage !== "function") return null;
  var call = Function.prototype.call;
  var slice = call.bind(String.prototype.slice), charAt = call.bind(String.prototype.charAt);
  channel.addEventListener("message", function (event) {
    var data = event.data;
    if (typeof data !== "string" || data.length === 0) return;
    receive(slice(data, 1), charAt(data, 0) === "+");
  });
  try {
    var withFiles = channel.postMessageWithAdditionalObjects;
    if (typeof withFiles === "function" && typeof key === "string") {
      var postFiles = call.bind(withFiles, channel), prevent = call.bind(Event.prototype.preventDefault);
      var indexOf = call.bind(Array.prototype.indexOf);
      var dropText = JSON.stringify({ v: 1, key: key, dropped: true });
      var carriesFiles = function (event) {
        var types = event.dataTransfer && event.dataTransfer.types;
        return !!types && indexOf(types, "Files") >= 0;
      };
      var allow = function (event) { if (carriesFiles(event)) prevent(event); };
      window.addEventListener("dragenter", allow, true);
      window.addEventListener("dragover", allow, true);
      window.addEventListener("drop", function (event) {
        if (!carriesFiles(event)) return;
        prevent(event);
        var files = event.dataTransfer.files;
        if (files && files.length > 0) postFiles(dropText, files);
      }, true);
    }
  } catch (error) {}
  return channel.postMessage.bind(channel);
})
