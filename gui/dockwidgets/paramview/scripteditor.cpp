#include "gui/dockwidgets/paramview/scripteditor.hpp"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/widgets/codefont.hpp"
#include "opstacking/op.hpp"
#include "opstacking/script.hpp"
#include "opstacking/scriptcompiler.hpp"

namespace {

// Document texts are UTF-8 (the document's one encoding in every direction).
QString ScriptText(const tString& bytes) { return QString::fromUtf8(bytes.c_str()); }

// Makes the edit that shows `before` show `after` by replacing only the text between their
// common start and common end: a keystroke changes a few instructions of a long listing, and
// laying out the whole listing again would cost the keystroke most of a frame.
void ReplaceChangedText(QTextEdit* edit, const QString& before, const QString& after) {
  const int shorter = before.size() < after.size() ? before.size() : after.size();
  int head = 0;
  while (head < shorter && before[head] == after[head]) head++;
  int tail = 0;
  while (tail < shorter - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    tail++;
  QTextCursor cursor(edit->document());
  cursor.setPosition(head);
  cursor.setPosition(before.size() - tail, QTextCursor::KeepAnchor);
  cursor.insertText(after.mid(head, after.size() - tail - head));
}

}  // namespace

tScriptEditor::SyntaxHighlighter::SyntaxHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document) {
  QTextCharFormat mnemonic;
  mnemonic.setForeground(QColor(80, 120, 160));
  mnemonic.setFontWeight(75);
  for (tU32 i = 0; i < tSCRIPT_OPCODE_COUNT; i++) {
    const QString name = QString::fromLatin1(g_scriptOpcodes[i].name);
    m_rules.append({QRegExp("\\b" + QRegExp::escape(name) + "\\b", Qt::CaseSensitive), mnemonic});
  }
  QTextCharFormat number;
  number.setForeground(QColor(250, 0, 0));
  m_rules.append(
      {QRegExp("\\b[0-9][0-9]*([.][0-9]*)?([eE][+-]?[0-9]*)?\\b", Qt::CaseSensitive), number});
  QTextCharFormat comment;
  comment.setForeground(QColor(120, 120, 120));
  m_rules.append({QRegExp("//[^\n]*", Qt::CaseSensitive), comment});
}

void tScriptEditor::SyntaxHighlighter::highlightBlock(const QString& text) {
  for (const tHighlightRule& rule : m_rules) {
    QRegExp expr(rule.pattern);
    int index = expr.indexIn(text, 0);
    while (index >= 0) {
      const int length = expr.matchedLength();
      setFormat(index, length, rule.format);
      // An empty match would find itself again forever: step over one character.
      index = expr.indexIn(text, index + (length > 0 ? length : 1));
    }
  }
}

tScriptEditor::NumberBar::NumberBar(QTextEdit* edit, QWidget* parent)
    : QWidget(parent), m_textEdit(edit) {
  setFixedWidth(fontMetrics().horizontalAdvance("000") + 6);
  connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
          [this](const QRectF&) { update(); });
  connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { update(); });
}

QVector<tScriptEditor::NumberBar::Line> tScriptEditor::NumberBar::visibleLines() const {
  QVector<Line> lines;
  const int ascent = fontMetrics().ascent();
  const int s = m_textEdit->verticalScrollBar()->value();
  const int b = s + m_textEdit->viewport()->height();
  const QTextDocument* document = m_textEdit->document();
  QAbstractTextDocumentLayout* layout = document->documentLayout();
  // Blocks go down the page: the first one reaching the viewport is found by halving, so a
  // long script scrolled far down does not measure every block above the view.
  int lo = 0, hi = document->blockCount();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const QRectF box = layout->blockBoundingRect(document->findBlockByNumber(mid));
    if (int(box.top()) + box.height() < s) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int number = lo + 1;
  for (QTextBlock block = document->findBlockByNumber(lo); block.isValid();
       block = block.next(), number++) {
    const QRectF box = layout->blockBoundingRect(block);
    const int t = int(box.top());
    if (t > b) break;  // blocks go down the page: none below can be visible
    if (t + box.height() < s) continue;
    lines.append({number, t - s + ascent + 1});
  }
  return lines;
}

QFont tScriptEditor::NumberBar::numberFont() { return tCodeFont("Consolas", 12); }

void tScriptEditor::NumberBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor background(30, 30, 30);
  painter.setPen(background);
  painter.setBrush(background);
  painter.drawRect(rect());

  const QFont font = numberFont();
  painter.setFont(font);
  painter.setPen(QColor(100, 100, 100));
  const QFontMetrics numberMetrics(font);
  for (const Line& line : visibleLines()) {
    const QString text = QString::number(line.number);
    painter.drawText(width() - numberMetrics.horizontalAdvance(text) - 3, line.baseline, text);
  }
}

