/*
 * Turns mouse, wheel and key input on the current page's scene into edits of its operators. A
 * press records its position and what it started, moves update the offset that the foreground
 * drawing shows as an outline or arrow, and the release carries out the move, resize report, link
 * or context menu. Menu commands and shortcuts act on the scene's selection through the same
 * helpers. Edits that alter the stacking reconnect the document's pages before reporting the
 * change by signal, so that listeners find the connections up to date. A change signal with a null
 * operator stands for a change not tied to a single one.
 */
#include "gui/dockwidgets/opview/pageview.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVarLengthArray>
#include <QWheelEvent>
#include <cstdlib>
#include <cstring>

#include "gui/dialogs/addopdlg.hpp"
#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dialogs/findopdlg.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opclipboard.hpp"
#include "gui/dockwidgets/opview/projectfile.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opdescriptors.hpp"
#include "opstacking/oppage.hpp"
#include "system/log.hpp"

namespace {
// Ctrl or Alt starts a link drag, but not together with Shift: Ctrl+Shift gives false and the
// press goes the normal way.
bool LinkModifiers(Qt::KeyboardModifiers mods) {
  return (mods & (Qt::ControlModifier | Qt::AltModifier)) && !(mods & Qt::ShiftModifier);
}

tPoint Rounded(const QPointF& p) { return tPoint(qRound(p.x()), qRound(p.y())); }

// Does nothing while no document exists, so callers need no check of their own.
void ConnectPages() {
  if (g_demoDoc) g_demoDoc->ConnectPages();
}
}  // namespace

// Both dialogs are children of the view, so Qt deletes them with it.
tPageView::tPageView(QWidget* parent)
    : QGraphicsView(parent),
      m_pressViewPos(0, 0),
      m_pressScenePos(0, 0),
      m_moveOffset(0, 0),
      m_showGrid(false),
      m_moving(false),
      m_linking(false),
      m_addDlg(new tAddOpDlg(this)),
      m_findDlg(new tFindOpDlg(this)),
      m_gotoTimeLine(1000),
      m_zoom(1.0f) {
  // Registration lets signals carrying these types pass through queued connections, where Qt must
  // copy the arguments by type name.
  qRegisterMetaType<tID>("tID");
  qRegisterMetaType<tInt>("tInt");
  // What the editing relies on; the operator view made these settings where it built the view.
  setDragMode(QGraphicsView::RubberBandDrag);
  // Qt sends no context menu event of its own under this policy. The right button can thus drag a
  // rubber band first, and mouseReleaseEvent builds the menu event when the button comes up.
  setContextMenuPolicy(Qt::PreventContextMenu);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Keeps the scene point under the cursor in place when the zoom changes the transform.
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
  // Without a brush of its own the base class leaves the background to the scene, so it does not
  // paint over the fill and grid of drawBackground.
  setBackgroundBrush(Qt::NoBrush);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The find dialog's request leaves through the view's own signal, so listeners handle it like
  // the Goto command.
  connect(m_findDlg, &tFindOpDlg::onOpGoto, this, &tPageView::onOpGoto);
  _createActions();
  _createAnimation();
}

// Members die before the QObject base drops its connections. An item destroyed in between would
// run the lambda of gotoOp on a dead time line and animation, hence the explicit disconnect.
tPageView::~tPageView() {
  m_gotoTimeLine.stop();
  disconnect(m_gotoItemGone);
}

// Null when no scene is set or the scene is of another class; callers test for it before editing.
tGuiOpPage* tPageView::pageScene() const { return qobject_cast<tGuiOpPage*>(scene()); }

