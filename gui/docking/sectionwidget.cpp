/*
 * Implements the tabbed section and the tab that also serves as drag handle. A section keeps
 * m_contents, the tab row and the page stack in the same order, so one index means the same
 * content in all three; addContent() and takeContent() change them together and finish through
 * setCurrentIndex() while contents remain. A tab turns a left press into a click, which the
 * section receives as clicked(), or into a drag, which it reports to the container. Its mouse
 * handlers share m_pressed, m_dragging and m_pressGlobal.
 */
#include "gui/docking/sectionwidget.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>

#include "gui/docking/containerwidget.hpp"
#include "gui/docking/floatingwidget.hpp"

namespace ADS {

SectionTitleWidget::SectionTitleWidget(const SectionContent::RefPtr& content, QWidget* parent)
    : QFrame(parent), m_content(content) {
  setObjectName("SectionTitleWidget");
  QBoxLayout* layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(0);
  // The layout gives the title a parent, so from here on ~SectionContent() leaves it alone.
  if (QWidget* title = content->titleWidget()) layout->addWidget(title);
}

void SectionTitleWidget::setActiveTab(bool active) {
  // updateTabs() calls this for each tab on every change; those that stay as they are skip the
  // restyling.
  if (active == m_activeTab) return;
  m_activeTab = active;
  // Style sheets select on the property; make them look again.
  style()->unpolish(this);
  style()->polish(this);
  update();
}

// Climbs to the nearest floating window or section. Null means the tab is docked or has neither
// above it.
FloatingWidget* SectionTitleWidget::floatingParent() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (FloatingWidget* f = qobject_cast<FloatingWidget*>(w)) return f;
    if (qobject_cast<SectionWidget*>(w)) return nullptr;
  }
  return nullptr;
}

void SectionTitleWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QFrame::mousePressEvent(event);
    return;
  }
  event->accept();
  m_pressed = true;
  m_dragging = false;
  // Kept in global coordinates because the tab can change its place and parent during the drag.
  m_pressGlobal = event->globalPos();
}

// Nothing happens until the cursor has moved far enough. A docked tab then also waits for the
// cursor to leave the tab row before its content floats, while a tab already in a floating window
// starts at once. From then on each move places the window and informs the container.
void SectionTitleWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
    QFrame::mouseMoveEvent(event);
    return;
  }
  event->accept();
  // The member is a weak reference; this strong one keeps the content alive through the calls
  // below and is null if the content is gone.
  const SectionContent::RefPtr sc = content();
  if (!sc) return;
  ContainerWidget* container = sc->containerWidget();
  if (!container) return;
  // The distance adds both axes: 6 across and 5 down make 11, enough for a start distance of 10.
  const bool farEnough =
      (event->globalPos() - m_pressGlobal).manhattanLength() >= QApplication::startDragDistance();
  FloatingWidget* f = floatingParent();
  if (!m_dragging) {
    if (!farEnough) return;
    if (!f) {
      SectionWidget* section = container->sectionOf(sc);
      if (!section) return;
      if (section->titleAreaRect().contains(section->mapFromGlobal(event->globalPos()))) return;
      // Out of the tab row: the content floats and the drag goes on moving its window.
      f = container->floatContent(sc, event->globalPos());
      if (!f) return;
    }
    m_dragging = true;
    f->beginDrag();
    // The window is held above the cursor, which therefore leaves the tab; the grab keeps move and
    // release events coming here.
    grabMouse();
  }
  if (!f) return;
  f->move(f->dragPosition(event->globalPos()));
  container->dragFloatingMoved(f, event->globalPos());
}

void SectionTitleWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pressed) {
    QFrame::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  m_pressed = false;
  // Copied and reset before the branches, so each way out leaves the tab ready for the next press.
  const bool wasDragging = m_dragging;
  m_dragging = false;
  if (QWidget::mouseGrabber() == this) releaseMouse();
  if (!wasDragging) {
    emit clicked();
    return;
  }
  const SectionContent::RefPtr sc = content();
  FloatingWidget* f = floatingParent();
  if (!f) return;
  // Comes before the container handles the drop, so the window already has its full size back.
  f->endDrag();
  if (sc && sc->containerWidget())
    sc->containerWidget()->dragFloatingReleased(f, event->globalPos());
}

SectionContentWidget::SectionContentWidget(const SectionContent::RefPtr& content, QWidget* parent)
    : QWidget(parent) {
  setObjectName("SectionContentWidget");
  QBoxLayout* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (QWidget* w = content->contentWidget()) layout->addWidget(w);
}

