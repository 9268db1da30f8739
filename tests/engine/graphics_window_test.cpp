// The device layer on real X11 windows: the host's window and the layer's own one. Frames are
// cleared or copied into the back buffer, presented, and the window's pixels read back.
// Starts its own Xvfb when no display is reachable.

#include <gtest/gtest.h>
// Xlib after gtest: its macros (None, Bool) would break gtest's headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "platform/os/os.hpp"
#include "tests/support/xvfb.hpp"

namespace {

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (Reachable()) return;
    if (!m_server.Start("1024x768x24", &Reachable)) FAIL() << "could not start Xvfb";
  }
  void TearDown() override { m_server.Stop(); }

 private:
  tTestXvfb m_server;
  static bool Reachable() {
    if (!getenv("DISPLAY")) return false;
    Display* d = XOpenDisplay(nullptr);
    if (d) XCloseDisplay(d);
    return d != nullptr;
  }
};
::testing::Environment* const g_xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

uint32_t Pixel(tGpu::tWindowHandle window, uint32_t x, uint32_t y) {
  std::vector<uint32_t> px;
  if (!tGpu::ReadWindowPixels(window, x, y, 1, 1, &px)) return 0xDEADBEEFu;
  return px[0];
}

void Frame(const tColor& colour) {
  g_graphics->BeginFrame();
  g_graphics->Clear(tClear_Colour | tClear_Depth, colour);
  g_graphics->EndFrame();
}

class GraphicsWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    delete g_graphics;
    g_graphics = nullptr;
    tGpu::ClearQuit();
  }
};