void tPageView::_createActions() {
  // One command: slot for a plain action, checkedSlot for a checkable one. A set checkedSlot wins,
  // and the other pointer is null in the tables below.
  struct Entry {
    const char* text;
    QKeySequence shortcut;
    void (tPageView::*slot)();
    void (tPageView::*checkedSlot)(bool);
  };
  auto make = [this](QMenu& menu, const Entry& e) {
    QAction* action;
    if (e.checkedSlot) {
      action = menu.addAction(e.text);
      action->setCheckable(true);
      // triggered passes the new check state as the slot's argument and fires only on user
      // activation or trigger(), so setChecked in contextMenuEvent does not run the command.
      connect(action, &QAction::triggered, this, e.checkedSlot);
    } else {
      action = menu.addAction(e.text, this, e.slot);
    }
    if (!e.shortcut.isEmpty()) {
      // Single letters such as A or V must not fire while another widget has focus, so the
      // shortcut is tied to the widget that holds the action.
      action->setShortcutContext(Qt::WidgetShortcut);
      action->setShortcut(e.shortcut);
    }
    return action;
  };
  const Entry page[] = {
      {"Add", QKeySequence("A"), &tPageView::_onOpAdd, nullptr},
      {"Add unfiltered", QKeySequence("Shift+A"), &tPageView::_onOpAddUnfiltered, nullptr},
      {"Paste", QKeySequence("V"), &tPageView::_onOpPaste, nullptr},
      {"Remove", QKeySequence(QKeySequence::Delete), &tPageView::_onOpRemoveSelected, nullptr},
      {"Select all", QKeySequence("Ctrl+A"), &tPageView::_onSelectAll, nullptr},
  };
  for (const Entry& e : page) make(m_pageMenu, e);
  // Index 3 is "Remove" in the table above; reordering the table means changing this index. The
  // same action goes into both menus, so Delete belongs to one action and is not ambiguous.
  QAction* remove = m_pageMenu.actions()[3];
  m_pageMenu.addSeparator();
  make(m_pageMenu, {"Find", QKeySequence("F"), &tPageView::_onFindOps, nullptr});
  m_pageMenu.addSeparator();
  // The slot flips m_showGrid itself instead of reading the check mark. Both start off and each
  // trigger flips both, which keeps them in step.
  QAction* grid = m_pageMenu.addAction("Show grid", this, &tPageView::_onShowGrid);
  grid->setCheckable(true);
  make(m_pageMenu, {"Zoom in", QKeySequence("+"), &tPageView::_onZoomIn, nullptr});
  make(m_pageMenu, {"Zoom out", QKeySequence("-"), &tPageView::_onZoomOut, nullptr});

  const Entry opFirst[] = {
      {"Show", QKeySequence("S"), &tPageView::_onOpShow, nullptr},
      {"Goto", QKeySequence("G"), &tPageView::_onLoadOpGoto, nullptr},
      {"Edit path", QKeySequence("P"), &tPageView::_onPathOpEdit, nullptr},
      {"Edit timeline", QKeySequence("Q"), &tPageView::_onDemoOpEdit, nullptr},
  };
  for (const Entry& e : opFirst) make(m_opMenu, e);
  m_opMenu.addSeparator();
  m_opMenu.addAction(remove);
  const Entry opLast[] = {
      {"Cut", QKeySequence("X"), &tPageView::_onOpCut, nullptr},
      {"Copy", QKeySequence("C"), &tPageView::_onOpCopy, nullptr},
      {"Rename", QKeySequence("R"), &tPageView::_onOpRename, nullptr},
      {"Bypass", QKeySequence("B"), nullptr, &tPageView::_onOpBypass},
      {"Hide", QKeySequence("H"), nullptr, &tPageView::_onOpHide},
  };
  for (const Entry& e : opLast) make(m_opMenu, e);

  // The view's own list makes the shortcuts work while it has focus.
  addActions(m_pageMenu.actions());
  const QList<QAction*> op = m_opMenu.actions();
  // Positions in the operator menu: 0 to 3 from opFirst, 4 the separator, 5 "Remove", 6 to 10 from
  // opLast. 4 and 5 are left out because "Remove" came in with the page menu. contextMenuEvent
  // relies on the same positions.
  for (int i : {0, 1, 6, 7, 8, 9, 10, 2, 3}) addAction(op[i]);
}

