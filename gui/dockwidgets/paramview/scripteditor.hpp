#pragma once
// tScriptEditor: the animation script of one operator, edited at the bottom of the parameter
// view. A source pane with line numbers and colouring, the read-only listing of the compiled
// bytecode beside it and the compiler's messages below. Every change the user makes compiles
// the script into the operator at once; building the editor compiles nothing. The editor holds
// no copy of the script and must not outlive the operator. GUI thread only.

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegExp>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVector>

#include "system/array.hpp"
#include "system/types.hpp"

class tOp;

// One colouring rule: every match of the pattern gets the format.
struct tHighlightRule {
  QRegExp pattern;
  QTextCharFormat format;
};

class tScriptEditor : public QWidget {
  Q_OBJECT
 public:
  // Colours the script language: the opcode mnemonics (bold), numbers, then comments; a later
  // rule overwrites what an earlier one coloured.
  class SyntaxHighlighter : public QSyntaxHighlighter {
   public:
    explicit SyntaxHighlighter(QTextDocument* document);

   protected:
    void highlightBlock(const QString& text) override;

   private:
    QVector<tHighlightRule> m_rules;
  };

  // The line numbers beside the source pane; only the visible lines are drawn.
  class NumberBar : public QWidget {
   public:
    NumberBar(QTextEdit* edit, QWidget* parent);

    struct Line {
      int number;    // from 1
      int baseline;  // y of the number's baseline in the bar
    };
    // The lines the edit's viewport shows, in order, where paint draws their numbers.
    QVector<Line> visibleLines() const;
    // The face the numbers are drawn in.
    static QFont numberFont();

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    QTextEdit* m_textEdit;
  };

  tScriptEditor(tOp* op, QWidget* parent);

  // The error label shows at most this many messages, then how many more there are.
  static constexpr int kShownErrors = 10;

  void setAsmVisible(bool visible);

  QTextEdit* sourceEdit() const { return m_srcEdit; }
  QTextEdit* listingEdit() const { return m_bcEdit; }
  QLabel* errorLabel() const { return m_errorLabel; }
  NumberBar* numberBar() const { return m_numberBar; }

 signals:
  void onOpChanged(tInt paramIdx);

 private slots:
  void _onScriptChanged();

 private:
  void _updateErrorLabel();

  tOp* m_op;
  QFrame* m_frame;
  QTextEdit* m_srcEdit;
  QTextEdit* m_bcEdit;
  QLabel* m_errorLabel;
  SyntaxHighlighter* m_highlighter;
  QHBoxLayout* m_paneLayout;
  QVBoxLayout* m_mainLayout;
  NumberBar* m_numberBar;
  QString m_listing;         // what m_bcEdit shows
  tArray<tU8> m_listedCode;  // the bytecode m_listing lists
};
