/*
 * Searches the operators of the global document and announces the hit to jump to. Showing the
 * dialog, typing, and changing the mode or the case box all run the same full search, which builds
 * the rows from scratch. Rows carry operator ids and not pointers, and a jump is just onOpGoto
 * emitted with such an id. The row painting at the top is shared with the link dialog.
 */
#include "gui/dialogs/findopdlg.hpp"

#include <QApplication>
#include <QTreeWidget>
#include <vector>

#include "gui/dockwidgets/opview/projectfile.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opdescriptors.hpp"
#include "opstacking/oppage.hpp"

// The weights add up to 32, so the division brings the sum back to 0..255. Pure yellow gives (11 *
// 255 + 16 * 255) / 32 = 215 and black text; pure green gives 4080 / 32 = 127 and white text.
QColor tOpRowTextColor(const QColor& background) {
  const int value = (11 * background.red() + 16 * background.green() + 5 * background.blue()) / 32;
  return value <= 128 ? QColor(Qt::white) : QColor(Qt::black);
}

void tPaintOpRow(QTreeWidgetItem* item, const tOpDescriptor& type, int columns) {
  // The colour is packed with red in the low byte: 0x0080ff gives red 255, green 128, blue 0. Bits
  // above the third byte are ignored.
  const QColor color(int(type.color & 0xff), int((type.color >> 8) & 0xff),
                     int((type.color >> 16) & 0xff));
  const QColor text = tOpRowTextColor(color);
  for (int c = 0; c < columns; c++) {
    item->setBackground(c, QBrush(color, Qt::SolidPattern));
    item->setForeground(c, text);
  }
}

tFindOpDlg::tFindOpDlg(QWidget* parent) : QDialog(parent) {
  // Signals carry operator ids under the typedef's name.
  qRegisterMetaType<tID>("tID");
  setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  connect(m_modeCb, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &tFindOpDlg::OnModeChanged);
  connect(m_whatEdit, &QLineEdit::textChanged, this, &tFindOpDlg::OnWhatChanged);
  connect(m_gotoBtn, &QPushButton::clicked, this, &tFindOpDlg::OnGotoClicked);
  connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_opTree, &QTreeWidget::itemSelectionChanged, this, &tFindOpDlg::OnOpTreeSelChanged);
  connect(m_cbCaseSensitive, &QCheckBox::clicked, this, &tFindOpDlg::OnCaseSensitiveClicked);
  connect(m_opTree, &QTreeWidget::itemDoubleClicked, this, &tFindOpDlg::OnOpTreeDoubleClick);
}

void tFindOpDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  search();
}

void tFindOpDlg::OnWhatChanged(const QString&) { search(); }
void tFindOpDlg::OnModeChanged(int) { search(); }
void tFindOpDlg::OnCaseSensitiveClicked() { search(); }

void tFindOpDlg::OnOpTreeSelChanged() {
  const QList<QTreeWidgetItem*> selected = m_opTree->selectedItems();
  if (selected.isEmpty()) {
    m_gotoBtn->setEnabled(false);
    return;
  }
  m_gotoBtn->setEnabled(true);
  emit onOpGoto(tID(selected.first()->data(0, Qt::UserRole).toUInt()));
}

void tFindOpDlg::OnOpTreeDoubleClick(QTreeWidgetItem*) { OnGotoClicked(); }

void tFindOpDlg::OnGotoClicked() {
  // No row (an empty list): nothing to go to, and the dialog stays for another search.
  const QList<QTreeWidgetItem*> selected = m_opTree->selectedItems();
  if (selected.isEmpty()) return;
  // Sent again even if selecting the row has sent it before, because search() selects the first
  // hit with signals blocked and that row has not been announced yet.
  emit onOpGoto(tID(selected.first()->data(0, Qt::UserRole).toUInt()));
  accept();
}

QTreeWidgetItem* tFindOpDlg::makeRow(tOp* op) const {
  const tOpDescriptor* d = op->descriptor;
  // The item has no parent yet; the tree takes ownership when search() adds the rows.
  QTreeWidgetItem* item = new QTreeWidgetItem;
  item->setText(0, tProjectDisplayText(op->page ? op->page->name.c_str() : ""));
  item->setText(1, QString::fromUtf8(d->opClass));
  item->setText(2, QString::fromUtf8(d->name));
  item->setText(3, tProjectDisplayText(op->userName.c_str()));
  item->setText(4, QString("%1/%2").arg(op->pos.x).arg(op->pos.y));
  item->setData(0, Qt::UserRole, QVariant(uint(op->id)));
  tPaintOpRow(item, *d, 5);
  return item;
}

void tFindOpDlg::search() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const Qt::CaseSensitivity cs =
      m_cbCaseSensitive->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // The mode is the bare index of the combo box entry, so the order of the entries in the form
  // decides what the cases below mean.
  const int mode = m_modeCb->currentIndex();
  const QString what = m_whatEdit->text();
  QList<QTreeWidgetItem*> rows;
  if (g_demoDoc) {
    rows.reserve(int(g_demoDoc->GetOpCount()));
    for (tOpPage* page : g_demoDoc->pages) {
      for (tOp* op : page->ops) {
        if (mode == 4) {
          for (tOp* input : op->inputs) {
            // Tests the user names of the inputs but lists the operator that uses them, once per
            // matching input: two matching inputs give two rows.
            const QString name = tProjectDisplayText(input->userName.c_str());
            if (!name.isEmpty() && name.indexOf(what, 0, cs) != -1) rows.append(makeRow(op));
          }
          continue;
        }
        const QString opClass = QString::fromUtf8(op->descriptor->opClass);
        const QString name = QString::fromUtf8(op->descriptor->name);
        QString text;
        switch (mode) {
          case 0:
            text = tProjectDisplayText(op->userName.c_str());
            break;
          case 1:
            text = name;
            break;
          case 2:
            text = opClass;
            break;
          default:
            text = opClass + " :: " + name;
            break;
        }
        // An empty search text is found at index 0 of every string, so it lists all operators
        // whose compared text is not empty.
        if (!text.isEmpty() && text.indexOf(what, 0, cs) != -1) rows.append(makeRow(op));
      }
    }
  }
  m_opTree->clear();
  m_opTree->addTopLevelItems(rows);
  // Blocked so that selecting the first hit does not emit onOpGoto while the user is still typing.
  // The slot that would have enabled Goto is silenced too, so that is done by hand.
  m_opTree->blockSignals(true);
  m_gotoBtn->setEnabled(false);
  if (!rows.isEmpty()) {
    m_opTree->topLevelItem(0)->setSelected(true);
    m_opTree->setCurrentItem(m_opTree->topLevelItem(0));
    m_gotoBtn->setEnabled(true);
  }
  m_opTree->blockSignals(false);
  QApplication::restoreOverrideCursor();
}
