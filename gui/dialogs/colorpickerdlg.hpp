#pragma once
// tColorPickerDlg: the popup in which one colour is edited live, in HSV (hue in degrees,
// saturation and value in percent) and RGB with alpha (0..255), as spin boxes, seven draggable
// gradient strips, a hue ring around a saturation/value square and a hex text; Pick takes a
// colour from anywhere on the screen, Reset returns to the colour the popup opened with.
//
// Every change goes through setColor, which repaints and refills every control with their
// signals blocked, and is announced by OnColorChanged. There is no OK or Cancel: the opener
// stores every announced colour, and the popup closes like any popup (a click outside, Escape).
// Created for one use and run with exec(). GUI thread only.

#include <QColor>
#include <QDialog>
#include <QGradient>

#include "ui_colorpickerdlg.h"

class QLabel;
class QPainter;

// fromRgbF(redF^g, greenF^g, blueF^g, alphaF) with g = 0.45454544: how the strips and the ring
// show a linear colour.
QColor toDisplayGamma(const QColor& c);
// Each 8-bit channel (to - from) * t + from in single precision, truncated toward zero.
QColor lerpColor(const QColor& from, const QColor& to, float t);

// Squares of 4 x 4 pixels over (0, 0, width, height), white where column + row is even (the top
// left one), black elsewhere: the background that shows alpha.
void tPaintCheckerboard(QPainter& painter, int width, int height);

class tColorPickerDlg : public QDialog, public Ui::ColorPickerDlg {
  Q_OBJECT
 public:
  // alphaEnabled: the alpha spin box and strip may be edited.
  tColorPickerDlg(QWidget* parent, const QColor& color, bool alphaEnabled);
  ~tColorPickerDlg() override;

  const QColor& color() const { return m_color; }
  // 0 idle, 1 picking from the screen, 2 dragging on the ring, 3 dragging in the square.
  int mode() const { return m_mode; }

  // Reads the screen pixel at a global point; null: a 1 x 1 grab of the screen holding it.
  // Tests hand the pixel in where there is no screen to grab (Qt's offscreen platform).
  typedef QColor (*tScreenPixelFunc)(const QPoint& global);
  static tScreenPixelFunc s_screenPixel;

 signals:
  void OnColorChanged(const QColor& col);

 private slots:
  void OnHueChanged(int val);
  void OnSatChanged(int val);
  void OnValueChanged(int val);
  void OnRedChanged(int val);
  void OnGreenChanged(int val);
  void OnBlueChanged(int val);
  void OnAlphaChanged(int val);
  void OnHexColorEdited(const QString& text);
  void OnResetClicked();
  void OnPickClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // Paints and fills every control from color, rewriting the hex text when asked (not while
  // the user types it), and stores it as the current colour.
  void setColor(const QColor& color, bool rewriteHex);
  // marker: black over colours with valueF > 0.5, white otherwise.
  void paintChannelField(QLabel* label, float fraction, const QGradient& gradient,
                         bool checkerboard, const QColor& marker);
  void paintWheel(QLabel* label, const QColor& color);
  QColor grabScreenColor(const QPoint& global);
  void stopPicking();
  // Applies color and announces it: the end of every edit.
  void apply(const QColor& color, bool rewriteHex = true);

  bool m_alphaEnabled;
  int m_mode = 0;
  QColor m_initialColor;
  QColor m_colorBeforePick;  // invalid until picking starts for the first time
  int m_innerRadius;         // of the hue ring, in pixels
  int m_outerRadius;
  QColor m_color;
};
