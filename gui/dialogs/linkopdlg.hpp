#pragma once
// tLinkOpDlg: the modal dialog in which a link parameter's operator is chosen from any page.
// It lists the operators that carry a user name (never "Load" operators) and whose resolved
// result type the link accepts, by category: all of them, by the initial letter of the user
// name, by page, or found by the user-name text; the text also filters every category. Rows
// are built from the document each time a list is shown; the id is in column 0 under
// Qt::UserRole. The document must not change while it is open. GUI thread only.

#include <QDialog>

#include "opstacking/op.hpp"
#include "ui_linkopdlg.h"

class QTreeWidgetItem;

class tLinkOpDlg : public QDialog, public Ui::LinkOpDlg {
  Q_OBJECT
 public:
  // typeMask: the tOpResultType bits the link accepts.
  explicit tLinkOpDlg(tU32 typeMask);

  // The id of the first selected operator row, 0 when none is selected.
  tID getSelectedOpId() const;

 private slots:
  void _onPageTreeSelChanged();
  void _onOpTreeSelChanged();
  void _onOpTreeDoubleClick(QTreeWidgetItem* item);
  void _onUserNameEdited(const QString& userName);
  void _onCaseSensitiveClicked();

 private:
  void _createConnections();
  void _fillPageTree();
  void _addOpItem(tOp* op);
  void _showAllStored();
  void _showPageOps(tOpPage* page, char initial);
  void _showOpsByInitial(char letter);
  void _showFound(const QString& text);
  bool _isCandidate(const tOp* op) const;
  bool _passesFilter(const tOp* op, const QString& text) const;

  tU32 m_typeMask;
  QTreeWidgetItem* m_allStored = nullptr;
  QTreeWidgetItem* m_alphabetically = nullptr;
  QTreeWidgetItem* m_byPage = nullptr;
  QTreeWidgetItem* m_found = nullptr;
};