// Searches the view's own action list, which holds the commands of both menus; the text must match
// exactly.
QAction* tPageView::findAction(const QString& text) const {
  for (QAction* a : actions()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

// Three loops of 333 ms make a pulse of about one second.
void tPageView::_createAnimation() {
  m_gotoTimeLine.setDuration(333);
  m_gotoTimeLine.setLoopCount(3);
  m_gotoAnimation.setTimeLine(&m_gotoTimeLine);
  m_gotoAnimation.setItem(&m_gotoIdleItem);
  // The first line fills the rising half, the second the falling half. At i = 0 they set scale 1.0
  // at step 0 and 1.5 at step 0.5; at i = 50, 1.5 at step 0.5 and 1.0 at step 1. Each loop so ends
  // at normal size.
  for (int i = 0; i <= 50; i++) {
    const float a = 0.01f * float(i);
    m_gotoAnimation.setScaleAt(0.01 * i, 1.0 + a, 1.0 + a);
    m_gotoAnimation.setScaleAt(0.01 * (i + 50), 1.5 - a, 1.5 - a);
  }
}

void tPageView::gotoOp(tGuiOp* item) {
  if (!item) return;
  ensureVisible(item, 50, 50);
  // Drops the watch on the previous target first; otherwise its later deletion would stop the
  // pulse of the new one.
  disconnect(m_gotoItemGone);
  m_gotoTimeLine.stop();
  // The animation keeps a bare pointer, so an item deleted during the pulse has to be taken out
  // before the next step touches it.
  m_gotoItemGone = connect(item, &QObject::destroyed, this, [this] {
    // The animation takes no null item: it is handed one that stands nowhere.
    m_gotoTimeLine.stop();
    m_gotoAnimation.setItem(&m_gotoIdleItem);
  });
  m_gotoAnimation.setItem(item);
  m_gotoTimeLine.start();
}

// Scroll bars clamp values to their range, which follows from the scene and the zoom, so both must
// be in place before this call.
void tPageView::setScrollPos(const tPoint& pos) {
  centerOn(0, 0);
  horizontalScrollBar()->setValue(pos.x);
  verticalScrollBar()->setValue(pos.y);
}

void tPageView::setZoom(float zoom) {
  m_zoom = zoom;
  applyZoom();
}

// Replaces the whole transform with the absolute factor, so repeated calls do not add up.
void tPageView::applyZoom() { setTransform(QTransform::fromScale(m_zoom, m_zoom)); }

// The scene lists hits from the topmost down, so the first operator found is the one the user
// sees. Items of other types are passed over; an empty spot gives null.
tGuiOp* tPageView::_opAt(const tPoint& scenePos) const {
  if (!scene()) return nullptr;
  const QList<QGraphicsItem*> hits = scene()->items(QPointF(scenePos.x, scenePos.y));
  for (QGraphicsItem* item : hits) {
    if (tGuiOp* op = qgraphicsitem_cast<tGuiOp*>(item)) return op;
  }
  return nullptr;
}

// The scene returns its selection in no particular order, so commands that take the first entry
// act on an arbitrary one when several are selected.
QList<tGuiOp*> tPageView::_selectedOps() const {
  QList<tGuiOp*> ops;
  if (!scene()) return ops;
  for (QGraphicsItem* item : scene()->selectedItems()) {
    if (tGuiOp* op = qgraphicsitem_cast<tGuiOp*>(item)) ops.append(op);
  }
  return ops;
}

tGuiOp* tPageView::_addOp(const QString& opClass, const QString& opName, tPoint cell, bool select) {
  tGuiOpPage* page = pageScene();
  if (!page) return nullptr;
  tGuiOp* item = new tGuiOp(opClass, opName, cell, page, tPoint(-1, -1), 0, true);
  // The page refused the operator. The item is not in a scene yet, so nothing else would delete
  // it.
  if (!item->getOp()) {
    delete item;
    return nullptr;
  }
  page->addItem(item);
  // Announced as added before it is announced as selected, so listeners know the operator when the
  // selection reaches them.
  emit onOpAdded(item->getOp());
  if (select) {
    page->clearSelection();
    item->setSelected(true);
    item->setFocus();
    item->setAsEdited();
    page->invalidate();
    emit onOpSelected(item->getOp());
  }
  return item;
}

// --- Gestures ----------------------------------------------------------------------------------

void tPageView::mousePressEvent(QMouseEvent* event) {
  m_pressViewPos = Rounded(event->localPos());
  m_pressScenePos = Rounded(mapToScene(m_pressViewPos.x, m_pressViewPos.y));
  if (event->button() == Qt::LeftButton) {
    // The base class does not see this press, so a link drag neither changes the selection nor
    // starts a rubber band. The release puts the drag mode back.
    if (LinkModifiers(event->modifiers())) {
      setDragMode(QGraphicsView::NoDrag);
      m_linking = true;
    } else {
      QGraphicsView::mousePressEvent(event);
      // Looked up after the base class has passed the press to the item, because only then does
      // isResizing tell an edge drag from a move.
      if (tGuiOp* item = _opAt(m_pressScenePos)) {
        if (!item->isResizing()) m_moving = true;
        if (item->isResizing()) {
          // Kept as an id, not a pointer: the release looks the item up again and copes with its
          // having gone.
          m_resizedOp = item->getOp()->id;
          m_sizeAtPress = item->getOp()->size;
        }
        item->setAsEdited();
        emit onOpSelected(item->getOp());
      }
    }
  } else if (event->button() == Qt::RightButton && scene()) {
    if (tGuiOp* item = _opAt(m_pressScenePos)) {
      // A right click on a selected operator keeps a multiple selection, so the menu applies to
      // all of it; on an unselected one it selects that one alone.
      if (!item->isSelected()) {
        scene()->clearSelection();
        item->setSelected(true);
      }
      item->setAsEdited();
      emit onOpSelected(item->getOp());
    }
    // As a plain left press: the rubber band of a right drag, and the scene's insert cell.
    QMouseEvent left(QEvent::MouseButtonPress, event->localPos(), event->windowPos(),
                     event->screenPos(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QGraphicsView::mousePressEvent(&left);
  }
  // Runs the move logic at the press point, which sets m_moveOffset to zero. Without it a plain
  // click would apply the offset left from the previous drag.
  mouseMoveEvent(event);
}

void tPageView::mouseMoveEvent(QMouseEvent* event) {
  if (!scene()) return;
  const Qt::MouseButtons buttons = event->buttons();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (m_moving || m_linking) {
    const tPoint at = Rounded(mapToScene(event->pos()));
    // Measured in scene units, so dividing by the cell size gives whole cells at any zoom.
    m_moveOffset = tPoint(at.x - m_pressScenePos.x, at.y - m_pressScenePos.y);
    scene()->invalidate(QRectF(), QGraphicsScene::ForegroundLayer);
    viewport()->update();
  }
  // Follows the keys during the drag: letting go of Ctrl hides the arrow, pressing it again brings
  // it back.
  m_linking = (buttons & Qt::LeftButton) && LinkModifiers(mods);
  // A left drag with nothing selected pans. The event is kept from the base class, so the rubber
  // band begun by the press does not grow.
  if ((buttons & Qt::LeftButton) && !m_moving && !m_linking && scene()->selectedItems().isEmpty() &&
      !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    const tPoint at = Rounded(event->localPos());
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (at.x - m_pressViewPos.x));
    verticalScrollBar()->setValue(verticalScrollBar()->value() - (at.y - m_pressViewPos.y));
    // The reference point moves along, so each event scrolls by its own step only. From 100 to 90
    // the value grows by 10, then from 90 to 85 by 5.
    m_pressViewPos = at;
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
  } else if (buttons & Qt::RightButton) {
    // The base class draws rubber bands for the left button only, so the right drag is passed on
    // as a left one.
    QMouseEvent left(QEvent::MouseMove, event->localPos(), event->windowPos(), event->screenPos(),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QGraphicsView::mouseMoveEvent(&left);
  } else {
    QGraphicsView::mouseMoveEvent(event);
  }
}

void tPageView::mouseReleaseEvent(QMouseEvent* event) {
  QGraphicsView::mouseReleaseEvent(event);
  // Unset rather than set: the items' hover cursors live on the viewport too.
  viewport()->unsetCursor();
  _reportResize();
  const bool linkMods = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
  // Tested before the modifiers, so a move that ends with Ctrl held is still a move. A plain click
  // on an operator comes here too, with offset zero.
  if (m_moving) {
    _moveSelection();
    m_moving = false;
  } else if (event->button() == Qt::LeftButton && linkMods) {
    m_linking = false;
    setDragMode(QGraphicsView::RubberBandDrag);
    _linkGesture(event);
  } else if (event->button() == Qt::RightButton) {
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, event->pos(), event->globalPos());
    contextMenuEvent(&menuEvent);
  }
  m_moving = false;
  // Also ends a link drag whose key was released before the button: no link is made, but the
  // rubber-band mode has to return.
  if (event->button() == Qt::LeftButton && !linkMods) {
    m_linking = false;
    setDragMode(QGraphicsView::RubberBandDrag);
  }
  if (scene()) scene()->invalidate();
}

void tPageView::_reportResize() {
  const tID id = m_resizedOp;
  // Cleared before anything can return, so one drag is reported at most once.
  m_resizedOp = 0;
  tGuiOpPage* page = pageScene();
  tGuiOp* item = id && page ? page->findGuiOp(id) : nullptr;
  if (!item) return;
  const tPoint size = item->getOp()->size;
  // A drag that ends at the size it started with changed nothing.
  if (size.x == m_sizeAtPress.x && size.y == m_sizeAtPress.y) return;
  emit onOpChanged(item->getOp(), -1);
}

// All or nothing: every operator is checked at its new place before the first one moves, so a
// refusal leaves the page as it was.
void tPageView::_moveSelection() {
  tGuiOpPage* page = pageScene();
  if (!page) return;
  // Division truncates toward zero. If cells were 20 wide, an offset of 39 would move one column
  // right, -39 one column left, and 19 not at all.
  const int dx = m_moveOffset.x / tGuiOpPage::cellWidth();
  const int dy = m_moveOffset.y / tGuiOpPage::cellHeight();
  const QList<tGuiOp*> items = _selectedOps();
  tArray<tOp*> ops;
  for (tGuiOp* item : items) ops.Append(item->getOp());
  // Our own bounds: the bottom row stays reachable (the framework's move test refuses it).
  for (tOp* op : ops) {
    // Reaching the edge exactly is allowed: an operator 3 wide may start at kOpPageColumns - 3,
    // filling the last column.
    const tPoint to(op->pos.x + dx, op->pos.y + dy);
    if (to.x < 0 || to.y < 0 || to.x + op->size.x > kOpPageColumns ||
        to.y + op->size.y > kOpPageRows || !page->getPage()->IsAreaFree(to, op->size, ops)) {
      return;
    }
  }
  // A click or a drag shorter than a cell must not be reported as a change.
  if (dx == 0 && dy == 0) return;
  for (tOp* op : ops) {
    op->pos.x += dx;
    op->pos.y += dy;
  }
  for (tGuiOp* item : items) item->updatePosition();
  ConnectPages();
  emit onOpChanged(nullptr, -1);
}

// The operator under the press is the source, the one under the release the target that links to
// it. Steps that can be cancelled come before the source is renamed and the link is set.
void tPageView::_linkGesture(QMouseEvent* event) {
  tGuiOpPage* page = pageScene();
  if (!page) return;
  const int cw = tGuiOpPage::cellWidth(), ch = tGuiOpPage::cellHeight();
  const tPoint releaseScenePos = Rounded(mapToScene(event->pos()));
  tGuiOp* target = _opAt(releaseScenePos);
  tGuiOp* source = _opAt(m_pressScenePos);
  if (!source) {
    // Pressing on an empty cell makes a Store there to serve as the source.
    source = _addOp("Misc", "Store", tPoint(m_pressScenePos.x / cw, m_pressScenePos.y / ch), false);
    if (!source) return;
  }
  tOp* sourceOp = source->getOp();
  int paramIdx = 0;
  if (target) {
    tOp* targetOp = target->getOp();
    const tU16 type = sourceOp->GetResultType();
    QMenu menu;
    QList<int> fitting;
    for (tU32 i = 0; i < targetOp->paramCount; i++) {
      const tOpParamDescriptor& p = targetOp->GetParamDescriptor(i);
      // Offers only link parameters whose type mask shares a bit with the source's result type.
      if (GetParamKind(p.type) != tParamKind::Link || !(p.linkTypes & type)) continue;
      QString text = QString::fromUtf8(p.name);
      // Menus read a single ampersand as a shortcut marker; doubling it shows the character.
      menu.addAction(text.replace('&', "&&"))->setData(int(i));
      fitting.append(int(i));
    }
    if (fitting.isEmpty()) {
      tShowMessageBox(this, QMessageBox::Critical, "Error", "No compatible parameter found!");
      return;
    }
    // A single match is taken without asking; the menu appears only for a real choice.
    if (fitting.size() == 1) {
      paramIdx = fitting.first();
    } else {
      QAction* chosen = menu.exec(QCursor::pos());
      if (!chosen) return;
      paramIdx = chosen->data().toInt();
    }
  }
  // Alt also asks for a name for the source; Ctrl alone links without asking.
  const bool named = event->modifiers() & Qt::AltModifier;
  QString storageName;
  if (named) {
    bool ok = false;
    storageName = tGetText(this, "Enter name", "Storage name for source operator:",
                           tProjectDisplayText(sourceOp->userName.c_str()), &ok);
    if (!ok) return;
  }
  // Created only after the name dialog, so cancelling there leaves no new Load behind. Its link
  // goes into parameter 0, which _onLoadOpGoto reads back.
  if (!target) {
    target = _addOp("Misc", "Load", tPoint(releaseScenePos.x / cw, releaseScenePos.y / ch), false);
    if (!target) return;
  }
  // Stored texts are UTF-8 throughout (names typed here and by rename alike).
  if (named) sourceOp->userName.AssignCStr(storageName.toUtf8().constData());
  target->getOp()->SetLink(tU32(paramIdx), sourceOp->id);
  ConnectPages();
  emit onOpChanged(nullptr, -1);
}

void tPageView::mouseDoubleClickEvent(QMouseEvent* event) {
  QGraphicsView::mouseDoubleClickEvent(event);
  tGuiOp* item = _opAt(Rounded(mapToScene(event->pos())));
  if (!item) return;
  // Set before the repaint is requested, so that the next paint already uses the new shown
  // operator.
  tGuiOp::shownOpId = item->getOp()->id;
  scene()->invalidate();
  emit onOpShow(item->getOp());
  viewport()->update();
}

void tPageView::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QGraphicsView::wheelEvent(event);
    return;
  }
  // One zoom step per event, however large the wheel delta is.
  if (event->angleDelta().y() > 0) {
    _onZoomIn();
  } else {
    _onZoomOut();
  }
  event->accept();
}

void tPageView::contextMenuEvent(QContextMenuEvent* event) {
  QGraphicsView::contextMenuEvent(event);
  if (!scene()) return;
  const tPoint at = Rounded(mapToScene(event->pos()));
  // Tells a click from a rubber-band drag by the summed distance in scene units: 2 across and 1
  // down still opens the menu, 2 and 2 does not.
  if (std::abs(at.x - m_pressScenePos.x) + std::abs(at.y - m_pressScenePos.y) >= 4) return;
  tGuiOp* item = _opAt(at);
  if (!item) {
    m_pageMenu.exec(QCursor::pos());
    return;
  }
  tOp* op = item->getOp();
  const bool one = scene()->selectedItems().size() == 1;
  const tU16 type = op->GetResultType();
  const QList<QAction*> a = m_opMenu.actions();
  a[0]->setVisible(one);
  a[1]->setVisible(one && std::strcmp(op->descriptor->name, "Load") == 0);
  a[2]->setVisible(one && type == tU16(tOpResultType::Path));
  a[3]->setVisible(one && type == tU16(tOpResultType::Demo));
  // The marks show the state of the operator under the cursor. Choosing the entry then gives the
  // whole selection the opposite of that state.
  a[9]->setChecked(op->bypassed != 0);
  a[10]->setChecked(op->hidden != 0);
  m_opMenu.exec(QCursor::pos());
}

// The items are painted inside the base call, so the pass has to enclose it.
void tPageView::paintEvent(QPaintEvent* event) {
  tGuiOp::beginShownStackPass();
  QGraphicsView::paintEvent(event);
  tGuiOp::endShownStackPass();
}

void tPageView::drawBackground(QPainter* painter, const QRectF& rect) {
  const QColor window = palette().color(QPalette::Window);
  painter->fillRect(rect, window.darker(130));
  if (m_showGrid) {
    const int cw = tGuiOpPage::cellWidth(), ch = tGuiOpPage::cellHeight();
    const int left = qRound(rect.left()), top = qRound(rect.top());
    const int right = left + qRound(rect.width()) - 1, bottom = top + qRound(rect.height()) - 1;
    QVarLengthArray<QLine, 512> lines;
    // Starts at the first multiple of the cell width right of the edge: with cells of 20 and left
    // = 45, 45 + 20 - 5 = 60, then 80, and so on.
    for (int x = left + cw - (left % cw); x <= right; x += cw)
      lines.append(QLine(x, top, x, bottom));
    for (int y = top + ch - (top % ch); y <= bottom; y += ch)
      lines.append(QLine(left, y, right, y));
    painter->save();
    painter->setPen(window.darker(110));
    painter->drawLines(lines.constData(), lines.size());
    painter->restore();
  }
  QGraphicsView::drawBackground(painter, rect);
}

void tPageView::drawForeground(QPainter* painter, const QRectF& rect) {
  QGraphicsView::drawForeground(painter, rect);
  if (!scene()) return;
  const int cw = tGuiOpPage::cellWidth(), ch = tGuiOpPage::cellHeight();
  const QColor highlight = palette().color(QPalette::Highlight);
  painter->save();
  painter->setPen(highlight);
  if (m_moving) {
    for (tGuiOp* item : _selectedOps()) {
      const tOp* op = item->getOp();
      // The same truncating division as in _moveSelection, so the outline stands where the
      // operator would land. Whether that place is free is checked only on release.
      painter->drawRect(cw * (op->pos.x + m_moveOffset.x / cw),
                        ch * (op->pos.y + m_moveOffset.y / ch), op->size.x * cw, op->size.y * ch);
    }
  } else if (m_linking) {
    // A paint carries no mouse position, so the cursor is asked directly and mapped back to the
    // scene.
    const QPointF at = mapToScene(mapFromGlobal(QCursor::pos()));
    const QRect r(cw * int(at.x() / cw), ch * int(at.y() / ch), 4 * cw, ch - 1);
    painter->drawRect(r);
    painter->setPen(QPen(QBrush(highlight), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(QBrush(highlight, Qt::SolidPattern));
    tDrawArrow(painter, r.center(), QPointF(m_pressScenePos.x, m_pressScenePos.y));
  }
  painter->restore();
}

// --- Commands ----------------------------------------------------------------------------------

void tPageView::_showAddDialog(bool filtered) {
  tGuiOpPage* page = pageScene();
  if (!page) return;
  // Read once, before the dialog runs, so the operator lands where the dialog was opened.
  const tPoint at = page->getInsertAt();
  const int cw = tGuiOpPage::cellWidth(), ch = tGuiOpPage::cellHeight();
  m_addDlg->move(viewport()->mapToGlobal(mapFromScene(QPointF(at.x * cw, at.y * ch))));
  if (filtered) {
    tOp* context = nullptr;
    // Probes four cells in the row above, left to right, and takes the first operator found as
    // context: for (5, 3) these are (5, 2) to (8, 2). Row 0 has nothing above it, so the context
    // stays null.
    for (int i = 0; i < 4 && !context && at.y > 0; i++) {
      context = page->getPage()->GetOpAt(tPoint(at.x + i, at.y - 1));
    }
    m_addDlg->filterOps(context);
  } else {
    m_addDlg->showAllOps();
  }
  if (tExecDialog(*m_addDlg) != QDialog::Accepted || !m_addDlg->getChosenOp()) return;
  const tOpDescriptor* d = m_addDlg->getChosenOp();
  if (_addOp(QString::fromUtf8(d->opClass), QString::fromUtf8(d->name), at, true)) {
    // Only when the page took the operator; a refused one leaves the insert cell alone.
    page->incInsertAtY();
  }
}

void tPageView::_onOpAdd() { _showAddDialog(true); }
void tPageView::_onOpAddUnfiltered() { _showAddDialog(false); }

void tPageView::_onOpCopy() {
  const QList<tGuiOp*> items = _selectedOps();
  const QByteArray text = tWriteOpsXml(items);
  // The text itself can be megabytes: the log says what was copied.
  tWriteLog(QString("Copied %1 operators.").arg(items.size()).toUtf8().constData());
  QMimeData* mime = new QMimeData;
  mime->setData(kOpClipboardMimeType, text);
  // The clipboard takes ownership of the data object.
  QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void tPageView::_onOpCut() {
  // The copy has to come first, since removal deletes the items it reads.
  _onOpCopy();
  _onOpRemoveSelected();
}

void tPageView::_onOpPaste() {
  tGuiOpPage* page = pageScene();
  if (!page) return;
  const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
  // Only the program's own format is accepted; ordinary text on the clipboard is ignored.
  if (!mime || !mime->hasFormat(kOpClipboardMimeType)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  tPasteOpsXml(page, mime->data(kOpClipboardMimeType), page->getInsertAt());
  page->invalidate();
  QApplication::restoreOverrideCursor();
  emit onOpChanged(nullptr, -1);
}

void tPageView::_onOpRemoveSelected() {
  if (!scene()) return;
  const QList<tGuiOp*> items = _selectedOps();
  for (int i = items.size() - 1; i >= 0; i--) {
    // Announced before the deletion, while listeners can still read the operator. They must not
    // keep the pointer.
    emit onOpRemoved(items[i]->getOp());
    delete items[i];
  }
  ConnectPages();
  scene()->invalidate();
}

void tPageView::_onOpRename() {
  const QList<tGuiOp*> items = _selectedOps();
  if (items.isEmpty()) return;
  tOp* op = items.first()->getOp();
  bool ok = false;
  const QString name = tGetText(this, "Rename operator",
                                "New name:", tProjectDisplayText(op->userName.c_str()), &ok);
  if (!ok) return;
  // An empty name is accepted; only cancelling leaves the old one.
  op->userName.AssignCStr(name.toUtf8().constData());
  items.first()->update();
  emit onOpChanged(op, -1);
}

// The member pointer lets Bypass and Hide share one path. Flag, reconnection and SetChanged come
// before the signal, so listeners find each operator in its new state.
void tPageView::_setSelectedFlag(tU8 tOp::*flag, bool on) {
  for (tGuiOp* item : _selectedOps()) {
    item->getOp()->*flag = on ? 1 : 0;
    ConnectPages();
    item->getOp()->SetChanged(false);
    item->update();
    emit onOpChanged(item->getOp(), -1);
  }
}

void tPageView::_onOpBypass(bool bypassed) { _setSelectedFlag(&tOp::bypassed, bypassed); }
void tPageView::_onOpHide(bool hidden) { _setSelectedFlag(&tOp::hidden, hidden); }

void tPageView::_onOpShow() {
  const QList<tGuiOp*> items = _selectedOps();
  if (items.isEmpty()) return;
  tGuiOp::shownOpId = items.first()->getOp()->id;
  scene()->invalidate();
  emit onOpShow(items.first()->getOp());
  viewport()->update();
}

void tPageView::_onLoadOpGoto() {
  const QList<tGuiOp*> items = _selectedOps();
  if (items.size() != 1) return;
  tOp* op = items.first()->getOp();
  // Checked here as well as in the menu, because the shortcut gets here without the menu being
  // opened. The parameter count guards the read of link 0.
  if (std::strcmp(op->descriptor->name, "Load") != 0 || op->paramCount == 0) return;
  emit onOpGoto(op->GetLink(0));
}

void tPageView::_onPathOpEdit() {
  const QList<tGuiOp*> items = _selectedOps();
  // The shortcut bypasses the menu's visibility rules, so the result type is tested again.
  if (items.size() == 1 && items.first()->getOp()->GetResultType() == tU16(tOpResultType::Path)) {
    emit onPathOpEdit(items.first()->getOp());
  }
}

void tPageView::_onDemoOpEdit() {
  const QList<tGuiOp*> items = _selectedOps();
  if (items.size() == 1 && items.first()->getOp()->GetResultType() == tU16(tOpResultType::Demo)) {
    emit onDemoOpEdit(items.first()->getOp());
  }
}

void tPageView::_onSelectAll() {
  if (!scene()) return;
  for (QGraphicsItem* item : scene()->items()) item->setSelected(true);
}

// Not modal: editing goes on while the dialog is open, and its result arrives through the
// connection made in the constructor.
void tPageView::_onFindOps() { m_findDlg->show(); }

void tPageView::_onShowGrid() {
  m_showGrid = !m_showGrid;
  if (scene()) scene()->invalidate();
  viewport()->update();
}

// The two factors are reciprocal, since 1.15 x 0.86956525 is about 1, so one step in and one step
// out returns to the same zoom apart from rounding.
void tPageView::_onZoomIn() { setZoom(m_zoom * 1.15f); }
void tPageView::_onZoomOut() { setZoom(m_zoom * 0.86956525f); }
