#pragma once
// Track edits: single-line numeric fields bound directly to one 32-bit value in memory (a
// parameter component, a path key's time or value). The user types, drags with the right button
// held (steps measured from the press point, the cursor put back after each step) or turns the
// wheel while the field has focus; Control makes steps finer, Shift coarser. Every change is
// clamped to [minimum, maximum], written into the bound value and announced by onValueEdited.
// Values changed elsewhere show through the edit's own memory observer (50 ms poll).
//
// The bound value is not owned and must outlive the edit. GUI thread only.

#include <QDoubleValidator>
#include <QIntValidator>
#include <QLineEdit>
#include <QPoint>

#include "gui/widgets/guimemobserver.hpp"
#include "system/types.hpp"

class tITrackEdit : public QLineEdit, public tGuiMemObserver {
  Q_OBJECT
 public:
  explicit tITrackEdit(QWidget* parent);

 signals:
  // The bound value holds the user's new value; receivers read it themselves.
  void onValueEdited();

 public slots:
  // Shows the bound value when it differs from the one shown; emits nothing.
  void _updateWidget();
  // Writes the text into the bound value and announces it, when the user changed the text or a
  // step set it and the validator accepts it. Runs on editingFinished.
  void _updateParam();

 protected:
  // Caches the bound value and fills text when it differs from the value shown.
  virtual bool _valueToText(QString& text) = 0;
  // Parses text (unparsable: 0) into the cached and the bound value.
  virtual void _textToValue(const QString& text) = 0;
  // Adds a scaled step (clamped); false when the value would not change.
  virtual bool _addDelta(float step) = 0;

  // Shows the text of a value a step produced and commits it through editingFinished.
  void _commitStep(const QString& text);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  float _scaleStep(float step) const;

  tU8 m_fineStep = 0;    // Control is held
  tU8 m_coarseStep = 0;  // Shift is held
  tU8 m_dragged = 0;     // a right-button drag changed the value since the last press
  QPoint m_pressPos;     // widget coordinates
  // A step's text awaits its commit: editingFinished then writes although the user typed nothing.
  bool m_stepPending = false;
};

class tIntTrackEdit : public tITrackEdit {
 public:
  tIntTrackEdit(int& value, int minimum, int maximum);

 protected:
  bool _valueToText(QString& text) override;
  void _textToValue(const QString& text) override;
  bool _addDelta(float step) override;

 private:
  tI32 m_min;
  tI32 m_max;
  tI32 m_cached;  // the value the text shows
  tI32* m_value;
  QIntValidator m_validator;
};

class tFloatTrackEdit : public tITrackEdit {
 public:
  tFloatTrackEdit(float& value, float minimum, float maximum, QWidget* parent);

  // Fixed notation with 3 decimals, then trailing zeros and a trailing point removed
  // ("1.5", "2", "0" for 0.0004, "3.142"). Non-finite values read "nan", "inf", "-inf".
  static QString _floatToText(float value);

 protected:
  bool _valueToText(QString& text) override;
  void _textToValue(const QString& text) override;
  bool _addDelta(float step) override;

 private:
  tF32 m_min;
  tF32 m_max;
  tF32 m_cached;  // the value the text shows
  tF32* m_value;
  QDoubleValidator m_validator;
};
