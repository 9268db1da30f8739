/*
 * Chooses the target of a link from the global document. The constructor connects the signals,
 * builds the category tree once and shows all stored operators. From then on a change of category,
 * name text or case box clears the operator list and builds it again through
 * _onPageTreeSelChanged. The _show methods differ in which operators they walk, and their hits all
 * pass through _addOpItem, which applies the type mask. getSelectedOpId reads the choice back from
 * the selected row.
 */
#include "gui/dialogs/linkopdlg.hpp"

#include <QHeaderView>
#include <QTreeWidget>

#include "gui/dialogs/findopdlg.hpp"
#include "gui/dockwidgets/opview/projectfile.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"

namespace {

// The initial of a user name: its first byte upper-cased as a Latin-1 character.
QChar Initial(const tOp* op) { return QChar::fromLatin1(op->userName.c_str()[0]).toUpper(); }

}  // namespace

tLinkOpDlg::tLinkOpDlg(tU32 typeMask) : QDialog(nullptr), m_typeMask(typeMask) {
  setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // Sets the sort indicator to the user-name column before the first fill, because _fillPageTree
  // reads that section back for its own sort.
  m_opTree->sortByColumn(1, Qt::AscendingOrder);
  _createConnections();
  _fillPageTree();
}

tID tLinkOpDlg::getSelectedOpId() const {
  const QList<QTreeWidgetItem*> selected = m_opTree->selectedItems();
  if (selected.isEmpty()) return 0;
  return tID(selected.first()->data(0, Qt::UserRole).toUInt());
}

