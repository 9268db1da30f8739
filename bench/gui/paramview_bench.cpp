// The parameter view's two costs a user feels: rebuilding the rows when another operator is
// selected (an operator with 32 parameters of every kind, goal under 30 ms) and one keystroke
// in the script editor over a 1,000-line script (compile, listing, error label, colouring and
// the repaint, goal under 16 ms). Medians over repeated runs ("median_ms") beside the goal
// ("goal_ms"), offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QRegExp>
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

// 1,000 lines of a script; the keystrokes alternate a character and its deletion at `at`
// (the end, or the first digit of the last line), so the script stays the same size.
void ScriptKeystroke(benchmark::State& state, const char* line, bool atDigit, const char* what) {
  tDemoDoc::Create();
  tOpPage* page = g_demoDoc->AddPage(0);
  tOp* op = page->AddOp("Bitmap", "Fill", tPoint(0, 0), tPoint(3, 1));
  std::string source;
  for (int i = 0; i < 1000; i++) source += line;
  op->CompileScript(source.c_str());
  {
    tScriptEditor editor(op, nullptr);
    editor.resize(600, 500);
    editor.show();
    QApplication::processEvents();
    QTextEdit* src = editor.sourceEdit();
    src->setFocus();
    src->moveCursor(QTextCursor::End);
    if (atDigit) {
      // Before the last line's first digit: a typed digit changes the bytecode and its listing.
      const QString text = src->toPlainText();
      const int lineStart = text.lastIndexOf('\n', text.length() - 2) + 1;
      QTextCursor cursor = src->textCursor();
      cursor.setPosition(text.indexOf(QRegExp("[0-9]"), lineStart));
      src->setTextCursor(cursor);
    }
    std::vector<double> ms;
    for (auto _ : state) {
      for (int run = 0; run < 40; run++) {
        const bool del = run % 2;
        const Qt::Key key = del ? Qt::Key_Delete : atDigit ? Qt::Key_7 : Qt::Key_X;
        const QString text = del ? QString() : atDigit ? QString("7") : QString("x");
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        if (del) src->moveCursor(QTextCursor::Left);  // onto the typed character
        QElapsedTimer clock;
        clock.start();
        QApplication::sendEvent(src, &press);
        QApplication::sendEvent(src, &release);
        QApplication::processEvents();
        ms.push_back(double(clock.nsecsElapsed()) * 1e-6);
      }
    }
    const double median = tReportMedian(state, ms, 16.0);
    state.counters["errors"] = double(op->script.errors.Length() ? 1 : 0);
    std::printf("script keystroke, 1,000 lines, %s: %.2f ms (goal < 16 ms)\n", what, median);
  }
  tDemoDoc::Destroy();
}

// A compiling script, typed at its end: every other keystroke leaves one faulty line.
void BM_ScriptKeystroke(benchmark::State& state) {
  ScriptKeystroke(state, "Size.x = Size.x + sin(time * 1.5); // step\n", false, "typed at the end");
}

// A digit typed into a number of a compiling script: the bytecode and its listing change.
void BM_ScriptKeystrokeChangingTheCode(benchmark::State& state) {
  ScriptKeystroke(state, "Size.x = Size.x + sin(time * 1.5); // step\n", true,
                  "a digit changing the code");
}

// Every line faulty (the language has no exponents): the label holds 1,000 messages.
void BM_ScriptKeystrokeEveryLineFaulty(benchmark::State& state) {
  ScriptKeystroke(state, "Size.x = Size.x + sin(time * 1.5e3); // step\n", false,
                  "every line faulty");
}

}  // namespace

BENCHMARK(BM_ParamViewRebuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptKeystrokeChangingTheCode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptKeystrokeEveryLineFaulty)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return tRunGuiBenchmarks(argc, argv); }
