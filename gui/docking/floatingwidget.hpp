#pragma once
// A floating window: one content in a top-level tool window of its own, with a title bar
// (the content's tab, used as drag handle, and a close button that hides it). Owned by the
// container (its Qt parent), destroyed with it. GUI thread only.

#include <QWidget>

#include "gui/docking/sectioncontent.hpp"
#include "gui/docking/sectionwidget.hpp"

class QBoxLayout;
class QSizeGrip;

namespace ADS {

class ContainerWidget;

class FloatingWidget : public QWidget {
  Q_OBJECT
 public:
  FloatingWidget(ContainerWidget* container, const InternalContentData& data);

  ContainerWidget* containerWidget() const { return m_container; }
  const InternalContentData& data() const { return m_data; }
  // Hands the content back (for docking it again); the window is then empty.
  InternalContentData takeData();
  // Shown by the layout's own choice (the window is only really on screen while it is
  // logically visible and the container's window is shown).
  bool isLogicallyVisible() const { return m_visible; }
  void setLogicallyVisible(bool visible);

  // While dragged the window shrinks to its title bar, kept clear above the cursor so that
  // the drop areas around the cursor stay in sight; a drop elsewhere opens it again there.
  void beginDrag();
  void endDrag();
  bool isDragging() const { return m_dragging; }
  // Where the window's top-left goes for a cursor at globalPos while dragged.
  QPoint dragPosition(const QPoint& globalPos) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void onCloseClicked();

 private:
  ContainerWidget* m_container;
  InternalContentData m_data;
  QBoxLayout* m_titleLayout;
  QBoxLayout* m_layout;
  QSizeGrip* m_grip;
  bool m_visible = true;
  bool m_dragging = false;
  QSize m_openSize;  // the size to return to after a drag
};

}  // namespace ADS
