#pragma once
// A path operator on a page of a fresh document and a shown path widget with its key panel, and
// mouse events sent to the widget's viewport at the points of keys. Shared by the path widget's
// and the path view's tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <memory>

#include "engine/path.hpp"
#include "gui/dockwidgets/pathview/pathwidget.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "tests/gui/named_op.hpp"

inline tPath* tPathOf(tOp* op) { return static_cast<tPath*>(op->params[0].baseValue); }

// Sends one mouse event to a widget (a view's viewport); buttons held after it.
inline void tSendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button,
                       Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, at, to->mapToGlobal(at), button, held, mods);
  QApplication::sendEvent(to, &e);
}

class PathWidgetFixture : public ::testing::Test {
 public:  // the case tables drive the fixture from lambdas
  void SetUp() override {
    tDemoDoc::Create();
    page = g_demoDoc->AddPage(0);
    page->name = "Cams";
    op = tAddNamedOp(page, "Misc", "Path", 0, 0, "fly");
    g_demoDoc->ConnectPages();
    path = tPathOf(op);
    // One window, as in the path view: focus moves between the widget and its panel.
    window.reset(new QWidget);
    QHBoxLayout* row = new QHBoxLayout(window.get());
    widget = new tPathWidget(window.get());
    widget->setContextMenuPolicy(Qt::PreventContextMenu);
    panel = new QScrollArea(window.get());
    panel->setWidgetResizable(true);
    panel->setWidget(new QWidget);
    panel->setFixedWidth(160);
    widget->setKeyEditContainer(panel);
    row->addWidget(widget, 1);
    row->addWidget(panel);
    window->resize(780, 420);
    window->show();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    tDemoDoc::Destroy();
  }

  // Keys as (channel, time, value, interpolation), the path with `channels` channels, then
  // the widget on it at fixed scales with the view scrolled to the scene's top-left corner.
  struct Key {
    tU32 channel;
    tF32 time, value;
    tU32 interpolation;
  };
  void Edit(std::initializer_list<Key> keys, tU32 channels = 3, tF32 hs = 50, tF32 vs = 20) {
    path->channelCount = channels;
    for (const Key& k : keys) path->channels[k.channel].AddKey(k.time, k.value, k.interpolation);
    widget->setPathOp(op);
    widget->setZoom(hs, vs);
    QApplication::processEvents();
    op->changed = 0;
  }
  tPathKey& K(tU32 channel, tU32 index) { return path->channels[channel].keys[index]; }
  QWidget* Viewport() { return widget->viewport(); }
  // The viewport pixel of a key's point.
  QPoint At(const tPathKey& k) {
    const tVector2 z = widget->getZoom();
    return widget->mapFromScene(QPointF(double(k.time) * z.x, -double(k.value) * z.y));
  }
  void Press(QPoint at, Qt::MouseButton b, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    tSendMouse(Viewport(), QEvent::MouseButtonPress, at, b, b, mods);
  }
  void Move(QPoint at, Qt::MouseButton held, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    tSendMouse(Viewport(), QEvent::MouseMove, at, Qt::NoButton, held, mods);
  }
  void Release(QPoint at, Qt::MouseButton b, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    tSendMouse(Viewport(), QEvent::MouseButtonRelease, at, b, Qt::NoButton, mods);
  }
  void Click(QPoint at, Qt::MouseButton b = Qt::LeftButton) {
    Press(at, b);
    Release(at, b);
  }
  void Drag(QPoint from, QPoint to, Qt::MouseButton b,
            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Press(from, b, mods);
    Move(to, b, mods);
    Release(to, b, mods);
  }

  tOpPage* page = nullptr;
  tOp* op = nullptr;
  tPath* path = nullptr;
  std::unique_ptr<QWidget> window;
  tPathWidget* widget = nullptr;  // owned by the window
  QScrollArea* panel = nullptr;   // owned by the window
};
