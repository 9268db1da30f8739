#pragma once
// tRenderWidget: draws the shown operator's result into the engine's back buffer. Each paint
// brings the operator's stack up to date at the demo time (timing what executed), then draws
// by result kind: bitmaps and render targets as screen quads; meshes, materials, models and
// cities as lit 3D views under the editor camera with the editor's overlays and the gizmo
// step; effects, sequencers, demos and scenes through the engine. Result objects belong to
// their operators and are read for one paint only; the overlay geometry is cached and rebuilt
// only when the stack executed something or another operator was shown. The view options are
// checkable actions grouped into one menu per result kind. GUI thread only.

#include <QList>
#include <QMenu>
#include <QPoint>
#include <QSize>
#include <QString>

#include "engine/camera.hpp"
#include "engine/editmesh.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/transformwidget.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "math/vector.hpp"
#include "opstacking/opgizmo.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class QAction;
class tIEffect;
class QProgressBar;
class tLight;
class tOp;
class tSceneData;
struct tTexture2dDx11;

// The record the render widget hands to gizmo callbacks: the gizmo context with the view's own
// transform handles.
struct tRenderViewState : tOpGizmoContext {
  tRenderViewState() { transformWidgets = &widgets; }
  tTransformWidgetSet widgets;
};

class tRenderWidget : public tEngineWidget {
  Q_OBJECT
 public:
  explicit tRenderWidget(QWidget* parent);
  ~tRenderWidget() override;

  // Shows op (null: nothing) and puts the menu of its result kind on the widget and into the
  // context menu. Showing the shown operator again does nothing; another one is processed at
  // once so the next paint draws a finished frame.
  void setOperator(tOp* op);
  tOp* getOperator() const { return m_op; }
  void setGizmoOperator(tOp* op) { m_gizmoOp = op; }
  tOp* getGizmoOperator() const { return m_gizmoOp; }
  void setTime(tF32 seconds) { m_time = seconds; }
  tF32 getTime() const { return m_time; }
  // While a capture runs the capture loop owns the device: paints draw nothing.
  void setCaptureRunning(bool running) {
    m_captureRunning = running;
    m_pictureCurrent = false;
  }
  // Milliseconds of the last processing that executed anything.
  tF32 getStackUpdateTime() const { return m_stackUpdateMs; }

  // One frame, as a paint draws it: nothing during a capture or while another engine widget
  // presents; else the shown operator is brought up to date and drawn between BeginFrame and
  // EndFrame. With vsync a still picture is not drawn again while the window shows it: nothing
  // or a kind without motion of its own (bitmap, render target, mesh, material, model, city)
  // whose stack executed nothing, with the same camera, time, view options, size, pointer and
  // renderer, no camera key held and no gizmo drag.
  void renderFrame();
  // Frames presented since construction; by all render widgets of the process.
  tU32 framesDrawn() const { return m_framesDrawn; }
  static tU32 framesDrawnByAll() { return s_framesDrawnByAll; }
  // The next frame is drawn whatever it shows (an edit the widget cannot see, a shader reload).
  void invalidatePicture() { m_pictureCurrent = false; }
  // The W/S, A/D, Q/E and Shift keys held down for the camera, in the order pressed.
  const QList<int>& heldKeys() const { return m_heldKeys; }
  // The shown operator into the device frame already begun, without presenting.
  void drawShownOp() {
    _processOp();
    _renderOp();
  }

  // The bitmap view: tiled 3 x 3, alpha over a checkerboard, zoom, top-left offset in pixels.
  void setBitmapView(bool tiled, bool visualizeAlpha, tF32 zoom, tI32 offsetX, tI32 offsetY);
  tF32 getZoom() const { return m_zoom; }
  // The editor camera of the 3D views.
  void setCamera(const tVector3& eye, const tVector3& target, const tVector3& up);
  const tVector3& getEye() const { return m_eye; }
  const tVector3& getTarget() const { return m_target; }
  tU32 getFxCameraMode() const { return m_fxCameraMode; }
  // The context menu as the right click opens it.
  QMenu& contextMenu() { return m_contextMenu; }

