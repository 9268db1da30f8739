#pragma once
// A window of our own for the device when the host lends none: an X11 top-level window, plus
// the event pump and quit flag a desktop message loop would give. GUI thread only.

#include <cstdint>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace tGpu {

enum tWindowMessage : uint32_t {
  kWindowCreate,   // first message, before Create returns
  kWindowSize,     // a = new client width, b = new client height (pixels)
  kWindowKeyDown,  // a = key code (kKeyEscape, or the X keysym)
  kWindowDestroy,  // the window is gone; last message
};
constexpr uint32_t kKeyEscape = 0x1B;

class tNativeWindow;
// The window procedure. user is the creation parameter given to Create.
typedef void (*tWindowProc)(tNativeWindow* window, tWindowMessage message, uint32_t a, uint32_t b,
                            void* user);

class tNativeWindow {
 public:
  // Creates and shows a window titled title whose client area is width x height. fullScreen: an
  // undecorated window at (0, 0) of exactly that size above everything else. Null when no
  // display is reachable. The caller owns the result and deletes it.
  static tNativeWindow* Create(const char* title, uint32_t width, uint32_t height, bool fullScreen,
                               tWindowProc proc, void* user);
  ~tNativeWindow();

  tWindowHandle Handle() const { return m_window; }  // 0 after Destroy
  // Destroys the window (the procedure gets kWindowDestroy); the object stays until deleted.
  void Destroy();
  // Delivers pending events to the procedure without waiting; false once the window is gone.
  bool PumpEvents();
  void ShowCursor(bool show);

 private:
  tNativeWindow() = default;
  void* m_display = nullptr;
  tWindowHandle m_window = 0;
  uint32_t m_width = 0, m_height = 0;
  unsigned long m_deleteAtom = 0;
  unsigned long m_blankCursor = 0;
  tWindowProc m_proc = nullptr;
  void* m_user = nullptr;
};

// The quit message of the message loop: PostQuit stores the exit code; QuitPosted reads it.
void PostQuit(int exitCode);
bool QuitPosted(int* exitCode);
void ClearQuit();

// Reads a rectangle of a window's pixels as 0x00RRGGBB values, row 0 at the top. False when the
// window cannot be read (no display, no such window, outside it).
bool ReadWindowPixels(tWindowHandle window, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                      std::vector<uint32_t>* pixels);

}  // namespace tGpu
