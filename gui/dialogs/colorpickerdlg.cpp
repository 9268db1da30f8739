/*
 * Builds each edited colour from m_color plus the part the user changed, then hands it to apply,
 * which repaints and refills the controls before announcing the result. Spin boxes and the hex
 * text arrive through slots, while presses and drags on the strips and the wheel arrive through
 * eventFilter, which turns pixel positions back into fractions. m_mode decides what a mouse move
 * means: the wheel sets it on a press and keeps it through the drag, and Pick sets it to 1 so that
 * the dialog's own mouse handlers read the screen. Leaving mode 1 goes through stopPicking, which
 * balances the cursor override.
 */
#include "gui/dialogs/colorpickerdlg.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QConicalGradient>
#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace {

// About 1 / 2.2. A channel of 0.5 comes out near 0.73, while 0 and 1 stay where they are.
constexpr float kGamma = 0.45454544f;

QPen MarkerPen(const QColor& color) {
  return QPen(QBrush(color), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
QColor MarkerColor(const QColor& c) { return c.valueF() > 0.5 ? Qt::black : Qt::white; }

float Clamp01(float t) { return std::max(0.0f, std::min(t, 1.0f)); }

}  // namespace

QColor toDisplayGamma(const QColor& c) {
  return QColor::fromRgbF(std::pow(float(c.redF()), kGamma), std::pow(float(c.greenF()), kGamma),
                          std::pow(float(c.blueF()), kGamma), c.alphaF());
}

// Halfway from 0 to 255 is 127.5 and gives 127. t is not clamped here; setColor passes 0 to 1.
QColor lerpColor(const QColor& from, const QColor& to, float t) {
  const auto mix = [t](int a, int b) { return int(float(b - a) * t + float(a)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                mix(from.blue(), to.blue()), mix(from.alpha(), to.alpha()));
}

void tPaintCheckerboard(QPainter& painter, int width, int height) {
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4) {
      painter.fillRect(x, y, 4, 4, ((x / 4 + y / 4) % 2 == 0) ? Qt::white : Qt::black);
    }
  }
}

tColorPickerDlg::tScreenPixelFunc tColorPickerDlg::s_screenPixel = nullptr;