  QSize sizeHint() const override { return QSize(120, 500); }

  // The progress callback handed to tOp::Process (user: the widget). A bar and the wait cursor
  // appear only for processing that runs longer than 250 ms; a total of 0 shows nothing.
  static bool progressCallback(tU32 done, tU32 total, void* user);
  bool progressShown() const;
  // Test seam: the millisecond clock the progress display and the key movement read (null:
  // tTimer::GetTimeMs).
  typedef tU32 (*tClock)();
  static void setClock(tClock clock) { s_clock = clock; }
  // Moves the editor camera as a mouse drag by (dx, dy) pixels would (last minus new
  // position): mode 1 orbits the target, 2 pans, 0 looks around the eye.
  void moveCamera(tI32 dx, tI32 dy, tU32 mode);
  // The keyboard step after a 3D frame: the held W/S, A/D, Q/E keys move eye and target by
  // the time since the previous call (the clock is shared by all render widgets).
  void moveCameraByKeys();
  const tVector3& getUp() const { return m_up; }
  bool isTiled() const { return m_tiled; }
  bool isGizmoDragging() const { return m_gizmoDragging; }
  // The gizmo record's buttons: 0 outside the widget, else 1 left | 2 middle | 4 right.
  static tU32 gizmoButtons(Qt::MouseButtons held, bool inside);
  // The mouse record of the last gizmo step.
  const tGizmoInput& gizmoInput() const { return m_viewState.input; }

  // Saving images: the save dialog's filter of the image writer's formats ("PNG (*.png)" and
  // so on, joined by ";;"); the format of a file name (the last format ending it, else the
  // first word of the selected filter); an RGBA8 image written in that format at quality 5,
  // false with the writer's message on failure.
  static QString imageFilter();
  static QString imageFormat(const QString& fileName, const QString& selectedFilter);
  static bool saveImage(const QString& fileName, const QString& format, tU32 width, tU32 height,
                        const tArray<tU32>& pixels, QString* error);

 signals:
  void onToggleFullscreen();

 private slots:
  void _onBmpTiling();
  void _onTextureZoomIn();
  void _onTextureZoomOut();
  void _onBmpVisualizeAlpha();
  void _onResetViewport();
  void _onToggleShowGrid();
  void _onToggleShowNormals();
  void _onToggleBoundingBoxes();
  void _onToggleWireframe();
  void _onWidgetScale();
  void _onWidgetRotate();
  void _onWidgetTranslate();
  void _onFxCameraFixed();
  void _onFxCameraFree();
  void _onFxCameraLink();
  void _onSaveScreenShot();
  void _onSaveBitmapAs();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _saveImage(tU32 width, tU32 height, const tArray<tU32>& pixels);
  void _createMenus();
  void _setMenu(QMenu* menu, QMenu* tail);
  void _resetViewport();
  // Brings the shown stack up to date at the time; true when it executed anything.
  bool _processOp();
  void _renderOp();
  void _renderEmpty();
  void _renderBitmapOp(tTexture2dDx11* texture);
  void _renderRenderTargetOp(tTexture2dDx11* texture);
  void _renderMeshOp(tEditMesh& mesh);
  void _renderMaterialOp(tMaterial& material);
  void _renderModelOp(tSceneData& model);
  void _renderSceneOp(tScene& scene);
  void _renderCityOp();
  void _renderPostFxOp(tIEffect* effect);
  // The POV operators of the shown stack; _substitutePovs writes the editor camera into them
  // (saving their float values when saved is given), _restorePovs puts the values back.
  void _collectPovOps(tArray<tOp*>& povs);
  void _substitutePovs(const tArray<tOp*>& povs);
  void _restorePovs(const tArray<tOp*>& povs);
  void _adoptPovCamera();
  void _renderScene(tSceneData& data, const tCamera& camera);
  tCamera _viewCamera() const;
  void _createDefaultLight(tLight& light) const;
  void _gizmoStep(tSceneData& data, const tCamera& camera);
  void _buildBoxLines(const tAABB& box);
  void _buildModelBoxes(tSceneData& model);
  void _buildNormalLines(const tEditMesh& mesh);
  void _buildWireframe(const tEditMesh& mesh);
  void _buildGrid();
  void _buildDefaultMesh();
  void _endProgress();

