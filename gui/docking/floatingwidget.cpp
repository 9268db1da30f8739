/*
 * Puts one content's tab and page into a frameless tool window, the tab in a title bar beside a
 * close button and the page below it. takeData() undoes this and leaves the window without
 * content, so later methods test the stored pointers before using them. A drag runs from
 * beginDrag() to endDrag(), which share m_dragging and m_openSize, and dragPosition() works with
 * the shrunken size set in between.
 */
#include "gui/docking/floatingwidget.hpp"

#include <QBoxLayout>
#include <QSizeGrip>
#include <QStyle>
#include <QToolButton>

#include "gui/docking/containerwidget.hpp"
#include "gui/docking/sectionwidget.hpp"

namespace ADS {

FloatingWidget::FloatingWidget(ContainerWidget* container, const InternalContentData& data)
    : QWidget(container, Qt::Tool | Qt::FramelessWindowHint), m_container(container), m_data(data) {
  setObjectName("FloatingWidget");
  setWindowTitle(data.content->visibleTitleText());
  m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  m_layout->setContentsMargins(1, 1, 1, 1);
  m_layout->setSpacing(0);

  QWidget* titleBar = new QWidget(this);
  titleBar->setObjectName("FloatingTitleBar");
  m_titleLayout = new QBoxLayout(QBoxLayout::LeftToRight, titleBar);
  m_titleLayout->setContentsMargins(0, 0, 0, 0);
  m_titleLayout->setSpacing(0);
  m_titleLayout->addWidget(data.titleWidget, 1);
  QToolButton* close = new QToolButton(titleBar);
  close->setObjectName("closeButton");
  close->setAutoRaise(true);
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close->setToolTip("Close");
  connect(close, &QToolButton::clicked, this, &FloatingWidget::onCloseClicked);
  m_titleLayout->addWidget(close);
  m_layout->addWidget(titleBar);
  m_layout->addWidget(data.contentWidget, 1);
  // Without a window frame the grip is how the window is resized.
  m_grip = new QSizeGrip(this);
  m_grip->resize(m_grip->sizeHint());
  data.titleWidget->setActiveTab(true);
  data.titleWidget->show();
  data.contentWidget->show();
}

InternalContentData FloatingWidget::takeData() {
  InternalContentData data = m_data;
  // Emptied so that data() no longer names a content this window has given away.
  m_data = InternalContentData();
  if (data.titleWidget) m_titleLayout->removeWidget(data.titleWidget);
  if (data.contentWidget) m_layout->removeWidget(data.contentWidget);
  m_container->parkWidgets(data);
  return data;
}

void FloatingWidget::setLogicallyVisible(bool visible) {
  m_visible = visible;
  setVisible(visible && m_container->window()->isVisible());
}

void FloatingWidget::beginDrag() {
  // A second call would store the shrunken size in m_openSize, and endDrag() could not restore the
  // real one.
  if (m_dragging) return;
  m_dragging = true;
  m_openSize = size();
  if (m_data.contentWidget) m_data.contentWidget->hide();
  m_grip->hide();
  // Item 0 is the title bar, added first in the constructor; the 2 covers the layout's one-pixel
  // margins at top and bottom.
  const int strip = m_layout->itemAt(0)->widget()->sizeHint().height() + 2;
  setMinimumSize(0, 0);
  resize(qMin(width(), 240), strip);
}

void FloatingWidget::endDrag() {
  if (!m_dragging) return;
  m_dragging = false;
  if (m_data.contentWidget) m_data.contentWidget->show();
  m_grip->show();
  resize(m_openSize);
}

QPoint FloatingWidget::dragPosition(const QPoint& globalPos) const {
  // Centred over the cursor, with 60 pixels between the window's bottom edge and it: a window of
  // 240 by 26 and a cursor at (500, 400) give (380, 314).
  return globalPos - QPoint(width() / 2, height() + 60);
}

void FloatingWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The grip sits over the content's bottom-right corner rather than in a row of its own.
  m_grip->move(width() - m_grip->width(), height() - m_grip->height());
  m_grip->raise();
}

void FloatingWidget::onCloseClicked() {
  if (m_data.content) m_container->hideSectionContent(m_data.content);
}

}  // namespace ADS
