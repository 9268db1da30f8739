/*
 * Paints the drop markers over the container during a drag and works out which drop area a
 * position falls in. Positions are in the container's coordinates; a null section stands for the
 * container as a whole. track() stores the area, its target and the section under the cursor, then
 * shows the overlay and asks for a repaint, and painting reads that stored state. Hit testing and
 * painting take their squares from the same function, so a change to the marker layout reaches
 * both.
 */
#include "gui/docking/dropoverlay.hpp"

#include <QPainter>

#include "gui/docking/containerwidget.hpp"
#include "gui/docking/sectionwidget.hpp"

namespace ADS {

namespace {
const int kMarker = 32;  // side of one marker square in pixels
const int kGap = 4;      // between the squares of a cross
const int kEdge = 8;     // between an edge marker and the container's border
const DropArea kCross[] = {TopDropArea, RightDropArea, BottomDropArea, LeftDropArea,
                           CenterDropArea};
const DropArea kEdges[] = {TopDropArea, RightDropArea, BottomDropArea, LeftDropArea};

// The part of rect a drop into area would take, for the preview.
QRect PreviewRect(const QRect& r, DropArea area) {
  switch (area) {
    case TopDropArea:
      return QRect(r.left(), r.top(), r.width(), r.height() / 2);
    case BottomDropArea:
      // The second half takes the odd pixel: a height of 101 splits into 50 and 51, so the halves
      // meet without a gap.
      return QRect(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2);
    case LeftDropArea:
      return QRect(r.left(), r.top(), r.width() / 2, r.height());
    case RightDropArea:
      return QRect(r.left() + r.width() / 2, r.top(), r.width() - r.width() / 2, r.height());
    default:
      return r;
  }
}
}  // namespace

DropOverlay::DropOverlay(ContainerWidget* container) : QWidget(container), m_container(container) {
  setObjectName("DropOverlay");
  // While shown, the overlay covers the whole container, so mouse events must pass through to the
  // widgets below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
}

QRect DropOverlay::sectionRect(SectionWidget* section) const {
  // A section may sit in nested splitters, so its own position is relative to its parent; mapTo
  // needs the container to be its ancestor.
  return QRect(section->mapTo(m_container, QPoint(0, 0)), section->size());
}

QRect DropOverlay::markerRect(SectionWidget* section, DropArea area) const {
  const int step = kMarker + kGap;
  if (section) {
    const QPoint c = sectionRect(section).center();
    QRect r(0, 0, kMarker, kMarker);
    r.moveCenter(c);
    switch (area) {
      case TopDropArea:
        return r.translated(0, -step);
      case RightDropArea:
        return r.translated(step, 0);
      case BottomDropArea:
        return r.translated(0, step);
      case LeftDropArea:
        return r.translated(-step, 0);
      case CenterDropArea:
        return r;
      default:
        // A null rectangle contains no point, so such an area can't be hit.
        return QRect();
    }
  }
  const QRect all = m_container->rect();
  QRect r(0, 0, kMarker, kMarker);
  switch (area) {
    case TopDropArea:
      r.moveCenter(QPoint(all.center().x(), all.top() + kEdge + kMarker / 2));
      return r;
    case RightDropArea:
      // QRect::right() is the last pixel inside: at a width of 800 it is 799, the centre lands on
      // 775 and the marker covers 760 to 791.
      r.moveCenter(QPoint(all.right() - kEdge - kMarker / 2, all.center().y()));
      return r;
    case BottomDropArea:
      r.moveCenter(QPoint(all.center().x(), all.bottom() - kEdge - kMarker / 2));
      return r;
    case LeftDropArea:
      r.moveCenter(QPoint(all.left() + kEdge + kMarker / 2, all.center().y()));
      return r;
    default:
      return QRect();
  }
}

DropArea DropOverlay::areaAt(const QPoint& pos, SectionWidget** target) const {
  *target = nullptr;
  // Edge markers are tested first, so they win where a section's cross overlaps them.
  for (DropArea a : kEdges) {
    if (markerRect(nullptr, a).contains(pos)) return a;
  }
  for (SectionWidget* s : m_container->sections()) {
    // A cross spans 104 pixels (three squares, two gaps); in a smaller section, only the part
    // inside the section counts.
    if (!sectionRect(s).contains(pos)) continue;
    for (DropArea a : kCross) {
      if (markerRect(s, a).contains(pos)) {
        *target = s;
        return a;
      }
    }
    return InvalidDropArea;
  }
  return InvalidDropArea;
}

void DropOverlay::track(const QPoint& pos) {
  SectionWidget* target = nullptr;
  m_area = areaAt(pos, &target);
  m_target = target;
  m_hovered = nullptr;
  // Kept apart from the target, because the cross shows even while the cursor is on none of its
  // markers.
  for (SectionWidget* s : m_container->sections()) {
    if (sectionRect(s).contains(pos)) m_hovered = s;
  }
  // Refitted on each call, so overlay and container coordinates stay equal after a resize.
  setGeometry(m_container->rect());
  show();
  raise();
  update();
}

void DropOverlay::hideOverlay() {
  m_area = InvalidDropArea;
  m_target = nullptr;
  m_hovered = nullptr;
  hide();
}

void DropOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The theme's amber accent (#f5c42f), brighter under the cursor.
  const QColor marker(197, 148, 0, 200);
  const QColor active(245, 196, 47, 240);
  if (m_area != InvalidDropArea) {
    const QRect base = m_target ? sectionRect(m_target) : m_container->rect();
    p.fillRect(PreviewRect(base, m_area), QColor(245, 196, 47, 60));
  }
  auto drawMarker = [&](SectionWidget* s, DropArea a) {
    const QRect r = markerRect(s, a);
    // The area alone is ambiguous: the container's left marker and a section's left marker differ
    // only in the section.
    const bool on = (a == m_area && s == m_target);
    p.fillRect(r, on ? active : marker);
    p.setPen(QColor(230, 230, 230));
    // A one-pixel outline reaches one pixel past the rectangle's size, hence the shrink.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The half (or the middle) that the content would take.
    p.fillRect(
        a == CenterDropArea ? r.adjusted(8, 8, -8, -8) : PreviewRect(r.adjusted(4, 4, -4, -4), a),
        QColor(255, 255, 255, 160));
  };
  for (DropArea a : kEdges) drawMarker(nullptr, a);
  if (m_hovered) {
    for (DropArea a : kCross) drawMarker(m_hovered, a);
  }
}

}  // namespace ADS
