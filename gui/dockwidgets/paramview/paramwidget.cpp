/*
 * Builds the editing rows for one operator and removes them again. setOp clears the old rows and
 * rebuilds: a header, one row for each parameter, the script editor and a state line. The editors
 * work directly on the operator's values and report the parameter index, which _onParamChanged
 * sends on as onOpChanged together with the operator. The script toggles live in this widget, so
 * they carry over from one operator to the next. Rows must be gone before their operator is
 * destroyed.
 */
#include "gui/dockwidgets/paramview/paramwidget.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/dockwidgets/paramview/linkframe.hpp"
#include "gui/dockwidgets/paramview/scripteditor.hpp"
#include "gui/widgets/paramwidgets.hpp"
#include "opstacking/op.hpp"

namespace {

// Indexed by the operator's error code, from 0 to 6. A new text also needs the range test in
// updateState to be extended.
const char* const kStateTexts[] = {
    "OK",
    "Error: Too many operators above!",
    "Error: Not enough operators above!",
    "Error: An operator above is not allowed!",
    "Error: An operator input is erroneous!",
    "Error: There is a cycle in the stack!",
    "Error: A required link is not specified!",
};

// Created without a parent; the layout that takes the line gives it one once it is attached to the
// content frame.
QFrame* SunkenLine() {
  QFrame* line = new QFrame;
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  return line;
}

}  // namespace

tOpStateLabel::tOpStateLabel(tOp* op, QWidget* parent) : QLabel(parent), m_op(op) {
  setTextFormat(Qt::PlainText);
  // Shown at once rather than after the first tick.
  updateState();
  // The state is polled ten times a second. Each tick reads through m_op, so the label must be
  // deleted before the operator.
  m_timer = startTimer(100, Qt::CoarseTimer);
}

void tOpStateLabel::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timer) {
    QLabel::timerEvent(event);
    return;
  }
  updateState();
}

// Code 0 shows "OK" in the normal style; code 3, for instance, shows the text about an operator
// that is not allowed, in red. A code outside the table leaves the last display in place.
void tOpStateLabel::updateState() {
  const tI32 code = tI32(m_op->error);
  if (code < 0 || code > 6) return;
  const QString style = code == 0 ? QString() : QString("color: red;");
  // Style and text are set only on a change, as the timer would otherwise restyle the label on
  // every tick.
  if (styleSheet() != style) setStyleSheet(style);
  if (text() != kStateTexts[code]) setText(kStateTexts[code]);
}

tParamWidget::tParamWidget(QWidget* parent) : QScrollArea(parent) {
  qRegisterMetaType<tID>("tID");
  qRegisterMetaType<tInt>("tInt");
  qRegisterMetaType<tOp*>("tOp*");
  setWidgetResizable(true);
  m_content = new QFrame;
  // The scroll area takes ownership of the frame, which stays hidden until there is an operator to
  // show.
  setWidget(m_content);
  m_content->hide();
  m_layout = new QVBoxLayout(m_content);
  m_layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
  m_layout->setSpacing(0);
}

// Runs while the content frame and its layout still exist; the base class deletes them later.
tParamWidget::~tParamWidget() { _clear(); }

void tParamWidget::setOp(tOp* op) {
  // Selecting the shown operator again keeps its rows, along with the focus and the scroll
  // position.
  if (op == m_op) return;
  m_op = op;
  _clear();
  _rebuild();
}

void tParamWidget::_onParamChanged(tInt paramIdx) { emit onOpChanged(m_op, paramIdx); }

// Empties a layout from the front, descending into nested ones. Widgets are deleted at once and
// not deferred, so after the return no editor still points into the operator.
void tParamWidget::_clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QLayout* sub = item->layout()) {
      _clearLayout(sub);
      // A nested layout is itself the item taken, so this frees both; the continue avoids deleting
      // it a second time below.
      delete sub;
      continue;
    }
    // For a stretch there is no widget, and deleting null does nothing.
    delete item->widget();
    delete item;
  }
}

