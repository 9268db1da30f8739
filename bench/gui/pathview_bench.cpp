// The path editor's three costs a user feels: a repaint of a six-channel path with 10,000 keys
// per channel, framed (goal under 16 ms); one drag step of 1,000 selected keys among 60,000
// (move, re-sort, scene rectangle; goal under 10 ms); building the key panel for 1,000 keys
// (goal under 200 ms). Medians over repeated runs ("median_ms") beside the goal ("goal_ms"),
// offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/gui/gui_bench.hpp"
#include "engine/path.hpp"
#include "gui/dockwidgets/pathview/pathwidget.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"

namespace {

// A path operator whose six channels hold `perChannel` keys each, one every 0.1 s along a
// smooth curve, in a window with the widget (800 x 500) and its panel.
struct Editor {
  explicit Editor(tU32 perChannel) {
    tDemoDoc::Create();
    op = g_demoDoc->AddPage(0)->AddOp("Misc", "Path", tPoint(0, 0), tPoint(3, 1));
    path = static_cast<tPath*>(op->params[0].baseValue);
    path->channelCount = 6;
    for (tU32 c = 0; c < 6; c++) {
      tArray<tPathKey>& keys = path->channels[c].keys;
      keys.Resize(perChannel);
      for (tU32 k = 0; k < perChannel; k++) {
        tPathKey& key = keys[k];
        key.interpolation = k % 3;
        key.time = tF32(k) * 0.1f;
        key.value = 10.0f * std::sin(tF32(k) * 0.01f + tF32(c));
        key.channel = &path->channels[c];
        key.selected = 0;
      }
    }
    window.reset(new QWidget);
    QHBoxLayout* row = new QHBoxLayout(window.get());
    widget = new tPathWidget(window.get());
    panel = new QScrollArea(window.get());
    panel->setWidgetResizable(true);
    panel->setWidget(new QWidget);
    panel->setFixedWidth(160);
    widget->setKeyEditContainer(panel);
    widget->setFixedSize(800, 500);
    row->addWidget(widget);
    row->addWidget(panel);
    window->show();
    QApplication::processEvents();
  }
  ~Editor() {
    window.reset();
    tDemoDoc::Destroy();
  }
  tOp* op = nullptr;
  tPath* path = nullptr;
  std::unique_ptr<QWidget> window;
  tPathWidget* widget = nullptr;
  QScrollArea* panel = nullptr;
};

void BM_PathRepaint(benchmark::State& state) {
  Editor e(10000);
  // The panel is not what is measured: the widget edits the path without one.
  e.widget->setKeyEditContainer(nullptr);
  e.widget->setPathOp(e.op);  // framed: every key is on screen
  e.widget->setTime(300);
  for (tU32 k = 0; k < 10000; k += 500) e.path->channels[1].keys[k].selected = 1;
  QImage image(e.widget->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms;
  for (auto _ : state) {
    for (int run = 0; run < 30; run++) {
      QElapsedTimer clock;
      clock.start();
      e.widget->viewport()->render(&image);
      ms.push_back(double(clock.nsecsElapsed()) * 1e-6);
    }
  }
  const double median = tReportMedian(state, ms, 16.0);
  std::printf("path repaint, 6 x 10,000 keys: %.2f ms (goal < 16 ms)\n", median);
  e.widget->setPathOp(nullptr);
}

void BM_PathDragStep(benchmark::State& state) {
  Editor e(10000);
  e.widget->setKeyEditContainer(nullptr);
  e.widget->setPathOp(e.op);
  e.widget->setZoom(50, 15);
  // 1,000 selected keys spread over the channels; each step moves them 6 px (0.12 s), past
  // neighbours, so every step re-sorts.
  for (tU32 i = 0; i < 1000; i++) e.path->channels[i % 6].keys[(i * 59) % 10000].selected = 1;
  QWidget* vp = e.widget->viewport();
  const QPoint start =
      e.widget->mapFromScene(QPointF(double(e.path->channels[0].keys[0].time) * 50,
                                     -double(e.path->channels[0].keys[0].value) * 15));
  e.path->channels[0].keys[0].selected = 1;
  QMouseEvent press(QEvent::MouseButtonPress, start, vp->mapToGlobal(start), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  std::vector<double> ms;
  QPoint at = start;
  for (auto _ : state) {
    for (int run = 0; run < 60; run++) {
      at += QPoint(run % 2 ? -6 : 6, 0);
      QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QElapsedTimer clock;
      clock.start();
      QApplication::sendEvent(vp, &move);
      ms.push_back(double(clock.nsecsElapsed()) * 1e-6);
    }
  }
  QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &release);
  const double median = tReportMedian(state, ms, 10.0);
  std::printf("path drag step, 1,000 of 60,000 keys: %.2f ms (goal < 10 ms)\n", median);
  e.widget->setPathOp(nullptr);
}

void BM_PathKeyPanel(benchmark::State& state) {
  Editor e(1000);
  e.path->channelCount = 1;  // 1,000 keys in the panel
  std::vector<double> ms;
  for (auto _ : state) {
    for (int run = 0; run < 5; run++) {
      e.widget->setPathOp(nullptr);
      QApplication::processEvents();
      QElapsedTimer clock;
      clock.start();
      e.widget->setPathOp(e.op);
      QApplication::processEvents();  // layout and first paint belong to the build
      ms.push_back(double(clock.nsecsElapsed()) * 1e-6);
    }
  }
  const double median = tReportMedian(state, ms, 200.0);
  std::printf("path key panel, 1,000 keys: %.2f ms (goal < 200 ms)\n", median);
  e.widget->setPathOp(nullptr);
}

}  // namespace

BENCHMARK(BM_PathRepaint)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathDragStep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathKeyPanel)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return tRunGuiBenchmarks(argc, argv); }
