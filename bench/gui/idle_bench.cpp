// The idle editor: the sample project (tests/data/sample.tprj) open in the main window on a
// private Xvfb with a window manager, so that the application is active as on a desktop, the
// device presenting to the render view's window on llvmpipe. Nothing moves: no playing, no
// input. Measured for a model shown in the render view (the sample's lit model of the page
// "Scene"), for nothing shown and, for the frame rate of a picture that changes, for the model
// with the camera flying (W held in the render view), each with vsync (the default) and with
// "--no-vsync":
// - the cores the whole process keeps busy (its CPU seconds over the wall-clock seconds, the
//   rasteriser's threads included), goals: at most 1 with a model shown, under 0.05 with
//   nothing shown;
// - the frames drawn per second, goal with vsync: never above the screen's refresh rate (an
//   idle editor draws none at all).
// Every figure comes from a fresh editor process (this program started again with
// --idle-child), as the vsync bit is read once, when the device opens.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/gui/gui_bench.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/mainwnd.hpp"
#include "gui/startup.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "tests/support/xvfb.hpp"

namespace {

constexpr double kModelCoresGoal = 1.0;
constexpr double kNothingCoresGoal = 0.05;
constexpr int kWarmUpMs = 2500;  // the model's stack is built and the layout has settled
constexpr int kMeasureMs = 4000;

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

QString LoadAverage() {
  QFile f("/proc/loadavg");
  if (!f.open(QIODevice::ReadOnly)) return "?";
  return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
}

void RunEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The sample's lit model: the Model operator lowest on the page "Scene".
tOp* SampleModel() {
  tOp* best = nullptr;
  for (tOpPage* page : g_demoDoc->pages) {
    if (!page->name.EqualsCStr("Scene")) continue;
    for (tOp* op : page->ops) {
      if (op->GetResultType() != tU16(tOpResultType::Model)) continue;
      if (!best || op->pos.y > best->pos.y) best = op;
    }
  }
  return best;
}

// The editor in this process: prints "idle cores=... fps=... hz=..." or "idle error=...".
enum tIdleScene { kModel = 0, kNothing = 1, kFlying = 2 };
const char* const kSceneNames[3] = {"model", "nothing", "flying"};

int RunChild(int argc, char** argv, tIdleScene sceneShown) {
  const bool model = sceneShown != kNothing;
  QTemporaryDir home;
  if (!tUsePrivateHome(home)) return 2;
  QApplication app(argc, argv);
  tInitResources();
  // As the editor runs: from its folder, where the sample's relative song path starts.
  QDir::setCurrent(TAVRIN_EDITOR_DIR);
  std::unique_ptr<tMainWnd> wnd(new tMainWnd(QString(TAVRIN_TEST_DATA) + "/sample.tprj"));
  wnd->show();
  wnd->raise();
  wnd->activateWindow();
  QElapsedTimer clock;
  clock.start();
  while (app.applicationState() != Qt::ApplicationActive && clock.elapsed() < 10000)
    RunEventLoop(20);
  if (app.applicationState() != Qt::ApplicationActive) {
    std::printf("idle error=the-editor-never-became-active\n");
    return 1;
  }
  tOp* shown = model ? SampleModel() : nullptr;
  if (model && !shown) {
    std::printf("idle error=the-sample-has-no-model\n");
    return 1;
  }
  tEventManager::instance()->broadcast(tEvent(OpShow, shown));
  RenderView* view = wnd->findChild<RenderView*>();
  if (!view) {
    std::printf("idle error=no-render-view\n");
    return 1;
  }
  RunEventLoop(kWarmUpMs);
  if (sceneShown == kFlying) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
    QApplication::sendEvent(view->getRenderWidget(), &press);
  }
  const tU32 framesBefore = view->getRenderWidget()->framesDrawn();
  const double cpuBefore = ProcessCpuSeconds();
  clock.restart();
  RunEventLoop(kMeasureMs);
  const double seconds = double(clock.nsecsElapsed()) * 1e-9;
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  const tU32 frames = view->getRenderWidget()->framesDrawn() - framesBefore;
  const QScreen* screen = wnd->windowHandle() ? wnd->windowHandle()->screen() : nullptr;
  const double hz = screen ? screen->refreshRate() : 0.0;
  std::printf("idle cores=%.4f fps=%.2f hz=%.2f width=%d height=%d\n", cpu / seconds,
              double(frames) / seconds, hz, view->getRenderWidget()->width(),
              view->getRenderWidget()->height());
  std::fflush(stdout);
  wnd->setWindowModified(false);
  wnd.reset();
  return 0;
}

struct tIdleFigures {
  bool ok = false;
  QString error;
  double cores = 0, fps = 0, hz = 0;
  int width = 0, height = 0;
};