void tParamWidget::_clear() {
  m_content->hide();
  // Reset before the deletion, since the editor is one of the widgets about to go.
  m_scriptEditor = nullptr;
  _clearLayout(m_layout);
}

void tParamWidget::_addSeparator() {
  QVBoxLayout* separator = new QVBoxLayout;
  separator->setSpacing(1);
  separator->addWidget(SunkenLine());
  separator->addWidget(SunkenLine());
  m_layout->addLayout(separator);
}

// The lines on both sides share the free width equally, which centres the title. The row is
// returned so that the caller can append to it, as _addScriptRows does with its buttons.
QHBoxLayout* tParamWidget::_addGroupRow(const QString& title) {
  QHBoxLayout* row = new QHBoxLayout;
  row->addWidget(SunkenLine(), 1);
  QLabel* label = new QLabel(title);
  label->setTextFormat(Qt::PlainText);
  row->addWidget(label, 0);
  row->addWidget(SunkenLine(), 1);
  m_layout->addLayout(row, 0);
  return row;
}

void tParamWidget::_rebuild() {
  if (!m_op) return;
  const tOpDescriptor& d = *m_op->descriptor;
  // The lowest byte of the colour is red: 0x204080 becomes "#804020". Bits above the lowest 24 are
  // ignored.
  const QString color = QString::asprintf("#%02x%02x%02x", d.color & 0xff, (d.color >> 8) & 0xff,
                                          (d.color >> 16) & 0xff);
  // The header is rich text, so the names are escaped to keep a "<" in them from being read as
  // markup.
  QLabel* header = new QLabel(QString("<b>%1 : <font color=%2>%3</font></b>")
                                  .arg(QString::fromUtf8(d.name).toHtmlEscaped(), color,
                                       QString::fromUtf8(d.opClass).toHtmlEscaped()));
  header->setTextFormat(Qt::RichText);
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_layout->addWidget(header, 1, Qt::AlignHCenter);
  _addSeparator();
  _addParamRows();
  m_layout->addStretch(0);
  _addScriptRows();
  _addSeparator();
  m_layout->addWidget(new tOpStateLabel(m_op, m_content));
  m_content->show();
}

