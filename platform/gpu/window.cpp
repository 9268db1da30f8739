// X11: the own window, its event pump, pixel read-back and the display queries of the device.

#include "platform/gpu/window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>

#include "platform/gpu/x11.hpp"

namespace tGpu {

// Opens X11 connections and windows and turns X events into calls of a window procedure. A
// tNativeWindow keeps a connection of its own from Create until its destructor, while
// X11ScreenSize and ReadWindowPixels open a short-lived one for each call. Create sends
// kWindowCreate, maps the window and waits for that to happen; PumpEvents then drains the queue
// until Destroy has sent the last message. The quit flag is static state apart from the windows:
// Destroy does not set it, so a procedure that wants the loop to end must call PostQuit.
void* X11Open() { return XOpenDisplay(nullptr); }
void X11Close(void* display) {
  if (display) XCloseDisplay(static_cast<Display*>(display));
}

bool X11ScreenSize(uint32_t* width, uint32_t* height) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int screen = DefaultScreen(d);
  *width = uint32_t(DisplayWidth(d, screen));
  *height = uint32_t(DisplayHeight(d, screen));
  XCloseDisplay(d);
  return true;
}

static bool g_quitPosted = false;
static int g_quitCode = 0;
void PostQuit(int exitCode) {
  g_quitPosted = true;
  g_quitCode = exitCode;
}
// Writes *exitCode only while a quit is pending, so the caller's value survives otherwise;
// exitCode may be null. Reading leaves the flag set until ClearQuit.
bool QuitPosted(int* exitCode) {
  if (g_quitPosted && exitCode) *exitCode = g_quitCode;
  return g_quitPosted;
}
void ClearQuit() { g_quitPosted = false; }

tNativeWindow* tNativeWindow::Create(const char* title, uint32_t width, uint32_t height,
                                     bool fullScreen, tWindowProc proc, void* user) {
  Display* d = XOpenDisplay(nullptr);
  if (!d || width == 0 || height == 0) {
    if (d) XCloseDisplay(d);
    return nullptr;
  }
  tNativeWindow* w = new tNativeWindow();
  w->m_display = d;
  w->m_proc = proc;
  w->m_user = user;
  w->m_width = width;
  w->m_height = height;
  XSetWindowAttributes a;
  memset(&a, 0, sizeof a);
  a.event_mask = StructureNotifyMask | KeyPressMask | ExposureMask;
  a.background_pixel = BlackPixel(d, DefaultScreen(d));
  // override_redirect keeps the window manager out, so nobody else places the window or gives it
  // the focus; the fullScreen branch below does both.
  a.override_redirect = fullScreen ? True : False;
  Window win =
      XCreateWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWEventMask | CWBackPixel | CWOverrideRedirect, &a);
  w->m_window = win;
  XStoreName(d, win, title);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, win, &del, 1);
  w->m_deleteAtom = del;
  // m_window is already set, so the procedure can use Handle inside this first message.
  if (proc) proc(w, kWindowCreate, 0, 0, user);
  XMapRaised(d, win);
  // The device draws through another connection: the window must exist and be mapped first.
  for (XEvent e;;) {
    // Blocks until an event comes. MapNotify arrives only because StructureNotifyMask was selected
    // above; without that bit the loop would not end.
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == win) break;
  }
  if (fullScreen) {
    XMoveResizeWindow(d, win, 0, 0, width, height);
    // The X server refuses focus for a window that is not viewable, so this has to follow the wait
    // for MapNotify.
    XSetInputFocus(d, win, RevertToParent, CurrentTime);
  }
  XSync(d, False);
  return w;
}

tNativeWindow::~tNativeWindow() {
  // Destroy needs the open connection and may call the procedure with this object, so it runs
  // before anything is released.
  Destroy();
  Display* d = static_cast<Display*>(m_display);
  if (m_blankCursor) XFreeCursor(d, Cursor(m_blankCursor));
  if (d) XCloseDisplay(d);
}

void tNativeWindow::Destroy() {
  if (!m_window) return;
  XDestroyWindow(static_cast<Display*>(m_display), Window(m_window));
  XSync(static_cast<Display*>(m_display), False);
  // Cleared before the procedure runs: Handle gives 0 inside it, and a nested Destroy returns at
  // once.
  m_window = 0;
  if (m_proc) m_proc(this, kWindowDestroy, 0, 0, m_user);
}

bool tNativeWindow::PumpEvents() {
  Display* d = static_cast<Display*>(m_display);
  // m_window is tested on every round because a handler may call Destroy; the events still queued
  // are then left unread.
  while (m_window && XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case ConfigureNotify:
        // ConfigureNotify also reports moves, so only a changed size is passed on.
        if (uint32_t(e.xconfigure.width) != m_width || uint32_t(e.xconfigure.height) != m_height) {
          m_width = uint32_t(e.xconfigure.width);
          m_height = uint32_t(e.xconfigure.height);
          if (m_proc) m_proc(this, kWindowSize, m_width, m_height, m_user);
        }
        break;
      case KeyPress: {
        // Index 0 is the symbol without modifiers, so A and Shift+A give the same code.
        KeySym sym = XLookupKeysym(&e.xkey, 0);
        uint32_t code = sym == XK_Escape ? kKeyEscape : uint32_t(sym);
        if (m_proc) m_proc(this, kWindowKeyDown, code, 0, m_user);
        break;
      }
      case ClientMessage:
        if (Atom(e.xclient.data.l[0]) == Atom(m_deleteAtom)) Destroy();
        break;
      default:
        break;
    }
  }
  return m_window != 0;
}

void tNativeWindow::ShowCursor(bool show) {
  Display* d = static_cast<Display*>(m_display);
  if (!m_window) return;
  if (show) {
    XUndefineCursor(d, Window(m_window));
  } else {
    // The cursor is made at the first hide and kept for later ones. The bitmap is also its own
    // mask, and a mask without set bits paints nothing.
    if (!m_blankCursor) {
      static const char empty[8] = {0};
      Pixmap p = XCreateBitmapFromData(d, Window(m_window), empty, 8, 8);
      XColor black;
      memset(&black, 0, sizeof black);
      m_blankCursor = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
      XFreePixmap(d, p);
    }
    XDefineCursor(d, Window(m_window), Cursor(m_blankCursor));
  }
  XFlush(d);
}

static int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool ReadWindowPixels(tWindowHandle window, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                      std::vector<uint32_t>* pixels) {
  Display* d = XOpenDisplay(nullptr);
  if (!d || !window || !pixels) {
    if (d) XCloseDisplay(d);
    return false;
  }
  XSync(d, False);
  // Xlib's default handler ends the process on an error such as a rectangle outside the window.
  // The handler is process-wide, so the XSync after the read collects late errors before the old
  // one returns.
  auto old = XSetErrorHandler(IgnoreXError);
  XImage* img = XGetImage(d, Window(window), int(x), int(y), width, height, AllPlanes, ZPixmap);
  XSync(d, False);
  XSetErrorHandler(old);
  bool ok = img != nullptr;
  if (img) {
    pixels->resize(size_t(width) * height);
    for (uint32_t row = 0; row < height; ++row)
      for (uint32_t col = 0; col < width; ++col)
        (*pixels)[size_t(row) * width + col] =
            uint32_t(XGetPixel(img, int(col), int(row))) & 0xFFFFFFu;
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return ok;
}

}  // namespace tGpu
