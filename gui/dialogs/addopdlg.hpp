#pragma once
// tAddOpDlg: the popup from which the user picks the type of a new operator: every type of the
// descriptor table as a coloured label, one framed block per op class (numbered 1..7 by the
// first appearance of the class in the name-sorted types, so the digit keys select classes),
// one column per sub-class inside it. A click on a type's name or its shortcut letter in the
// current class chooses it and accepts. The page view keeps one instance, filters it by the
// operator above the insert cell, places it there and runs it with exec(). GUI thread only.

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QPointer>

class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class tOp;
struct tOpDescriptor;

// A label that reports clicks and highlights its row (its parent) in its colour while the
// mouse is over it. The last highlighted label is remembered for all labels, weakly.
class tButtonLabel : public QLabel {
  Q_OBJECT
 public:
  tButtonLabel(const QString& text, const QColor& color, QWidget* parent);
  // The label whose row was highlighted last; null once that label is gone.
  static tButtonLabel* highlighted();

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor m_color;
  static QPointer<tButtonLabel> s_highlighted;
};

class tAddOpDlg : public QDialog {
  Q_OBJECT
 public:
  explicit tAddOpDlg(QWidget* parent);

  // Shows only the types that can take op as their first input; null: only those needing no
  // input. A filter that leaves no class keeps the current class.
  void filterOps(const tOp* op);
  void showAllOps();
  // The type chosen last; null before the first choice.
  const tOpDescriptor* getChosenOp() const { return m_chosenOp; }
  // The class key ('0' + number) of the class the letter keys use.
  int currentClassKey() const { return m_currentClassKey; }
  // The class's number in the dialog (1-based, left to right); 0 for an unknown class.
  int classNumber(const QString& opClass) const;
  QFrame* classFrame(const QString& opClass) const;
  QLabel* classHeader(const QString& opClass) const;
  // The row of a type (its frame), or null.
  QWidget* typeRow(const tOpDescriptor* d) const;
  QLabel* subClassHeader(const QString& opClass, const QString& subClass) const;

 public slots:
  void OnLabelBtnClick(int opTypeId);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct SubClassColumn {
    QVBoxLayout* layout = nullptr;  // item 0 the header, then the rows, then a stretch
    QList<QWidget*> rows;
  };
  struct ClassEntry {
    int number = 0;
    int classKey = 0;
    QFrame* frame = nullptr;
    QVBoxLayout* frameLayout = nullptr;
    QHBoxLayout* columnsLayout = nullptr;
    QLabel* headerLabel = nullptr;
    QMap<QString, SubClassColumn> subClassColumns;
    QList<QWidget*> rows;  // parallel to descriptors, in sorted name order
    QList<const tOpDescriptor*> descriptors;
  };

  void selectClass(int classKey);
  void keepOnScreen();

  const tOpDescriptor* m_chosenOp = nullptr;
  QMap<int, QMap<int, const tOpDescriptor*>> m_shortcuts;  // class key -> key code -> type
  QMap<QString, ClassEntry> m_classes;
  int m_currentClassKey = 0;
};