tIdleFigures RunEditor(const QString& program, tIdleScene scene, bool vsync) {
  QStringList args{"--idle-child", kSceneNames[scene]};
  if (!vsync) args << "--no-vsync";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("SDL_AUDIODRIVER", "dummy");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(program, args);
  tIdleFigures f;
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
    f.error = "the editor did not finish";
    return f;
  }
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (!line.startsWith("idle ")) continue;
    for (const QByteArray& field : line.mid(5).split(' ')) {
      const int equals = field.indexOf('=');
      if (equals < 0) continue;
      const QByteArray key = field.left(equals), value = field.mid(equals + 1);
      if (key == "error") f.error = QString::fromLatin1(value);
      if (key == "cores") f.cores = value.toDouble(&f.ok);
      if (key == "fps") f.fps = value.toDouble();
      if (key == "hz") f.hz = value.toDouble();
      if (key == "width") f.width = value.toInt();
      if (key == "height") f.height = value.toInt();
    }
  }
  if (!f.ok && f.error.isEmpty()) f.error = "the editor printed no figures";
  return f;
}

// The private display with its window manager, for the whole run.
struct tDesktop {
  tTestXvfb server;
  QProcess wm;
  bool up = false;
  QString error;
  tDesktop() {
    if (!server.Start("1600x1000x24")) {
      error = "could not start Xvfb";
      return;
    }
    wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.start("openbox", QStringList());
    if (!wm.waitForStarted(10000)) {
      error = "could not start the window manager openbox (scripts/install-deps.sh)";
      return;
    }
    RunEventLoop(1000);  // it takes the screen over
    up = wm.state() == QProcess::Running;
    if (!up) error = "the window manager openbox ended";
  }
  ~tDesktop() {
    if (wm.state() != QProcess::NotRunning) {
      wm.terminate();
      if (!wm.waitForFinished(5000)) wm.kill();
      wm.waitForFinished();
    }
    server.Stop();
  }
};

QString g_program;
tDesktop* g_desktop = nullptr;

void BM_IdleEditor(benchmark::State& state) {
  const tIdleScene scene = tIdleScene(state.range(0));
  const bool model = scene != kNothing;
  for (auto _ : state) {
    if (!g_desktop->up) {
      state.SkipWithError(g_desktop->error.toUtf8().constData());
      return;
    }
    const tIdleFigures paced = RunEditor(g_program, scene, true);
    const tIdleFigures free = RunEditor(g_program, scene, false);
    for (const tIdleFigures* f : {&paced, &free}) {
      if (!f->ok) {
        state.SkipWithError(f->error.toUtf8().constData());
        return;
      }
    }
    const double hz = paced.hz >= 1 ? paced.hz : 60.0;
    state.counters["cores"] = paced.cores;
    state.counters["fps"] = paced.fps;
    state.counters["refresh_hz"] = hz;
    state.counters["novsync_cores"] = free.cores;
    state.counters["novsync_fps"] = free.fps;
    const char* what = scene == kModel     ? "idle editor, the sample's model shown"
                       : scene == kNothing ? "idle editor, nothing shown"
                                           : "the sample's model, the camera flying";
    char goal[96];
    if (scene == kFlying) {
      std::snprintf(goal, sizeof goal, "at most %.0f frames/s", hz);
    } else {
      const double cores = model ? kModelCoresGoal : kNothingCoresGoal;
      state.counters["goal_cores"] = cores;
      std::snprintf(goal, sizeof goal, "%s %.2f cores, at most %.0f frames/s",
                    model ? "at most" : "under", cores, hz);
    }
    std::printf(
        "%s (render view %d x %d): %.3f cores at %.1f frames/s with vsync (goal: %s); "
        "--no-vsync: %.3f cores at %.1f frames/s; load average %s\n",
        what, paced.width, paced.height, paced.cores, paced.fps, goal, free.cores, free.fps,
        LoadAverage().toUtf8().constData());
  }
}
BENCHMARK(BM_IdleEditor)
    ->Arg(kModel)
    ->Arg(kNothing)
    ->Arg(kFlying)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i++) {
    if (std::strcmp(argv[i], "--idle-child") != 0) continue;
    for (int k = 0; k < 3; k++) {
      if (std::strcmp(argv[i + 1], kSceneNames[k]) == 0) return RunChild(argc, argv, tIdleScene(k));
    }
    return 2;
  }
  QTemporaryDir home;
  const int refused = tStartGuiBench(&argc, argv, home);
  if (refused >= 0) return refused;
  // The parent only starts processes; the editors run on the private display.
  QCoreApplication app(argc, argv);
  g_program = QCoreApplication::applicationFilePath();
  tDesktop desktop;
  g_desktop = &desktop;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