SectionWidget::SectionWidget(ContainerWidget* container)
    : QFrame(container), m_container(container) {
  setObjectName("SectionWidget");
  setFrameShape(QFrame::StyledPanel);
  QBoxLayout* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_tabsRow = new QWidget(this);
  m_tabsRow->setObjectName("SectionTabs");
  m_tabsLayout = new QHBoxLayout(m_tabsRow);
  m_tabsLayout->setContentsMargins(0, 0, 0, 0);
  m_tabsLayout->setSpacing(0);
  // The stretch goes in first and tabs are inserted before it, which packs them to the left and
  // makes a tab's layout index equal its content index.
  m_tabsLayout->addStretch(1);
  m_closeButton = new QToolButton(m_tabsRow);
  m_closeButton->setObjectName("closeButton");
  m_closeButton->setAutoRaise(true);
  m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  m_closeButton->setToolTip("Close");
  connect(m_closeButton, &QToolButton::clicked, this, &SectionWidget::onCloseClicked);
  m_tabsLayout->addWidget(m_closeButton);
  layout->addWidget(m_tabsRow);

  QWidget* pageHost = new QWidget(this);
  m_pages = new QStackedLayout(pageHost);
  m_pages->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pageHost, 1);
}

int SectionWidget::indexOf(const QString& uniqueName) const {
  for (int i = 0; i < m_contents.size(); i++) {
    if (m_contents[i].content->uniqueName() == uniqueName) return i;
  }
  return -1;
}

// Ignores an index out of range. An unchanged index is still applied, because addContent() and
// takeContent() pass m_currentIndex after the entries have shifted.
void SectionWidget::setCurrentIndex(int index) {
  if (index < 0 || index >= m_contents.size()) return;
  m_currentIndex = index;
  m_pages->setCurrentWidget(m_contents[index].contentWidget);
  updateTabs();
}

void SectionWidget::addContent(const InternalContentData& data, bool makeCurrent, int index) {
  if (index < 0 || index > m_contents.size()) index = m_contents.size();
  m_contents.insert(index, data);
  // The tab row ends with the stretch and the close button.
  m_tabsLayout->insertWidget(index, data.titleWidget);
  data.titleWidget->show();
  m_pages->insertWidget(index, data.contentWidget);
  connect(data.titleWidget.data(), &SectionTitleWidget::clicked, this, &SectionWidget::onTabClicked,
          Qt::UniqueConnection);
  // The first content of an empty section becomes current even without makeCurrent.
  if (makeCurrent || m_currentIndex < 0) {
    setCurrentIndex(index);
  } else {
    // Follows the current content when it is pushed right: with current 1, inserting at 0 or 1
    // makes it 2, inserting at 2 leaves it 1.
    if (index <= m_currentIndex) m_currentIndex++;
    setCurrentIndex(m_currentIndex);
  }
}

bool SectionWidget::takeContent(const QString& uniqueName, InternalContentData* data) {
  const int index = indexOf(uniqueName);
  if (index < 0) return false;
  *data = m_contents.takeAt(index);
  // Otherwise a click on the tab in its next place would still reach this section.
  disconnect(data->titleWidget.data(), &SectionTitleWidget::clicked, this,
             &SectionWidget::onTabClicked);
  m_tabsLayout->removeWidget(data->titleWidget);
  m_pages->removeWidget(data->contentWidget);
  // removeWidget() leaves the parent unchanged; parking moves the widgets out, so they can outlive
  // this section.
  m_container->parkWidgets(*data);
  if (m_contents.isEmpty()) {
    m_currentIndex = -1;
  } else {
    // With A, B, C and current 2, taking A gives 1, still C; taking C also gives 1, now B. With
    // current 1, taking B keeps 1, so the right-hand neighbour C becomes current.
    if (index < m_currentIndex || m_currentIndex >= m_contents.size()) m_currentIndex--;
    setCurrentIndex(qBound(0, m_currentIndex, m_contents.size() - 1));
  }
  return true;
}

// The row is a direct child of the section, so its geometry is already in section coordinates.
QRect SectionWidget::titleAreaRect() const { return m_tabsRow->geometry(); }

void SectionWidget::updateTabs() {
  for (int i = 0; i < m_contents.size(); i++) {
    if (m_contents[i].titleWidget) m_contents[i].titleWidget->setActiveTab(i == m_currentIndex);
  }
}

// Finds the tab by pointer, since indexes shift with every insertion and removal.
void SectionWidget::onTabClicked() {
  SectionTitleWidget* tab = qobject_cast<SectionTitleWidget*>(sender());
  for (int i = 0; i < m_contents.size(); i++) {
    if (m_contents[i].titleWidget == tab) setCurrentIndex(i);
  }
}

void SectionWidget::onCloseClicked() {
  // An empty section has index -1, so its button does nothing.
  if (m_currentIndex < 0 || m_currentIndex >= m_contents.size()) return;
  // Hiding may delete this section once it is empty: keep nothing of it afterwards.
  const SectionContent::RefPtr sc = m_contents[m_currentIndex].content;
  m_container->hideSectionContent(sc);
}

}  // namespace ADS
