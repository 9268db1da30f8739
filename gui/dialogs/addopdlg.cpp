/*
 * Builds the operator picker from the descriptor table and turns a click or a key press into a
 * chosen descriptor. The constructor lays everything out once; filterOps and showAllOps later hide
 * and show the rows, sub-class headers and class frames it made. Clicks run from a name label
 * through a signal mapper to OnLabelBtnClick, keys through m_shortcuts in keyPressEvent, and both
 * set m_chosenOp before accept(). The choice is not reset between runs, so a caller has to check
 * the result of exec() before reading getChosenOp().
 */
#include "gui/dialogs/addopdlg.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalMapper>
#include <QVBoxLayout>
#include <QtAlgorithms>

#include "opstacking/op.hpp"
#include "opstacking/opdescriptors.hpp"

namespace {
// Red is the lowest byte and the top byte is ignored: 0x00ff8040 gives red 0x40, green 0x80, blue
// 0xff.
QColor DescriptorColor(const tOpDescriptor& d) {
  return QColor(int(d.color & 0xff), int((d.color >> 8) & 0xff), int((d.color >> 16) & 0xff));
}

// Without a selector the sheet also reaches child widgets: set on a row, it colours the name and
// the key label together.
QString ColoredSheet(const QColor& color) {
  return "color: white; background-color: " + color.name();
}

bool NameLess(const tOpDescriptor* a, const tOpDescriptor* b) {
  return QString::compare(QString::fromUtf8(a->name), QString::fromUtf8(b->name),
                          Qt::CaseInsensitive) < 0;
}

// Types of equal names ("Adjust") keep the order Qt's own quicksort leaves them in, and the
// class numbers follow from it; std::sort would order them differently.
void SortByName(QList<const tOpDescriptor*>& list) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  qSort(list.begin(), list.end(), NameLess);
#pragma GCC diagnostic pop
}
}  // namespace

// --- tButtonLabel ----------------------------------------------------------------------------

QPointer<tButtonLabel> tButtonLabel::s_highlighted;

tButtonLabel::tButtonLabel(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(text, parent), m_color(color) {}

tButtonLabel* tButtonLabel::highlighted() { return s_highlighted.data(); }

void tButtonLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Qt sends the release to the label that got the press, so this test lets the user cancel a
  // click by dragging away.
  if (QRect(0, 0, width(), height()).contains(event->pos())) emit clicked();
}

void tButtonLabel::enterEvent(QEvent* event) {
  QLabel::enterEvent(event);
  // Clears the previous row first, in case its label got no leave event. If both labels share a
  // row, colouring it afterwards still leaves it highlighted.
  if (s_highlighted && s_highlighted->parentWidget()) {
    s_highlighted->parentWidget()->setStyleSheet(QString());
  }
  if (parentWidget()) parentWidget()->setStyleSheet(ColoredSheet(m_color));
  s_highlighted = this;
}

void tButtonLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  if (parentWidget()) parentWidget()->setStyleSheet(QString());
}

// --- tAddOpDlg -------------------------------------------------------------------------------

