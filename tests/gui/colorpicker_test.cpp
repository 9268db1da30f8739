// The colour picker under Qt's offscreen platform: what its controls show, what each input
// announces, Reset, and picking from the screen with the pixel handed in through the seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <vector>

#include "gui/dialogs/colorpickerdlg.hpp"

namespace {

// A shown picker and every colour it announced.
struct tPicker {
  tPicker(const QColor& color, bool alpha) : dlg(nullptr, color, alpha) {
    QObject::connect(&dlg, &tColorPickerDlg::OnColorChanged,
                     [this](const QColor& c) { announced.push_back(c); });
    dlg.show();
    QApplication::processEvents();
  }
  ~tPicker() { dlg.close(); }
  tColorPickerDlg dlg;
  std::vector<QColor> announced;
};

void Mouse(QWidget* w, QEvent::Type type, QPoint pos, QPoint global = QPoint(-1, -1)) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  if (global == QPoint(-1, -1)) global = w->mapToGlobal(pos);
  QMouseEvent e(type, QPointF(pos), QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}
std::vector<int> Rgba(const QColor& c) { return {c.red(), c.green(), c.blue(), c.alpha()}; }

QColor g_screenPixel;
QColor ScreenPixel(const QPoint&) { return g_screenPixel; }

}  // namespace

TEST(ColorPicker, AlphaSwitchesTheAlphaFieldAndTheHexForm) {
  {
    tPicker p(QColor(0x12, 0x34, 0x56, 0x78), false);
    EXPECT_FALSE(p.dlg.SbAlpha->isEnabled());
    EXPECT_FALSE(p.dlg.LblAlpha->isEnabled());
    EXPECT_EQ(p.dlg.EditHex->text().toStdString(), "#123456");
    // Presses on the disabled alpha strip change nothing.
    Mouse(p.dlg.LblAlpha, QEvent::MouseButtonPress, QPoint(2, 2));
    EXPECT_TRUE(p.announced.empty());
  }
  tPicker p(QColor(0xAB, 0xCD, 0xEF, 0x80), true);
  EXPECT_TRUE(p.dlg.SbAlpha->isEnabled());
  EXPECT_EQ(p.dlg.EditHex->text().toStdString(), "#80abcdef");
  EXPECT_EQ(p.dlg.SbAlpha->value(), 0x80);
  EXPECT_EQ(p.dlg.windowTitle().toStdString(), "Color picker");
  EXPECT_TRUE(p.dlg.windowFlags() & Qt::Popup);
  EXPECT_TRUE(p.announced.empty());  // showing announces nothing
}

TEST(ColorPicker, SpinBoxesShowTheModels) {
  tPicker grey(QColor(128, 128, 128), false);
  EXPECT_EQ(grey.dlg.SbHue->value(), 0);
  EXPECT_EQ(grey.dlg.SbSat->value(), 0);
  // Saturation only: a grey stays grey until a hue is chosen.
  grey.dlg.SbSat->setValue(80);
  ASSERT_EQ(grey.announced.size(), 1u);
  EXPECT_EQ(grey.announced[0].red(), grey.announced[0].blue());

  const struct {
    double sat;
    int shown;
  } rounding[] = {{0.504, 50}, {0.506, 51}, {1.0, 100}, {0.0, 0}};
  for (const auto& r : rounding) {
    tPicker p(QColor::fromHsvF(0.5, r.sat, 1.0), false);
    EXPECT_EQ(p.dlg.SbSat->value(), r.shown) << r.sat;
    EXPECT_EQ(p.dlg.SbVal->value(), 100);
  }

  tPicker rgb(QColor(10, 20, 30), false);
  rgb.dlg.SbGreen->setValue(200);
  ASSERT_EQ(rgb.announced.size(), 1u);  // filling the other boxes calls no slot
  EXPECT_EQ(Rgba(rgb.announced[0]), (std::vector<int>{10, 200, 30, 255}));
  EXPECT_EQ(rgb.dlg.EditHex->text().toStdString(), "#0ac81e");
  EXPECT_EQ(rgb.dlg.SbHue->value(), rgb.announced[0].hsvHue());
}

TEST(ColorPicker, HueFieldPressesAndDrags) {
  tPicker p(QColor::fromHsv(200, 255, 255), false);
  QLabel* field = p.dlg.LblHue;
  ASSERT_GT(field->width(), 10);
  const struct {
    int x;
    int hue;
  } cases[] = {{0, 0}, {field->width(), 359}, {field->width() + 50, 359}, {-30, 0}};
  for (const auto& c : cases) {
    Mouse(field, c.x == 0 ? QEvent::MouseButtonPress : QEvent::MouseMove, QPoint(c.x, 3));
    ASSERT_FALSE(p.announced.empty());
    EXPECT_EQ(p.announced.back().hsvHue(), c.hue) << c.x;
    EXPECT_EQ(p.dlg.SbHue->value(), c.hue) << c.x;
  }
  // The red strip at its middle: half red, at 16-bit precision.
  Mouse(p.dlg.LblRed, QEvent::MouseButtonPress, QPoint(p.dlg.LblRed->width() / 2, 3));
  EXPECT_NEAR(p.dlg.color().redF(), 0.5, 1.0 / p.dlg.LblRed->width());
  EXPECT_EQ(p.dlg.SbRed->value(), p.dlg.color().red());
}

