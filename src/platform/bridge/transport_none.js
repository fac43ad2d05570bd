// No channel to the shell: invoke rejects; the shell may still hand texts to
// window.zaltor.__receive itself.
(function (receive) { return null; })
