// SPDX-License-Identifier: MIT
// Waits for a top-level window with the given caption and asks it to close, as a window
// manager's close button would (WM_DELETE_WINDOW). Exit status 0 once asked, 1 when not found.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Searches depth first: the window's own caption, then its children, stopping at the first exact
// match. Answers 0 when nothing below w matches.
Window Find(Display* d, Window w, const char* caption)
{
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = std::strcmp(name, caption) == 0;
        // Xlib allocated the name, so it is freed before either way out.
        XFree(name);
        if (match)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = Find(d, children[i], caption);
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    // Status 2 means that no search took place: the caption is missing or the display cannot be
    // opened.
    if (argc < 2)
        return 2;
    const double waitSeconds = argc > 2 ? std::stod(argv[2]) : 10.0;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 2;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000));
    Window w = 0;
    // The search comes before the deadline check, so even a wait of 0 seconds looks once.
    while (!(w = Find(d, DefaultRootWindow(d), argv[1]))) {
        if (std::chrono::steady_clock::now() > end) {
            std::printf("no window captioned %s\n", argv[1]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("window captioned %s is up\n", argv[1]);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs, so the atom goes into data.l.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    // XSendEvent only queues the request; flushing sends it to the server.
    XFlush(d);
    XCloseDisplay(d);
    return 0;
}
