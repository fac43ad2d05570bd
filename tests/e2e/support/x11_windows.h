// Looks at the shell's windows from outside, as a window manager would: finds top-level
// windows of a process, reads their title, class, geometry, visibility and decoration hints,
// and sends them the close request a window manager sends (WM_DELETE_WINDOW).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace zaltor::e2e {

struct X11Window {
    unsigned long id = 0;
    std::string title;                        // _NET_WM_NAME, else WM_NAME
    std::string class_name;                   // WM_CLASS instance part
    std::string class_class;                  // WM_CLASS class part
    int pid = 0;                              // _NET_WM_PID, 0 when absent
    int x = 0, y = 0, width = 0, height = 0;  // position on the root window, size
    bool viewable = false;                    // mapped, with every ancestor mapped
    bool decorated = true;                    // false when the Motif hints ask for no decorations
    bool fixed_size = false;                  // the size hints give equal minimum and maximum sizes
};

class X11Session {
  public:
    X11Session();  // connects to $DISPLAY
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool connected() const { return display_ != nullptr; }
    // Screen size of the default screen.
    int screen_width() const;
    int screen_height() const;

    // The top-level client windows (those with WM_CLASS) of process `pid`, mapped or not.
    std::vector<X11Window> windows_of(int pid);

    // Polls windows_of(pid) until one satisfies `match`, or the deadline passes.
    std::optional<X11Window> wait_for_window(int pid,
                                             const std::function<bool(const X11Window&)>& match,
                                             std::chrono::milliseconds deadline);

    // Sends the window the close request of a window manager (WM_PROTOCOLS/WM_DELETE_WINDOW).
    bool request_close(unsigned long window);

    // Puts the window at the bottom of the stack and gives the keyboard focus to the root.
    void push_back(unsigned long window);
    // The top-level window (a child of the root) that holds the keyboard focus; 0 for none.
    unsigned long focused_top_level();
    // Whether `window` is the top-most mapped child of the root.
    bool on_top(unsigned long window);
    // Moves and resizes the window as a user would through a window manager.
    bool move_resize(unsigned long window, int x, int y, int width, int height);

  private:
    ::_XDisplay* display_ = nullptr;
};

}  // namespace zaltor::e2e
