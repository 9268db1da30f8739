#pragma once
// The parameter editors: one widget per kind of parameter, placed by the parameter view in the
// parameter's row. Each edits one parameter of one operator in place: it reads the base value
// when built, writes the user's edit straight into the base value, marks the operator changed
// (tOp::SetChanged(true): base values are copied into the animated values) and emits
// onParamChanged with the parameter index. That write, mark and signal is the "commit" below.
//
// Editors are created without a parent for one operator and must not outlive it: they hold
// plain pointers into its parameter storage. Only the numeric components (and the colour
// frame's component fields) follow later changes of the value; the others show what they read
// when built. Texts are UTF-8 in both directions, as everywhere in the document. GUI thread only.

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMap>
#include <QTextEdit>
#include <QToolButton>

#include "gui/widgets/trackedit.hpp"
#include "system/types.hpp"

class tOp;
struct tOpParamDescriptor;

// One component of an int parameter. The bounds are the descriptor's, truncated toward zero and
// limited to the int range. Paints the animated value in a box at its right end.
class tParamIntTrackEdit : public tIntTrackEdit {
  Q_OBJECT
 public:
  // base, anim: the component in the operator's base and animated values.
  tParamIntTrackEdit(int* base, int* anim, tOp* op, tU32 paramIdx);

  QSize minimumSizeHint() const override;

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _updateParam();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  tOp* m_op;
  tU32 m_paramIdx;
  int* m_base;
  int* m_anim;
};

// One component of a float parameter, bounded by the descriptor's range.
class tParamFloatTrackEdit : public tFloatTrackEdit {
  Q_OBJECT
 public:
  tParamFloatTrackEdit(float* base, float* anim, tOp* op, tU32 paramIdx);

  QSize minimumSizeHint() const override;

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _updateParam();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  tOp* m_op;
  tU32 m_paramIdx;
  float* m_base;
  float* m_anim;
};

// Draws a numeric component's animated value in the box at the right end of the field (the
// part both numeric components share). A field too narrow for its own text beside the box
// shows the box only while the animated value reads otherwise than the field's text (a
// script drives it): a copy of the number would only cover the number.
void tPaintAnimatedValueBox(QLineEdit& edit, const QString& text);

// Enum: the descriptor's '|'-separated items; a value past the list shows no item.
class tComboBox : public QComboBox {
  Q_OBJECT
 public:
  tComboBox(tOp* op, tU32 paramIdx);

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _updateWidget();
  void _updateParam(int index);

 private:
  tI32* m_value;
  tOp* m_op;
  tU32 m_paramIdx;
};

// Flags: the descriptor's ';'-separated fields packed from bit 0; a field of n alternatives
// ('|'-separated) takes ceil(log2(max(n, 2))) bits and shows as a combo box, a single name as a
// toggle button (expanding when no field has alternatives). Fields beyond 32 bits are not shown.
class tFlagsFrame : public QWidget {
  Q_OBJECT
 public:
  tFlagsFrame(tOp* op, tU32 paramIdx, QWidget* parent = nullptr);

  // The bit width of a field of n alternatives.
  static tU32 fieldBits(int alternatives);

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _flagButtonToggled(bool checked);
  void _comboIndexChanged(int index);

 private:
  void _storeBits(QObject* field, tU32 bits, tU32 value);

  tOp* m_op;
  tI32* m_value;
  tU32 m_paramIdx;
  QHBoxLayout* m_layout;
  QMap<QObject*, tU32> m_bitOffsets;  // first bit of each child's field
};

// Bool: a checkable "Yes" / "No" button; a click flips the value.
class tBoolButton : public QToolButton {
  Q_OBJECT
 public:
  tBoolButton(tOp* op, tU32 paramIdx);

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _updateWidget();
  void _updateParam();

 private:
  tI32* m_value;
  tOp* m_op;
  tU32 m_paramIdx;
};

// String: commits on every change the user types; text set by code does not commit.
class tLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  tLineEdit(tOp* op, tU32 paramIdx);

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _updateWidget();
  void _updateParam(QString text);

 private:
  tOp* m_op;
  char** m_value;
  tU32 m_paramIdx;
};

// Text: plain, unwrapped, monospaced; commits on every change of the document.
class tTextEdit : public QTextEdit {
  Q_OBJECT
 public:
  tTextEdit(tOp* op, tU32 paramIdx);

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _updateWidget();
  void _updateParam();

 private:
  char** m_value;
  tOp* m_op;
  tU32 m_paramIdx;
};

// File: a path field and a "..." button that chooses a file; paths below the working directory
// (the application's folder) are stored relative to it. Typing a path commits like a string.
class tFileSelector : public QWidget {
  Q_OBJECT
 public:
  tFileSelector(tOp* op, tU32 paramIdx);

  // The open-file question (parent, caption, starting directory, filter) answering the chosen
  // path or an empty text; QFileDialog's by default. Tests answer through it.
  typedef QString (*tOpenFileFunc)(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);
  static tOpenFileFunc s_openFile;

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _updateWidget();
  void _updateParam();

 private:
  tOp* m_op;
  char** m_value;
  tU32 m_paramIdx;
  tLineEdit* m_lineEdit;
  QToolButton* m_button;
  QHBoxLayout* m_layout;
};

// Rgb and rgba: one component field per channel, a swatch and a "..." button that opens the
// colour picker below itself; every colour the picker announces is stored at once. The swatch
// is 60 pixels wide while the channels have room, narrower (to 20) when they have not.
class tColorFrame : public QWidget, public tGuiMemObserver {
  Q_OBJECT
 public:
  tColorFrame(tOp* op, tU32 paramIdx);

  QSize minimumSizeHint() const override;

 signals:
  void onParamChanged(tInt paramIdx);

 public slots:
  void _onChooseColor();
  void _onChosenColorChanged(QColor col);

 protected:
  // Paints the swatch: the colour raised to 1/2.2 over a 4-pixel checkerboard.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The swatch gives up width (60 pixels down to 20) before the channels get narrower than
  // their least width.
  void resizeEvent(QResizeEvent* event) override;

 private:
  tU32 _components() const;

  const tOpParamDescriptor* m_paramDesc;
  tI32* m_value;  // red, green, blue, alpha in 0..255
  tU32 m_paramIdx;
  tOp* m_op;
  tParamIntTrackEdit* m_edits[4];  // the first _components() are used
  QWidget* m_colorWidget;
  QToolButton* m_chooseButton;
  QHBoxLayout* m_layout;
};