tColorPickerDlg::tColorPickerDlg(QWidget* parent, const QColor& color, bool alphaEnabled)
    : QDialog(parent),
      m_alphaEnabled(alphaEnabled),
      m_initialColor(color),
      m_innerRadius(0),
      m_outerRadius(0),
      m_color(color) {
  setWindowFlags(Qt::Popup);
  setupUi(this);
  SbAlpha->setEnabled(alphaEnabled);
  LblAlpha->setEnabled(alphaEnabled);
  // Enter in a field only ends that field's edit: as the dialog's default button, Pick would
  // start picking from the screen under a user who just typed a hex colour.
  for (QPushButton* button : {BtnPick, BtnReset}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  // Labels do nothing with the mouse themselves, so eventFilter handles their presses and drags.
  // Without mouse tracking a label receives moves just while a button is held, which is why the
  // filter does not test the buttons.
  for (QLabel* label : {LblHue, LblSat, LblVal, LblRed, LblGreen, LblBlue, LblAlpha, LblTriWheel}) {
    label->installEventFilter(this);
  }
  // QSpinBox has more than one valueChanged signal in Qt 5, so the int version must be named.
  const auto spin = QOverload<int>::of(&QSpinBox::valueChanged);
  connect(SbHue, spin, this, &tColorPickerDlg::OnHueChanged);
  connect(SbSat, spin, this, &tColorPickerDlg::OnSatChanged);
  connect(SbVal, spin, this, &tColorPickerDlg::OnValueChanged);
  connect(SbRed, spin, this, &tColorPickerDlg::OnRedChanged);
  connect(SbGreen, spin, this, &tColorPickerDlg::OnGreenChanged);
  connect(SbBlue, spin, this, &tColorPickerDlg::OnBlueChanged);
  connect(SbAlpha, spin, this, &tColorPickerDlg::OnAlphaChanged);
  // textEdited fires for typing but not for setText, unlike textChanged.
  connect(EditHex, &QLineEdit::textEdited, this, &tColorPickerDlg::OnHexColorEdited);
  connect(BtnPick, &QPushButton::clicked, this, &tColorPickerDlg::OnPickClicked);
  connect(BtnReset, &QPushButton::clicked, this, &tColorPickerDlg::OnResetClicked);
  // The radii come from the label's width once, here; painting and hit testing share them, so what
  // is drawn and what reacts agree. A width of 200 gives 100 outside and 85 inside.
  m_outerRadius = LblTriWheel->width() / 2;
  m_innerRadius = m_outerRadius - 15;
}

tColorPickerDlg::~tColorPickerDlg() {
  // The cross cursor is application-wide: it must not outlive the popup.
  if (m_mode == 1) QApplication::restoreOverrideCursor();
}

// --- Painting and filling --------------------------------------------------------------------

void tColorPickerDlg::setColor(const QColor& color, bool rewriteHex) {
  // Filling the controls must call no slot.
  const QList<QWidget*> widgets = findChildren<QWidget*>();
  // blockSignals returns the former state, kept so that a widget already blocked by someone else
  // stays blocked afterwards. Unblocked, SbRed->setValue would run OnRedChanged while m_color
  // still holds the old colour, mixing the new red with the old green and blue.
  QVector<bool> blocked(widgets.size());
  for (int i = 0; i < widgets.size(); i++) blocked[i] = widgets[i]->blockSignals(true);

  const int r = color.red(), g = color.green(), b = color.blue();
  const int h = color.hsvHue(), s = color.hsvSaturation(), v = color.value();
  const float hF = float(color.hsvHueF()), sF = float(color.hsvSaturationF());
  const float vF = float(color.valueF());
  QLinearGradient red(0, 0, 1, 0), green(red), blue(red), hue(red), sat(red), val(red), alpha(red);
  // In this mode the line from 0 to 1 spans whatever rectangle is painted, so the gradients need
  // not know the width of their labels.
  for (QLinearGradient* gradient : {&red, &green, &blue, &hue, &sat, &val, &alpha}) {
    gradient->setCoordinateMode(QGradient::ObjectBoundingMode);
  }
  // Twenty stops, 1/19 apart. Qt blends linearly between stops, so two end stops would miss the
  // gamma curve, and the hue strip, which is red at both ends, would show no other hue.
  for (int i = 0; i < 20; i++) {
    const float t = float(i) * 0.05263158f;
    red.setColorAt(t, toDisplayGamma(lerpColor(QColor(0, g, b), QColor(255, g, b), t)));
    green.setColorAt(t, toDisplayGamma(lerpColor(QColor(r, 0, b), QColor(r, 255, b), t)));
    blue.setColorAt(t, toDisplayGamma(lerpColor(QColor(r, g, 0), QColor(r, g, 255), t)));
    hue.setColorAt(t, toDisplayGamma(QColor::fromHsvF(t, sF, vF, 1.0)));
    sat.setColorAt(t, toDisplayGamma(lerpColor(QColor::fromHsv(h, 0, v, 255),
                                               QColor::fromHsv(h, 255, v, 255), t)));
    val.setColorAt(t, toDisplayGamma(lerpColor(Qt::black, QColor::fromHsv(h, s, 255, 255), t)));
    alpha.setColorAt(t, color);
  }
  const QColor marker = MarkerColor(color);
  paintChannelField(LblHue, hF, hue, false, marker);
  paintChannelField(LblSat, sF, sat, false, marker);
  paintChannelField(LblVal, vF, val, false, marker);
  paintChannelField(LblRed, float(color.redF()), red, false, marker);
  paintChannelField(LblGreen, float(color.greenF()), green, false, marker);
  paintChannelField(LblBlue, float(color.blueF()), blue, false, marker);
  // The checkerboard is wanted just here: the other six gradients have opaque stops that would
  // hide it.
  paintChannelField(LblAlpha, float(color.alphaF()), alpha, true, marker);
  paintWheel(LblTriWheel, color);

  SbRed->setValue(r);
  SbGreen->setValue(g);
  SbBlue->setValue(b);
  SbHue->setValue(h);  // a grey's -1 shows as the minimum 0
  // Rounded to the nearest percent: a saturation of 128 of 255 is 50.2 and shows as 50. With
  // signals blocked the rounded number does not flow back, so the colour keeps its finer value.
  SbSat->setValue(int(std::floor(float(sF * 100.0f) + 0.5f)));
  SbVal->setValue(int(std::floor(float(vF * 100.0f) + 0.5f)));
  SbAlpha->setValue(color.alpha());
  if (rewriteHex) {
    // setText moves the cursor to the end, so its position is put back.
    const int cursor = EditHex->cursorPosition();
    EditHex->setText(color.name(m_alphaEnabled ? QColor::HexArgb : QColor::HexRgb));
    EditHex->setCursorPosition(cursor);
  }

  for (int i = 0; i < widgets.size(); i++) widgets[i]->blockSignals(blocked[i]);
  // Stored as passed, not read back from the controls. A colour made with fromHsv therefore keeps
  // its hue even at saturation 0, and raising the saturation again brings the same hue back.
  m_color = color;
}

void tColorPickerDlg::paintChannelField(QLabel* label, float fraction, const QGradient& gradient,
                                        bool checkerboard, const QColor& marker) {
  const int w = label->width(), h = label->height();
  // An empty label would give a null pixmap, which cannot be painted on.
  if (w <= 0 || h <= 0) return;
  QPixmap pixmap(w, h);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  if (checkerboard) tPaintCheckerboard(painter, w, h);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRect(0, 0, w, h);
  // Maps 0 to 1 and 1 to w - 1, so the 2-pixel line stays inside at both ends: with w = 102,
  // fractions 0, 0.5 and 1 give x = 1, 51 and 101. A grey's hue fraction is -1, which puts x left
  // of the strip, so no hue marker shows.
  const int x = int(std::floor(float(w - 2) * fraction + 1.0f + 0.5f));
  painter.setPen(MarkerPen(marker));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(x, 0, x, h);
  painter.end();
  label->setPixmap(pixmap);
}

void tColorPickerDlg::paintWheel(QLabel* label, const QColor& color) {
  const float R = float(m_outerRadius), r = float(m_innerRadius);
  QPixmap pixmap(label->size());
  pixmap.fill(label->palette().color(QPalette::Window));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(R, R);

  QConicalGradient ring(0, 0, 0);
  for (int j = 0; j < 24; j++) {
    const float t = float(j) * 0.04347826f;
    ring.setColorAt(t, toDisplayGamma(QColor::fromHsvF(t, 1, 1, 1.0)));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(ring);
  painter.drawEllipse(QPointF(0, 0), R, R);
  // The ring is a full disc with its middle covered in the window colour.
  painter.setBrush(label->palette().window());
  painter.drawEllipse(QPointF(0, 0), r, r);

  // Counter-clockwise on screen, as the conical gradient runs.
  const double angle = double(color.hsvHue()) * M_PI / 180.0;
  const QPointF dir(std::cos(angle), -std::sin(angle));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(MarkerPen(Qt::black));
  painter.drawLine(dir * double(R), dir * double(r));

  // Saturation along x and value along y, turned half a circle: on screen the pure hue is at
  // the top left, white at the top right, black along the bottom.
  const int n = int(r * 1.4142135f);
  if (n > 0) {
    QImage square(n, n, QImage::Format_RGB32);
    const float hF = float(color.hsvHueF()), step = 1.0f / float(n);
    for (int j = 0; j < n; j++) {
      QRgb* line = reinterpret_cast<QRgb*>(square.scanLine(j));
      for (int i = 0; i < n; i++) {
        line[i] = QColor::fromHsvF(hF, float(i) * step, float(j) * step, 1.0).rgb();
      }
    }
    // After the half turn and the shift, image point (i, j) lands at (n/2 - i, n/2 - j) from the
    // centre. With n = 120 the corner (0, 0), black, lies 60 pixels right and below. The marker is
    // drawn in the same turned coordinates, so it needs no conversion of its own.
    painter.rotate(180);
    painter.translate(-n * 0.5, -n * 0.5);
    painter.drawImage(0, 0, square);
    painter.setPen(MarkerPen(MarkerColor(color)));
    painter.drawEllipse(QRectF(color.hsvSaturationF() * n - 4, color.valueF() * n - 4, 8, 8));
  }
  painter.end();
  label->setPixmap(pixmap);
}

// --- Slots -----------------------------------------------------------------------------------

void tColorPickerDlg::apply(const QColor& color, bool rewriteHex) {
  // m_color is updated before the signal goes out, so a receiver that calls color() gets the new
  // value. Nothing compares old and new: an edit that changes nothing is announced too.
  setColor(color, rewriteHex);
  emit OnColorChanged(m_color);
}

void tColorPickerDlg::OnHueChanged(int val) {
  apply(QColor::fromHsv(val, m_color.hsvSaturation(), m_color.value(), m_color.alpha()));
}

void tColorPickerDlg::OnSatChanged(int val) {
  apply(QColor::fromHsvF(m_color.hsvHueF(), float(val) / float(SbSat->maximum()), m_color.valueF(),
                         m_color.alphaF()));
}

void tColorPickerDlg::OnValueChanged(int val) {
  apply(QColor::fromHsvF(m_color.hsvHueF(), m_color.hsvSaturationF(),
                         float(val) / float(SbVal->maximum()), m_color.alphaF()));
}

// Building from 8-bit channels drops any stored hue: if the result is grey, its hue becomes -1.
void tColorPickerDlg::OnRedChanged(int val) {
  apply(QColor(val, m_color.green(), m_color.blue(), m_color.alpha()));
}

void tColorPickerDlg::OnGreenChanged(int val) {
  apply(QColor(m_color.red(), val, m_color.blue(), m_color.alpha()));
}

void tColorPickerDlg::OnBlueChanged(int val) {
  apply(QColor(m_color.red(), m_color.green(), val, m_color.alpha()));
}

void tColorPickerDlg::OnAlphaChanged(int val) {
  apply(QColor(m_color.red(), m_color.green(), m_color.blue(), val));
}

void tColorPickerDlg::OnHexColorEdited(const QString& text) {
  // Half-typed texts ("#", "#f") name no colour: they must not reach the parameter as black.
  const QColor parsed(text);
  // Short forms count as valid: typing "#ff0000" passes through "#ff0", so yellow is applied on
  // the way to red.
  if (!parsed.isValid()) return;
  apply(parsed, false);
}

void tColorPickerDlg::OnResetClicked() { apply(m_initialColor); }

void tColorPickerDlg::OnPickClicked() {
  if (m_mode == 1) return;  // a second start would stack a second override cursor
  // Kept for Escape, since the moves that follow overwrite m_color as the pointer travels.
  m_colorBeforePick = m_color;
  m_mode = 1;
  // Without tracking, mouseMoveEvent would arrive only while a button is held.
  setMouseTracking(true);
  QApplication::setOverrideCursor(Qt::CrossCursor);
}

// --- Input -----------------------------------------------------------------------------------

bool tColorPickerDlg::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::MouseButtonPress;
  if (!press && event->type() != QEvent::MouseMove) return QDialog::eventFilter(watched, event);
  const QPoint pos = static_cast<QMouseEvent*>(event)->localPos().toPoint();
  QColor color;
  if (watched == LblTriWheel) {
    if (press) {
      // A press on the wheel ends picking the way every other ending does.
      if (m_mode == 1) stopPicking();
      const int cx = (LblTriWheel->width() - 1) / 2, cy = (LblTriWheel->height() - 1) / 2;
      const float d = std::hypot(float(pos.x() - cx), float(pos.y() - cy));
      // Chosen at the press and kept for the whole drag, so a drag begun on the ring goes on
      // turning the hue when the pointer strays into the square. With radii 85 and 100, a press 90
      // pixels from the centre takes the ring; beyond 100 nothing is dragged.
      m_mode = d <= float(m_innerRadius) ? 3 : (d <= float(m_outerRadius) ? 2 : 0);
    }
    const int cx = (LblTriWheel->width() - 1) / 2, cy = (LblTriWheel->height() - 1) / 2;
    if (m_mode == 2) {
      // Screen y grows downward, so it is negated to count counter-clockwise as the ring is
      // painted. atan2 gives -180 to 180 degrees: straight below the centre is -90, which becomes
      // 270.
      double degrees = std::atan2(-double(pos.y() - cy), double(pos.x() - cx)) * 180.0 / M_PI;
      if (degrees < 0) degrees += 360.0;
      const int hue = int(degrees) % 360;
      color = QColor::fromHsv(hue, m_color.hsvSaturation(), m_color.value(), m_color.alpha());
    } else if (m_mode == 3) {
      const int n = int(float(m_innerRadius) * 1.4142135f), half = n / 2;
      // The inverse of paintWheel's half turn: with n = 120, a point 30 pixels left of the centre
      // gives 1 - 30 / 120 = 0.75. The clamp holds the colour at the square's edge when the
      // pointer leaves it; fromHsvF accepts no values outside 0 to 1.
      const float s = Clamp01(1.0f - float(pos.x() - cx + half) / float(n));
      const float v = Clamp01(1.0f - float(pos.y() - cy + half) / float(n));
      color = QColor::fromHsvF(m_color.hsvHueF(), s, v, m_color.alphaF());
    } else {
      return QDialog::eventFilter(watched, event);
    }
  } else {
    QLabel* label = qobject_cast<QLabel*>(watched);
    if (!label || label->width() <= 0) return QDialog::eventFilter(watched, event);
    // A label keeps receiving moves while the button is held, even past its edges, so x can be
    // negative or exceed the width.
    const float t = Clamp01(float(pos.x()) / float(label->width()));
    color = m_color;
    if (label == LblHue) {
      // Scaled by 359, not 360, because fromHsv takes hues from 0 to 359: the right end gives 359
      // and the middle 180.
      const int hue = int(std::floor(t * 359.0f + 0.5f));
      color = QColor::fromHsv(hue, m_color.hsvSaturation(), m_color.value(), m_color.alpha());
    } else if (label == LblSat) {
      color = QColor::fromHsvF(m_color.hsvHueF(), t, m_color.valueF(), m_color.alphaF());
    } else if (label == LblVal) {
      color = QColor::fromHsvF(m_color.hsvHueF(), m_color.hsvSaturationF(), t, m_color.alphaF());
    } else if (label == LblRed) {
      color.setRedF(t);
    } else if (label == LblGreen) {
      color.setGreenF(t);
    } else if (label == LblBlue) {
      color.setBlueF(t);
    } else if (label == LblAlpha && m_alphaEnabled) {
      color.setAlphaF(t);
    } else {
      return QDialog::eventFilter(watched, event);
    }
  }
  apply(color);
  return true;
}

void tColorPickerDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The first filling of the controls, as the constructor leaves them alone. It calls setColor
  // rather than apply, so opening the popup announces nothing.
  setColor(m_color, true);
}