TEST(ColorPicker, WheelPressesByDistanceFromTheCentre) {
  const struct {
    int distance;
    int mode;
  } cases[] = {{0, 3}, {71, 3}, {72, 2}, {86, 2}, {87, 0}, {120, 0}};
  for (const auto& c : cases) {
    tPicker p(QColor::fromHsv(120, 200, 200), false);
    // Right of the centre (85, 85): the ring there is hue 0; the square's left edge there is
    // its most saturated column.
    Mouse(p.dlg.LblTriWheel, QEvent::MouseButtonPress, QPoint(85 + c.distance, 85));
    EXPECT_EQ(p.dlg.mode(), c.mode) << c.distance;
    if (c.mode == 0) {
      EXPECT_TRUE(p.announced.empty()) << c.distance;
      continue;
    }
    ASSERT_EQ(p.announced.size(), 1u) << c.distance;
    const QColor got = p.announced[0];
    if (c.mode == 2) {
      EXPECT_EQ(got.hsvHue(), 0) << c.distance;
      EXPECT_EQ(got.hsvSaturation(), 200);
    } else {
      EXPECT_EQ(got.hsvHue(), 120) << c.distance;
      EXPECT_NEAR(got.valueF(), 0.5, 0.01) << c.distance;
      const double sat = std::max(0.0, std::min(1.0, 1.0 - (c.distance + 50) / 100.0));
      EXPECT_NEAR(got.hsvSaturationF(), sat, 0.01) << c.distance;
    }
  }
  // Dragging on the ring: straight up from the centre is 90 degrees.
  tPicker p(QColor::fromHsv(120, 200, 200), false);
  Mouse(p.dlg.LblTriWheel, QEvent::MouseButtonPress, QPoint(85 + 80, 85));
  Mouse(p.dlg.LblTriWheel, QEvent::MouseMove, QPoint(85, 85 - 80));
  EXPECT_EQ(p.announced.back().hsvHue(), 90);
}

TEST(ColorPicker, HexAnnouncesOnlyValidColoursAndIsNotRewritten) {
  tPicker p(QColor(1, 2, 3), false);
  p.dlg.EditHex->setFocus();
  p.dlg.EditHex->selectAll();
  Type(p.dlg.EditHex, "#ff8");
  ASSERT_EQ(p.announced.size(), 1u);
  EXPECT_EQ(Rgba(p.announced[0]), (std::vector<int>{255, 255, 136, 255}));
  EXPECT_EQ(p.dlg.EditHex->text().toStdString(), "#ff8");
  EXPECT_EQ(p.dlg.SbBlue->value(), 136);

  // Each typed at once (as a paste): typed key by key, 13 digits pass through valid texts.
  for (const char* bad : {"#", "#f", "#ggg", "#1234567890abc", "nocolourname"}) {
    p.dlg.EditHex->selectAll();
    QKeyEvent paste(QEvent::KeyPress, 0, Qt::NoModifier, QString(bad));
    QApplication::sendEvent(p.dlg.EditHex, &paste);
    EXPECT_EQ(p.dlg.EditHex->text().toStdString(), bad);  // left alone
  }
  EXPECT_EQ(p.announced.size(), 1u);
  EXPECT_EQ(Rgba(p.dlg.color()), (std::vector<int>{255, 255, 136, 255}));

  p.dlg.EditHex->selectAll();
  Type(p.dlg.EditHex, "teal");
  ASSERT_EQ(p.announced.size(), 2u);
  EXPECT_EQ(Rgba(p.announced[1]), (std::vector<int>{0, 128, 128, 255}));
}

TEST(ColorPicker, EnterInAFieldNeitherPicksNorResets) {
  tPicker p(QColor(1, 2, 3), false);
  p.dlg.EditHex->setFocus();
  p.dlg.EditHex->selectAll();
  Type(p.dlg.EditHex, "#20a0ff");
  for (QWidget* field :
       {static_cast<QWidget*>(p.dlg.EditHex), static_cast<QWidget*>(p.dlg.SbRed)}) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(p.dlg.mode(), 0) << field->objectName().toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(p.dlg.isVisible());
  }
  EXPECT_EQ(Rgba(p.dlg.color()), (std::vector<int>{0x20, 0xa0, 0xff, 255}));
}

TEST(ColorPicker, ResetAnnouncesTheFirstColourOnce) {
  tPicker p(QColor(40, 50, 60), false);
  p.dlg.SbRed->setValue(200);
  p.dlg.SbHue->setValue(10);
  p.announced.clear();
  p.dlg.BtnReset->click();
  ASSERT_EQ(p.announced.size(), 1u);
  EXPECT_EQ(Rgba(p.announced[0]), (std::vector<int>{40, 50, 60, 255}));
  EXPECT_EQ(p.dlg.SbRed->value(), 40);
}

