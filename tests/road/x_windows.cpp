// What a person does with the program's windows on the X display, for the end-to-end suite
// (the virtual display has no window manager to do it):
//
//   x_windows titles            the titles of the shown top-level windows, one a line
//   x_windows close TITLE       asks the window TITLE to close, as its close button does
//                               (WM_DELETE_WINDOW)
//   x_windows press TITLE KEY   gives TITLE the keyboard and types Alt+KEY (a button's mnemonic)
//
// Exits 1 when there is no display or no shown window TITLE.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, CloseDisplay>;

struct FreeX {
  void operator()(void* data) const { XFree(data); }
};

// A window may go away between the listing and the questions about it (the program closes
// its splash, say): that window is then simply not shown. Any other error ends the helper, as
// Xlib's own handler would.
int skip_vanished_windows(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  std::cerr << "x_windows: X error " << static_cast<int>(error->error_code) << "\n";
  std::exit(1);
}

std::string title_of(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &raw) == Success &&
      raw != nullptr) {
    const std::unique_ptr<unsigned char, FreeX> owned(raw);
    return std::string(reinterpret_cast<const char*>(raw), count);
  }
  char* plain = nullptr;
  if (XFetchName(display, window, &plain) && plain != nullptr) {
    const std::unique_ptr<char, FreeX> owned(plain);
    return plain;
  }
  return {};
}

// The shown children of the root window with their titles, in stacking order.
std::vector<std::pair<Window, std::string>> shown_windows(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<std::pair<Window, std::string>> shown;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return shown;
  }
  const std::unique_ptr<Window, FreeX> owned(children);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    std::string title = title_of(display, children[i]);
    if (!title.empty()) shown.emplace_back(children[i], std::move(title));
  }
  return shown;
}

std::optional<Window> find_window(Display* display, const std::string& title) {
  for (const auto& [window, name] : shown_windows(display)) {
    if (name == title) return window;
  }
  return std::nullopt;
}

void ask_to_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
}

void press_with_alt(Display* display, Window window, const std::string& key) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
  XTestFakeKeyEvent(display, alt, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XTestFakeKeyEvent(display, alt, False, CurrentTime);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) {
    std::cerr << "x_windows: no display\n";
    return 1;
  }
  XSetErrorHandler(skip_vanished_windows);
  if (args.size() == 1 && args[0] == "titles") {
    for (const auto& [window, title] : shown_windows(display.get())) std::cout << title << "\n";
    return 0;
  }
  const bool close = args.size() == 2 && args[0] == "close";
  const bool press = args.size() == 3 && args[0] == "press";
  if (!close && !press) {
    std::cerr << "usage: x_windows titles | close TITLE | press TITLE KEY\n";
    return 2;
  }
  const auto window = find_window(display.get(), args[1]);
  if (!window) {
    std::cerr << "x_windows: no shown window \"" << args[1] << "\"\n";
    return 1;
  }
  if (close) {
    ask_to_close(display.get(), *window);
  } else {
    press_with_alt(display.get(), *window, args[2]);
  }
  XSync(display.get(), False);
  return 0;
}
