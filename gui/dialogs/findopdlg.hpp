#pragma once
// tFindOpDlg: the modeless dialog that searches every operator of the document by user name,
// type name, op class, "class :: name", or by the user names of its inputs, lists the hits in
// a sortable list coloured by type (the id in column 0 under Qt::UserRole) and jumps to one:
// selecting a row jumps at once, Goto and a double click jump and close. Each page view owns
// one and forwards its onOpGoto. GUI thread only.

#include <QDialog>

#include "opstacking/op.hpp"
#include "ui_findopdlg.h"

class QTreeWidgetItem;

class tFindOpDlg : public QDialog, public Ui::FindOpDlg {
  Q_OBJECT
 public:
  explicit tFindOpDlg(QWidget* parent);

 signals:
  void onOpGoto(tID opId);

 public slots:
  void OnOpTreeSelChanged();
  void OnOpTreeDoubleClick(QTreeWidgetItem* item);
  void OnWhatChanged(const QString& text);
  void OnGotoClicked();
  void OnModeChanged(int modeIdx);
  void OnCaseSensitiveClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void search();
  QTreeWidgetItem* makeRow(tOp* op) const;
};

// The text colour on an operator type's colour: white up to the weighted value 128, else black.
QColor tOpRowTextColor(const QColor& background);
// Gives the first columns of an operator row the type's colour as background and the text
// colour that reads on it.
void tPaintOpRow(QTreeWidgetItem* item, const tOpDescriptor& type, int columns);