tScriptEditor::tScriptEditor(tOp* op, QWidget* parent) : QWidget(parent), m_op(op) {
  qRegisterMetaType<tInt>("tInt");
  QSizePolicy policy = sizePolicy();
  policy.setVerticalStretch(1);
  setSizePolicy(policy);

  m_frame = new QFrame(this);
  m_frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  m_srcEdit = new QTextEdit(m_frame);
  m_srcEdit->setObjectName("m_srcEdit");
  m_srcEdit->setLineWrapMode(QTextEdit::NoWrap);
  m_srcEdit->setFrameStyle(QFrame::NoFrame);
  m_srcEdit->setAcceptRichText(false);
  // The style sheet sizes the code; the face is fixed-pitch without it too.
  m_srcEdit->setFont(tCodeFont("Consolas", 12));
  m_srcEdit->setPlainText(ScriptText(op->script.source));
  m_srcEdit->setMinimumHeight(200);
  m_highlighter = new SyntaxHighlighter(m_srcEdit->document());

  m_bcEdit = new QTextEdit(m_frame);
  m_bcEdit->setObjectName("m_bcEdit");
  m_bcEdit->setFrameStyle(QFrame::NoFrame);
  m_bcEdit->setLineWrapMode(QTextEdit::NoWrap);
  m_bcEdit->setReadOnly(true);
  m_bcEdit->setUndoRedoEnabled(false);  // replaced in parts at every compile, never undone
  m_bcEdit->setFont(tCodeFont("Consolas", 12));
  m_bcEdit->setTextColor(palette().color(QPalette::Disabled, QPalette::Text));
  m_listedCode = op->script.code;
  m_listing = ScriptText(tScriptCompiler::GetAssemblerText(m_listedCode));
  m_bcEdit->setPlainText(m_listing);
  m_bcEdit->setFixedWidth(180);
  m_bcEdit->setMinimumHeight(200);

  m_errorLabel = new QLabel("No errors!", this);
  m_errorLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Compiler messages quote the source: never read them as markup.
  m_errorLabel->setTextFormat(Qt::PlainText);

  m_numberBar = new NumberBar(m_srcEdit, this);
  m_paneLayout = new QHBoxLayout(m_frame);
  m_paneLayout->setContentsMargins(0, 0, 0, 0);
  m_paneLayout->setSpacing(0);
  m_paneLayout->addWidget(m_numberBar);
  m_paneLayout->addWidget(m_srcEdit);
  m_paneLayout->addWidget(m_bcEdit);

  m_mainLayout = new QVBoxLayout(this);
  m_mainLayout->setContentsMargins(0, 0, 0, 0);
  m_mainLayout->setSpacing(0);
  m_mainLayout->addWidget(m_frame);
  m_mainLayout->addWidget(m_errorLabel);

  connect(m_srcEdit, &QTextEdit::textChanged, this, &tScriptEditor::_onScriptChanged);
  _updateErrorLabel();
}

void tScriptEditor::setAsmVisible(bool visible) { m_bcEdit->setVisible(visible); }

void tScriptEditor::_updateErrorLabel() {
  const QString errors = ScriptText(m_op->script.errors);
  // A script faulty on every line would make the label as tall as the script and cost a
  // keystroke the shaping of every message: the first ones stand for the rest.
  QString shown = errors;
  int at = -1, lines = 0;
  while (lines < kShownErrors && (at = errors.indexOf('\n', at + 1)) >= 0) lines++;
  if (at >= 0) {
    const int rest = errors.count('\n') - kShownErrors + 1;
    shown = errors.left(at) + QString("\n(%1 more errors)").arg(rest);
  }
  if (shown != m_errorLabel->text()) m_errorLabel->setText(shown);
  m_errorLabel->setVisible(!errors.isEmpty());
}

void tScriptEditor::_onScriptChanged() {
  // The text set while building is no edit; from the user's first edit on every change counts.
  if (!m_srcEdit->document()->isModified()) return;
  const QByteArray source = m_srcEdit->toPlainText().toUtf8();
  m_op->CompileScript(tString(source.constData(), tU32(source.size())));
  _updateErrorLabel();
  // Most keystrokes leave the bytecode as it was (a comment, or a half-typed line that keeps
  // the last good code): then the listing is neither written nor laid out again.
  if (m_op->script.code != m_listedCode) {
    m_listedCode = m_op->script.code;
    const QString listing = ScriptText(tScriptCompiler::GetAssemblerText(m_listedCode));
    ReplaceChangedText(m_bcEdit, m_listing, listing);
    m_listing = listing;
  }
  emit onOpChanged(-1);
}
