#pragma once
// tPageView: the graphics view that edits the current operator page (a tGuiOpPage scene):
// selecting, moving selections by whole cells, rubber-band selection with the right button,
// panning by hand, Ctrl+wheel zoom, link drags with Ctrl or Alt (creating Store and Load
// operators where needed), double-click to show, the operator and page menus, and the 18
// commands with their single-key shortcuts (active while the view has focus), among them copy,
// cut and paste of operators on the system clipboard. It reports every change through its
// signals; the operator view turns them into broadcasts. It never owns the scene.
// GUI thread only.

#include <QGraphicsItemAnimation>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QMenu>
#include <QMetaObject>
#include <QTimeLine>

#include "math/vector.hpp"
#include "opstacking/op.hpp"

class tAddOpDlg;
class tFindOpDlg;
class tGuiOp;
class tGuiOpPage;

class tPageView : public QGraphicsView {
  Q_OBJECT
 public:
  explicit tPageView(QWidget* parent);
  ~tPageView() override;

  // Brings the item into view (50 pixel margins) and plays the go-to pulse on it.
  void gotoOp(tGuiOp* item);
  // Scroll-bar values as a page's scene recorded them.
  void setScrollPos(const tPoint& pos);
  float getZoom() const { return m_zoom; }
  void setZoom(float zoom);
  void applyZoom();
  // Adds an operator at the cell (default size, new id, pages connected); null when the page
  // refused it. With select it becomes the only selected, focused and edited operator.
  tGuiOp* _addOp(const QString& opClass, const QString& opName, tPoint cell, bool select);

  tGuiOpPage* pageScene() const;
  tAddOpDlg* getAddDialog() const { return m_addDlg; }
  tFindOpDlg* getFindDialog() const { return m_findDlg; }
  QMenu* getOpMenu() { return &m_opMenu; }
  QMenu* getPageMenu() { return &m_pageMenu; }
  bool isGridShown() const { return m_showGrid; }
  QTimeLine* getGotoTimeLine() { return &m_gotoTimeLine; }
  // The action of the commands with that text ("Bypass", ...), or null.
  QAction* findAction(const QString& text) const;

 signals:
  void onOpShow(tOp* op);
  void onOpAdded(tOp* op);
  void onOpSelected(tOp* op);
  void onOpRemoved(tOp* op);
  void onPathOpEdit(tOp* op);
  void onDemoOpEdit(tOp* op);
  void onOpGoto(tID opId);
  void onOpChanged(tOp* op, tInt paramIdx = -1);

 public slots:
  void _onZoomIn();
  void _onZoomOut();
  void _onShowGrid();
  void _onSelectAll();
  void _onFindOps();
  void _onOpAdd();
  void _onOpAddUnfiltered();
  void _onOpShow();
  void _onOpRename();
  void _onOpBypass(bool bypassed);
  void _onOpHide(bool hidden);
  void _onOpRemoveSelected();
  void _onOpCut();
  void _onOpCopy();
  void _onOpPaste();
  void _onPathOpEdit();
  void _onDemoOpEdit();
  void _onLoadOpGoto();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;
  // One collection of the shown operator's input tree serves every item of a paint.
  void paintEvent(QPaintEvent* event) override;

 private:
  void _createActions();
  void _createAnimation();
  void _showAddDialog(bool filtered);
  void _moveSelection();
  // The end of an edge drag: a resize that changed the size is reported like a move.
  void _reportResize();
  void _linkGesture(QMouseEvent* event);
  // Bypass and Hide: the flag of every selected operator, each reconnected and reported.
  void _setSelectedFlag(tU8 tOp::*flag, bool on);
  tGuiOp* _opAt(const tPoint& scenePos) const;
  QList<tGuiOp*> _selectedOps() const;

  tPoint m_pressViewPos;
  tPoint m_pressScenePos;
  tPoint m_moveOffset;
  tID m_resizedOp = 0;   // the operator whose edge the left button holds, 0 for none
  tPoint m_sizeAtPress;  // its size at the press
  bool m_showGrid;
  bool m_moving;
  bool m_linking;
  QMenu m_opMenu;
  QMenu m_pageMenu;
  tAddOpDlg* m_addDlg;
  tFindOpDlg* m_findDlg;
  QTimeLine m_gotoTimeLine;
  QGraphicsItemAnimation m_gotoAnimation;
  float m_zoom;
  // The animated item's deletion hands the animation this item of no scene instead.
  QGraphicsRectItem m_gotoIdleItem;
  QMetaObject::Connection m_gotoItemGone;
};