tAddOpDlg::tAddOpDlg(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Popup);
  setFocus();
  setWindowTitle("Add operator");
  setContentsMargins(0, 0, 0, 0);

  QHBoxLayout* mainLayout = new QHBoxLayout(this);
  mainLayout->setSpacing(0);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  // Makes the dialog follow the layout's size hint, so it shrinks and grows as filtering hides and
  // shows rows.
  mainLayout->setSizeConstraint(QLayout::SetFixedSize);

  QSignalMapper* mapper = new QSignalMapper(this);
  connect(mapper, &QSignalMapper::mappedInt, this, &tAddOpDlg::OnLabelBtnClick);

  QList<const tOpDescriptor*> sorted;
  for (const tOpDescriptor& d : g_opDescriptors) sorted.append(&d);
  SortByName(sorted);

  for (const tOpDescriptor* d : sorted) {
    const QString opClass = QString::fromUtf8(d->opClass);
    const QColor color = DescriptorColor(*d);
    // The first type of a class creates its block. The number is taken before the insert, so the
    // first class gets 1 and the key '1' (49), which equals Qt::Key_1.
    if (!m_classes.contains(opClass)) {
      ClassEntry entry;
      entry.number = m_classes.size() + 1;
      entry.classKey = '0' + entry.number;
      entry.frame = new QFrame(this);
      mainLayout->addWidget(entry.frame, 0);
      entry.frame->setContentsMargins(0, 0, 0, 0);
      entry.frame->setFrameShape(QFrame::StyledPanel);
      entry.frameLayout = new QVBoxLayout(entry.frame);
      entry.frameLayout->setSpacing(0);
      entry.frameLayout->setContentsMargins(0, 0, 0, 0);
      entry.headerLabel = new QLabel(QString("%1\t%2").arg(opClass).arg(entry.number));
      entry.headerLabel->setAlignment(Qt::AlignHCenter);
      entry.headerLabel->setStyleSheet(ColoredSheet(color));
      entry.headerLabel->setContentsMargins(0, 2, 0, 0);
      entry.frameLayout->addWidget(entry.headerLabel);
      entry.columnsLayout = new QHBoxLayout;
      entry.columnsLayout->setSpacing(0);
      entry.frameLayout->addLayout(entry.columnsLayout);
      m_classes.insert(opClass, entry);
    }
    ClassEntry& entry = m_classes[opClass];

    QFrame* row = new QFrame(entry.frame);
    QHBoxLayout* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    tButtonLabel* nameLabel = new tButtonLabel(QString::fromUtf8(d->name), color, row);
    nameLabel->setContentsMargins(5, 2, 5, 2);
    nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    rowLayout->addWidget(nameLabel);
    // Appended together, because typeRow and filterOps use one index for both lists.
    entry.rows.append(row);
    entry.descriptors.append(d);

    const QString subClass = QString::fromUtf8(d->subClass);
    if (!entry.subClassColumns.contains(subClass)) {
      QLabel* header = new QLabel(subClass);
      header->setContentsMargins(5, 2, 5, 2);
      header->setAlignment(Qt::AlignHCenter);
      header->setStyleSheet(ColoredSheet(color));
      SubClassColumn column;
      column.layout = new QVBoxLayout;
      column.layout->addWidget(header);
      column.layout->addStretch(1);
      entry.columnsLayout->addLayout(column.layout, 0);
      entry.subClassColumns.insert(subClass, column);
    }
    SubClassColumn& column = entry.subClassColumns[subClass];
    // The last item is the stretch; inserting before it keeps the header on top and the rows in
    // name order. With header and stretch alone (count 2) the first row goes to index 1.
    column.layout->insertWidget(column.layout->count() - 1, row);
    column.rows.append(row);

    connect(nameLabel, &tButtonLabel::clicked, mapper, qOverload<>(&QSignalMapper::map));
    mapper->setMapping(nameLabel, int(d->typeId));

    if (d->shortcut == ' ') {
      rowLayout->addSpacing(10);
    } else {
      // Qt's key codes for letters are the upper-case ASCII codes, so 'b' is stored as 66,
      // Qt::Key_B. If two types of a class share a letter, the later one in sorted order replaces
      // the earlier.
      const QChar letter = QChar::fromLatin1(d->shortcut).toUpper();
      tButtonLabel* keyLabel = new tButtonLabel(letter, color, row);
      keyLabel->setContentsMargins(5, 2, 5, 2);
      rowLayout->addWidget(keyLabel);
      m_shortcuts[entry.classKey].insert(int(letter.toLatin1()), d);
    }
  }
  // The map is ordered by class name, so this is the first name, not necessarily class number 1.
  if (!m_classes.isEmpty()) selectClass(m_classes.first().classKey);
}

int tAddOpDlg::classNumber(const QString& opClass) const {
  return m_classes.contains(opClass) ? m_classes[opClass].number : 0;
}

QFrame* tAddOpDlg::classFrame(const QString& opClass) const {
  return m_classes.contains(opClass) ? m_classes[opClass].frame : nullptr;
}

QLabel* tAddOpDlg::classHeader(const QString& opClass) const {
  return m_classes.contains(opClass) ? m_classes[opClass].headerLabel : nullptr;
}

QWidget* tAddOpDlg::typeRow(const tOpDescriptor* d) const {
  if (!d) return nullptr;
  const auto it = m_classes.constFind(QString::fromUtf8(d->opClass));
  if (it == m_classes.constEnd()) return nullptr;
  const int i = it->descriptors.indexOf(d);
  return i < 0 ? nullptr : it->rows[i];
}

