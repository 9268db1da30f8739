/*
 * Builds the input fields for an operator's parameters and writes what the user enters back into
 * the operator. Constructors fill a field from the stored base value and connect its edit signal
 * after that, so that filling it commits nothing. An edit then stores the value, calls
 * SetChanged(true) and only then emits onParamChanged, so receivers find the operator already
 * marked. The numeric fields also watch the animated value and repaint when it changes. The file
 * and colour editors are made of the simpler fields and pass on their signals.
 */
#include "gui/widgets/paramwidgets.hpp"

#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/dialogs/colorpickerdlg.hpp"
#include "gui/widgets/codefont.hpp"
#include "opstacking/op.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"

namespace {

// A float bound as an int bound: truncated toward zero. Unbounded parameters carry the largest
// float, which no int holds (the plain conversion is undefined): such bounds take the int range.
int IntBound(float bound) {
  // NaN fails both comparisons below and would reach the undefined conversion, so it is taken out
  // first.
  if (std::isnan(bound)) return 0;
  // As a float the literal is 2147483648; the next float below it, 2147483520, still converts
  // exactly.
  if (bound >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (bound <= -2147483648.0f) return std::numeric_limits<int>::min();
  return int(bound);
}

QString StoredText(const char* const* value) {
  return *value ? QString::fromUtf8(*value) : QString();
}

}  // namespace

// --- Numeric components ----------------------------------------------------------------------

void tPaintAnimatedValueBox(QLineEdit& edit, const QString& text) {
  QPainter painter(&edit);
  const int w = painter.fontMetrics().horizontalAdvance(text);
  // The qualified call skips the numeric fields' override, which adds two digits. With a least
  // width of 20 and equal texts of 21 pixels the room is 20 + 21 + 21 + 17 = 79: a 70-pixel field
  // then draws no box until the texts differ.
  const int room = edit.QLineEdit::minimumSizeHint().width() +
                   painter.fontMetrics().horizontalAdvance(edit.text()) + w + 17;
  if (edit.width() < room && text == edit.text()) return;
  // Pixels x = W - w - 17 .. W - 6 and y = 6 .. H - 7: a 1-pixel pen outlines one pixel wider
  // than the rectangle it is given.
  const QRect box(edit.width() - w - 17, 6, w + 11, edit.height() - 13);
  painter.setPen(QPen(QColor(24, 24, 24), 1));
  painter.setBrush(QColor(16, 16, 16));
  painter.drawRoundedRect(box, 2, 2);
  painter.setPen(edit.palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(box.adjusted(0, 0, 1, 1), Qt::AlignCenter, text);
}

tParamIntTrackEdit::tParamIntTrackEdit(int* base, int* anim, tOp* op, tU32 paramIdx)
    : tIntTrackEdit(*base, IntBound(op->GetParamDescriptor(paramIdx).minValue),
                    IntBound(op->GetParamDescriptor(paramIdx).maxValue)),
      m_op(op),
      m_paramIdx(paramIdx),
      m_base(base),
      m_anim(anim) {
  *m_anim = *m_base;
  connect(this, &tITrackEdit::onValueEdited, this, &tParamIntTrackEdit::_updateParam);
  // observe() copies the animated value now, after it was set to the base value, so the first poll
  // reports only a later change.
  observe(m_anim, this, SLOT(repaint()));
}

// Stores nothing itself: it marks the operator and reports the parameter. The index names the
// whole parameter, so all components of one parameter emit the same number.
void tParamIntTrackEdit::_updateParam() {
  m_op->SetChanged(true);
  emit onParamChanged(tInt(m_paramIdx));
}

void tParamIntTrackEdit::paintEvent(QPaintEvent* event) {
  tIntTrackEdit::paintEvent(event);
  tPaintAnimatedValueBox(*this, QString::fromLatin1(tIntToStr(*m_anim)));
}

tParamFloatTrackEdit::tParamFloatTrackEdit(float* base, float* anim, tOp* op, tU32 paramIdx)
    : tFloatTrackEdit(*base, op->GetParamDescriptor(paramIdx).minValue,
                      op->GetParamDescriptor(paramIdx).maxValue, nullptr),
      m_op(op),
      m_paramIdx(paramIdx),
      m_base(base),
      m_anim(anim) {
  *m_anim = *m_base;
  connect(this, &tITrackEdit::onValueEdited, this, &tParamFloatTrackEdit::_updateParam);
  observe(m_anim, this, SLOT(repaint()));
}

void tParamFloatTrackEdit::_updateParam() {
  m_op->SetChanged(true);
  emit onParamChanged(tInt(m_paramIdx));
}

void tParamFloatTrackEdit::paintEvent(QPaintEvent* event) {
  tFloatTrackEdit::paintEvent(event);
  tPaintAnimatedValueBox(*this, _floatToText(*m_anim));
}

namespace {

// The least width of a numeric component: room for three digits besides the line edit's frame
// and margins (the line edit's least width already holds one character).
QSize NumericFieldMinimum(const QLineEdit& edit, QSize lineEditMinimum) {
  lineEditMinimum.rwidth() += edit.fontMetrics().horizontalAdvance("00");
  return lineEditMinimum;
}

}  // namespace

QSize tParamIntTrackEdit::minimumSizeHint() const {
  return NumericFieldMinimum(*this, tIntTrackEdit::minimumSizeHint());
}

QSize tParamFloatTrackEdit::minimumSizeHint() const {
  return NumericFieldMinimum(*this, tFloatTrackEdit::minimumSizeHint());
}

// --- Enum ------------------------------------------------------------------------------------

tComboBox::tComboBox(tOp* op, tU32 paramIdx)
    : QComboBox(nullptr), m_value(op->GetIntBase(paramIdx)), m_op(op), m_paramIdx(paramIdx) {
  // Adding to an empty combo box selects its first item; _updateWidget() then puts the stored
  // index, or none, in its place.
  addItems(QString::fromUtf8(op->GetParamDescriptor(paramIdx).items).split('|'));
  _updateWidget();
  // Only the user's choice commits, not the index set from code.
  connect(this, QOverload<int>::of(&QComboBox::activated), this, &tComboBox::_updateParam);
}

void tComboBox::_updateWidget() {
  // An index past the list (or negative) leaves no current item.
  setCurrentIndex(*m_value >= 0 && *m_value < count() ? *m_value : -1);
}

void tComboBox::_updateParam(int index) {
  *m_value = index;
  m_op->SetChanged(true);
  emit onParamChanged(tInt(m_paramIdx));
}

// --- Flags -----------------------------------------------------------------------------------

tU32 tFlagsFrame::fieldBits(int alternatives) {
  // Finds the least width that tells the alternatives apart, but at least one bit: 1 and 2 give 1,
  // 3 and 4 give 2, 5 gives 3.
  tU32 bits = 1;
  while ((tU64(1) << bits) < tU64(alternatives)) bits++;
  return bits;
}

// Walks the fields from bit 0 upwards. With the items "A;B|C|D;E", A takes bit 0, the combo box
// bits 1 and 2, and E bit 3; a stored 13 (binary 1101) shows A pressed, item D (index 2) and E
// pressed.
tFlagsFrame::tFlagsFrame(tOp* op, tU32 paramIdx, QWidget* parent)
    : QWidget(parent),
      m_op(op),
      m_value(op->GetIntBase(paramIdx)),
      m_paramIdx(paramIdx),
      m_layout(new QHBoxLayout) {
  const tOpParamDescriptor& desc = op->GetParamDescriptor(paramIdx);
  const QString items = QString::fromUtf8(desc.items);
  const bool mixed = items.contains('|');
  const tU32 base = tU32(*m_value);
  tU32 offset = 0;
  for (const QString& field : items.split(';')) {
    const QStringList alternatives = field.split('|');
    const tU32 bits = fieldBits(alternatives.size());
    // A field that does not fit ends the loop, so narrower fields behind it are dropped too;
    // offset therefore stays below 32 in the shift further down.
    if (offset + bits > 32) {
      // Once per parameter type: the rows are rebuilt on every selection.
      static QSet<const tOpParamDescriptor*> logged;
      if (!logged.contains(&desc)) {
        logged.insert(&desc);
        tWriteLog(("Flags parameter \"" + QByteArray(desc.name) +
                   "\" needs more than 32 bits; fields from \"" + field.toUtf8() +
                   "\" on are not shown")
                      .constData());
      }
      break;
    }
    const tU32 mask = bits >= 32 ? ~0u : (1u << bits) - 1u;
    const tU32 value = (base >> offset) & mask;
    QWidget* widget;
    if (alternatives.size() == 1) {
      auto* button = new QToolButton;
      button->setText(field);
      button->setCheckable(true);
      button->setChecked(value != 0);
      button->setSizePolicy(
          mixed ? button->sizePolicy().horizontalPolicy() : QSizePolicy::Expanding,
          QSizePolicy::Preferred);
      // Connected after the stored state is set, because setChecked emits toggled too, not only
      // the user's click; the same holds for setCurrentIndex below.
      connect(button, &QToolButton::toggled, this, &tFlagsFrame::_flagButtonToggled);
      widget = button;
    } else {
      auto* combo = new QComboBox;
      combo->addItems(alternatives);
      // Stored bits past the alternatives show no item.
      combo->setCurrentIndex(value < tU32(alternatives.size()) ? int(value) : -1);
      connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
              &tFlagsFrame::_comboIndexChanged);
      widget = combo;
    }
    m_layout->addWidget(widget, 1);
    m_bitOffsets.insert(widget, offset);
    offset += bits;
  }
  m_layout->setContentsMargins(0, 0, 0, 0);
  setLayout(m_layout);
}

// Replaces only the field's own bits and keeps the rest. In the constructor's example, changing
// the combo box from D to C sets bit 1 and clears bit 2, so 13 becomes 11 (binary 1011).
void tFlagsFrame::_storeBits(QObject* field, tU32 bits, tU32 value) {
  const auto found = m_bitOffsets.constFind(field);
  if (found == m_bitOffsets.constEnd()) return;
  tU32 stored = tU32(*m_value);
  for (tU32 k = 0; k < bits; k++) {
    const tU32 bit = 1u << (*found + k);
    stored = (value >> k) & 1u ? stored | bit : stored & ~bit;
  }
  *m_value = tI32(stored);
  m_op->SetChanged(true);
  emit onParamChanged(tInt(m_paramIdx));
}

void tFlagsFrame::_flagButtonToggled(bool checked) { _storeBits(sender(), 1, checked ? 1u : 0u); }

void tFlagsFrame::_comboIndexChanged(int index) {
  auto* combo = qobject_cast<QComboBox*>(sender());
  // Index -1 means no item and must not be stored: as tU32 it would set every bit of the field.
  if (!combo || index < 0) return;
  _storeBits(combo, fieldBits(combo->count()), tU32(index));
}

// --- Bool ------------------------------------------------------------------------------------

tBoolButton::tBoolButton(tOp* op, tU32 paramIdx)
    : QToolButton(nullptr), m_value(op->GetIntBase(paramIdx)), m_op(op), m_paramIdx(paramIdx) {
  setCheckable(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  _updateWidget();
  connect(this, &QToolButton::clicked, this, &tBoolButton::_updateParam);
}

// Any non-zero value shows as "Yes". setChecked does not emit clicked, so a refresh never commits.
void tBoolButton::_updateWidget() {
  setText(*m_value != 0 ? "Yes" : "No");
  setChecked(*m_value != 0);
}

// The value decides, not the button's checked state, which Qt has already flipped at this point: a
// stored 5 becomes 0, and the next click stores 1.
void tBoolButton::_updateParam() {
  *m_value = *m_value == 0 ? 1 : 0;
  _updateWidget();
  m_op->SetChanged(true);
  emit onParamChanged(tInt(m_paramIdx));
}

// --- String, text, file ----------------------------------------------------------------------

tLineEdit::tLineEdit(tOp* op, tU32 paramIdx)
    : QLineEdit(nullptr),
      m_op(op),
      m_value(static_cast<char**>(op->params[paramIdx].baseValue)),
      m_paramIdx(paramIdx) {
  _updateWidget();
  // textEdited, unlike textChanged, is not emitted by setText, so _updateWidget() can refill the
  // field without a commit.
  connect(this, &QLineEdit::textEdited, this, &tLineEdit::_updateParam);
}

void tLineEdit::_updateWidget() { setText(StoredText(m_value)); }

void tLineEdit::_updateParam(QString text) {
  m_op->SetString(m_paramIdx, text.toUtf8().constData());
  m_op->SetChanged(true);
  emit onParamChanged(tInt(m_paramIdx));
}

tTextEdit::tTextEdit(tOp* op, tU32 paramIdx)
    : QTextEdit(nullptr),
      m_value(static_cast<char**>(op->params[paramIdx].baseValue)),
      m_op(op),
      m_paramIdx(paramIdx) {
  setMinimumHeight(100);
  setLineWrapMode(QTextEdit::NoWrap);
  setFont(tCodeFont("Courier New", 8));
  _updateWidget();
  // textChanged also fires for setPlainText: connecting after the first fill keeps construction
  // quiet, while a later _updateWidget() that changes the text runs the commit.
  connect(this, &QTextEdit::textChanged, this, &tTextEdit::_updateParam);
}

void tTextEdit::_updateWidget() { setPlainText(StoredText(m_value)); }

void tTextEdit::_updateParam() {
  m_op->SetString(m_paramIdx, toPlainText().toUtf8().constData());
  m_op->SetChanged(true);
  emit onParamChanged(tInt(m_paramIdx));
}

tFileSelector::tOpenFileFunc tFileSelector::s_openFile =
    [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
      return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };

// The inner line edit works on the same parameter and commits typed text itself; the selector only
// passes its signal on and handles the button.
tFileSelector::tFileSelector(tOp* op, tU32 paramIdx)
    : QWidget(nullptr),
      m_op(op),
      m_value(static_cast<char**>(op->params[paramIdx].baseValue)),
      m_paramIdx(paramIdx),
      m_lineEdit(new tLineEdit(op, paramIdx)),
      m_button(new QToolButton),
      m_layout(new QHBoxLayout) {
  m_button->setText("...");
  m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->addWidget(m_lineEdit, 1);
  m_layout->addWidget(m_button, 0);
  setLayout(m_layout);
  // A typed path must reach the other views like a chosen one.
  connect(m_lineEdit, &tLineEdit::onParamChanged, this, &tFileSelector::onParamChanged);
  connect(m_button, &QToolButton::clicked, this, &tFileSelector::_updateParam);
}

void tFileSelector::_updateWidget() { m_lineEdit->setText(StoredText(m_value)); }

void tFileSelector::_updateParam() {
  const QString path = s_openFile(this, "Select file", m_lineEdit->text(), "All files (*.*)");
  if (path.isEmpty()) return;
  // With the working directory /work/app, /work/app/tex/a.png becomes tex/a.png and /work/b.png
  // becomes ../b.png.
  const QString relative = QDir::current().relativeFilePath(path);
  // setText does not emit textEdited, so the line edit does not commit and the choice is reported
  // once, below.
  m_lineEdit->setText(relative);
  m_op->SetString(m_paramIdx, relative.toUtf8().constData());
  m_op->SetChanged(true);
  emit onParamChanged(tInt(m_paramIdx));
}

// --- Colour ----------------------------------------------------------------------------------

namespace {

const int kSwatchWidth = 60, kLeastSwatchWidth = 20;

// A stored channel (scripts and files may hold anything) as 0..255.
int Channel(tI32 v) { return std::max(0, std::min(int(v), 255)); }

}  // namespace

tColorFrame::tColorFrame(tOp* op, tU32 paramIdx)
    : QWidget(nullptr),
      m_paramDesc(&op->GetParamDescriptor(paramIdx)),
      m_value(op->GetIntBase(paramIdx)),
      m_paramIdx(paramIdx),
      m_op(op),
      m_edits{},
      m_colorWidget(new QWidget),
      m_chooseButton(new QToolButton),
      m_layout(new QHBoxLayout) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(3);  // five items in the room of one field
  // The channels lie next to each other, so base + c and anim + c address channel c. For an rgb
  // parameter the fourth entry of m_edits stays null, so loops must stop at _components().
  for (tU32 c = 0; c < _components(); c++) {
    m_edits[c] = new tParamIntTrackEdit(op->GetIntBase(paramIdx) + c, op->GetIntAnim(paramIdx) + c,
                                        op, paramIdx);
    connect(m_edits[c], &tParamIntTrackEdit::onParamChanged, m_colorWidget,
            QOverload<>::of(&QWidget::update));
    connect(m_edits[c], &tParamIntTrackEdit::onParamChanged, this, &tColorFrame::onParamChanged);
    m_layout->addWidget(m_edits[c], 0);
  }
  m_colorWidget->setFixedWidth(kSwatchWidth);
  m_colorWidget->installEventFilter(this);
  m_layout->addWidget(m_colorWidget, 0);
  m_chooseButton->setText("...");
  m_chooseButton->setFixedWidth(25);
  m_chooseButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  connect(m_chooseButton, &QToolButton::clicked, this, &tColorFrame::_onChooseColor);
  m_layout->addWidget(m_chooseButton, 0);
  setLayout(m_layout);
}

void tColorFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // What the channels at their least and the button leave of the frame.
  int spare = width() - m_chooseButton->width() - m_layout->spacing() * int(_components() + 1);
  // With a 25-pixel button, gaps of 3 and three channels of at least 60, a 250-pixel frame leaves
  // 250 - 25 - 12 - 180 = 33 for the swatch; 300 leaves 83, cut to 60, and 230 leaves 13, raised
  // to 20.
  for (tU32 c = 0; c < _components(); c++) spare -= m_edits[c]->minimumSizeHint().width();
  const int swatch = std::max(kLeastSwatchWidth, std::min(spare, kSwatchWidth));
  if (m_colorWidget->width() != swatch) m_colorWidget->setFixedWidth(swatch);
}