TEST(ColorPicker, PickingKeepsAlphaEscapeRestoresAndTheEndingClickKeepsThePopup) {
  tColorPickerDlg::s_screenPixel = &ScreenPixel;
  tPicker p(QColor(10, 20, 30, 77), true);
  p.dlg.BtnPick->click();
  EXPECT_EQ(p.dlg.mode(), 1);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
  p.dlg.BtnPick->click();  // a second start stacks no second cursor

  g_screenPixel = QColor(200, 100, 50);
  Mouse(&p.dlg, QEvent::MouseMove, QPoint(500, 10), QPoint(900, 600));
  ASSERT_EQ(p.announced.size(), 1u);
  EXPECT_EQ(Rgba(p.announced[0]), (std::vector<int>{200, 100, 50, 77}));

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&p.dlg, &escape);
  EXPECT_EQ(p.dlg.mode(), 0);
  ASSERT_EQ(p.announced.size(), 2u);
  EXPECT_EQ(Rgba(p.announced[1]), (std::vector<int>{10, 20, 30, 77}));
  EXPECT_TRUE(p.dlg.isVisible());  // Escape ended the picking, not the popup
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The press outside that chooses a colour closes the popup as any press outside would: the
  // popup stays while picking; the release ends the picking.
  p.dlg.BtnPick->click();
  g_screenPixel = QColor(1, 2, 3);
  Mouse(&p.dlg, QEvent::MouseMove, QPoint(500, 10), QPoint(900, 600));
  EXPECT_FALSE(p.dlg.close());
  EXPECT_TRUE(p.dlg.isVisible());
  Mouse(&p.dlg, QEvent::MouseButtonRelease, QPoint(500, 10), QPoint(900, 600));
  EXPECT_EQ(p.dlg.mode(), 0);
  EXPECT_TRUE(p.dlg.isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(p.dlg.hasMouseTracking());
  EXPECT_EQ(Rgba(p.dlg.color()), (std::vector<int>{1, 2, 3, 77}));
  tColorPickerDlg::s_screenPixel = nullptr;
}

TEST(ColorPicker, WheelPressWhilePickingStopsPicking) {
  tColorPickerDlg::s_screenPixel = &ScreenPixel;
  tPicker p(QColor(10, 20, 30), false);
  p.dlg.BtnPick->click();
  ASSERT_EQ(p.dlg.mode(), 1);
  Mouse(p.dlg.LblTriWheel, QEvent::MouseButtonPress, QPoint(85 + 80, 85));
  EXPECT_EQ(p.dlg.mode(), 2);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(p.dlg.hasMouseTracking());
  // Moves no longer pick.
  g_screenPixel = QColor(9, 9, 9);
  const size_t before = p.announced.size();
  Mouse(&p.dlg, QEvent::MouseMove, QPoint(500, 10), QPoint(900, 600));
  EXPECT_EQ(p.announced.size(), before);
  tColorPickerDlg::s_screenPixel = nullptr;
}

TEST(ColorPicker, GammaAndInterpolationHelpers) {
  const QColor shown = toDisplayGamma(QColor::fromRgbF(0.25, 0.5, 1.0, 0.5));
  EXPECT_NEAR(shown.redF(), std::pow(0.25, 0.45454544), 1e-4);
  EXPECT_NEAR(shown.greenF(), std::pow(0.5, 0.45454544), 1e-4);
  EXPECT_NEAR(shown.blueF(), 1.0, 1e-4);
  EXPECT_NEAR(shown.alphaF(), 0.5, 1e-4);
  // Truncated toward zero: 0.5 of 0..255 is 127.
  EXPECT_EQ(Rgba(lerpColor(QColor(0, 0, 0, 0), QColor(255, 100, 3, 255), 0.5f)),
            (std::vector<int>{127, 50, 1, 127}));
}

TEST(ColorPicker, StripsShowTheirMarkersAndAlphaOverTheCheckerboard) {
  tPicker p(QColor(255, 0, 0, 128), true);
  const QImage red = p.dlg.LblRed->pixmap(Qt::ReturnByValue).toImage();
  const int w = red.width(), mid = red.height() / 2;
  ASSERT_GT(w, 10);
  // Full red: the marker at floor((w - 2) + 1.5) = w - 1, black over a bright colour.
  EXPECT_EQ(red.pixelColor(w - 1, mid), QColor(Qt::black));
  EXPECT_NE(red.pixelColor(w / 2, mid), QColor(Qt::black));
  // Its left end is the colour without red, shown through the display gamma: black.
  EXPECT_LT(red.pixelColor(0, mid).red(), 20);
  // The alpha strip: the colour itself over white and black cells.
  const QImage alpha = p.dlg.LblAlpha->pixmap(Qt::ReturnByValue).toImage();
  const QColor overWhite = alpha.pixelColor(1, 1), overBlack = alpha.pixelColor(5, 1);
  EXPECT_NEAR(overWhite.red(), 255, 2);
  EXPECT_NEAR(overWhite.green(), 127, 2);
  EXPECT_NEAR(overBlack.red(), 128, 2);
  EXPECT_NEAR(overBlack.green(), 0, 2);
}