TEST_F(GraphicsWindowTest, HostWindowShowsTheBackBufferUpright) {
  tGpu::tNativeWindow* host =
      tGpu::tNativeWindow::Create("host", 160, 120, false, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  g_graphics = new tGraphicsDx11();
  g_graphics->Initialize();
  EXPECT_GE(g_graphics->GetDisplayResolutions().count, 1u);
  g_graphics->OpenWindow(160, 120, tWindow_VSync, host->Handle());
  EXPECT_EQ(g_graphics->GetWindow(), host->Handle());
  // Top half red, bottom half green, copied into the back buffer with row 0 at the top.
  tTexture2dDx11* picture =
      g_graphics->AddTexture2d(160, 120, tTexture_NoMips, tTexFormat_RGBA8_SRGB);
  std::vector<tU32> rows(160 * 120);
  for (tU32 i = 0; i < rows.size(); ++i) rows[i] = i < 160 * 60 ? 0xFF0000FFu : 0xFF00FF00u;
  g_graphics->UpdateTexture2d(picture, rows.data());
  for (int i = 0; i < 2; ++i) {
    g_graphics->BeginFrame();
    g_graphics->Clear(tClear_Colour, tColor(0, 0, 255, 255));
    g_graphics->CopyTextureRegion(g_graphics->GetBackBufferTarget(), picture->texture, 0, 0, 0, 0,
                                  160, 120, 0);
    g_graphics->EndFrame();
  }
  EXPECT_EQ(Pixel(host->Handle(), 10, 10), 0xFF0000u);
  EXPECT_EQ(Pixel(host->Handle(), 150, 50), 0xFF0000u);
  EXPECT_EQ(Pixel(host->Handle(), 10, 110), 0x00FF00u);
  // A clear to a colour shows that colour, sRGB-encoded bytes unchanged.
  Frame(tColor(255, 255, 0, 255));
  EXPECT_EQ(Pixel(host->Handle(), 80, 60), 0xFFFF00u);
  g_graphics->RemoveTexture2d(picture);
  delete g_graphics;
  g_graphics = nullptr;
  delete host;
}

TEST_F(GraphicsWindowTest, OwnWindowResizesAndClosesOnEscape) {
  g_graphics = new tGraphicsDx11();
  g_graphics->Initialize();
  g_graphics->OpenWindow(200, 100, 0, 0);
  tGpu::tWindowHandle window = g_graphics->GetWindow();
  ASSERT_NE(window, 0u);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  char* title = nullptr;
  ASSERT_TRUE(XFetchName(d, Window(window), &title));
  EXPECT_STREQ(title, "Tavrin");
  XFree(title);
  XWindowAttributes a;
  XGetWindowAttributes(d, Window(window), &a);
  EXPECT_EQ(a.width, 200);
  EXPECT_EQ(a.height, 100);
  Frame(tColor(0, 0, 255, 255));
  Frame(tColor(0, 0, 255, 255));
  EXPECT_EQ(Pixel(window, 190, 90), 0x0000FFu);

  // The window grows: its size event resizes the device layer.
  XResizeWindow(d, Window(window), 300, 150);
  XSync(d, False);
  for (int i = 0; i < 200 && g_graphics->GetWidth() != 300; ++i) {
    g_graphics->PumpWindowEvents();
    tOs::SleepMs(5);
  }
  EXPECT_EQ(g_graphics->GetWidth(), 300u);
  EXPECT_EQ(g_graphics->GetHeight(), 150u);
  for (int i = 0; i < 3; ++i) Frame(tColor(255, 0, 0, 255));
  EXPECT_EQ(Pixel(window, 290, 140), 0xFF0000u);  // beyond the old size
  EXPECT_EQ(Pixel(window, 5, 5), 0xFF0000u);

  // Escape destroys the window and posts the quit message with code 0.
  XEvent key{};
  key.xkey.type = KeyPress;
  key.xkey.display = d;
  key.xkey.window = Window(window);
  key.xkey.root = DefaultRootWindow(d);
  key.xkey.keycode = XKeysymToKeycode(d, XK_Escape);
  key.xkey.same_screen = True;
  XSendEvent(d, Window(window), True, KeyPressMask, &key);
  XSync(d, False);
  bool running = true;
  for (int i = 0; i < 200 && running; ++i) {
    running = g_graphics->PumpWindowEvents();
    tOs::SleepMs(5);
  }
  EXPECT_FALSE(running);
  int code = -1;
  EXPECT_TRUE(tGpu::QuitPosted(&code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_graphics->GetWindow(), 0u);
  Frame(tColor());  // nothing left to present to, and no fatal error
  XCloseDisplay(d);
}

TEST_F(GraphicsWindowTest, FullScreenWindowIsAnUndecoratedPopupAtTheOrigin) {
  g_graphics = new tGraphicsDx11();
  g_graphics->OpenWindow(320, 240, tWindow_FullScreen, 0);
  EXPECT_TRUE(g_graphics->IsFullScreen());
  tGpu::tWindowHandle window = g_graphics->GetWindow();
  ASSERT_NE(window, 0u);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XWindowAttributes a;
  XGetWindowAttributes(d, Window(window), &a);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.width, 320);
  EXPECT_EQ(a.height, 240);
  EXPECT_TRUE(a.override_redirect);
  Frame(tColor(0, 255, 0, 255));
  Frame(tColor(0, 255, 0, 255));
  EXPECT_EQ(Pixel(window, 319, 239), 0x00FF00u);
  XCloseDisplay(d);
}

TEST_F(GraphicsWindowTest, TheVsyncBitSelectsTheSyncInterval) {
  const struct {
    tU32 flags;
    tU32 interval;
  } cases[] = {{tWindow_VSync, 1}, {0, 0}, {tWindow_VSync | tWindow_Headless, 1}};
  for (const auto& c : cases) {
    tGpu::tNativeWindow* host =
        (c.flags & tWindow_Headless)
            ? nullptr
            : tGpu::tNativeWindow::Create("host", 64, 48, false, nullptr, nullptr);
    g_graphics = new tGraphicsDx11();
    g_graphics->OpenWindow(64, 48, c.flags, host ? host->Handle() : 0);
    EXPECT_EQ(g_graphics->IsVsync(), (c.flags & tWindow_VSync) != 0) << c.flags;
    // Whatever the swap does with it, the picture arrives.
    for (int i = 0; i < 2; ++i) Frame(tColor(255, 0, 255, 255));
    EXPECT_EQ(g_graphics->LastSyncInterval(), c.interval) << c.flags;
    if (host) {
      EXPECT_EQ(Pixel(host->Handle(), 32, 24), 0xFF00FFu) << c.flags;
    }
    delete g_graphics;
    g_graphics = nullptr;
    delete host;
  }
}

}  // namespace
