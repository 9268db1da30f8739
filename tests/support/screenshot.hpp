#pragma once
// For GUI tests on real windows: let the window system catch up, and keep a picture of a
// window to look at when TAVRIN_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QWidget>

// A few event-loop passes with short pauses: enough for Xvfb to map, expose and lay out.
inline void tSettle() {
  for (int i = 0; i < 5; i++) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

// Saves the window as file (a PNG name) in $TAVRIN_SCREENSHOT_DIR; nothing when it is unset.
inline void tSaveScreenshot(QWidget& window, const char* file) {
  const QByteArray dir = qgetenv("TAVRIN_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(dir) + "/" + file)) << file;
}
