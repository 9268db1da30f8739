#pragma once
// tEngineWidget: the widget on whose native window the graphics engine presents. The first one
// brings the engine (device layer, render-target pool, deferred renderer), the profiler and the
// document to life; they stay while a main window runs, so a UI profile switch that recreates
// the render view keeps the project and every GPU result, and a later widget only lends its own
// window to the existing device. The one constructed last presents; the others draw nothing.
// Under Qt's offscreen platform there is no native window: the device then runs headless.
// GUI thread only.

#include <QStringList>
#include <QWidget>

#include "system/types.hpp"

class tEngineWidget : public QWidget {
 public:
  explicit tEngineWidget(QWidget* parent);
  ~tEngineWidget() override;
  tEngineWidget(const tEngineWidget&) = delete;
  tEngineWidget& operator=(const tEngineWidget&) = delete;

  // Qt never paints into the window the engine presents to.
  QPaintEngine* paintEngine() const override { return nullptr; }

  // Opens (wlDxInit) or closes (wlDxShutdown) the synthesizer's audio output, once per switch:
  // a failed start counts as on until it was switched off.
  void setSynthEnabled(bool enabled);
  static bool synthEnabled();

  // The OpenWindow flags for an argument list: vsync (2) unless "--no-vsync" is one of them.
  static tU32 windowFlags(const QStringList& arguments);

  // While kept, destroying the last widget leaves the engine, the profiler and the document in
  // place (the main window keeps them for its whole life). Releasing with no widget left shuts
  // them down at once.
  static void setEngineKept(bool kept);
  // Whether this widget is the one whose window the device presents to.
  bool isPresenting() const { return s_presenter == this; }
  // Counts what changes every picture at once (a reloaded shader, the shadow quality): a
  // widget that keeps a still picture draws again when it moved on.
  static tU32 pictureGeneration() { return s_pictureGeneration; }
  static void invalidatePictures() { s_pictureGeneration++; }

  // Test seam: told each shut-down step in order ("document", "output", "profiler", "engine").
  typedef void (*tShutdownProbe)(const char* step);
  static void setShutdownProbe(tShutdownProbe probe) { s_probe = probe; }

 private:
  static void shutDownEngine();

  static tEngineWidget* s_presenter;
  static tShutdownProbe s_probe;
  static tU32 s_pictureGeneration;
};