  tOp* m_op = nullptr;       // not owned
  tOp* m_gizmoOp = nullptr;  // not owned
  tF32 m_stackUpdateMs = 0.0f;
  bool m_updated = false;
  tF32 m_time = 0.0f;
  bool m_captureRunning = false;
  // What a frame depends on besides the stack: equal keys draw equal pictures.
  struct tPictureKey {
    const tOp* op;
    const tOp* gizmoOp;
    tF32 time, zoom;
    tF32 camera[9];  // eye, target, up
    tI32 offsetX, offsetY;
    tU32 options, fxCameraMode, width, height;
    tI32 cursorX, cursorY;
    tU32 buttons, background, generation;
    bool operator==(const tPictureKey& o) const;
  };
  tPictureKey _pictureKey() const;
  bool _isStill() const;
  bool m_pictureCurrent = false;  // the window shows the frame drawn at m_shownKey
  tPictureKey m_shownKey = {};
  tU32 m_framesDrawn = 0;
  tTexture2dDx11* m_checkerboard = nullptr;  // 64 x 64, two 32-pixel squares a side
  bool m_tiled = false;
  bool m_visualizeAlpha = true;
  tF32 m_zoom = 1.0f;
  tI32 m_offsetX = 10, m_offsetY = 10;
  tVector3 m_up = tVector3(0, 1, 0), m_eye = tVector3(10, 10, 10), m_target = tVector3(0, 0, 0);
  bool m_showNormals = false, m_showGrid = true, m_showBoxes = false, m_wireframe = false;
  bool m_gizmoDragging = false;
  bool m_meshDirty = true;
  tEditMesh m_meshCopy;  // the shown mesh, triangulated
  tMesh m_solidMesh;
  tMesh m_boxLines;
  bool m_boxDirty = false, m_normalsDirty = true;
  tMesh m_normalLines;
  bool m_wireframeDirty = true;
  tMesh m_wireframeLines;
  tMaterial m_pointMaterial;
  tMesh m_gridLines;
  tRenderViewState m_viewState;
  tEditMesh m_defaultMesh;  // the default "Cube", triangulated
  tMesh m_materialMesh;
  tU32 m_fxCameraMode = 0;  // 0 fixed, 1 free, 2 link
  QList<int> m_heldKeys;
  QPoint m_lastPos, m_pressPos;
  tArray<tF32> m_savedPovValues;  // free camera: the POV operators' float values, in list order
  QMenu m_contextMenu;
  QMenu m_menuBase, m_menuBitmap, m_menuMesh, m_menuModel, m_menuCity, m_menuEffect, m_menuMaterial;
  QAction* m_actShowGrid = nullptr;
  QAction* m_actWireframe = nullptr;
  QAction* m_actShowNormals = nullptr;
  QAction* m_actShowBoxes = nullptr;
  QAction* m_actShowTiled = nullptr;
  QAction* m_actVisualizeAlpha = nullptr;
  QAction* m_actScaleWidget = nullptr;
  QAction* m_actRotateWidget = nullptr;
  QAction* m_actTranslateWidget = nullptr;
  QAction* m_actFxFixed = nullptr;
  QAction* m_actFxFree = nullptr;
  QAction* m_actFxLink = nullptr;
  QProgressBar* m_progressBar = nullptr;  // child
  tU32 m_progressStartMs = 0;

  static tClock s_clock;
  static tU32 s_framesDrawnByAll;
};
