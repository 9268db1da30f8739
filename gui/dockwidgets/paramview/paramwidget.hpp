#pragma once
// tParamWidget: the rows of the parameter view for one operator. A header with the type's name
// and class, one row per parameter with the editor its type needs (group headings before the
// parameters that open a group), the animation script with its Hide/Show and ASM toggles and
// the operator's state at the bottom. Every editor's change leaves as onOpChanged.
//
// The operator is borrowed: every row holds plain pointers into it, so the rows must be
// cleared (setOp(nullptr)) before the operator is deleted. GUI thread only.

#include <QLabel>
#include <QScrollArea>

#include "opstacking/op.hpp"

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLayout;
class QToolButton;
class QVBoxLayout;
class tScriptEditor;

Q_DECLARE_METATYPE(tOp*)

// Shows the operator's validation state in words, read every 100 ms while the label lives.
class tOpStateLabel : public QLabel {
  Q_OBJECT
 public:
  tOpStateLabel(tOp* op, QWidget* parent);

  // Reads the error code now; codes outside the known ones leave the label as it is.
  void updateState();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  tOp* m_op;
  int m_timer;
};

class tParamWidget : public QScrollArea {
  Q_OBJECT
 public:
  explicit tParamWidget(QWidget* parent = nullptr);
  ~tParamWidget() override;

  // Shows op (null: nothing); the operator already shown keeps its rows and their state.
  void setOp(tOp* op);
  tOp* getOp() const { return m_op; }

  // Take effect with the next rebuild.
  bool getShowAnimScript() const { return m_showAnimScript; }
  void setShowAnimScript(bool show) { m_showAnimScript = show; }
  bool getShowAsm() const { return m_showAsm; }
  void setShowAsm(bool show) { m_showAsm = show; }

  // The frame holding the rows (hidden while empty) and the script editor of the rows, if any.
  QFrame* contentFrame() const { return m_content; }
  tScriptEditor* scriptEditor() const { return m_scriptEditor; }

 signals:
  void onOpChanged(tOp* op, tInt paramIdx);
  void onOpGoto(tID opId);

 public slots:
  void _onParamChanged(tInt paramIdx);

 private:
  void _clear();
  void _clearLayout(QLayout* layout);
  void _rebuild();
  void _addSeparator();
  QHBoxLayout* _addGroupRow(const QString& title);
  void _addParamRows();
  void _addEditors(QHBoxLayout* row, tU32 index);
  void _addScriptRows();

  bool m_showAnimScript = true;
  bool m_showAsm = false;
  tOp* m_op = nullptr;
  QFrame* m_content;
  QVBoxLayout* m_layout;
  tScriptEditor* m_scriptEditor = nullptr;
};
