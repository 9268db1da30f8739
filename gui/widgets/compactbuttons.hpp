#pragma once
// tCompactToolBar: a bar of tool buttons, each an icon beside its text, that narrows down to
// the width of the icons. While the bar has room for every text the buttons show icon and
// text; below that they show only their icons, the texts moving to the tool tips. The bar's
// minimum is so the icons, while its size hint stays the width with the texts, so that a dock
// laid out from size hints gives the bar the same room whatever it shows at that moment.

#include <QFrame>
#include <QList>

class QToolButton;

class tCompactToolBar : public QFrame {
 public:
  explicit tCompactToolBar(QWidget* parent);

  // Makes the direct tool-button children with an icon and the text beside it compact; called
  // once all are in the bar's layout. Their texts are read now.
  void compactButtons();

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool isCompact() const;
  void fit();

  QList<QToolButton*> m_buttons;
  int m_textWidth = 0;  // what the texts add to the icons
};
