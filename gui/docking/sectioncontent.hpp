#pragma once
// One dockable content: a unique name (what saved layouts refer to), a title widget shown in
// the section's tab or the floating window's title bar, and a content widget. Shared through
// RefPtr; the container places it and destroys its widgets when it is removed. GUI thread only.

#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

namespace ADS {

class ContainerWidget;

class SectionContent {
 public:
  typedef QSharedPointer<SectionContent> RefPtr;

  // A new content of the container, or null when the name is empty or another live content
  // of that container already has it. Takes the two widgets over: they are destroyed with the
  // content when it was never placed, otherwise by removeSectionContent or the container. On
  // null the caller keeps them.
  static RefPtr newSectionContent(const QString& uniqueName, ContainerWidget* container,
                                  QWidget* title, QWidget* content);
  ~SectionContent();

  QString uniqueName() const { return m_uniqueName; }
  ContainerWidget* containerWidget() const { return m_container; }
  QWidget* titleWidget() const { return m_title; }      // null once destroyed
  QWidget* contentWidget() const { return m_content; }  // null once destroyed
  // The title as text: a label's text, else the title widget's window title, else the name.
  QString visibleTitleText() const;

 private:
  SectionContent() = default;
  QString m_uniqueName;
  QPointer<ContainerWidget> m_container;
  QPointer<QWidget> m_title;
  QPointer<QWidget> m_content;
};

}  // namespace ADS
