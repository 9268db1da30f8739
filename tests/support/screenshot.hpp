#pragma once
// For GUI tests on real windows: let the window system catch up, and keep a picture of a
// window to look at when TAVRIN_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QThread>
#include <QWidget>
#include <cstdint>
#include <vector>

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

// Saves pixels read back from the device (red in the lowest byte, rows top first) as file in
// $TAVRIN_SCREENSHOT_DIR; nothing when it is unset.
inline void tSaveBackBufferScreenshot(const std::vector<uint32_t>& rgba, int w, int h,
                                      const char* file) {
  const QByteArray dir = qgetenv("TAVRIN_SCREENSHOT_DIR");
  if (dir.isEmpty() || rgba.size() < size_t(w) * size_t(h)) return;
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const uint32_t p = rgba[size_t(y) * size_t(w) + size_t(x)];
      image.setPixel(x, y, qRgb(int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)));
    }
  }
  EXPECT_TRUE(image.save(QString::fromLocal8Bit(dir) + "/" + file)) << file;
}
