#include "gui/widgets/trackedit.hpp"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "system/cstr.hpp"

namespace {

// The C locale without group separators: "1,5" is no number (the default C locale would read
// it as 15 in the validator and fail to parse it afterwards).
QLocale NumberLocale() {
  QLocale c(QLocale::C, QLocale::AnyCountry);
  c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return c;
}

}  // namespace

// --- tITrackEdit -----------------------------------------------------------------------------

tITrackEdit::tITrackEdit(QWidget* parent) : QLineEdit(parent) {
  // Right-button events must reach the edit itself: they drag.
  setContextMenuPolicy(Qt::PreventContextMenu);
  connect(this, &QLineEdit::editingFinished, this, &tITrackEdit::_updateParam);
}

void tITrackEdit::_updateWidget() {
  QString text;
  if (_valueToText(text)) setText(text);
}

void tITrackEdit::_updateParam() {
  // Leaving a field the user did not touch must not write its rounded text back.
  if (!isModified() && !m_stepPending) return;
  m_stepPending = false;
  if (!hasAcceptableInput()) return;
  _textToValue(text());
  setModified(false);
  emit onValueEdited();
}

void tITrackEdit::_commitStep(const QString& text) {
  setText(text);
  m_stepPending = true;
  emit editingFinished();
  m_stepPending = false;
}

float tITrackEdit::_scaleStep(float step) const {
  if (m_fineStep) return step * 0.1f;
  if (m_coarseStep) return step * 10.0f;
  return step;
}

void tITrackEdit::mousePressEvent(QMouseEvent* event) {
  m_pressPos = event->localPos().toPoint();
  QLineEdit::mousePressEvent(event);
}

void tITrackEdit::mouseMoveEvent(QMouseEvent* event) {
  QLineEdit::mouseMoveEvent(event);
  if (!(event->buttons() & Qt::RightButton)) return;
  // Measured from the press point, which the cursor returns to after each step: motions too
  // small for a step add up.
  const int dx = qRound(event->localPos().x()) - m_pressPos.x();
  if (std::abs(dx) < 2) return;
  if (_addDelta(_scaleStep(float(dx) * 0.5f))) {
    QCursor::setPos(mapToGlobal(m_pressPos));
    m_dragged = 1;
  }
}

void tITrackEdit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (m_dragged) {
    m_dragged = 0;
    return;
  }
  if (event->button() != Qt::RightButton) return;
  // The policy keeps Qt from opening the menu on the press; a click without a drag opens it.
  const QPoint pos = event->localPos().toPoint();
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, mapToGlobal(pos), event->modifiers());
  contextMenuEvent(&menuEvent);
}

void tITrackEdit::wheelEvent(QWheelEvent* event) {
  if (!hasFocus()) {
    event->ignore();  // the surrounding scroll area scrolls
    return;
  }
  const int delta =
      event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  const float sign = delta > 0 ? 1.0f : (delta < 0 ? -1.0f : 0.0f);
  _addDelta(_scaleStep(sign));
  event->accept();
}

void tITrackEdit::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);
  if (event->key() == Qt::Key_Control) m_fineStep = 1;
  if (event->key() == Qt::Key_Shift) m_coarseStep = 1;
}

void tITrackEdit::keyReleaseEvent(QKeyEvent* event) {
  event->ignore();
  m_fineStep = 0;
  m_coarseStep = 0;
}

void tITrackEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  setFocusPolicy(Qt::WheelFocus);
}

void tITrackEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  setFocusPolicy(Qt::StrongFocus);
}

// --- tIntTrackEdit ---------------------------------------------------------------------------

tIntTrackEdit::tIntTrackEdit(int& value, int minimum, int maximum)
    : tITrackEdit(nullptr),
      m_min(minimum),
      m_max(maximum),
      m_cached(value),
      m_value(&value),
      m_validator(minimum, maximum, this) {
  m_validator.setLocale(NumberLocale());
  setValidator(&m_validator);
  setText(QString::fromLatin1(tIntToStr(m_cached)));
  observe(m_value, this, SLOT(_updateWidget()));
}

bool tIntTrackEdit::_valueToText(QString& text) {
  if (*m_value == m_cached) return false;
  m_cached = *m_value;
  text = QString::fromLatin1(tIntToStr(m_cached));
  return true;
}

void tIntTrackEdit::_textToValue(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  m_cached = ok ? v : 0;
  *m_value = m_cached;
}

bool tIntTrackEdit::_addDelta(float step) {
  if (std::fabs(step) < 1.0f) return false;
  // In 64 bits: a coarse step at the type's end must clamp, not wrap.
  tI64 v = tI64(m_cached) + tI64(std::trunc(std::max(-4e9f, std::min(step, 4e9f))));
  if (v < m_min) {
    v = m_min;
  } else {
    v = std::min<tI64>(v, m_max);
  }
  if (tI32(v) == m_cached) return false;
  m_cached = tI32(v);
  *m_value = m_cached;
  _commitStep(QString::fromLatin1(tIntToStr(m_cached)));
  return true;
}

// --- tFloatTrackEdit -------------------------------------------------------------------------

tFloatTrackEdit::tFloatTrackEdit(float& value, float minimum, float maximum, QWidget* parent)
    : tITrackEdit(parent),
      m_min(minimum),
      m_max(maximum),
      m_cached(value),
      m_value(&value),
      m_validator(minimum, maximum, 3, this) {
  m_validator.setNotation(QDoubleValidator::StandardNotation);
  m_validator.setLocale(NumberLocale());
  setValidator(&m_validator);
  setText(_floatToText(m_cached));
  observe(m_value, this, SLOT(_updateWidget()));
}

QString tFloatTrackEdit::_floatToText(float value) {
  static const QRegularExpression trailingZeros("0+$");
  static const QRegularExpression trailingPoint("\\.$");
  if (!std::isfinite(value)) return QString::number(double(value));  // no point to trim
  QString text = QString::number(double(value), 'f', 3);
  text.remove(trailingZeros);
  text.remove(trailingPoint);
  return text;
}

bool tFloatTrackEdit::_valueToText(QString& text) {
  const float v = *m_value;
  // Same bits (NaN included) or closer than the text can show: nothing to rebuild.
  if (std::memcmp(&v, &m_cached, sizeof v) == 0 || std::fabs(m_cached - v) < 1e-5f) return false;
  m_cached = v;
  text = _floatToText(m_cached);
  return true;
}

void tFloatTrackEdit::_textToValue(const QString& text) {
  bool ok = false;
  const float v = NumberLocale().toFloat(text, &ok);
  m_cached = ok ? v : 0.0f;
  *m_value = m_cached;
}

bool tFloatTrackEdit::_addDelta(float step) {
  // A NaN or infinite value (a script wrote it) has no neighbour to step to; typing replaces it.
  if (!std::isfinite(m_cached)) return false;
  float v = m_cached + step * 0.01f;
  if (v < m_min) {
    v = m_min;
  } else {
    v = std::min(v, m_max);
  }
  if (v == m_cached) return false;
  m_cached = v;
  *m_value = m_cached;
  _commitStep(_floatToText(m_cached));
  return true;
}
