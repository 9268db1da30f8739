#include "gui/dockwidgets/renderview/enginewidget.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>

#include "engine/deferredrenderer.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/profiler_queries_dx11.hpp"
#include "engine/shader_dx11.hpp"
#include "gui/mainwnd.hpp"
#include "opstacking/demodoc.hpp"
#include "synth/wldxthread.hpp"
#include "utils/profiler.hpp"

tEngineWidget* tEngineWidget::s_presenter = nullptr;
tEngineWidget::tShutdownProbe tEngineWidget::s_probe = nullptr;
tU32 tEngineWidget::s_pictureGeneration = 0;

namespace {

tEngine* g_engine = nullptr;
bool g_engineKept = false;
bool g_synthOn = false;  // wlDxInit was called and wlDxShutdown not yet
QList<tEngineWidget*> g_widgets;

// Only an X11 window can carry the device's window surface; any other platform (offscreen in
// the tests) gets a device that presents nowhere.
bool HasNativeWindows() { return QGuiApplication::platformName() == "xcb"; }

void ReloadShaders() {
  if (!g_graphics) return;
  // A recompiled source stores its new time: a change of any time shows in the pictures.
  auto times = [] {
    tI64 sum = 0;
    for (const tShaderDx11* shader : g_graphics->GetShaders()) sum += shader->modTime;
    return sum;
  };
  const tI64 before = times();
  g_graphics->ReloadChangedShaders();
  if (times() != before) tEngineWidget::invalidatePictures();
}

void SetShadowQuality(tInt quality) {
  tSetRendererShadowQuality(quality);
  tEngineWidget::invalidatePictures();
}

}  // namespace

tU32 tEngineWidget::windowFlags(const QStringList& arguments) {
  return arguments.contains("--no-vsync", Qt::CaseSensitive) ? 0u : tU32(tWindow_VSync);
}

tEngineWidget::tEngineWidget(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_OpaquePaintEvent);
  const bool native = HasNativeWindows();
  const tGpu::tWindowHandle window = native ? tGpu::tWindowHandle(winId()) : 0;
  if (!g_engine) {
    const tU32 flags =
        windowFlags(QCoreApplication::arguments()) | (native ? 0u : tU32(tWindow_Headless));
    g_engine = new tEngine();
    g_engine->OpenWindow(flags, tEngineSize{320, 200}, window);
    tProfiler::Create(GetProfilerQueriesDx11());
    g_mainProfiler->RegisterCurrentThread();
    // The operator view may have made the document already; replacing it would lose its pages.
    if (!g_demoDoc) tDemoDoc::Create();
    tEngineHooks& hooks = tMainWnd::engineHooks();
    hooks.reloadChangedShaders = &ReloadShaders;
    hooks.setShadowQuality = &SetShadowQuality;
  } else if (native) {
    g_graphics->AttachWindow(window);
  }
  g_widgets.append(this);
  s_presenter = this;
}

tEngineWidget::~tEngineWidget() {
  g_widgets.removeOne(this);
  if (s_presenter == this) {
    // The window goes with this widget: present into the newest remaining one, if any.
    s_presenter = g_widgets.isEmpty() ? nullptr : g_widgets.last();
    if (g_graphics && HasNativeWindows())
      g_graphics->AttachWindow(s_presenter ? tGpu::tWindowHandle(s_presenter->winId()) : 0);
  }
  if (g_widgets.isEmpty() && !g_engineKept) shutDownEngine();
}

void tEngineWidget::setSynthEnabled(bool enabled) {
  if (enabled == g_synthOn) return;
  if (enabled) {
    wlDxInit();
  } else {
    wlDxShutdown();
  }
  g_synthOn = enabled;
}

bool tEngineWidget::synthEnabled() { return g_synthOn; }

void tEngineWidget::setEngineKept(bool kept) {
  g_engineKept = kept;
  if (!kept && g_widgets.isEmpty()) shutDownEngine();
}

void tEngineWidget::shutDownEngine() {
  if (!g_engine) return;
  auto step = [](const char* name) {
    if (s_probe) s_probe(name);
  };
  tDemoDoc::Destroy();
  step("document");
  if (g_synthOn) {
    wlDxShutdown();
    g_synthOn = false;
  }
  step("output");
  tProfiler::Destroy();
  step("profiler");
  tEngineHooks& hooks = tMainWnd::engineHooks();
  hooks.reloadChangedShaders = nullptr;
  hooks.setShadowQuality = nullptr;
  delete g_engine;
  g_engine = nullptr;
  step("engine");
}