// Measures the widest parameter name first, so that the labels share one width and the editors
// line up.
void tParamWidget::_addParamRows() {
  const tOpDescriptor& d = *m_op->descriptor;
  int labelWidth = 0;
  for (tU32 i = 0; i < m_op->paramCount; i++) {
    labelWidth =
        qMax(labelWidth,
             fontMetrics().horizontalAdvance(QString::fromUtf8(m_op->GetParamDescriptor(i).name)));
  }
  for (tU32 i = 0; i < m_op->paramCount; i++) {
    const tOpParamDescriptor& p = m_op->GetParamDescriptor(i);
    for (const tOpParamGroup& group : d.paramGroups) {
      // A group's title goes directly above the parameter it names as its first. A group with an
      // empty name gets no title.
      if (group.firstParam[0] != '\0' && qstrcmp(group.firstParam, p.name) == 0) {
        _addGroupRow(QString::fromUtf8(group.title));
      }
    }
    QLabel* label = new QLabel(QString::fromUtf8(p.name));
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(labelWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QHBoxLayout* row = new QHBoxLayout;
    row->setSpacing(5);
    // The row joins the main layout before it is filled, so widgets added to it become children of
    // the content frame at once. Text rows take a share of the spare height.
    m_layout->addLayout(row, p.type == tParamType::Text ? 1 : 0);
    row->addWidget(label);
    _addEditors(row, i);
  }
}

// Chooses the editors by parameter type. Numbers get one for each component: Float3 yields three,
// offset by 0, 1 and 2 into the base and animated values, all reporting the same parameter index.
// Bool and Path add their widget themselves and return, and None leaves the label alone.
void tParamWidget::_addEditors(QHBoxLayout* row, tU32 index) {
  const tParamType type = m_op->GetParamDescriptor(index).type;
  QList<QWidget*> editors;
  switch (type) {
    case tParamType::Int:
    case tParamType::Int2:
    case tParamType::Int3:
    case tParamType::Int4:
      for (tU32 c = 0; c < GetParamComponents(type); c++) {
        editors.append(new tParamIntTrackEdit(m_op->GetIntBase(index) + c,
                                              m_op->GetIntAnim(index) + c, m_op, index));
      }
      break;
    case tParamType::Float:
    case tParamType::Float2:
    case tParamType::Float3:
    case tParamType::Float4:
      for (tU32 c = 0; c < GetParamComponents(type); c++) {
        editors.append(new tParamFloatTrackEdit(m_op->GetFloatBase(index) + c,
                                                m_op->GetFloatAnim(index) + c, m_op, index));
      }
      break;
    case tParamType::Enum:
      editors.append(new tComboBox(m_op, index));
      break;
    case tParamType::Flags:
      editors.append(new tFlagsFrame(m_op, index, nullptr));
      break;
    case tParamType::Bool: {
      tBoolButton* button = new tBoolButton(m_op, index);
      row->addWidget(button, 0);
      connect(button, &tBoolButton::onParamChanged, this, &tParamWidget::_onParamChanged);
      return;
    }
    case tParamType::Rgb:
    case tParamType::Rgba:
      editors.append(new tColorFrame(m_op, index));
      break;
    case tParamType::String:
      editors.append(new tLineEdit(m_op, index));
      break;
    case tParamType::Text:
      editors.append(new tTextEdit(m_op, index));
      break;
    case tParamType::File:
      editors.append(new tFileSelector(m_op, index));
      break;
    case tParamType::Link: {
      tLinkFrame* link = new tLinkFrame(m_op, index);
      // The go-to request is forwarded from signal to signal, without a slot in between.
      connect(link, &tLinkFrame::onOpGoto, this, &tParamWidget::onOpGoto);
      editors.append(link);
      break;
    }
    case tParamType::Path: {
      QLabel* label = new QLabel("Use path editor to edit this parameter!");
      label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      row->addWidget(label, 1);
      return;
    }
    case tParamType::None:
      return;
  }
  // The list holds plain QWidget pointers, which is why the connection goes by signature text and
  // is checked at run time.
  for (QWidget* editor : editors) {
    row->addWidget(editor, 1);
    // Every editor class declares its own onParamChanged(tInt).
    connect(editor, SIGNAL(onParamChanged(tInt)), this, SLOT(_onParamChanged(tInt)));
  }
}

// Adds the script editor in the state of the two stored toggles. Button texts name what the next
// click does, so they change together with the flag.
void tParamWidget::_addScriptRows() {
  QHBoxLayout* row = _addGroupRow("Animation script");
  QToolButton* showButton = new QToolButton;
  showButton->setText(m_showAnimScript ? "Hide" : "Show");
  QToolButton* asmButton = new QToolButton;
  asmButton->setText(m_showAsm ? "No ASM" : "ASM");
  row->addWidget(showButton);
  row->addWidget(asmButton);

  tScriptEditor* editor = new tScriptEditor(m_op, m_content);
  m_scriptEditor = editor;
  m_layout->addWidget(editor);
  editor->setVisible(m_showAnimScript);
  editor->setAsmVisible(m_showAsm);
  connect(editor, &tScriptEditor::onOpChanged, this, &tParamWidget::_onParamChanged);

  // The captured button and editor belong to the same set of rows and are deleted together in
  // _clear; the connection ends with its button.
  connect(showButton, &QToolButton::clicked, this, [this, showButton, editor] {
    m_showAnimScript = !m_showAnimScript;
    editor->setVisible(m_showAnimScript);
    showButton->setText(m_showAnimScript ? "Hide" : "Show");
  });
  connect(asmButton, &QToolButton::clicked, this, [this, asmButton, editor] {
    m_showAsm = !m_showAsm;
    editor->setAsmVisible(m_showAsm);
    asmButton->setText(m_showAsm ? "No ASM" : "ASM");
  });
}
