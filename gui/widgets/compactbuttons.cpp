/*
 * Switches a row of tool buttons between icon with text and icon alone as the bar's width changes.
 * compactButtons() measures the buttons once, and each resize then compares the width with a hint
 * that does not depend on the style shown.
 */
#include "gui/widgets/compactbuttons.hpp"

#include <QLayout>
#include <QToolButton>

tCompactToolBar::tCompactToolBar(QWidget* parent) : QFrame(parent) {}

void tCompactToolBar::compactButtons() {
  for (QToolButton* b : findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (b->icon().isNull() || b->toolButtonStyle() != Qt::ToolButtonTextBesideIcon) continue;
    if (b->toolTip().isEmpty()) b->setToolTip(b->text());
    // Both hints are measured by switching the style and back: 80 pixels against 24 adds 56 to
    // m_textWidth.
    const QSize wide = b->sizeHint();
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int narrow = b->sizeHint().width();
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The layout's minimum is the icon's width, whatever the button shows, and the text's
    // height: a bar that changes its height would move every dock below it.
    b->setMinimumSize(narrow, wide.height());
    m_buttons.append(b);
    m_textWidth += wide.width() - narrow;
  }
}

bool tCompactToolBar::isCompact() const {
  return !m_buttons.isEmpty() && m_buttons.first()->toolButtonStyle() == Qt::ToolButtonIconOnly;
}

QSize tCompactToolBar::sizeHint() const {
  QSize hint = QFrame::sizeHint();
  // Without this the hint would shrink with the icons, and fit() would bring the texts back too
  // early.
  if (isCompact()) hint.rwidth() += m_textWidth;
  return hint;
}

void tCompactToolBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  fit();
}

void tCompactToolBar::fit() {
  if (m_buttons.isEmpty()) return;
  const Qt::ToolButtonStyle style =
      width() >= sizeHint().width() ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
  for (QToolButton* b : m_buttons) b->setToolButtonStyle(style);
}