void tColorPickerDlg::closeEvent(QCloseEvent* event) {
  // As a popup the dialog is closed by the very press that chooses a colour outside it.
  if (m_mode == 1) {
    // Picking goes on until the button is released, when mouseReleaseEvent ends it.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void tColorPickerDlg::keyPressEvent(QKeyEvent* event) {
  if (m_mode == 1 && event->key() == Qt::Key_Escape) {
    stopPicking();
    // Announced like an edit, because the opener has already been told of the colours passed on
    // the way. Returning before the base class keeps Escape from closing the popup as well.
    apply(m_colorBeforePick);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void tColorPickerDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (m_mode == 1) {
    // No colour is read here: the last move has already applied the pixel under the pointer.
    stopPicking();
    event->ignore();
    return;
  }
  QDialog::mouseReleaseEvent(event);
}

void tColorPickerDlg::mouseMoveEvent(QMouseEvent* event) {
  QDialog::mouseMoveEvent(event);
  if (m_mode != 1) return;
  const QColor pixel = grabScreenColor(event->globalPos());
  if (!pixel.isValid()) return;  // nothing could be read: keep the colour
  // A screen pixel supplies just red, green and blue; the alpha being edited is kept.
  apply(QColor(pixel.red(), pixel.green(), pixel.blue(), m_color.alpha()));
}

QColor tColorPickerDlg::grabScreenColor(const QPoint& global) {
  if (s_screenPixel) return s_screenPixel(global);
  QScreen* screen = QGuiApplication::screenAt(global);
  // screenAt finds nothing for a point outside all screens, such as a gap between monitors of
  // different sizes.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return QColor();
  // The desktop window spans every screen: global coordinates are its own.
  const QImage pixel = screen->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
  if (pixel.isNull()) return QColor();
  return pixel.pixelColor(0, 0);
}

// To be called in mode 1 only, as its callers check: each restore must match the one override made
// by OnPickClicked, or it would remove a cursor set by someone else.
void tColorPickerDlg::stopPicking() {
  m_mode = 0;
  setMouseTracking(false);
  QApplication::restoreOverrideCursor();
}
