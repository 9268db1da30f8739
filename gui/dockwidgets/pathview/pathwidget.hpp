#pragma once
// tPathWidget: the key editor of one path operator's path. A graphics view whose only item is
// the time line; the time/value grid with its ruler is painted in the background pass, curves
// and keys in the foreground pass, so a change repaints by invalidating the scene. Scene x is
// time x horizontal scale, scene y is -value x vertical scale; a key's mark is the 8 x 8
// square around its point. The user selects, drags, adds, removes, cuts, copies and pastes
// keys, sets their interpolation, a channel's loop mode and the channel count, and moves the
// time. Beside the view, in a scroll area its owner hands over, one time and one value edit
// per key.
//
// Without an operator it draws only the grid, opens no menu and carries no shortcut. It never
// owns the operator or the path: the owner clears it (setPathOp(nullptr)) before the operator
// goes. GUI thread only.

#include <QActionGroup>
#include <QColor>
#include <QGraphicsLineItem>
#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QMenu>
#include <QPoint>
#include <QRubberBand>
#include <QVector>

#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class QScrollArea;
class tFloatTrackEdit;
class tOp;
class tPath;
class tPathChannel;
struct tPathKey;

class tPathWidget : public QGraphicsView {
  Q_OBJECT
  Q_PROPERTY(QColor colMajorAxes READ getColMajorAxes WRITE setColMajorAxes)
  Q_PROPERTY(QColor colMinorAxes READ getColMinorAxes WRITE setColMinorAxes)

 public:
  // The six channels' names and colours, for menus, curves and the key panel.
  static const char* channelName(tU32 channel);
  static QColor channelColor(tU32 channel);

  explicit tPathWidget(QWidget* parent);
  ~tPathWidget() override;

  // Edit the path of op (resolved through forwarding operators), or nothing (null). Frames the
  // path and rebuilds the key panel.
  void setPathOp(tOp* op);
  // The operator handed to setPathOp, before resolving; null when none.
  tOp* getEditedOp() const { return m_editedOp; }
  // The operator that carries the path (resolved); null when none.
  tOp* getPathOp() const { return m_pathOp; }
  tPath* getPath() const { return m_path; }
  tPathChannel* getActiveChannel() const { return m_activeChannel; }

  // Demo time in seconds; moves the time line and scrolls it into view.
  void setTime(tF32 time);
  tF32 getTime() const { return m_time; }
  // Pixels per second and pixels per value unit.
  void setZoom(tF32 horizontal, tF32 vertical);
  tVector2 getZoom() const { return tVector2(m_hScale, m_vScale); }
  // The scroll area whose content widget receives the key edits; not owned.
  void setKeyEditContainer(QScrollArea* container);

  QColor getColMajorAxes() const { return m_colMajorAxes; }
  void setColMajorAxes(const QColor& c) { m_colMajorAxes = c; }
  QColor getColMinorAxes() const { return m_colMinorAxes; }
  void setColMinorAxes(const QColor& c) { m_colMinorAxes = c; }

  QMenu* keyMenu() { return &m_keyMenu; }
  QMenu* viewMenu() { return &m_viewMenu; }
  QMenu* visibleChannelMenu() { return &m_visibleChannelMenu; }
  QMenu* pathTypeMenu() { return &m_pathTypeMenu; }
  // The time (value) edit of a key; null when the panel has none for it.
  tFloatTrackEdit* timeEditOf(const tPathKey* key) const;
  tFloatTrackEdit* valueEditOf(const tPathKey* key) const;
  // Whether channel i's entry in the visible-channel menu is checked.
  bool isChannelVisible(tU32 channel) const;

  // The ruler's label of second s ("" for 0, else minutes:two-digit seconds).
  static QString rulerLabel(tI64 second);
  // Ruler step in whole seconds for a label width in pixels, at least 1.
  static tI64 rulerStep(tF32 labelWidth, tF32 horizontalScale);
  // The decades of the value grid that are not too dense at a vertical scale.
  static QVector<tF32> valueGridDecades(tF32 verticalScale);

 signals:
  void onTimeChanged(tF32 time);
  // The receiver writes a camera position and look-at point; both arrive as zeros.
  void onGetCamera(tVector3& camPos, tVector3& camLookAt);
  // Framing changed the scales.
  void onZoomChanged();
  // The keys, the loop mode or the channel count of op's path changed (op: the path operator).
  void onOpChanged(tOp* op);

