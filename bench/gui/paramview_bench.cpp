// The parameter view's two costs a user feels: rebuilding the rows when another operator is
// selected (an operator with 32 parameters of every kind, goal under 30 ms) and one keystroke
// in the script editor over a 1,000-line script (compile, listing, error label, colouring and
// the repaint, goal under 16 ms). Medians over repeated runs ("median_ms") beside the goal
// ("goal_ms"), offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextEdit>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/gui/gui_bench.hpp"
#include "gui/dockwidgets/paramview/paramwidget.hpp"
#include "gui/dockwidgets/paramview/scripteditor.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"

namespace {

// 32 parameters cycling through the kinds an editor exists for.
const tOpDescriptor& WideType() {
  static const tOpDescriptor d = [] {
    tOpDescriptor t{};
    t.typeId = 253;
    t.outputType = tOpResultType::Bitmap;
    snprintf(t.name, sizeof t.name, "Wide");
    snprintf(t.opClass, sizeof t.opClass, "Bitmap");
    const tParamType kinds[] = {tParamType::Float,  tParamType::Int2, tParamType::Float3,
                                tParamType::Enum,   tParamType::Bool, tParamType::Rgba,
                                tParamType::String, tParamType::Link};
    for (int i = 0; i < 32; i++) {
      tOpParamDescriptor& p = t.params[i];
      p.type = kinds[i % 8];
      snprintf(p.name, sizeof p.name, "Parameter %d", i);
      p.maxValue = 255;
      if (p.type == tParamType::Enum) snprintf(p.items, sizeof p.items, "One|Two|Three");
      if (p.type == tParamType::Link) p.linkTypes = tOpTypeBits(tOpResultType::Bitmap);
      if (p.type == tParamType::String) p.defaultValue = tOpParamValue("text");
    }
    t.paramSignature = ComputeOpParamSignature(t);
    return t;
  }();
  return d;
}

void BM_ParamViewRebuild(benchmark::State& state) {
  tDemoDoc::Create();
  g_demoDoc->AddPage(0);
  {
    tOp wide(&WideType());
    tParamWidget view;
    view.resize(500, 900);
    view.show();
    QApplication::processEvents();
    std::vector<double> ms;
    for (auto _ : state) {
      for (int run = 0; run < 30; run++) {
        view.setOp(nullptr);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        view.setOp(&wide);
        QApplication::processEvents();  // layout and first paint belong to the rebuild
        ms.push_back(double(clock.nsecsElapsed()) * 1e-6);
      }
    }
    const double median = tReportMedian(state, ms, 30.0);
    std::printf("parameter view rebuild, 32 parameters: %.2f ms (goal < 30 ms)\n", median);
    view.setOp(nullptr);
  }
  tDemoDoc::Destroy();
}

void BM_ScriptKeystroke(benchmark::State& state) {
  tDemoDoc::Create();
  tOpPage* page = g_demoDoc->AddPage(0);
  tOp* op = page->AddOp("Bitmap", "Fill", tPoint(0, 0), tPoint(3, 1));
  std::string source;
  for (int i = 0; i < 1000; i++) source += "Size.x = Size.x + sin(time * 1.5e3); // step\n";
  op->CompileScript(source.c_str());
  {
    tScriptEditor editor(op, nullptr);
    editor.resize(600, 500);
    editor.show();
    QApplication::processEvents();
    QTextEdit* src = editor.sourceEdit();
    src->setFocus();
    src->moveCursor(QTextCursor::End);
    std::vector<double> ms;
    for (auto _ : state) {
      for (int run = 0; run < 40; run++) {
        // Alternate a character and its deletion so the script stays the same size.
        const bool del = run % 2;
        QKeyEvent press(QEvent::KeyPress, del ? Qt::Key_Backspace : Qt::Key_X, Qt::NoModifier,
                        del ? QString() : QString("x"));
        QKeyEvent release(QEvent::KeyRelease, del ? Qt::Key_Backspace : Qt::Key_X, Qt::NoModifier,
                          del ? QString() : QString("x"));
        QElapsedTimer clock;
        clock.start();
        QApplication::sendEvent(src, &press);
        QApplication::sendEvent(src, &release);
        QApplication::processEvents();
        ms.push_back(double(clock.nsecsElapsed()) * 1e-6);
      }
    }
    const double median = tReportMedian(state, ms, 16.0);
    std::printf("script keystroke, 1,000 lines: %.2f ms (goal < 16 ms)\n", median);
  }
  tDemoDoc::Destroy();
}

}  // namespace

BENCHMARK(BM_ParamViewRebuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return tRunGuiBenchmarks(argc, argv); }
