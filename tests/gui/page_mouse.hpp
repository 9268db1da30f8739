#pragma once
// Real mouse events on a page view's viewport at scene positions, as a user's hand gives them.
#include <QApplication>
#include <QMouseEvent>

#include "gui/dockwidgets/opview/pageview.hpp"

inline void tPageMouse(tPageView* pv, QEvent::Type type, const QPointF& scenePos,
                       Qt::MouseButton button, Qt::MouseButtons buttons,
                       Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* vp = pv->viewport();
  const QPoint at = pv->mapFromScene(scenePos);
  QMouseEvent e(type, at, vp->mapToGlobal(at), button, buttons, mods);
  QApplication::sendEvent(vp, &e);
}

// Press, a move half way, a move to the end, release: all with the button held.
inline void tPageDrag(tPageView* pv, const QPointF& from, const QPointF& to, Qt::MouseButton button,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
  tPageMouse(pv, QEvent::MouseButtonPress, from, button, button, mods);
  tPageMouse(pv, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button, mods);
  tPageMouse(pv, QEvent::MouseMove, to, Qt::NoButton, button, mods);
  tPageMouse(pv, QEvent::MouseButtonRelease, to, button, Qt::NoButton, mods);
}

// A move with no button held: what the mouse does over the view between gestures.
inline void tPageHover(tPageView* pv, const QPointF& scenePos) {
  tPageMouse(pv, QEvent::MouseMove, scenePos, Qt::NoButton, Qt::NoButton);
}
