#pragma once
// A section: a row of title tabs over a stack of pages, one per content, the current tab's
// page shown. Sections live in the container's splitters; an empty section is removed by the
// container. GUI thread only.

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QPointer>

#include "gui/docking/sectioncontent.hpp"

class QHBoxLayout;
class QStackedLayout;
class QToolButton;

namespace ADS {

class ContainerWidget;
class FloatingWidget;

// The tab of a content (and the drag handle of its floating window). Holds the content's own
// title widget. Dragging it out of the section's tab row makes the content float; dragging a
// floating window's handle over a section shows the drop areas.
class SectionTitleWidget : public QFrame {
  Q_OBJECT
  Q_PROPERTY(bool activeTab READ isActiveTab WRITE setActiveTab)
 public:
  SectionTitleWidget(const SectionContent::RefPtr& content, QWidget* parent);
  bool isActiveTab() const { return m_activeTab; }
  void setActiveTab(bool active);
  SectionContent::RefPtr content() const { return m_content.toStrongRef(); }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  FloatingWidget* floatingParent() const;
  QWeakPointer<SectionContent> m_content;
  bool m_activeTab = false;
  bool m_pressed = false;
  bool m_dragging = false;  // moving a floating window
  QPoint m_pressGlobal;
};

// The page of a content: holds the content's own widget.
class SectionContentWidget : public QWidget {
  Q_OBJECT
 public:
  SectionContentWidget(const SectionContent::RefPtr& content, QWidget* parent);
};

// A content as the container holds it: the content and the two wrappers that carry its
// widgets (a tab and a page). The wrappers belong to the container's widget tree.
struct InternalContentData {
  SectionContent::RefPtr content;
  QPointer<SectionTitleWidget> titleWidget;
  QPointer<SectionContentWidget> contentWidget;
  bool isValid() const { return !content.isNull() && titleWidget && contentWidget; }
};

class SectionWidget : public QFrame {
  Q_OBJECT
 public:
  explicit SectionWidget(ContainerWidget* container);

  ContainerWidget* containerWidget() const { return m_container; }
  const QList<InternalContentData>& contents() const { return m_contents; }
  int count() const { return m_contents.size(); }
  // Index of the content with that unique name, -1 when it is not here.
  int indexOf(const QString& uniqueName) const;
  int currentIndex() const { return m_currentIndex; }
  void setCurrentIndex(int index);

  // Inserts at index (appends when out of range); makeCurrent shows its page.
  void addContent(const InternalContentData& data, bool makeCurrent, int index = -1);
  // Takes a content out without destroying its widgets (they are parented to the container
  // and hidden); false when it is not here. The section may be left empty.
  bool takeContent(const QString& uniqueName, InternalContentData* data);
  // The tab row, in section coordinates (dragging a tab outside it floats the content).
  QRect titleAreaRect() const;

 private slots:
  void onTabClicked();
  void onCloseClicked();

 private:
  void updateTabs();
  ContainerWidget* m_container;
  QList<InternalContentData> m_contents;
  int m_currentIndex = -1;
  QWidget* m_tabsRow;
  QHBoxLayout* m_tabsLayout;
  QToolButton* m_closeButton;
  QStackedLayout* m_pages;
};

}  // namespace ADS