void tLinkOpDlg::_createConnections() {
  connect(m_pageTree, &QTreeWidget::itemSelectionChanged, this, &tLinkOpDlg::_onPageTreeSelChanged);
  connect(m_opTree, &QTreeWidget::itemSelectionChanged, this, &tLinkOpDlg::_onOpTreeSelChanged);
  connect(m_opTree, &QTreeWidget::itemDoubleClicked, this, &tLinkOpDlg::_onOpTreeDoubleClick);
  // textEdited reports typing only, not setText(), so a name set from code does not rebuild the
  // list.
  connect(m_editUserName, &QLineEdit::textEdited, this, &tLinkOpDlg::_onUserNameEdited);
  connect(m_cbCaseSensitive, &QCheckBox::clicked, this, &tLinkOpDlg::_onCaseSensitiveClicked);
  // Accepts without a check of its own, since the button is enabled only while a row is selected.
  connect(m_selectBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Needs g_demoDoc to be set. The category members point to items inside m_pageTree, so they must
// be set anew whenever that tree is cleared.
void tLinkOpDlg::_fillPageTree() {
  m_opTree->clear();
  m_pageTree->clear();
  m_allStored = new QTreeWidgetItem(m_pageTree, QStringList("All stored"));
  m_alphabetically = new QTreeWidgetItem(m_pageTree, QStringList("Alphabetically"));
  // Letters of every named operator count, also those the lists leave out.
  for (char letter = 'A'; letter <= 'Z'; letter++) {
    bool used = false;
    for (tU32 p = 0; p < g_demoDoc->pages.count && !used; p++) {
      const tOpPage* page = g_demoDoc->pages[p];
      for (tU32 i = 0; i < page->ops.count && !used; i++) {
        // Compares the first byte only. An empty name gives the null character, and a name
        // starting with a byte outside ASCII gives no plain letter, so neither counts here.
        used = Initial(page->ops[i]) == QChar::fromLatin1(letter);
      }
    }
    if (used)
      new QTreeWidgetItem(m_alphabetically, QStringList(QString(QChar::fromLatin1(letter))));
  }
  m_byPage = new QTreeWidgetItem(m_pageTree, QStringList("By page"));
  for (tU32 p = 0; p < g_demoDoc->pages.count; p++) {
    const tOpPage* page = g_demoDoc->pages[p];
    QTreeWidgetItem* item =
        new QTreeWidgetItem(m_byPage, QStringList(tProjectDisplayText(page->name.c_str())));
    item->setData(0, Qt::UserRole, QVariant(uint(page->id)));
  }
  m_byPage->setExpanded(true);
  m_found = new QTreeWidgetItem(m_pageTree, QStringList("Found"));

  // Selecting this item may already run the slot through its signal. The direct call makes sure
  // the list gets filled, and a second run does not double the rows, since the slot clears them
  // first.
  m_allStored->setSelected(true);
  _onPageTreeSelChanged();
  m_opTree->sortItems(m_opTree->header()->sortIndicatorSection(), Qt::AscendingOrder);
}

void tLinkOpDlg::_onPageTreeSelChanged() {
  m_opTree->clear();
  _onOpTreeSelChanged();  // clearing may leave the selection signal out
  QTreeWidgetItem* current = m_pageTree->currentItem();
  // The two single entries are recognised by their selection, letters and pages by their parent.
  // The headings "Alphabetically" and "By page" match no branch, so selecting one leaves the list
  // empty.
  if (m_allStored->isSelected()) {
    _showAllStored();
  } else if (current && current->parent() == m_alphabetically) {
    _showOpsByInitial(current->text(0).at(0).toLatin1());
  } else if (m_found->isSelected()) {
    _showFound(m_editUserName->text());
  } else if (current && current->parent() == m_byPage) {
    tOpPage* page = g_demoDoc->FindPage(tID(current->data(0, Qt::UserRole).toUInt()));
    if (page) _showPageOps(page, ' ');
  }
}

void tLinkOpDlg::_onOpTreeSelChanged() {
  m_selectBtn->setEnabled(!m_opTree->selectedItems().isEmpty());
}

void tLinkOpDlg::_onOpTreeDoubleClick(QTreeWidgetItem* item) {
  if (item) accept();
}

void tLinkOpDlg::_onUserNameEdited(const QString&) { _onPageTreeSelChanged(); }

void tLinkOpDlg::_onCaseSensitiveClicked() { _onPageTreeSelChanged(); }

bool tLinkOpDlg::_isCandidate(const tOp* op) const {
  return qstrcmp(op->descriptor->name, "Load") != 0 && op->userName.Length() > 0;
}

bool tLinkOpDlg::_passesFilter(const tOp* op, const QString& text) const {
  const Qt::CaseSensitivity cs =
      m_cbCaseSensitive->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // An empty text is contained in every name, so with nothing typed the filter lets all operators
  // through.
  return tProjectDisplayText(op->userName.c_str()).contains(text, cs);
}

void tLinkOpDlg::_showAllStored() {
  const QString text = m_editUserName->text();
  for (tU32 p = 0; p < g_demoDoc->pages.count; p++) {
    const tOpPage* page = g_demoDoc->pages[p];
    for (tU32 i = 0; i < page->ops.count; i++) {
      tOp* op = page->ops[i];
      if (_isCandidate(op) && _passesFilter(op, text)) _addOpItem(op);
    }
  }
}

void tLinkOpDlg::_showPageOps(tOpPage* page, char initial) {
  const QString text = m_editUserName->text();
  for (tU32 i = 0; i < page->ops.count; i++) {
    tOp* op = page->ops[i];
    if (!_isCandidate(op)) continue;
    // A blank stands for any initial. Otherwise the upper-cased initial is compared, so the letter
    // A finds both "alpha" and "Alpha".
    if (initial != ' ' && Initial(op) != QChar::fromLatin1(initial)) continue;
    if (_passesFilter(op, text)) _addOpItem(op);
  }
}

void tLinkOpDlg::_showOpsByInitial(char letter) {
  for (tU32 p = 0; p < g_demoDoc->pages.count; p++) _showPageOps(g_demoDoc->pages[p], letter);
}

void tLinkOpDlg::_showFound(const QString& text) {
  // Without a text this category stays empty, unlike the others. Below the text is never empty, so
  // an operator with no displayed name fails the filter and needs no test of its own.
  if (text.isEmpty()) return;
  for (tU32 p = 0; p < g_demoDoc->pages.count; p++) {
    const tOpPage* page = g_demoDoc->pages[p];
    for (tU32 i = 0; i < page->ops.count; i++) {
      tOp* op = page->ops[i];
      if (qstrcmp(op->descriptor->name, "Load") != 0 && _passesFilter(op, text)) _addOpItem(op);
    }
  }
}

void tLinkOpDlg::_addOpItem(tOp* op) {
  // One shared bit is enough: a mask of 6 lists a result type of 4 (6 & 4 = 4) and drops 1 (6 & 1
  // = 0).
  if ((m_typeMask & op->GetResultType()) == 0) return;
  // Class, type name and colour come from what the operator resolves to; page, user name and id
  // stay its own, so the link gets the listed operator.
  const tOpDescriptor& resolved = *op->Resolve()->descriptor;
  QTreeWidgetItem* item = new QTreeWidgetItem;
  item->setText(0, tProjectDisplayText(op->page ? op->page->name.c_str() : ""));
  item->setText(1, tProjectDisplayText(op->userName.c_str()));
  item->setText(2, QString::fromUtf8(resolved.opClass));
  item->setText(3, QString::fromUtf8(resolved.name));
  item->setData(0, Qt::UserRole, QVariant(uint(op->id)));
  m_opTree->addTopLevelItem(item);
  tPaintOpRow(item, resolved, 4);
}
