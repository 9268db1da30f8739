// Saving and loading a 10,000-operator project (20 pages of stacks, links, paths and scripts)
// through the operator view, under Qt's offscreen platform. Load is the whole open: the reset of
// the previous document, parsing, items, connecting and compiling the scripts. The automatic
// backup of the modified project (it blocks the editor once a minute), and the editor opened on
// the project until its first page is shown: main window, views, engine on llvmpipe, load.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/gui/gui_bench.hpp"
#include "bench/support/bench_support.hpp"
#include "engine/path.hpp"
#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "gui/dockwidgets/opview/pageview.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "gui/mainwnd.hpp"
#include "opstacking/demodoc.hpp"
#include "system/log.hpp"
#include "tests/support/test_home.hpp"

namespace {

// A generated project goes through save, load, text building and automatic backup in one operator
// view, and is then opened in a complete main window. The benchmarks depend on their order:
// BM_ProjectSave builds the project, records its operator count and writes the file that
// BM_ProjectLoad and EditorOpen read back and check against that count. Medians are kept in
// globals until main prints them beside their goals.
constexpr int kPages = 20;
constexpr int kMeshStacks = 9;  // 50 deep each
// A page holds 9 * 50 stacked operators and 50 paths, 500 in all, so 20 pages make 10,000.
constexpr int kDepth = 50;
constexpr int kPathsPerPage = 50;
constexpr double kGoalSaveMs = 200;
constexpr double kGoalLoadMs = 1000;
constexpr double kGoalBackupMs = 200;
constexpr double kGoalOpenMs = 3000;

double g_saveMs = 0, g_loadMs = 0, g_backupMs = 0, g_openMs = 0;
int g_ops = 0;
qint64 g_bytes = 0;

// Stands in for the user, so that no message box waits for a click during a run.
QMessageBox::StandardButton AnswerOk(QMessageBox&) { return QMessageBox::Ok; }
void QuietLog(const char*, void*) {}

tGuiOp* Add(tGuiOpPage* scene, const char* opClass, const char* name, int x, int y) {
  tGuiOp* item = new tGuiOp(opClass, name, tPoint(x, y), scene, tPoint(4, 1), 0, false);
  if (!item->getOp()) {
    delete item;
    return nullptr;
  }
  scene->addItem(item);
  return item;
}

void BuildProject(OpView& view) {
  view.resetProject();
  // The fixed seed gives the same links and path values on every run, which keeps the figures
  // comparable.
  tRandom rnd(11);
  std::vector<tOp*> all;
  for (int p = 0; p < kPages; p++) {
    tGuiOpPage* scene = view.createPage(QString("Page %1").arg(p));
    for (int s = 0; s < kMeshStacks; s++) {
      for (int row = 0; row < kDepth; row++) {
        // In each stack row 0 is a cube, rows 5, 15, 25, 35 and 45 are multiplies, and the other
        // 44 are transforms.
        const char* name = row == 0 ? "Cube" : row % 10 == 5 ? "Multiply" : "Transform";
        tGuiOp* item = Add(scene, "Mesh", name, s * 4, row);
        tOp* op = item->getOp();
        all.push_back(op);
        op->userName = row == 0 ? tString("stack top") : tString();
        // Matches rows 2, 7, 12 and so on up to 47, ten scripts per stack and 1,800 in the
        // project. Only the source is set here; CompileScripts below compiles them all.
        if (row % 5 == 2 && op->descriptor->name[0] == 'T') {
          op->script.source = "// wobble along y\nTranslate.y = sin(time * 2) * 0.5;\n";
        }
        // Links begin once there are enough operators to choose from; the first is at row 15 of
        // the second stack, when the list holds 66.
        if (row % 10 == 5 && all.size() > 60) {
          for (tU32 i = 0; i < op->paramCount; i++) {
            if (op->descriptor->params[i].type == tParamType::Link) {
              // The operator itself is already the last entry, so the bound of size - 2 keeps it
              // from linking to itself: with 66 entries it sits at index 65 and the pick stops at
              // 64 at the latest. Links therefore point only to operators created earlier, on this
              // page or a previous one, and cannot form a loop.
              op->SetLink(i, all[size_t(rnd.NextInt(0, tU32(all.size()) - 2))]->id);
              break;
            }
          }
        }
      }
    }
    for (int k = 0; k < kPathsPerPage; k++) {
      // The stacks end at x = 35, so the two path columns at 40 and 44 stand clear of them. Using
      // every second row leaves a gap between paths, which keeps them from stacking on each other.
      tGuiOp* item = Add(scene, "Misc", "Path", 40 + (k % 2) * 4, (k / 2) * 2);
      tPath* path = static_cast<tPath*>(item->getOp()->params[0].baseValue);
      path->channelCount = 3;
      for (tU32 c = 0; c < 3; c++) {
        for (int key = 0; key < 20; key++) {
          // Twenty keys per channel run from time 0 to 19 * 0.37 = 7.03, and the last argument
          // cycles through 0, 1 and 2.
          path->channels[c].AddKey(float(key) * 0.37f, rnd.NextFloat() * 10.0f, tU32(key % 3));
        }
      }
      all.push_back(item->getOp());
    }
  }
  // Connecting and compiling wait until all pages exist, since links can cross pages.
  g_demoDoc->ConnectPages();
  g_demoDoc->CompileScripts();
  g_ops = int(g_demoDoc->GetOpCount());
}

// The temporary directory is removed together with this context, so everything that reads the
// saved file has to finish within the context's lifetime.
struct tBenchContext {
  QTemporaryDir dir;
  OpView* view = nullptr;
  QString path;
};
tBenchContext* g_context = nullptr;

void BM_ProjectSave(benchmark::State& state) {
  OpView& view = *g_context->view;
  // Built before the loop, so that only the saving is timed. Each round overwrites the same file.
  BuildProject(view);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!view.saveProject(g_context->path, false)) state.SkipWithError("save failed");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  g_saveMs = tReportMedian(state, ms, kGoalSaveMs);
  g_bytes = QFile(g_context->path).size();
  state.counters["operators"] = g_ops;
  state.counters["bytes"] = double(g_bytes);
}
BENCHMARK(BM_ProjectSave)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectLoad(benchmark::State& state) {
  OpView& view = *g_context->view;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The first round replaces the project built for saving, later ones the project loaded just
    // before, so every sample includes discarding a full document.
    if (!view.loadProject(g_context->path)) state.SkipWithError("load failed");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  // Checked once, on the result of the last load.
  if (int(g_demoDoc->GetOpCount()) != g_ops) state.SkipWithError("the loaded project differs");
  g_loadMs = tReportMedian(state, ms, kGoalLoadMs);
  state.counters["operators"] = g_ops;
}
BENCHMARK(BM_ProjectLoad)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The backup's share that builds the text in memory; the rest is the file write.
void BM_ProjectText(benchmark::State& state) {
  OpView& view = *g_context->view;
  // Has no goal and no median of its own; the library's time per iteration is the figure to
  // compare with the backup's.
  for (auto _ : state) benchmark::DoNotOptimize(view.writeProjectText().size());
  state.counters["operators"] = g_ops;
}
BENCHMARK(BM_ProjectText)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectAutoBackup(benchmark::State& state) {
  OpView& view = *g_context->view;
  std::vector<double> ms;
  for (auto _ : state) {
    // The backup concerns a modified project, so the flag is set anew for each round, before the
    // clock starts.
    view.setModified(true);
    const auto start = std::chrono::steady_clock::now();
    view.autoBackup();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  g_backupMs = tReportMedian(state, ms, kGoalBackupMs);
  // Removes the whole backups directory beside the executable, not just the files of this run.
  QDir(QCoreApplication::applicationDirPath() + "/backups").removeRecursively();
  state.counters["operators"] = g_ops;
}
BENCHMARK(BM_ProjectAutoBackup)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs after the other benchmarks: the operator view of the context is gone by then, so only
// the editor's own view answers its open request.
void EditorOpen() {
  std::vector<double> ms;
  for (int i = 0; i < 3; i++) {
    const auto start = std::chrono::steady_clock::now();
    tMainWnd* wnd = new tMainWnd(g_context->path);
    wnd->show();
    QCoreApplication::processEvents();
    // The view is looked up through the manager because the main window creates its own. A missing
    // module gives null and counts as not shown.
    const OpView* view =
        qobject_cast<OpView*>(tUiProfileManager::instance()->findModule("Operators"));
    const bool shown = view && view->getPageView()->pageScene();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    // The document is checked before the window is deleted, and both steps lie outside the
    // measured time.
    const bool complete = shown && int(g_demoDoc->GetOpCount()) == g_ops;
    delete wnd;
    if (!complete) {
      std::printf("editor open: the project's first page was not shown\n");
      // Returning here leaves g_openMs at 0, so main prints no figure for the opening.
      return;
    }
  }
  std::sort(ms.begin(), ms.end());
  // With three samples this is index 1, the middle one after sorting.
  g_openMs = ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  const int start = tStartGuiBench(&argc, argv, home);
  if (start >= 0) return start;
  QApplication app(argc, argv);
  // Installed before the view exists, so that the hook covers everything the view does.
  tSetMessageBoxHook(&AnswerOk);
  tSetLogHandler(&QuietLog, nullptr);
  tDemoDoc::Create();
  {
    tBenchContext context;
    context.view = new OpView(nullptr);
    context.path = context.dir.filePath("bench.tprj");
    g_context = &context;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    context.view->resetProject();
    // The view has to go before EditorOpen creates a main window with a view of its own. The
    // context stays, since its path is still needed.
    delete context.view;
    // A save median above 0 shows that the save benchmark ran; without it there would be no
    // project file to open.
    if (g_saveMs > 0) EditorOpen();
    g_context = nullptr;
  }
  tDemoDoc::Destroy();
  if (g_saveMs > 0) {
    std::printf("\nproject of %d operators, %lld bytes:\n", g_ops, static_cast<long long>(g_bytes));
    std::printf("  save %.1f ms (goal: under %.0f ms) %s\n", g_saveMs, kGoalSaveMs,
                g_saveMs < kGoalSaveMs ? "within" : "MISSED");
  }
  if (g_loadMs > 0) {
    std::printf("  load %.1f ms (goal: under %.0f ms) %s\n", g_loadMs, kGoalLoadMs,
                g_loadMs < kGoalLoadMs ? "within" : "MISSED");
  }
  if (g_backupMs > 0) {
    std::printf("  automatic backup %.1f ms (goal: under %.0f ms) %s\n", g_backupMs, kGoalBackupMs,
                g_backupMs < kGoalBackupMs ? "within" : "MISSED");
  }
  if (g_openMs > 0) {
    std::printf("  editor opened to its first page %.1f ms (goal: under %.0f ms) %s\n", g_openMs,
                kGoalOpenMs, g_openMs < kGoalOpenMs ? "within" : "MISSED");
  }
  if (!tBenchBuildFitForFigures())
    std::printf("WARNING: unoptimised or sanitizer build: the figures above are not comparable.\n");
  return 0;
}
