// A drag source of the X11 drag-and-drop protocol (XDND version 5), as a file
// manager is one, for the window tests: Debian has no tool that drags, and
// xdotool cannot. It offers text/uri-list and answers the target's request
// for it whenever it comes: SDL asks after the drop, wine (whose windows see
// the drag through their OLE drop targets) already when the drag enters.
//
//   xdnd_source <window> hover <release-file>
//       enters the window, moves over it, waits for the target's status,
//       prints "hovering", then waits until release-file exists and leaves
//       without dropping ("left"). It offers the release file's name.
//   xdnd_source <window> drop <path>...
//       enters, moves, waits for the status, drops, serves the paths as
//       file:// URIs (percent-encoded) and waits for the target to finish
//       ("dropped").
// <window> is the X window id (decimal or 0x hex). Exit code 0 on success,
// 1 on a protocol failure or after 20 seconds without an answer (in hover
// mode, 120 seconds without the release file).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "util/file_uri.h"

namespace {

struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, uri_list, action_copy;
};

Atom intern(Display* d, const char* name) { return XInternAtom(d, name, False); }

void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

using Clock = std::chrono::steady_clock;

// Handles events until done() or the deadline; false at the deadline.
template <class OnEvent>
bool pump(Display* d, Clock::time_point deadline, OnEvent on_event) {
  while (Clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (on_event(e)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: xdnd_source <window> hover <release-file> | drop <path>...\n");
    return 1;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const Window target = Window(std::strtoul(argv[1], nullptr, 0));
  const std::string mode = argv[2];
  Atoms a{intern(d, "XdndAware"),    intern(d, "XdndEnter"),    intern(d, "XdndPosition"),
          intern(d, "XdndStatus"),   intern(d, "XdndLeave"),    intern(d, "XdndDrop"),
          intern(d, "XdndFinished"), intern(d, "XdndSelection"), intern(d, "text/uri-list"),
          intern(d, "XdndActionCopy")};
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, a.selection, source, CurrentTime);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::string list;
  if (mode == "drop")
    for (int i = 3; i < argc; ++i) list += orvex::file_uri(argv[i]) + "\r\n";
  else
    list = orvex::file_uri(argv[3]) + "\r\n";
  // Answers a request for the offered names; true when the event was one.
  auto serve = [&](const XEvent& e) {
    if (e.type != SelectionRequest) return false;
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.target == a.uri_list) {
      const Atom property = r.property != None ? r.property : r.target;
      XChangeProperty(d, r.requestor, property, a.uri_list, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
      reply.xselection.property = property;
    }
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    XFlush(d);
    return true;
  };

  // Enter, then a position in the middle of the target.
  send(d, target, a.enter, long(source), 5L << 24, long(a.uri_list), 0, 0);
  XWindowAttributes attrs{};
  XGetWindowAttributes(d, target, &attrs);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(d, target, DefaultRootWindow(d), attrs.width / 2, attrs.height / 2, &rx, &ry, &child);
  send(d, target, a.position, long(source), 0, (long(rx) << 16) | long(ry), CurrentTime, long(a.action_copy));
  bool accepted = false;
  if (!pump(d, deadline, [&](const XEvent& e) {
        if (serve(e) || e.type != ClientMessage || e.xclient.message_type != a.status) return false;
        accepted = (e.xclient.data.l[1] & 1) != 0;
        return true;
      })) {
    std::fprintf(stderr, "no XdndStatus from the target\n");
    return 1;
  }
  std::printf("status accept=%d\n", accepted ? 1 : 0);

  int rc = 0;
  if (mode == "hover") {
    std::printf("hovering\n");
    std::fflush(stdout);
    // The test takes screenshots meanwhile, slowly on a loaded machine.
    const auto release_deadline = Clock::now() + std::chrono::seconds(120);
    struct stat st;
    while (::stat(argv[3], &st) != 0) {
      if (Clock::now() > release_deadline) {
        std::fprintf(stderr, "release file never appeared\n");
        rc = 1;
        break;
      }
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        (void)serve(e);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    send(d, target, a.leave, long(source), 0, 0, 0, 0);
    std::printf("left\n");
  } else if (mode == "drop") {
    send(d, target, a.drop, long(source), 0, CurrentTime, 0, 0);
    const bool finished = pump(d, deadline, [&](const XEvent& e) {
      if (serve(e)) return false;
      return e.type == ClientMessage && e.xclient.message_type == a.finished;
    });
    if (!finished) {
      std::fprintf(stderr, "no XdndFinished from the target\n");
      rc = 1;
    } else {
      std::printf("dropped\n");
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    rc = 1;
  }
  std::fflush(stdout);
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return rc;
}
