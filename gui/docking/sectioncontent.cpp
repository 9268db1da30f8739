/*
 * Creates contents, registers them with their container and frees widgets that were never given a
 * parent. All checks come before the object takes the widgets, because its destructor would delete
 * parentless ones that a refused caller still owns.
 */
#include "gui/docking/sectioncontent.hpp"

#include <QLabel>

#include "gui/docking/containerwidget.hpp"

namespace ADS {

SectionContent::RefPtr SectionContent::newSectionContent(const QString& uniqueName,
                                                         ContainerWidget* container, QWidget* title,
                                                         QWidget* content) {
  if (uniqueName.isEmpty() || !container || !title || !content) return RefPtr();
  if (container->findContent(uniqueName)) return RefPtr();
  RefPtr sc(new SectionContent);
  sc->m_uniqueName = uniqueName;
  sc->m_container = container;
  sc->m_title = title;
  sc->m_content = content;
  container->registerContent(sc);
  return sc;
}

SectionContent::~SectionContent() {
  // Widgets that never reached the container have no parent and nobody else to free them.
  if (m_title && !m_title->parent()) delete m_title;
  // Both members are guarded pointers, so a widget destroyed elsewhere reads as null here.
  if (m_content && !m_content->parent()) delete m_content;
}

QString SectionContent::visibleTitleText() const {
  // A label's text is returned even when empty; only an empty window title falls through to the
  // name.
  if (QLabel* label = qobject_cast<QLabel*>(m_title.data())) return label->text();
  if (m_title && !m_title->windowTitle().isEmpty()) return m_title->windowTitle();
  return m_uniqueName;
}

}  // namespace ADS
