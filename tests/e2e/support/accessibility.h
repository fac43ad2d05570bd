// What the shell shows, read as a screen reader reads it: an accessibility bus of the test's
// own, which the shell joins when its environment names it, and the nodes of the
// applications on it (roles, names, texts), read afresh at every look.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zaltor::e2e {

struct AccessibleNode {
    int depth = 0;
    std::string role;  // "push button", "alert", "paragraph", ...
    std::string name;
    std::string text;  // the text it shows, one line (line ends as spaces)
};

class AccessibilityBus {
  public:
    // Starts a bus daemon with its socket in `folder`, and the accessibility registry on it.
    explicit AccessibilityBus(const std::filesystem::path& folder);
    // Ends the two processes it started (by their pids).
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool running() const { return !address_.empty(); }
    // The value of AT_SPI_BUS_ADDRESS for the programs that join the bus.
    const std::string& address() const { return address_; }

    // Every node shown now; empty when the tree cannot be read.
    std::vector<AccessibleNode> nodes() const;
    // Polls until some node satisfies `match`; the nodes of that moment, nothing at the deadline.
    std::optional<std::vector<AccessibleNode>> wait_for(
        const std::function<bool(const AccessibleNode&)>& match,
        std::chrono::milliseconds deadline) const;
    // Polls until a node's name or text holds `text`.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds deadline) const;
    // Does the first action (a button's click) of the first node with this role and name.
    bool press(const std::string& role, const std::string& name) const;
    // Gives the keyboard focus to the first node with this role.
    bool focus(const std::string& role) const;

  private:
    int daemon_ = 0;
    int registry_ = 0;
    std::string address_;
};

// Whether any of `nodes` shows `text` in its name or its text.
bool shows(const std::vector<AccessibleNode>& nodes, std::string_view text);

// The nodes as text, one a line, for failure messages.
std::string describe(const std::vector<AccessibleNode>& nodes);

}  // namespace zaltor::e2e
