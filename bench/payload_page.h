// The page both sides of the large-payload benchmark run: `reps` awaited calls of `read()`,
// each timed, then the times (ms) and the length of the last text go to `report(text)`.
// `zaltorText(bytes, zeros)` makes the text the write rows send: about `bytes` bytes of UTF-8
// with one-, two- and three-byte characters and line ends (as the files of the read rows), or
// of zero bytes.
#pragma once

#include <fstream>
#include <string>

namespace zaltor::bench {

inline constexpr const char* payload_script = R"JS(
async function zaltorPayload(read, report, reps) {
  const times = [];
  let length = -1;
  for (let i = 0; i < reps; i++) {
    const start = performance.now();
    const text = await read();
    times.push(performance.now() - start);
    length = typeof text === "string" ? text.length : -1;
  }
  report(JSON.stringify({times: times, length: length}));
}
function zaltorText(bytes, zeros) {
  const line = zeros ? "\0".repeat(1024) : "Échantillon 42; δ18O = −3.1 ‰ \"ok\" \\ <tag>\n";
  const size = new TextEncoder().encode(line).length;
  const whole = Math.floor(bytes / size);
  return line.repeat(whole) + (zeros ? "\0" : "x").repeat(bytes - whole * size);
}
)JS";

// Peak resident memory of this process (VmHWM), in bytes; 0 when unknown.
inline long long peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

}  // namespace zaltor::bench
