#pragma once
// The editor of a link parameter: a read-only field naming the linked operator (a click opens
// a menu of the suitable named operators of the same page) and buttons that clear the link,
// choose an operator from any page through the link-operator dialog and go to the linked
// operator. Setting a link reconnects the whole document. The frame holds plain pointers into
// its operator and must not outlive it. GUI thread only.

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "opstacking/op.hpp"

class QMenu;

// A line edit that reports mouse presses after handling them.
class tLinkLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit tLinkLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class tLinkFrame : public QWidget {
  Q_OBJECT
 public:
  tLinkFrame(tOp* op, tU32 paramIdx);

  // Links the operator with this id when it exists (else clears), reconnects the document,
  // marks the operator changed and announces the change.
  void setLink(tID id);

  // The local menu's entries for the current document, headers included (built, not shown).
  QMenu* buildLocalMenu(QWidget* parent) const;

  // The answer of a popup menu (the chosen action or null); QMenu::exec by default. Tests
  // answer through it.
  typedef QAction* (*tMenuExecFunc)(QMenu& menu, const QPoint& at);
  static tMenuExecFunc s_execMenu;

  tLinkLineEdit* lineEdit() const { return m_lineEdit; }
  QToolButton* clearButton() const { return m_clearButton; }
  QToolButton* findButton() const { return m_findButton; }
  QToolButton* gotoButton() const { return m_gotoButton; }

 signals:
  void onParamChanged(tInt paramIdx);
  void onOpGoto(tID opId);

 public slots:
  void _updateWidget();
  void _onSelectGlobally();
  void _onSelectLocally();
  void _onClearClicked();
  void _onGotoClicked();

 private:
  tOp* m_op;
  const tOpParamDescriptor* m_paramDesc;
  tOpParamSlot m_value;
  tU32 m_paramIdx;
  tLinkLineEdit* m_lineEdit;
  QToolButton* m_findButton;
  QToolButton* m_gotoButton;
  QToolButton* m_clearButton;
  QHBoxLayout* m_layout;
};