QLabel* tAddOpDlg::subClassHeader(const QString& opClass, const QString& subClass) const {
  const auto it = m_classes.constFind(opClass);
  if (it == m_classes.constEnd() || !it->subClassColumns.contains(subClass)) return nullptr;
  return qobject_cast<QLabel*>(it->subClassColumns[subClass].layout->itemAt(0)->widget());
}

// Changes just the target of the letter keys and the bold header that marks it (75 is bold, 50
// normal); visibility stays as it is.
void tAddOpDlg::selectClass(int classKey) {
  m_currentClassKey = classKey;
  for (const ClassEntry& entry : m_classes) {
    QFont font = entry.headerLabel->font();
    font.setWeight(entry.classKey == classKey ? 75 : 50);
    entry.headerLabel->setFont(font);
  }
}

void tAddOpDlg::filterOps(const tOp* op) {
  tU16 type = 0;
  if (op) {
    tOp* resolved = const_cast<tOp*>(op)->Resolve();
    type = tU16(resolved->descriptor->outputType);
  }
  QList<int> shown;
  for (ClassEntry& entry : m_classes) {
    bool anyVisible = false;
    for (int i = 0; i < entry.descriptors.size(); i++) {
      const tOpDescriptor* d = entry.descriptors[i];
      // With an operator, the first input's mask must share a bit with its output type: mask 0x6
      // accepts output 0x4 but not 0x1. Without one, types whose inputs are all optional are shown
      // too.
      const bool visible =
          op ? (d->maxInputs > 0 && (d->inputTypes[0] & type) != 0) : d->minInputs == 0;
      entry.rows[i]->setVisible(visible);
      anyVisible |= visible;
    }
    for (SubClassColumn& column : entry.subClassColumns) {
      bool any = false;
      // isHidden() reads the row's own flag; isVisible() would be false for all rows while the
      // dialog is closed, and the headers would vanish.
      for (QWidget* row : column.rows) any |= !row->isHidden();
      column.layout->itemAt(0)->widget()->setVisible(any);
    }
    entry.frame->setVisible(anyVisible);
    if (anyVisible) shown.append(entry.classKey);
  }
  if (!shown.isEmpty() && !shown.contains(m_currentClassKey)) selectClass(shown.first());
}

void tAddOpDlg::showAllOps() {
  for (ClassEntry& entry : m_classes) {
    entry.frame->show();
    for (QWidget* row : entry.rows) row->show();
    for (SubClassColumn& column : entry.subClassColumns) column.layout->itemAt(0)->widget()->show();
  }
}

// Maps the id back to its table entry. An unknown id leaves the dialog open and the former choice
// in place.
void tAddOpDlg::OnLabelBtnClick(int opTypeId) {
  for (const tOpDescriptor& d : g_opDescriptors) {
    if (int(d.typeId) != opTypeId) continue;
    m_chosenOp = &d;
    accept();
    return;
  }
}

void tAddOpDlg::keyPressEvent(QKeyEvent* event) {
  QDialog::keyPressEvent(event);
  const int key = event->key();
  // Class keys come before letters: '2' followed by 'B' picks type B of class 2. A class is a key
  // here once one of its types has a shortcut.
  if (m_shortcuts.contains(key)) {
    selectClass(key);
    return;
  }
  const QMap<int, const tOpDescriptor*> current = m_shortcuts.value(m_currentClassKey);
  if (current.contains(key)) {
    m_chosenOp = current.value(key);
    accept();
  }
}

void tAddOpDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  keepOnScreen();
}

void tAddOpDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  keepOnScreen();
}

// Pulls the dialog back from the bottom and right edges. With area.bottom() at 1039, a 300 pixel
// high frame at y = 900 would end at 1200, so it moves to y = 739. It runs on show and on resize,
// since a new filter can change the size.
void tAddOpDlg::keepOnScreen() {
  QScreen* s = screen();
  if (!s) return;
  const QRect area = s->availableGeometry();
  const QRect frame = frameGeometry();
  QPoint p = pos();
  if (p.y() + frame.height() >= area.bottom()) p.setY(area.bottom() - frame.height());
  if (p.x() + frame.width() >= area.right()) p.setX(area.right() - frame.width());
  move(p);
}
