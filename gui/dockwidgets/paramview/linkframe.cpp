/*
 * Shows and edits one link of an operator, identified by the parameter index. The current target
 * is read from the operator for each display and not cached. The clear button, the dialog and the
 * local menu all end in setLink, which stores the id, reconnects the pages, refreshes the text and
 * then emits onParamChanged. Going to the target changes nothing here and is passed on as a
 * signal.
 */
#include "gui/dockwidgets/paramview/linkframe.hpp"

#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <vector>

#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dialogs/linkopdlg.hpp"
#include "gui/dockwidgets/opview/projectfile.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"

namespace {

// Gives the member function QMenu::exec the plain function form that s_execMenu requires.
QAction* ExecMenu(QMenu& menu, const QPoint& at) { return menu.exec(at); }

QFrame* SunkenLine(QWidget* parent) {
  QFrame* line = new QFrame(parent);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  return line;
}

}  // namespace

tLinkFrame::tMenuExecFunc tLinkFrame::s_execMenu = &ExecMenu;

// The base class handles the press first, because the connected slot may run a menu and return
// only when that menu is closed.
void tLinkLineEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  emit clicked();
}

tLinkFrame::tLinkFrame(tOp* op, tU32 paramIdx)
    : m_op(op),
      m_paramDesc(&op->GetParamDescriptor(paramIdx)),
      m_value(op->params[paramIdx]),
      m_paramIdx(paramIdx) {
  qRegisterMetaType<tID>("tID");
  qRegisterMetaType<tInt>("tInt");
  m_lineEdit = new tLinkLineEdit(this);
  m_lineEdit->setReadOnly(true);
  // Pairs each button with the member that receives it and the slot it triggers. The loop below
  // must run before the layout is filled, as that uses the members it sets.
  struct Button {
    QToolButton** button;
    const char* icon;
    const char* tip;
    void (tLinkFrame::*slot)();
  };
  const Button buttons[] = {
      {&m_clearButton, ":/icons/clear.png", "Clears currently linked operator",
       &tLinkFrame::_onClearClicked},
      {&m_findButton, ":/icons/find.png", "Select globally (from any page)",
       &tLinkFrame::_onSelectGlobally},
      {&m_gotoButton, ":/icons/goto.png", "Goto linked operator", &tLinkFrame::_onGotoClicked},
  };
  for (const Button& b : buttons) {
    QToolButton* button = new QToolButton(this);
    button->setIcon(QIcon(b.icon));
    button->setToolTip(b.tip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(button, &QToolButton::clicked, this, b.slot);
    *b.button = button;
  }
  connect(m_lineEdit, &tLinkLineEdit::clicked, this, &tLinkFrame::_onSelectLocally);

  m_layout = new QHBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  m_layout->addWidget(m_lineEdit);
  m_layout->addWidget(m_clearButton);
  m_layout->addWidget(m_findButton);
  m_layout->addWidget(m_gotoButton);
  _updateWidget();
}

// Shows "Name (Page)", or the empty text when the id finds no operator. Both names go into a
// single arg call, so a "%2" inside a user name is not taken for the page's placeholder.
void tLinkFrame::_updateWidget() {
  const tOp* linked = g_demoDoc ? g_demoDoc->FindOp(m_op->GetLink(m_paramIdx)) : nullptr;
  if (linked) {
    m_lineEdit->setText(QString("%1 (%2)").arg(
        tProjectDisplayText(linked->userName.c_str()),
        tProjectDisplayText(linked->page ? linked->page->name.c_str() : "")));
  } else {
    m_lineEdit->setText(QString("<< Empty >>") +
                        (m_paramDesc->required ? " (Required link!)" : ""));
  }
}

// The link is stored before the pages are connected, so that the new target takes part. The signal
// comes last, when operator and field already agree.
void tLinkFrame::setLink(tID id) {
  m_op->SetLink(m_paramIdx, g_demoDoc && g_demoDoc->OpExists(id) ? id : 0);
  if (g_demoDoc) g_demoDoc->ConnectPages();
  m_op->SetChanged(true);
  _updateWidget();
  emit onParamChanged(tInt(m_paramIdx));
}

void tLinkFrame::_onClearClicked() { setLink(0); }

void tLinkFrame::_onGotoClicked() {
  const tID id = m_op->GetLink(m_paramIdx);
  // Checked again at the click, since the stored id may no longer name an operator.
  if (g_demoDoc && id != 0 && g_demoDoc->OpExists(id)) emit onOpGoto(id);
}

void tLinkFrame::_onSelectGlobally() {
  tLinkOpDlg dlg(m_paramDesc->linkTypes);
  if (tExecDialog(dlg) == QDialog::Accepted) setLink(dlg.getSelectedOpId());
}

// Collects the page's operators whose result type shares a bit with the accepted types, leaving
// out unnamed ones and those named "Load". Without a page the menu stays empty.
QMenu* tLinkFrame::buildLocalMenu(QWidget* parent) const {
  QMenu* menu = new QMenu(parent);
  if (!m_op->page) return menu;
  std::vector<tOp*> candidates;
  const tOpPage* page = m_op->page;
  for (tU32 i = 0; i < page->ops.count; i++) {
    tOp* op = page->ops[i];
    if ((op->GetResultType() & m_paramDesc->linkTypes) == 0) continue;
    if (qstrcmp(op->descriptor->name, "Load") == 0 || op->userName.Length() == 0) continue;
    candidates.push_back(op);
  }
  // The type comes first, which keeps the operators of one type together as the headings need.
  // Within a type the names run backwards, ignoring case: "Beta" comes before "alpha".
  std::stable_sort(candidates.begin(), candidates.end(), [](tOp* a, tOp* b) {
    const tU16 ta = a->GetResultType(), tb = b->GetResultType();
    if (ta != tb) return ta < tb;
    return tProjectDisplayText(a->userName.c_str())
               .compare(tProjectDisplayText(b->userName.c_str()), Qt::CaseInsensitive) > 0;
  });
  bool first = true;
  tU16 lastType = 0;
  for (tOp* op : candidates) {
    const tU16 type = op->GetResultType();
    // The flag first forces a heading for the first entry even if its type equals the initial 0.
    if (first || type != lastType) {
      QWidget* header = new QWidget(menu);
      QVBoxLayout* layout = new QVBoxLayout(header);
      layout->setContentsMargins(2, 2, 2, 2);
      QLabel* label = new QLabel(QString::fromUtf8(op->Resolve()->descriptor->opClass), header);
      label->setTextFormat(Qt::PlainText);
      layout->addWidget(SunkenLine(header));
      layout->addWidget(label);
      layout->addWidget(SunkenLine(header));
      QWidgetAction* action = new QWidgetAction(menu);
      action->setDefaultWidget(header);
      menu->addAction(action);
    }
    first = false;
    lastType = type;
    // A '&' would mark a shortcut letter and vanish from the name.
    QString text = tProjectDisplayText(op->userName.c_str());
    text.replace('&', "&&");
    QAction* entry = menu->addAction(text);
    // The id marks an entry as a choice; headings carry no data, and _onSelectLocally tells them
    // apart by that.
    entry->setData(QVariant(uint(op->id)));
  }
  return menu;
}

void tLinkFrame::_onSelectLocally() {
  QMenu* menu = buildLocalMenu(this);
  bool any = false;
  for (QAction* action : menu->actions()) any = any || action->data().isValid();
  if (any) {
    const QPoint at = m_lineEdit->mapToGlobal(m_lineEdit->rect().bottomLeft());
    QAction* chosen = s_execMenu(*menu, at);
    if (chosen && chosen->data().isValid()) setLink(tID(chosen->data().toUInt()));
  }
  // Deleted last, because the chosen action belongs to the menu and its data is read above.
  delete menu;
}
