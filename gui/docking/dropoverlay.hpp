#pragma once
// The drop areas shown while a floating window is dragged over the container: four markers at
// the container's edges (dock along a whole side) and a cross of five over the section under
// the cursor (top, right, bottom, left of it, or into it as a tab). Child of the container,
// transparent for the mouse. GUI thread only.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "gui/docking/layoutstate.hpp"

namespace ADS {

class ContainerWidget;
class SectionWidget;

class DropOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit DropOverlay(ContainerWidget* container);

  // Follows the cursor (container coordinates): picks the section under it and the area the
  // cursor is on; shows itself.
  void track(const QPoint& pos);
  void hideOverlay();

  // What a drop at pos means: the area, and the target section (null: the whole container).
  DropArea areaAt(const QPoint& pos, SectionWidget** target) const;
  // The marker rectangle of an area, of a section's cross or (null) of the container's edges.
  QRect markerRect(SectionWidget* section, DropArea area) const;
  DropArea currentArea() const { return m_area; }
  SectionWidget* currentSection() const { return m_area != InvalidDropArea ? m_target : nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect sectionRect(SectionWidget* section) const;
  ContainerWidget* m_container;
  QPointer<SectionWidget> m_hovered;  // section under the cursor, whose cross is shown
  QPointer<SectionWidget> m_target;   // target of the current area (null: container)
  DropArea m_area = InvalidDropArea;
};

}  // namespace ADS