QSize tColorFrame::minimumSizeHint() const {
  // The swatch at its least, not at the width it has now.
  QSize least = QWidget::minimumSizeHint();
  // setFixedWidth also sets the minimum width, so the layout counts the swatch as it is now: at 60
  // pixels, 40 come off. Otherwise a parent layout would not shrink the frame far enough for
  // resizeEvent() to narrow the swatch.
  least.rwidth() -= m_colorWidget->minimumWidth() - kLeastSwatchWidth;
  return least;
}

tU32 tColorFrame::_components() const { return m_paramDesc->type == tParamType::Rgba ? 4 : 3; }

bool tColorFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_colorWidget || event->type() != QEvent::Paint) {
    return QWidget::eventFilter(watched, event);
  }
  QPainter painter(m_colorWidget);
  const int w = m_colorWidget->width(), h = m_colorWidget->height();
  tPaintCheckerboard(painter, w, h);
  // The curve lightens the middle tones: a stored 55 gives about 0.5. Channel() keeps the base
  // within 0..1, so the result stays in the range fromRgbF accepts. Alpha is used without the
  // curve.
  const auto shown = [this](int c) {
    return std::pow(float(Channel(m_value[c])) / 255.0f, 0.45454544f);
  };
  const float alpha = _components() == 4 ? float(Channel(m_value[3])) / 255.0f : 1.0f;
  painter.fillRect(0, 0, w, h, QColor::fromRgbF(shown(0), shown(1), shown(2), alpha));
  // True ends the handling here, so the widget's own paint handling does not run after the swatch
  // is drawn.
  return true;
}

void tColorFrame::_onChooseColor() {
  const QColor color(Channel(m_value[0]), Channel(m_value[1]), Channel(m_value[2]),
                     Channel(m_value[3]));
  tColorPickerDlg dlg(this, color, _components() == 4);
  const QPoint corner =
      m_chooseButton->mapToGlobal(QPoint(m_chooseButton->width(), m_chooseButton->height()));
  dlg.move(corner.x() - dlg.width(), corner.y() + 1);
  connect(&dlg, &tColorPickerDlg::OnColorChanged, this, &tColorFrame::_onChosenColorChanged);
  // Every colour the popup announces is already stored; how it closes does not matter.
  dlg.exec();
}

// An rgb parameter ignores the picked alpha. All channels are stored before the single
// SetChanged(true), which copies the base values into the animated ones, and one signal covers
// them.
void tColorFrame::_onChosenColorChanged(QColor col) {
  const int channels[4] = {col.red(), col.green(), col.blue(), col.alpha()};
  for (tU32 c = 0; c < _components(); c++) {
    m_value[c] = channels[c];
    m_edits[c]->setText(QString::number(channels[c]));
  }
  m_op->SetChanged(true);
  m_colorWidget->repaint();
  emit onParamChanged(tInt(m_paramIdx));
}
