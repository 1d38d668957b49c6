// Moves one X window as a person would and returns once its program has taken the move in:
// kd_xmove WINDOW-ID X Y, on the display of $DISPLAY. Exits 0 then, 1 when the window manager
// or the program does not answer in time, 2 on bad arguments.
//
// The window manager moves the frame and tells the program in a ConfigureNotify of its own; the
// program reads it when it next serves its X connection. A key sent afterwards comes behind it
// on that connection, but a signal does not, so a test that signals the program right after a
// move must first know the move has been read: the program's answer to a _NET_WM_PING sent
// after the window manager's notice says so (X delivers a client's events in order).
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Under the tests' own bound for a helper, so the test says which step failed.
constexpr int kAnswerWithinMs = 15000;

// Waits for an event that satisfies wanted; false when none came within the time left.
bool waitFor(Display* display, const std::chrono::steady_clock::time_point deadline,
             const std::function<bool(const XEvent&)>& wanted) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (wanted(event)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kd_xmove WINDOW-ID X Y\n");
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const int x = std::atoi(argv[2]);
  const int y = std::atoi(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (!display || !window) return 2;
  const Window root = DefaultRootWindow(display);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWithinMs);

  // The window manager's notice goes to whoever watches the window's structure; the program's
  // answer to the ping, to those who watch the root's structure (Qt) or its substructure.
  XSelectInput(display, window, StructureNotifyMask);
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  int startX = 0;
  int startY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, root, 0, 0, &startX, &startY, &child);

  // As xdotool's windowmove: a request the window manager carries out for the window.
  XWindowChanges changes{};
  changes.x = x;
  changes.y = y;
  XConfigureWindow(display, window, CWX | CWY, &changes);
  XFlush(display);
  const bool moved = waitFor(display, deadline, [&](const XEvent& event) {
    return event.type == ConfigureNotify && event.xconfigure.window == window &&
           event.xconfigure.send_event &&
           (event.xconfigure.x != startX || event.xconfigure.y != startY);
  });
  if (!moved) {
    std::fprintf(stderr, "kd_xmove: no notice of the move from the window manager\n");
    return 1;
  }

  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = protocols;
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(ping);
  message.xclient.data.l[1] = CurrentTime;
  message.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &message);
  XFlush(display);
  const bool answered = waitFor(display, deadline, [&](const XEvent& event) {
    return event.type == ClientMessage && event.xclient.window == root &&
           event.xclient.message_type == protocols &&
           static_cast<Atom>(event.xclient.data.l[0]) == ping &&
           static_cast<Window>(event.xclient.data.l[2]) == window;
  });
  XCloseDisplay(display);
  if (!answered) {
    std::fprintf(stderr, "kd_xmove: the window's program did not answer\n");
    return 1;
  }
  return 0;
}