 public slots:
  void _onCutKeys();
  void _onCopyKeys();
  void _onPasteKeys();
  void _onAddKey();
  void _onAddAllKey();
  void _onAddCamPosKey();
  void _onAddCamLookAtKey();
  void _onAddCamPosLookAtKey();
  void _onSelectAll();
  void _onFramePath();
  void _onRemoveKeys();
  void _onCubicInterpolation();
  void _onLinearInterpolation();
  void _onStepInterpolation();
  void _onPathTypeChanged();
  void _onShowAllChannels();
  void _onHideAllChannels();
  void _onToggleContinueLoop();
  void _onToggleContinueClampLast();
  void _onKeyEdited();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

 private slots:
  // Rebuilds the key panel when a re-sort left edits bound to other keys.
  void _rebindKeyEdits();

 private:
  struct tEditRef {  // where an edit of the panel points
    tU32 channel;
    tU32 index;
    tU32 field;  // 0 time, 1 value
  };

  void _buildMenus();
  QAction* _addAction(QMenu* menu, const QString& text, const char* slot,
                      const QKeySequence& shortcut = QKeySequence());
  void _markChanged();
  void _updateSceneRect();
  void _updateTimeLine();
  void _updateKeyEdits();
  void _updateVisibleChannelEntries();
  void _drawGrid(QPainter* painter, const QRectF& rect);
  void _drawLabel(QPainter* painter, const QPointF& point, const QString& text);
  void _drawCurves(QPainter* painter, const QRectF& rect);
  void _drawCurve(QPainter* painter, const tPathChannel& channel, tF32 a, tF32 b);
  void _drawKeys(QPainter* painter, const QRectF& rect);
  // One key mark into the mark layer at its pixel (x0, y0), side + 1 pixels across.
  void _putMark(int x0, int y0, int side, QRgb ink, bool filled);
  tPathKey* _keyAt(const QPointF& scenePoint) const;
  void _selectionStep(QMouseEvent* event);
  void _moveStep(QMouseEvent* event);
  void _bandStep(QMouseEvent* event);
  void _contextMenuStep(QContextMenuEvent* event);
  void _addKeyToChannel(tPathChannel& channel, tF32 value);
  void _setInterpolation(tU32 interpolation);
  void _focusEdit(tFloatTrackEdit* edit);
  // Sorts every channel by time (equal times keep their order); true when any key moved to
  // another index. Follows the focused edit's key, so the panel can be rebound to it.
  bool _sortKeys();

  tOp* m_editedOp = nullptr;  // as handed to setPathOp; not owned
  tOp* m_pathOp = nullptr;    // resolved; not owned
  tPath* m_path = nullptr;    // the path operator's first parameter; not owned
  tPathChannel* m_activeChannel = nullptr;
  tF32 m_time = 0;
  tF32 m_hScale = 50;  // pixels per second
  tF32 m_vScale = 15;  // pixels per value unit
  tF32 m_hScaleAtPress = 50;
  tF32 m_vScaleAtPress = 15;
  QScrollArea* m_keyEditContainer = nullptr;       // not owned
  QMap<tPathKey*, tFloatTrackEdit*> m_keyEdits;    // key -> its time edit
  QMap<tPathKey*, tFloatTrackEdit*> m_valueEdits;  // key -> its value edit
  QHash<QWidget*, tEditRef> m_editRefs;
  QMenu m_keyMenu;
  QMenu m_viewMenu;
  QMenu m_pathTypeMenu;
  QMenu m_visibleChannelMenu;
  QMenu m_cameraMenu;
  QMenu m_addMenu;
  QActionGroup m_interpolationGroup;
  QActionGroup m_continuationGroup;
  QActionGroup m_pathTypeGroup;
  QRubberBand m_rubberBand;
  QPoint m_lastPos;        // widget pixels
  QPoint m_pressPos;       // widget pixels
  tU8 m_pressedOnKey = 0;  // the last right press hit a key
  tU8 m_dragMoved = 0;     // a key moved since the last left press
  QGraphicsLineItem m_timeLine;
  QColor m_colMajorAxes;
  QColor m_colMinorAxes;

  QAction* m_interpolationActions[3] = {};
  QAction* m_loopAction = nullptr;
  QAction* m_clampAction = nullptr;
  QAction* m_channelActions[6] = {};
  QAction* m_pathTypeActions[6] = {};

  // A re-sort moved keys between the edits' addresses; the panel is rebound at the next
  // chance (the end of a drag, or after the edit that caused it returned).
  bool m_rebindPending = false;
  tEditRef m_focusRef = {0, 0, 0};
  bool m_hasFocusRef = false;
  // Working arrays of the sort and the drawing, kept so a repaint allocates nothing.
  tArray<tU32> m_order;
  tArray<tPathKey> m_sorted;
  QVector<QPointF> m_points;
  QImage m_markLayer;  // the key marks of the exposed rectangle
};
