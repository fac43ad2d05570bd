/*
 * Reads and steers other clients' windows over one X connection. windows_of() walks the window
 * tree from the root with collect(), describe() turns each client window into an X11Window, and
 * the list is filtered by process id; wait_for_window() repeats this until one matches. The other
 * window methods take a window id and act on the server directly. Without a connection the window
 * methods do nothing or return an empty, zero or false result, but the screen size methods need
 * connected() to hold.
 */
#include "support/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace zaltor::e2e {
namespace {

// Windows may vanish between listing and reading them: such errors are expected, not fatal.
int ignore_x_errors(Display*, XErrorEvent*) {
    // Stands in for Xlib's default handler, which would end the program; a failed query still
    // shows in its own return value.
    return 0;
}

Atom atom(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// The property's items (format 8 bytes or format 32 longs), empty when absent.
template <class T>
std::vector<T> property(Display* d, Window w, Atom name, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<T> items;
    // The length limit counts 32-bit units, so up to 256 KiB are read.
    if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actual_type, &actual_format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        const T* p = reinterpret_cast<const T*>(data);
        // Xlib hands out format 32 items as longs, even where a long has 64 bits, so the size test
        // compares with long, not with four bytes.
        if ((sizeof(T) == 1 && actual_format == 8) ||
            (sizeof(T) == sizeof(long) && actual_format == 32)) {
            items.assign(p, p + count);
        }
    }
    if (data != nullptr) XFree(data);
    return items;
}

std::string title_of(Display* d, Window w) {
    auto utf8 = property<char>(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"));
    if (!utf8.empty()) return std::string(utf8.begin(), utf8.end());
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, w, &name) && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
}

std::optional<X11Window> describe(Display* d, Window w) {
    XClassHint hint{};
    // A window without WM_CLASS does not count as a client; collect() may then look inside it for
    // one.
    if (!XGetClassHint(d, w, &hint)) return std::nullopt;
    X11Window info;
    info.id = w;
    if (hint.res_name) info.class_name = hint.res_name;
    if (hint.res_class) info.class_class = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    info.title = title_of(d, w);
    auto pid = property<long>(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL);
    if (!pid.empty()) info.pid = static_cast<int>(pid[0]);

    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) return std::nullopt;
    info.width = attributes.width;
    info.height = attributes.height;
    info.viewable = attributes.map_state == IsViewable;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame; translating the
    // window's corner (0, 0) gives root coordinates.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);

    // Motif hints: flags, functions, decorations, input mode, status.
    auto motif = property<long>(d, w, atom(d, "_MOTIF_WM_HINTS"), AnyPropertyType);
    constexpr long decorations_flag = 1L << 1;
    // The decorations item counts only when its flag is set: {2, 0, 0} clears decorated, {0, 0, 0}
    // leaves it true.
    if (motif.size() >= 3 && (motif[0] & decorations_flag) != 0) info.decorated = motif[2] != 0;

    XSizeHints size{};
    long supplied = 0;
    if (XGetWMNormalHints(d, w, &size, &supplied) && (size.flags & PMinSize) &&
        (size.flags & PMaxSize)) {
        // Both limits must be supplied: an equal minimum and maximum of 400x300 make it fixed, a
        // lone minimum does not.
        info.fixed_size = size.min_width == size.max_width && size.min_height == size.max_height;
    }
    return info;
}

// Client windows are children of the root, or one level below when a window manager frames
// them.
void collect(Display* d, Window parent, int depth, std::vector<X11Window>& out) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, parent, &root, &up, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        if (auto info = describe(d, children[i])) {
            out.push_back(*info);
        } else if (depth < 1) {
            // Only children of a root child are tried, so the search stops at one frame level;
            // windows inside a described client are not listed.
            collect(d, children[i], depth + 1, out);
        }
    }
    if (children != nullptr) XFree(children);
}

}  // namespace

X11Session::X11Session() {
    XSetErrorHandler(ignore_x_errors);
    display_ = XOpenDisplay(nullptr);
}

X11Session::~X11Session() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

int X11Session::screen_width() const {
    return DisplayWidth(display_, DefaultScreen(display_));
}
int X11Session::screen_height() const {
    return DisplayHeight(display_, DefaultScreen(display_));
}

std::vector<X11Window> X11Session::windows_of(int pid) {
    std::vector<X11Window> all;
    if (display_ == nullptr) return all;
    // Waits until the server has handled earlier requests, so the tree read next reflects them.
    XSync(display_, False);
    collect(display_, DefaultRootWindow(display_), 0, all);
    std::vector<X11Window> mine;
    for (auto& w : all) {
        if (w.pid == pid) mine.push_back(std::move(w));
    }
    return mine;
}

std::optional<X11Window> X11Session::wait_for_window(
    int pid, const std::function<bool(const X11Window&)>& match,
    std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        for (const auto& w : windows_of(pid)) {
            if (match(w)) return w;
        }
        // Tested after the search, so even a zero deadline looks once.
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void X11Session::push_back(unsigned long window) {
    if (display_ == nullptr) return;
    XLowerWindow(display_, window);
    // With PointerRoot as the focus, no single window holds it and focused_top_level() returns 0.
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

unsigned long X11Session::focused_top_level() {
    if (display_ == nullptr) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const Window root = DefaultRootWindow(display_);
    // The focus may sit on a nested window, so climb until the parent is the root. Under a framing
    // window manager this yields the frame's id, not the client's.
    while (focus != 0 && focus != PointerRoot && focus != root) {
        Window root_of = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, focus, &root_of, &parent, &children, &count)) return 0;
        if (children != nullptr) XFree(children);
        if (parent == root) return focus;
        focus = parent;
    }
    return 0;
}

bool X11Session::on_top(unsigned long window) {
    if (display_ == nullptr) return false;
    Window root_of = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_of, &parent, &children, &count)) {
        return false;
    }
    // Children come bottom first: the last mapped one is on top.
    unsigned long top = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
            top = children[i];
        }
    }
    if (children != nullptr) XFree(children);
    return top == window;
}

bool X11Session::request_close(unsigned long window) {
    if (display_ == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display_, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom(display_, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the event to the client that created the window. A true result
    // means only that the event was sent, not that the window closed.
    const bool sent = XSendEvent(display_, window, False, NoEventMask, &event) != 0;
    XFlush(display_);
    return sent;
}

bool X11Session::move_resize(unsigned long window, int x, int y, int width, int height) {
    if (display_ == nullptr) return false;
    XMoveResizeWindow(display_, window, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(display_, False);
    // The server has handled the request by now, but a window manager may still grant another
    // geometry.
    return true;
}

}  // namespace zaltor::e2e
