/*
 * Shows the result of one operator and turns mouse, wheel and key input into changes of the
 * camera, the bitmap view or the gizmo. On each tick renderFrame() runs the operator through
 * _processOp(), packs what the picture depends on into a key, and stops there if the picture on
 * screen still matches. Otherwise _renderOp() picks a draw method by result type; the mesh, model
 * and city views also run the gizmo before drawing, and most 3D views apply held keys afterwards.
 * m_updated links the two halves: a new operator or a successful run sets it, the draw methods
 * rebuild cached geometry while it is set, and _renderOp() clears it on the way out.
 */
#include "gui/dockwidgets/renderview/renderwidget.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "engine/deferredrenderer.hpp"
#include "engine/effect.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/light.hpp"
#include "engine/scene.hpp"
#include "engine/sequencer.hpp"
#include "math/quat.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opresults.hpp"
#include "system/timer.hpp"
#include "utils/profiler.hpp"

// Null means the system timer is used; a function set here replaces it for key movement and for
// the progress delay, which both read the time through NowMs().
tRenderWidget::tClock tRenderWidget::s_clock = nullptr;
tU32 tRenderWidget::s_framesDrawnByAll = 0;

namespace {

const tU32 kSamplerPointWrap = 0x31;  // point filtering, wrap in U and V
const tColor kOrange(215, 108, 0), kYellow(255, 255, 0), kRed(255, 0, 0), kGreen(0, 255, 0),
    kDarkGrey(64, 64, 64);
// Set by whichever render widget put up the wait cursor of the running update.
bool g_waitCursorShown = false;

// Covers a null pointer as well as a zero-sized texture, so the draw and save paths need no check
// of their own before they read width and height.
bool HasArea(const tTexture2dDx11* texture) {
  return texture && texture->width > 0 && texture->height > 0;
}

// One infinite or NaN component is enough to fail; such a value would spread through LookAt and
// every later camera step.
bool IsFinite(const tVector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A box worth drawing or aiming at: not empty and finite.
bool IsUsable(const tAABB& box) {
  return !box.IsEmpty() && IsFinite(box.centre) && IsFinite(box.halfSize);
}

// The box's twelve edges in yellow.
void AddBox(tMesh& lines, const tAABB& box) {
  const tVector3 c = box.centre, h = box.halfSize;
  // The first four corners run around the bottom, the last four around the top in the same order,
  // so corner i + 4 lies straight above corner i.
  const tVector3 corners[8] = {
      c + tVector3(-h.x, -h.y, -h.z), c + tVector3(-h.x, -h.y, h.z), c + tVector3(h.x, -h.y, h.z),
      c + tVector3(h.x, -h.y, -h.z),  c + tVector3(-h.x, h.y, -h.z), c + tVector3(-h.x, h.y, h.z),
      c + tVector3(h.x, h.y, h.z),    c + tVector3(h.x, h.y, -h.z),
  };
  lines.AddWireBox(corners, kYellow);
}

tU32 NowMs(tRenderWidget::tClock clock) { return clock ? clock() : tTimer::GetTimeMs(); }

// The POV operator's parameters the effect camera modes read and write.
enum : tU32 { kPovTilt = 8, kPovPosition = 9, kPovLookAt = 10, kPovDirection = 11 };

// A vector parameter is three floats in a row, so the pointer passed here must have at least three
// values behind it. Store() writes the same layout.
tVector3 Vec3(const tF32* v) { return tVector3(v[0], v[1], v[2]); }
void Store(tF32* out, const tVector3& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// The previous reading of the key movement clock; shared by all render widgets.
bool g_keyClockStarted = false;
tU32 g_keyClockMs = 0;

}  // namespace

// The order matters: _resetViewport() sets the ticks of actions that _createMenus() makes. The
// graphics device must already exist, since the checkerboard is created without a check for null.
tRenderWidget::tRenderWidget(QWidget* parent) : tEngineWidget(parent) {
  _createMenus();
  _resetViewport();  // no operator yet: the mesh view's defaults
  setBitmapView(false, true, 1.0f, 10, 10);
  m_actShowTiled->setChecked(false);
  m_actVisualizeAlpha->setChecked(true);
  _buildDefaultMesh();

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_progressBar = new QProgressBar(this);
  m_progressBar->setTextVisible(false);
  m_progressBar->setRange(0, 100);
  m_progressBar->hide();
  layout->addWidget(m_progressBar, 1);

  _buildGrid();

  // Black where column and row square agree, else white.
  tU32 pixels[64 * 64];
  // Each square is 32 texels wide. Texel (40, 10) gives 1 and 0, so it is white; (40, 40) gives 1
  // and 1, so it is black. Repeating the 64-texel texture continues the pattern without a seam.
  for (tU32 y = 0; y < 64; y++)
    for (tU32 x = 0; x < 64; x++) pixels[y * 64 + x] = (x / 32 == y / 32) ? 0xFF000000u : ~0u;
  m_checkerboard = g_graphics->AddTexture2d(64, 64, tTexture_NoMips, tTexFormat_RGBA8);
  g_graphics->UpdateTexture2d(m_checkerboard, pixels);

  // Points are overlays like the lines: unlit, in the first pass.
  m_pointMaterial = g_lineMaterial;
  m_pointMaterial.renderPass = 0;
}

tRenderWidget::~tRenderWidget() {
  // Gives back the wait cursor if it is still up; the override would otherwise outlive the widget.
  // The device may be gone by now, hence the check below.
  _endProgress();
  if (g_graphics) g_graphics->RemoveTexture2d(m_checkerboard);
}

// ---- menus ----------------------------------------------------------------------------------

void tRenderWidget::_createMenus() {
  // Creates one action in the given menu. The slots are tied to triggered, which setChecked() does
  // not emit, so code can correct a tick without running a slot that would flip the option again.
  auto make = [this](QMenu& menu, const char* text, const char* key, bool checkable, bool checked,
                     void (tRenderWidget::*slot)()) {
    QAction* a = menu.addAction(QString::fromLatin1(text));
    // The widget becomes the owner because one action is shared by several menus, and
    // QMenu::clear() deletes actions that the menu itself owns.
    a->setParent(this);
    if (key) a->setShortcut(QKeySequence(QString::fromLatin1(key)));
    // The shortcut works while this widget has the focus and carries the action. That lets two
    // menus use the same key: "t" tiles a bitmap but selects the fixed camera for an effect, as
    // _setMenu() attaches one set at a time.
    a->setShortcutContext(Qt::WidgetShortcut);
    a->setCheckable(checkable);
    a->setChecked(checked);
    if (slot) connect(a, &QAction::triggered, this, slot);
    // Whatever a view option changes shows in the next frame.
    connect(a, &QAction::triggered, this, &tRenderWidget::invalidatePicture);
    return a;
  };
  QAction* fullscreen = make(m_menuBase, "Toggle fullscreen", "Tab", true, false, nullptr);
  connect(fullscreen, &QAction::triggered, this, &tRenderWidget::onToggleFullscreen);
  m_menuBitmap.addAction(fullscreen);
  QAction* reset =
      make(m_menuBitmap, "Reset viewport", "r", false, false, &tRenderWidget::_onResetViewport);
  make(m_menuBitmap, "Save bitmap as", nullptr, false, false, &tRenderWidget::_onSaveBitmapAs);
  m_menuBitmap.addSeparator();
  m_actShowTiled = make(m_menuBitmap, "Show tiled", "t", true, false, &tRenderWidget::_onBmpTiling);
  m_actVisualizeAlpha =
      make(m_menuBitmap, "Visualize alpha", "a", true, true, &tRenderWidget::_onBmpVisualizeAlpha);
  make(m_menuBitmap, "Zoom in", "+", false, false, &tRenderWidget::_onTextureZoomIn);
  make(m_menuBitmap, "Zoom out", "-", false, false, &tRenderWidget::_onTextureZoomOut);

  m_menuMaterial.addAction(fullscreen);
  m_menuMaterial.addAction(reset);

  QAction* screenshot =
      make(m_menuMesh, "Save screenshot", nullptr, false, false, &tRenderWidget::_onSaveScreenShot);
  // The screenshot action was made in this menu and would stand first. Emptying the menu and
  // adding the three again gives the same order as in the other 3D menus; the action survives
  // because the widget owns it.
  m_menuMesh.clear();
  m_menuMesh.addActions({fullscreen, reset, screenshot});
  m_menuMesh.addSeparator();
  m_actShowGrid = make(m_menuMesh, "Show grid", "g", true, true, &tRenderWidget::_onToggleShowGrid);
  m_actWireframe =
      make(m_menuMesh, "Render wireframe", "f", true, false, &tRenderWidget::_onToggleWireframe);
  m_actShowNormals =
      make(m_menuMesh, "Show normals", "n", true, false, &tRenderWidget::_onToggleShowNormals);
  m_actShowBoxes = make(m_menuMesh, "Show bounding boxes", "b", true, false,
                        &tRenderWidget::_onToggleBoundingBoxes);
  m_menuMesh.addSeparator();
  m_actScaleWidget =
      make(m_menuMesh, "Scale widget", "y", true, false, &tRenderWidget::_onWidgetScale);
  m_actRotateWidget =
      make(m_menuMesh, "Rotate widget", "x", true, false, &tRenderWidget::_onWidgetRotate);
  m_actTranslateWidget =
      make(m_menuMesh, "Translate widget", "c", true, true, &tRenderWidget::_onWidgetTranslate);
  // The group is exclusive, so choosing one of the three modes unticks the other two.
  QActionGroup* widgets = new QActionGroup(this);
  widgets->addAction(m_actScaleWidget);
  widgets->addAction(m_actRotateWidget);
  widgets->addAction(m_actTranslateWidget);

  m_menuModel.addActions({fullscreen, reset, screenshot});
  m_menuModel.addSeparator();
  m_menuModel.addActions({m_actShowGrid, m_actWireframe, m_actShowBoxes});
  m_menuModel.addSeparator();
  m_menuModel.addActions({m_actScaleWidget, m_actRotateWidget, m_actTranslateWidget});

  m_menuCity.addActions({fullscreen, reset, screenshot});
  m_menuCity.addSeparator();
  m_menuCity.addAction(m_actShowGrid);

  m_menuEffect.addActions({fullscreen, reset, screenshot});
  m_menuEffect.addSeparator();
  m_actFxFixed =
      make(m_menuEffect, "Fixed camera", "t", true, true, &tRenderWidget::_onFxCameraFixed);
  m_actFxFree =
      make(m_menuEffect, "Free camera", "z", true, false, &tRenderWidget::_onFxCameraFree);
  m_actFxLink =
      make(m_menuEffect, "Link camera", "u", true, false, &tRenderWidget::_onFxCameraLink);
  QActionGroup* cameras = new QActionGroup(this);
  cameras->addAction(m_actFxFixed);
  cameras->addAction(m_actFxFree);
  cameras->addAction(m_actFxLink);

  _setMenu(&m_menuBase, nullptr);
}

// Puts the actions of one or two menus on the widget, for the shortcuts, and in the context menu,
// for the right click. The old ones must go first, or their keys would stay active. Either pointer
// may be null.
void tRenderWidget::_setMenu(QMenu* menu, QMenu* tail) {
  for (QAction* a : actions()) removeAction(a);
  m_contextMenu.clear();
  for (QMenu* m : {menu, tail}) {
    if (!m) continue;
    addActions(m->actions());
    m_contextMenu.addActions(m->actions());
  }
}

void tRenderWidget::setOperator(tOp* op) {
  // Setting the same operator again changes nothing: menu, caches and picture stay as they are.
  if (op == m_op) return;
  m_op = op;
  // The cached meshes still belong to the previous operator. Marking the result as new makes the
  // next draw rebuild them even if the new operator has nothing to process.
  m_updated = true;
  if (!op) {
    _setMenu(&m_menuBase, nullptr);
    return;
  }
  switch (tOpResultType(op->GetResultType())) {
    case tOpResultType::Mesh:
      _setMenu(&m_menuMesh, nullptr);
      break;
    case tOpResultType::Material:
      _setMenu(&m_menuMaterial, &m_menuBase);
      break;
    case tOpResultType::Bitmap:
      _setMenu(&m_menuBitmap, nullptr);
      break;
    case tOpResultType::Model:
      _setMenu(&m_menuModel, nullptr);
      break;
    case tOpResultType::Effect:
      _setMenu(&m_menuEffect, nullptr);
      break;
    case tOpResultType::City:
      _setMenu(&m_menuCity, nullptr);
      break;
    default:
      _setMenu(&m_menuBase, nullptr);
      break;
  }
  drawShownOp();
}

// ---- options --------------------------------------------------------------------------------

void tRenderWidget::setBitmapView(bool tiled, bool visualizeAlpha, tF32 zoom, tI32 offsetX,
                                  tI32 offsetY) {
  // Sets the values alone. The ticks of "Show tiled" and "Visualize alpha" do not follow, so a
  // caller that changes these two must set the actions too, as the constructor and
  // _resetViewport() do.
  m_tiled = tiled;
  m_visualizeAlpha = visualizeAlpha;
  m_zoom = zoom;
  m_offsetX = offsetX;
  m_offsetY = offsetY;
}

void tRenderWidget::setCamera(const tVector3& eye, const tVector3& target, const tVector3& up) {
  // No redraw is requested here: all nine values are part of the picture key, so the next tick
  // sees the difference and draws.
  m_eye = eye;
  m_target = target;
  m_up = up;
}

// A checkable action flips its own tick when triggered, and the slot flips the member. The two
// agree only as long as they started equal, which is why _resetViewport() sets them in pairs.
void tRenderWidget::_onBmpTiling() { m_tiled = !m_tiled; }
void tRenderWidget::_onTextureZoomIn() { m_zoom *= 2.0f; }
void tRenderWidget::_onTextureZoomOut() { m_zoom *= 0.5f; }
void tRenderWidget::_onBmpVisualizeAlpha() { m_visualizeAlpha = !m_visualizeAlpha; }
void tRenderWidget::_onResetViewport() { _resetViewport(); }
void tRenderWidget::_onToggleShowGrid() { m_showGrid = !m_showGrid; }
void tRenderWidget::_onToggleShowNormals() { m_showNormals = !m_showNormals; }
void tRenderWidget::_onToggleBoundingBoxes() { m_showBoxes = !m_showBoxes; }
void tRenderWidget::_onToggleWireframe() { m_wireframe = !m_wireframe; }

void tRenderWidget::_onWidgetScale() {
  // The tick is set here too, so that the menu is right when the slot is called directly and not
  // through its action. The same holds for the other modes and for the effect cameras.
  m_viewState.widgets.SetMode(tTransformWidgetSet::kScale);
  m_actScaleWidget->setChecked(true);
}
void tRenderWidget::_onWidgetRotate() {
  m_viewState.widgets.SetMode(tTransformWidgetSet::kRotate);
  m_actRotateWidget->setChecked(true);
}
void tRenderWidget::_onWidgetTranslate() {
  m_viewState.widgets.SetMode(tTransformWidgetSet::kTranslate);
  m_actTranslateWidget->setChecked(true);
}

// Mode 0 renders the effect with the values its POV operators hold. Mode 1 lends them the editor
// camera for one frame and puts the old values back. Mode 2 writes the editor camera into them and
// leaves it there.
void tRenderWidget::_onFxCameraFixed() {
  m_fxCameraMode = 0;
  m_actFxFixed->setChecked(true);
}
void tRenderWidget::_onFxCameraFree() {
  // The editor camera takes over the POV values before the mode changes, so the free view starts
  // where the effect's camera stood instead of jumping.
  _adoptPovCamera();
  m_fxCameraMode = 1;
  m_actFxFree->setChecked(true);
}
void tRenderWidget::_onFxCameraLink() {
  _adoptPovCamera();
  m_fxCameraMode = 2;
  m_actFxLink->setChecked(true);
}

void tRenderWidget::_onSaveScreenShot() {
  tTexture2dDx11* back = g_graphics->GetBackBufferTarget();
  tArray<tU32> pixels;
  if (g_graphics->ReadTexture2d(back, pixels)) _saveImage(back->width, back->height, pixels);
}

void tRenderWidget::_onSaveBitmapAs() {
  tIOpResult* result = m_op ? m_op->GetResult() : nullptr;
  // The type is tested before the cast below, because static_cast does not check what the result
  // really is.
  if (!result || m_op->GetResultType() != tU16(tOpResultType::Bitmap)) return;
  tTexture2dDx11* texture = static_cast<tBmpOpResult*>(result)->texture;
  tArray<tU32> pixels;
  if (HasArea(texture) && g_graphics->ReadTexture2d(texture, pixels))
    _saveImage(texture->width, texture->height, pixels);
}

QString tRenderWidget::imageFilter() {
  QStringList entries;
  // Builds entries such as "PNG (*.png)". imageFormat() takes the format from the text before the
  // first space, so the two must change together.
  for (const QByteArray& f : QImageWriter::supportedImageFormats())
    entries << QString::fromLatin1(f).toUpper() + " (*." + QString::fromLatin1(f) + ")";
  return entries.join(";;");
}

QString tRenderWidget::imageFormat(const QString& fileName, const QString& selectedFilter) {
  QString format;
  // The ending of the name decides, compared with case; otherwise the chosen filter does.
  // "shot.png" gives "png", while "shot" with the filter "PNG (*.png)" gives "PNG".
  for (const QByteArray& f : QImageWriter::supportedImageFormats())
    if (fileName.endsWith(QString::fromLatin1(f))) format = QString::fromLatin1(f);
  return format.isEmpty() ? selectedFilter.section(' ', 0, 0) : format;
}

bool tRenderWidget::saveImage(const QString& fileName, const QString& format, tU32 width,
                              tU32 height, const tArray<tU32>& pixels, QString* error) {
  // Override cursors are stacked by Qt, so each set needs one restore. There is no return between
  // the two, and a failed write passes the restore as well.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QImage image(int(width), int(height), QImage::Format_ARGB32);
  // The pixels must be packed row by row without padding, at least width * height of them.
  for (tU32 y = 0; y < height; y++) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
    for (tU32 x = 0; x < width; x++) {
      // RGBA bytes to the ARGB word: swap the first and the third byte.
      const tU32 p = pixels[y * width + x];
      // For example 0x80112233 keeps 0x80002200, moves 0x33 up and 0x11 down, and becomes
      // 0x80332211. Alpha and green stay in place.
      row[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
  }
  QImageWriter writer(fileName, format.toLatin1());
  writer.setQuality(5);
  const bool ok = writer.write(image);
  QApplication::restoreOverrideCursor();
  if (!ok && error) *error = writer.errorString();
  return ok;
}

void tRenderWidget::_saveImage(tU32 width, tU32 height, const tArray<tU32>& pixels) {
  QString selected = "PNG (*.png)";
  const QString name =
      QFileDialog::getSaveFileName(this, QString(), QString(), imageFilter(), &selected);
  // An empty name means the dialog was cancelled, which is not an error. The dialog has written
  // the chosen filter back into selected, for names without a known ending.
  if (name.isEmpty()) return;
  QString error;
  if (!saveImage(name, imageFormat(name, selected), width, height, pixels, &error))
    QMessageBox::critical(this, "Error", "Couldn't save image: " + error);
}

void tRenderWidget::_resetViewport() {
  // A view put back in place stands still.
  m_heldKeys.clear();
  // Without an operator the mesh defaults apply; the constructor relies on this. With an operator
  // but no result yet, the mesh and model cases keep the present camera, as there is no box to aim
  // at.
  const tOpResultType kind = m_op ? tOpResultType(m_op->GetResultType()) : tOpResultType::Mesh;
  tIOpResult* result = m_op ? m_op->GetResult() : nullptr;
  auto aimAt = [this](const tAABB& box) {
    if (!IsUsable(box)) return;
    m_target = box.centre;
    // The eye goes out along the box's own diagonal, to 5 units beyond its corner. For half sizes
    // of 1 around the origin the diagonal is about 1.73, so the eye stands about 6.73 away, near
    // (3.89, 3.89, 3.89).
    m_eye = box.centre + box.halfSize + box.halfSize.Normalized() * 5.0f;
    m_up = tVector3(0, 1, 0);
  };
  switch (kind) {
    case tOpResultType::Mesh:
      m_showGrid = true;
      m_showBoxes = m_wireframe = m_showNormals = false;
      m_actShowGrid->setChecked(true);
      m_actShowBoxes->setChecked(false);
      m_actWireframe->setChecked(false);
      m_actShowNormals->setChecked(false);
      if (result) {
        aimAt(static_cast<tMeshOpResult*>(result)->boundingBox);
      } else if (!m_op) {
        setCamera(tVector3(10, 10, 10), tVector3(0, 0, 0), tVector3(0, 1, 0));
      }
      break;
    case tOpResultType::Model:
      // Only the grid is put back here; the wireframe and box options of a model keep their state.
      m_showGrid = true;
      m_actShowGrid->setChecked(true);
      if (result) aimAt(static_cast<tModelOpResult*>(result)->boundingBox);
      break;
    case tOpResultType::Material:
      setCamera(tVector3(1.5f, 1.5f, 1.5f), tVector3(0, 0, 0), tVector3(0, 1, 0));
      break;
    case tOpResultType::Bitmap:
      setBitmapView(false, true, 1.0f, 10, 10);
      m_actShowTiled->setChecked(false);
      m_actVisualizeAlpha->setChecked(true);
      break;
    case tOpResultType::Effect:
    case tOpResultType::City:
      setCamera(tVector3(10, 10, 10), tVector3(0, 0, 0), tVector3(0, 1, 0));
      break;
    default:
      break;
  }
}

// ---- camera and input -----------------------------------------------------------------------

void tRenderWidget::moveCamera(tI32 dx, tI32 dy, tU32 mode) {
  // Mode 1 orbits the target, mode 2 shifts eye and target together, any other mode turns the view
  // around the eye. A drag of 180 pixels counts as 1.0, and dx and dy are positive for movement to
  // the left and up.
  const tVector3 D = (m_target - m_eye).Normalized();
  const tVector3 R = tVector3::Cross(D, m_up).Normalized();
  const tF32 a = tF32(dx) / 180.0f, b = tF32(dy) / 180.0f;
  if (mode == 1) {
    tVector3 v = m_eye - m_target;
    v.Rotate(R * b - m_up * a);
    const tVector3 eye = m_target + v;
    // The angle between the new view direction and up must stay 0.05 radians away from 0 and from
    // pi; at either pole their cross product vanishes and the sideways axis is lost. The clamp
    // keeps rounding from handing acos a value outside its domain.
    const tF32 cosine = tVector3::Dot((m_target - eye).Normalized(), m_up);
    const tF32 phi = std::acos(std::fmax(-1.0f, std::fmin(1.0f, cosine)));
    // A step that would cross a pole is dropped whole.
    if (phi > 0.05f && phi < 3.0915928f) {
      m_eye = eye;
      // An accepted orbit step stands the camera upright again, dropping any tilt that turning the
      // view had put into up.
      m_up = tVector3(0, 1, 0);
    }
  } else if (mode == 2) {
    // A drag of 36 pixels gives 0.2, times 5 is a shift of 1 unit. As both points move alike,
    // direction and distance stay the same.
    const tVector3 shift = (R * a + m_up * b) * 5.0f;
    m_eye += shift;
    m_target += shift;
  } else {
    // Pitch turns about the camera's sideways axis and is applied first, then yaw about the
    // world's vertical. The up vector gets the same two turns, so it keeps its angle to the view
    // direction.
    const tMatrix3x3 pitch(tQuat(R, b)), yaw(tQuat(tVector3(0, 1, 0), -a));
    m_up = (m_up * pitch) * yaw;
    m_target = m_eye + ((m_target - m_eye) * pitch) * yaw;
  }
}

void tRenderWidget::moveCameraByKeys() {
  const tU32 now = NowMs(s_clock);
  if (!g_keyClockStarted) {
    g_keyClockStarted = true;
    g_keyClockMs = now;
  }
  // 100 ms count as 1.0; the small addend keeps the time above zero when two calls fall into the
  // same millisecond. The unsigned difference also holds when the clock wraps around.
  const tF32 t = tF32(now - g_keyClockMs) * 0.01f + 0.00001f;
  g_keyClockMs = now;
  if (m_heldKeys.isEmpty()) return;
  const tF32 k = m_heldKeys.contains(Qt::Key_Shift) ? 10.0f : 1.0f;
  // Speed grows with the eye's distance from the world origin. At distance 50 and 20 ms the step
  // is 50 * 0.02 * 0.2 = 0.2 units, or 2 with Shift.
  const tF32 s = m_eye.Length() * 0.02f * k * t;
  const tVector3 D = (m_target - m_eye).Normalized();
  const tVector3 F = D * s;
  const tVector3 S = tVector3::Cross(D, m_up).Normalized() * s;
  const tVector3 V = m_up.Normalized() * s;
  auto move = [this](const tVector3& by) {
    m_eye += by;
    m_target += by;
  };
  // Of two opposite keys held together the one tested first wins: W over S, A over D, Q over E.
  if (m_heldKeys.contains(Qt::Key_W)) {
    move(F);
  } else if (m_heldKeys.contains(Qt::Key_S)) {
    move(F * -1.0f);
  }
  // Sideways movement excludes vertical movement in the same step.
  if (m_heldKeys.contains(Qt::Key_A)) {
    move(S);
    return;
  }
  if (m_heldKeys.contains(Qt::Key_D)) {
    move(S * -1.0f);
    return;
  }
  if (m_heldKeys.contains(Qt::Key_Q)) {
    move(V * -1.0f);
  } else if (m_heldKeys.contains(Qt::Key_E)) {
    move(V);
  }
}

void tRenderWidget::mousePressEvent(QMouseEvent* event) {
  tEngineWidget::mousePressEvent(event);
  // The press position stays fixed for the whole drag. The release uses it to tell a click from a
  // drag, and the gizmo measures its drag from it.
  m_lastPos = m_pressPos = event->pos();
}

void tRenderWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->pos();
  const tI32 dx = m_lastPos.x() - p.x(), dy = m_lastPos.y() - p.y();
  // Stored before the early return, so that once the gizmo lets go, the next camera step covers
  // its own distance and not the whole gizmo drag.
  m_lastPos = p;
  if (!m_op || m_gizmoDragging) return;
  switch (tOpResultType(m_op->GetResultType())) {
    case tOpResultType::Bitmap:
      // The bitmap follows the pointer; the offset grows downwards.
      m_offsetX -= dx;
      m_offsetY -= dy;
      break;
    case tOpResultType::Mesh:
    case tOpResultType::Material:
    case tOpResultType::Model:
    case tOpResultType::Effect:
    case tOpResultType::City: {
      const Qt::MouseButtons b = event->buttons();
      // Left takes precedence over middle. A right drag passes 0 and turns the view, which is why
      // mouseReleaseEvent() has to tell it from a right click.
      moveCamera(dx, dy, (b & Qt::LeftButton) ? 1u : (b & Qt::MiddleButton) ? 2u : 0u);
      break;
    }
    default:
      break;
  }
}

void tRenderWidget::mouseReleaseEvent(QMouseEvent* event) {
  tEngineWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::RightButton) return;
  // Less than 4 pixels, across and down added together, counts as a click: 2 and 1 open the menu,
  // 2 and 2 do not.
  if ((m_pressPos - event->pos()).manhattanLength() < 4) {
    // The menu runs its own event loop and takes the keyboard, so releases of held keys would not
    // arrive here and the camera would keep moving.
    m_heldKeys.clear();
    m_contextMenu.exec(QCursor::pos());
  }
}

void tRenderWidget::wheelEvent(QWheelEvent* event) {
  tEngineWidget::wheelEvent(event);
  const tI32 d = event->angleDelta().y();
  if (m_op && m_op->GetResultType() == tU16(tOpResultType::Bitmap)) {
    m_zoom *= d / 8 > 0 ? 2.0f : 0.5f;
    return;
  }
  const tF32 f = m_eye.Length() * 0.02f;
  // The angle comes in eighths of a degree: a usual notch of 120 is 15 degrees and counts as 1.
  // Smaller turns such as 60 round down to 0 and do not move the camera.
  const tI32 notches = (d / 8) / 15;
  const tVector3 step = (m_target - m_eye).Normalized() * (tF32(notches) * f);
  // A forward step that would reach the target pushes it ahead instead.
  const bool pushes = tVector3::Distance(m_eye, m_target) <= step.Length() && d >= 0;
  // The test above needs the distance before the eye moves. With the target 0.8 away and a step of
  // 1, both move by 1 and stay 0.8 apart; moving the eye alone would carry it past the target and
  // reverse the view.
  m_eye += step;
  if (pushes) m_target += step;
}

void tRenderWidget::keyPressEvent(QKeyEvent* event) {
  tEngineWidget::keyPressEvent(event);
  // Auto-repeat sends further presses, and releases too, while a key stays down. Ignoring both
  // here and in keyReleaseEvent() leaves one entry per key from the real press to the real
  // release.
  if (!event->isAutoRepeat() && !m_heldKeys.contains(event->key())) m_heldKeys.append(event->key());
}

void tRenderWidget::keyReleaseEvent(QKeyEvent* event) {
  tEngineWidget::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) m_heldKeys.removeAll(event->key());
}

// A key released while another widget or program has the focus sends its release there: the
// widget forgets every held key when it loses the keyboard.
void tRenderWidget::focusOutEvent(QFocusEvent* event) {
  tEngineWidget::focusOutEvent(event);
  m_heldKeys.clear();
}

void tRenderWidget::changeEvent(QEvent* event) {
  tEngineWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) m_heldKeys.clear();
  // The empty frame is drawn in the palette's colour.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
    m_pictureCurrent = false;
}

// ---- effect camera --------------------------------------------------------------------------

void tRenderWidget::_collectPovOps(tArray<tOp*>& povs) {
  povs.Clear();
  if (!m_op) return;
  m_op->GetStackOps(povs);
  const tOpDescriptor* pov = FindOpDescriptor("Misc", "POV");
  // Going from the end down means that whatever RemoveSwap() moves into the gap has already been
  // checked. The test before the decrement also handles an empty list with an unsigned index.
  for (tU32 i = povs.count; i-- > 0;)
    if (povs[i]->descriptor != pov) povs.RemoveSwap(i);
}

void tRenderWidget::_adoptPovCamera() {
  tArray<tOp*> povs;
  _collectPovOps(povs);
  // Without a POV operator the editor camera is kept. With several, the first in the collected
  // list is followed.
  if (povs.count == 0) return;
  const tVector3 eye = Vec3(povs[0]->GetFloatBase(kPovPosition));
  const tVector3 target = Vec3(povs[0]->GetFloatBase(kPovLookAt));
  // A camera that is not finite is never taken over: the editor camera keeps its own.
  if (!IsFinite(eye) || !IsFinite(target)) return;
  m_eye = eye;
  m_target = target;
}

void tRenderWidget::_substitutePovs(const tArray<tOp*>& povs) {
  // The float parameters of all POV operators are saved one after another in a single list,
  // without lengths. _restorePovs() must therefore get the same operators in the same order.
  m_savedPovValues.Clear();
  for (tOp* op : povs) {
    for (tU32 i = 0; i < op->floatBase.count; i++) m_savedPovValues.Append(op->floatBase[i]);
    *op->GetFloatBase(kPovTilt) = 0.0f;
    Store(op->GetFloatBase(kPovPosition), m_eye);
    Store(op->GetFloatBase(kPovLookAt), m_target);
    // Direction is written along with the look-at point, so that both describe the same view
    // whichever one the operator uses.
    Store(op->GetFloatBase(kPovDirection), (m_target - m_eye).Normalized());
    op->SetChanged(true);
  }
  m_op->Process(m_time, &progressCallback, this);
}

void tRenderWidget::_restorePovs(const tArray<tOp*>& povs) {
  tU32 k = 0;
  for (tOp* op : povs) {
    for (tU32 i = 0; i < op->floatBase.count && k < m_savedPovValues.count; i++)
      op->floatBase[i] = m_savedPovValues[k++];
    // Marking the operator as changed makes the Process() call below build the result again from
    // the old values; without it the result could keep the editor camera.
    op->SetChanged(true);
  }
  m_op->Process(m_time, &progressCallback, this);
}

void tRenderWidget::_renderPostFxOp(tIEffect* effect) {
  tPROFILE_CPU("tRenderWidget::_renderPostFxOp");
  tPROFILE_GPU("tRenderWidget::_renderPostFxOp");
  tArray<tOp*> povs;
  if (m_fxCameraMode != 0) {
    // Processing with changed values may replace the result, so the effect passed in is dropped
    // and fetched again. The progress is ended first, because these runs report to
    // progressCallback() too.
    _collectPovOps(povs);
    _substitutePovs(povs);
    _endProgress();
    tIOpResult* result = m_op->GetResult();
    effect = result ? static_cast<tFxOpResult*>(result)->effect : nullptr;
  }
  if (effect) {
    effect->Render(m_time, g_graphics->GetBackBufferTarget(), g_graphics->GetDefaultDepthTarget());
  } else {
    _renderEmpty();
  }
  moveCameraByKeys();
  // In mode 2 the restore is left out on purpose: the link consists of the POV operators keeping
  // the editor's values.
  if (m_fxCameraMode == 1) {
    _restorePovs(povs);
    _endProgress();
  }
}

// ---- frame ----------------------------------------------------------------------------------

void tRenderWidget::paintEvent(QPaintEvent*) {
  // The window system lost the picture.
  m_pictureCurrent = false;
  renderFrame();
}

bool tRenderWidget::tPictureKey::operator==(const tPictureKey& o) const {
  // Floats are compared exactly. A NaN never equals itself, so a key that holds one counts as
  // different and the frame is drawn.
  bool same = op == o.op && gizmoOp == o.gizmoOp && time == o.time && zoom == o.zoom &&
              offsetX == o.offsetX && offsetY == o.offsetY && options == o.options &&
              fxCameraMode == o.fxCameraMode && width == o.width && height == o.height &&
              cursorX == o.cursorX && cursorY == o.cursorY && buttons == o.buttons &&
              background == o.background && generation == o.generation;
  for (int i = 0; i < 9; i++) same = same && camera[i] == o.camera[i];
  return same;
}

tRenderWidget::tPictureKey tRenderWidget::_pictureKey() const {
  // The gizmo step of the 3D views reads the pointer and the buttons wherever they are (and
  // asking the window system for the pointer is not free).
  const tU16 kind = m_op ? m_op->GetResultType() : 0;
  const bool gizmo = kind == tU16(tOpResultType::Mesh) || kind == tU16(tOpResultType::Model) ||
                     kind == tU16(tOpResultType::City);
  // The other views get a fixed point, so moving the pointer over a bitmap without dragging does
  // not cause a redraw.
  const QPoint cursor = gizmo ? mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
  // Anything new that affects the picture belongs here and in operator==, or an idle view would go
  // on showing the old state. The switches are packed into bits: grid and wireframe alone give 8 +
  // 32 = 40.
  const tPictureKey key = {
      m_op,
      m_gizmoOp,
      m_time,
      m_zoom,
      {m_eye.x, m_eye.y, m_eye.z, m_target.x, m_target.y, m_target.z, m_up.x, m_up.y, m_up.z},
      m_offsetX,
      m_offsetY,
      tU32(m_tiled) | tU32(m_visualizeAlpha) << 1 | tU32(m_showNormals) << 2 |
          tU32(m_showGrid) << 3 | tU32(m_showBoxes) << 4 | tU32(m_wireframe) << 5,
      m_fxCameraMode,
      g_graphics ? g_graphics->GetWidth() : 0,
      g_graphics ? g_graphics->GetHeight() : 0,
      cursor.x(),
      cursor.y(),
      tU32(QApplication::mouseButtons()),
      palette().brush(QPalette::Window).color().rgba(),
      pictureGeneration(),
  };
  return key;
}

bool tRenderWidget::_isStill() const {
  // Held keys move the camera after each drawn frame, and a gizmo drag changes the scene, so
  // neither may be skipped. An operator without a usable result shows the empty frame, which does
  // not change by itself.
  if (!m_heldKeys.isEmpty() || m_gizmoDragging) return false;
  if (!m_op || m_op->error != tOpError::None || !m_op->GetResult()) return true;
  switch (tOpResultType(m_op->GetResultType())) {
    case tOpResultType::Bitmap:
    case tOpResultType::RenderTarget:
    case tOpResultType::Mesh:
    case tOpResultType::Material:
    case tOpResultType::Model:
    case tOpResultType::City:
      return true;
    default:
      // Effects, scenes, sequencers and demos are drawn every frame.
      return false;
  }
}

void tRenderWidget::renderFrame() {
  // One engine widget presents at a time; a capture renders on its own.
  if (m_captureRunning || !isPresenting() || !g_graphics) {
    // Another widget may draw over the picture meanwhile, so the first frame after presenting
    // resumes must be drawn in full.
    m_pictureCurrent = false;
    return;
  }
  // The operator runs before the comparison, because a new result calls for a drawing even when
  // view and time are the same.
  const bool executed = _processOp();
  const tPictureKey key = _pictureKey();
  // An idle editor draws nothing: the window keeps the picture. Without vsync every tick
  // draws, as a measure of the frame rate.
  if (m_pictureCurrent && !executed && g_graphics->IsVsync() && _isStill() && key == m_shownKey)
    return;
  g_graphics->BeginFrame();
  _renderOp();
  g_graphics->EndFrame();
  // This key was taken before drawing. Keys held down move the camera during _renderOp(), so the
  // next key differs and the moved view gets its own frame.
  m_shownKey = key;
  m_pictureCurrent = true;
  m_framesDrawn++;
  s_framesDrawnByAll++;
  if (g_mainProfiler) g_mainProfiler->GetGpuThread().NextFrame();
}

void tRenderWidget::resizeEvent(QResizeEvent* event) {
  tEngineWidget::resizeEvent(event);
  m_pictureCurrent = false;
  const QSize s = event->size();
  // An empty size is not passed on, and a widget that is not presenting must not change the
  // buffers that another one is using.
  if (s.width() > 0 && s.height() > 0 && g_graphics && isPresenting())
    g_graphics->Resize(tU32(s.width()), tU32(s.height()));
}

bool tRenderWidget::progressCallback(tU32 done, tU32 total, void* user) {
  tRenderWidget* w = static_cast<tRenderWidget*>(user);
  if (total == 0) return true;  // nothing to run: no percentage to show
  // 3 of 8 gives 37. A value of 0 restarts the stopwatch, and until 250 ms have passed nothing is
  // shown, so short updates do not make the bar flicker.
  const tU32 percent = tU32(tF32(done) / tF32(total) * 100.0f);
  if (percent == 0) w->m_progressStartMs = NowMs(s_clock);
  if (NowMs(s_clock) - w->m_progressStartMs < 250) return true;
  w->m_progressBar->show();
  w->m_progressBar->setValue(int(percent));
  // The callback runs many times per update but must push the cursor once, since _endProgress()
  // takes back just one.
  if (!g_waitCursorShown) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    g_waitCursorShown = true;
  }
  if (percent >= 100) w->_endProgress();
  return true;
}

// Asks whether the bar itself was hidden. isVisible() would also be false while a parent window is
// not on screen.
bool tRenderWidget::progressShown() const { return !m_progressBar->isHidden(); }

// May be called at any time and repeatedly: the flag ensures that one pushed cursor is restored
// once.
void tRenderWidget::_endProgress() {
  m_progressBar->hide();
  if (g_waitCursorShown) {
    QApplication::restoreOverrideCursor();
    g_waitCursorShown = false;
  }
}

bool tRenderWidget::_processOp() {
  if (!m_op || m_op->error != tOpError::None) return false;
  const tI64 before = tTimer::GetTicks();
  const tI32 processed = m_op->Process(m_time, &progressCallback, this);
  // A cancelled or failed run never reaches 100 %: the cursor goes back here.
  _endProgress();
  // Only a return value of 1 counts as a new result. Otherwise the last measured time stays, and
  // m_updated keeps what setOperator() may have set.
  if (processed != 1) return false;
  m_stackUpdateMs =
      tF32(double(tTimer::GetTicks() - before) / double(tTimer::GetFrequency()) * 1000.0);
  m_updated = true;
  return true;
}

// Each way out clears m_updated, so a new result is announced to one drawn frame. A draw method
// that misses it keeps its old geometry until the next run.
void tRenderWidget::_renderOp() {
  tPROFILE_CPU("tRenderWidget::_renderOp");
  if (!m_op || m_op->error != tOpError::None) {
    _renderEmpty();
    m_updated = false;
    return;
  }
  tIOpResult* result = m_op->GetResult();
  if (!result) {
    _renderEmpty();
    m_updated = false;
    return;
  }
  tTexture2dDx11* back = g_graphics->GetBackBufferTarget();
  tTexture2dDx11* depth = g_graphics->GetDefaultDepthTarget();
  // The casts are unchecked: the result type is the sole guarantee of the class behind the
  // pointer, so a case must match the type its operators produce.
  switch (tOpResultType(m_op->GetResultType())) {
    case tOpResultType::Mesh:
      _renderMeshOp(*static_cast<tMeshOpResult*>(result));
      break;
    case tOpResultType::Material:
      _renderMaterialOp(*static_cast<tMatOpResult*>(result));
      break;
    case tOpResultType::Bitmap:
      _renderBitmapOp(static_cast<tBmpOpResult*>(result)->texture);
      break;
    case tOpResultType::Model:
      _renderModelOp(*static_cast<tModelOpResult*>(result));
      break;
    case tOpResultType::RenderTarget:
      _renderRenderTargetOp(static_cast<tR2tOpResult*>(result)->colorTarget);
      break;
    case tOpResultType::Scene:
      _renderSceneOp(*static_cast<tSceneOpResult*>(result));
      break;
    case tOpResultType::City:
      _renderCityOp();
      break;
    case tOpResultType::Effect:
      _renderPostFxOp(static_cast<tFxOpResult*>(result)->effect);
      break;
    case tOpResultType::Sequencer:
      static_cast<tSeqOpResult*>(result)->Run(m_time, back, depth, nullptr);
      break;
    case tOpResultType::Demo:
      static_cast<tDemoOpResult*>(result)->Render(m_time, back, depth);
      break;
    default:
      _renderEmpty();
      break;
  }
  m_updated = false;
}

void tRenderWidget::_renderEmpty() {
  g_graphics->FreshRenderState();
  // The palette colour is meant as seen: the sRGB target encodes it again on the way out.
  const QColor c = palette().brush(QPalette::Window).color();
  // A channel of 240 is about 0.941; raised to 2.2 that is about 0.875, stored as 223. Clearing
  // with 240 itself would look too bright.
  auto linear = [](tF32 v) { return tU8(std::pow(v, 2.2f) * 255.0f); };
  const tColor colour(linear(tF32(c.redF())), linear(tF32(c.greenF())), linear(tF32(c.blueF())),
                      255);
  g_graphics->Clear(tClear_Colour | tClear_Depth | tClear_Stencil, colour);
}

// ---- quads ----------------------------------------------------------------------------------

void tRenderWidget::_renderBitmapOp(tTexture2dDx11* texture) {
  // Cleared first, so that a missing or empty texture leaves a plain background.
  _renderEmpty();
  if (!HasArea(texture)) return;
  const tF32 W = tF32(g_graphics->GetWidth()), H = tF32(g_graphics->GetHeight());
  // s refers to the live render state. The checkerboard is drawn before blending is switched on,
  // then the bitmap is blended over it. The board repeats once per 64 pixels, so its squares stay
  // 32 pixels wide at any zoom.
  tRenderState& s = g_graphics->FreshRenderState();
  s.samplers[0] = kSamplerPointWrap;
  if (m_visualizeAlpha)
    g_deferredRenderer->RenderQuad(tRect(0, 0, tI32(W), tI32(H)), tI32(W), tI32(H), m_checkerboard,
                                   tVector2(W / 64.0f, H / 64.0f), tVector2(0.0f, 0.0f));
  s.blendMode = tU16(tBlend_Alpha);
  s.alphaBlendMode = 0xFFFF;
  // The factor enlarges both the rectangle and the texture coordinates, so tiling shows three by
  // three copies at unchanged size.
  const tF32 m = m_tiled ? 3.0f : 1.0f;
  const tF32 w = tF32(texture->width) * m_zoom * m, h = tF32(texture->height) * m_zoom * m;
  const tI32 left = m_offsetX;
  // The rectangle counts upwards, the offset downwards. With a view height of 600, a drawn height
  // of 200 and an offset of 10, bottom is 390 and top 590, 10 below the upper edge. Deriving top
  // from the rounded bottom keeps the height steady.
  const tI32 bottom = tI32(H - h - tF32(m_offsetY));
  const tI32 right = tI32(w + tF32(m_offsetX));
  const tI32 top = tI32(tF32(bottom) + h);
  g_deferredRenderer->RenderQuad(tRect(left, bottom, right, top), tI32(W), tI32(H), texture,
                                 tVector2(m, m), tVector2(0.0f, 0.0f));
}

void tRenderWidget::_renderRenderTargetOp(tTexture2dDx11* texture) {
  _renderEmpty();
  if (!HasArea(texture)) return;
  const tI32 W = tI32(g_graphics->GetWidth()), H = tI32(g_graphics->GetHeight());
  g_graphics->FreshRenderState();
  const tF32 h = tF32(texture->height) * m_zoom;
  // Placed 8 pixels from the left and upper edges, whatever the bitmap offset is: a height of 256
  // at zoom 1 in a view of 600 spans 336 to 592.
  const tI32 bottom = H - tI32(h) - 8;
  const tRect rect(8, bottom, tI32(tF32(texture->width) * m_zoom + 8.0f), tI32(tF32(bottom) + h));
  g_deferredRenderer->RenderQuad(rect, W, H, texture, tVector2(1.0f, 1.0f), tVector2(0.0f, 0.0f));
}

// ---- 3D views -------------------------------------------------------------------------------

tCamera tRenderWidget::_viewCamera() const {
  tCamera camera(45.0f, 0.1f, 10000.0f);
  camera.clearColour = tColor(4, 4, 4, 255);
  camera.view.LookAt(m_eye, m_target, m_up);
  // Called last, with the current buffer size, so the camera fits the view after a resize. It is
  // built anew on each call, so no stored copy can go stale.
  camera.Update(g_graphics->GetWidth(), g_graphics->GetHeight());
  return camera;
}

void tRenderWidget::_createDefaultLight(tLight& light) const {
  const tF32 d = tVector3::Distance(m_eye, m_target);
  // The light stands behind the eye, twice as far from the target, and its strength follows the
  // distance. At distance 10 it is 20 away with brightness 40 and range 80, so the target stays
  // within range as the camera zooms.
  light.position = m_eye + (m_eye - m_target);
  light.diffuse = tColor(255, 255, 255, 255);
  light.ambient = tColor(0, 0, 0, 255);
  light.brightness = 4.0f * d;
  light.range = 8.0f * d;
  for (bool& face : light.shadowedFaces) face = false;
  light.shadowBias = 0.0001f;
}

void tRenderWidget::_renderScene(tSceneData& data, const tCamera& camera) {
  tScene scene;
  // The scene holds a pointer to the caller's data, so the data, its lights and its mesh instances
  // must live until RenderScene() returns.
  scene.SetSceneData(&data);
  g_deferredRenderer->RenderScene(scene, camera, g_graphics->GetBackBufferTarget(),
                                  g_graphics->GetDefaultDepthTarget());
}

tU32 tRenderWidget::gizmoButtons(Qt::MouseButtons held, bool inside) {
  // The right button has a bit of its own: a right drag opens no handle (only bit 0 drags).
  if (!inside) return 0;
  return ((held & Qt::LeftButton) ? 1u : 0u) | ((held & Qt::MiddleButton) ? 2u : 0u) |
         ((held & Qt::RightButton) ? 4u : 0u);
}

void tRenderWidget::_gizmoStep(tSceneData& data, const tCamera& camera) {
  // This points at a local of the draw method and is valid for the current frame only. The step
  // must come before _renderScene(), because it adds the overlay and whatever the gizmo callback
  // contributes to the same data.
  m_viewState.sceneData = &data;
  m_viewState.camera = camera;
  const QPoint cursor = mapFromGlobal(QCursor::pos());
  const Qt::MouseButtons held = QApplication::mouseButtons();
  m_viewState.input.x = cursor.x();
  m_viewState.input.y = cursor.y();
  m_viewState.input.reserved0 = m_pressPos.x() - cursor.x();  // the drag
  m_viewState.input.reserved1 = m_pressPos.y() - cursor.y();
  m_viewState.input.buttons = gizmoButtons(held, rect().contains(cursor));
  if (m_gizmoOp) {
    // While this is true, mouseMoveEvent() leaves the camera alone and _isStill() keeps the frames
    // coming.
    m_gizmoDragging = m_gizmoOp->ExecGizmo(&m_viewState);
  } else {
    // No callback runs, but the overlay is emptied as the gizmo call would.
    m_viewState.gizmoState = 0;
    m_viewState.auxTransform.SetIdentity();
    m_viewState.ClearAuxMesh();
    m_gizmoDragging = false;
  }
  data.AddRenderable(&m_viewState.auxInstance, m_viewState.auxTransform);
}

void tRenderWidget::_renderMeshOp(tEditMesh& mesh) {
  if (m_updated) {
    // The flags put off the costly rebuilds until an option shows the geometry. The copy is
    // triangulated so that the operator's own mesh keeps its faces.
    m_meshDirty = m_normalsDirty = m_wireframeDirty = true;
    m_meshCopy = mesh;
    m_meshCopy.Triangulate();
    _buildBoxLines(mesh.boundingBox);
  }
  // The instances are declared out here, not inside the branches, because the scene data keeps
  // their addresses until the frame has been rendered.
  tMeshInst solid(&m_solidMesh, false, false, nullptr);
  tMeshInst wire(&m_wireframeLines, false, false, nullptr);
  tMeshInst normals(&m_normalLines, false, false, nullptr);
  tMeshInst boxes(&m_boxLines, false, false, nullptr);
  tMeshInst grid(&m_gridLines, false, false, nullptr);
  const tMatrix4x4 identity;
  tSceneData data;
  if (m_wireframe) {
    if (m_wireframeDirty) {
      // The edges must be brought up to date first, as _buildWireframe() reads them from this
      // mesh.
      mesh.UpdateEdges();
      _buildWireframe(mesh);
      m_wireframeDirty = false;
    }
    data.AddRenderable(&wire, identity);
  } else {
    if (m_meshDirty) {
      m_solidMesh.FromEditMesh(m_meshCopy, tMesh::kStatic);
      m_meshDirty = false;
    }
    data.AddRenderable(&solid, identity);
  }
  if (m_showNormals) {
    if (m_normalsDirty) {
      _buildNormalLines(mesh);
      m_normalsDirty = false;
    }
    data.AddRenderable(&normals, identity);
  }
  if (m_showBoxes) {
    if (m_boxDirty) {
      _buildBoxLines(mesh.boundingBox);
      m_boxDirty = false;
    }
    data.AddRenderable(&boxes, identity);
  }
  if (m_showGrid) data.AddRenderable(&grid, identity);
  const tCamera camera = _viewCamera();
  tLight light;
  _createDefaultLight(light);
  _gizmoStep(data, camera);
  data.lights.Append(&light);
  _renderScene(data, camera);
  moveCameraByKeys();
}

void tRenderWidget::_renderMaterialOp(tMaterial& material) {
  if (m_updated) {
    // Rebuilt for each new result, so that the section points at the current material and not at
    // one from an earlier run. The first section in use gets it; an empty default mesh has none
    // and shows nothing.
    m_materialMesh.FromEditMesh(m_defaultMesh, tMesh::kStatic);
    for (tMesh::Section* s : m_materialMesh.sections)
      if (s->inUse) {
        s->material = &material;
        break;
      }
  }
  const tCamera camera = _viewCamera();
  tLight light;
  _createDefaultLight(light);
  tMeshInst preview(&m_materialMesh, false, false, nullptr);
  tSceneData data;
  data.AddRenderable(&preview, tMatrix4x4());
  data.lights.Append(&light);
  _renderScene(data, camera);
  moveCameraByKeys();
}

void tRenderWidget::_renderModelOp(tSceneData& model) {
  const tCamera camera = _viewCamera();
  tLight light;
  _createDefaultLight(light);
  tSceneData data;
  // This switch is global. It is set back to 0 after rendering, so a return added in between would
  // leave other views in wireframe.
  g_wireframe = m_wireframe ? 1 : 0;
  const tMatrix4x4 identity;
  data.Merge(model, identity);
  tMeshInst grid(&m_gridLines, false, false, nullptr);
  if (m_showGrid) data.AddRenderable(&grid, identity);
  // A model with lights of its own is shown with those alone.
  if (data.lights.count == 0) data.lights.Append(&light);
  if (m_updated) m_boxDirty = true;
  tMeshInst boxes(&m_boxLines, false, false, nullptr);
  if (m_showBoxes) {
    if (m_boxDirty) {
      _buildModelBoxes(model);
      m_boxDirty = false;
    }
    data.AddRenderable(&boxes, identity);
  }
  _gizmoStep(data, camera);
  _renderScene(data, camera);
  g_wireframe = 0;
  moveCameraByKeys();
}

void tRenderWidget::_renderSceneOp(tScene& scene) {
  if (!scene.root) {
    _renderEmpty();
    return;
  }
  g_deferredRenderer->RenderScene(scene, _viewCamera(), g_graphics->GetBackBufferTarget(),
                                  g_graphics->GetDefaultDepthTarget());
}

void tRenderWidget::_renderCityOp() {
  const tCamera camera = _viewCamera();
  tSceneData data;
  tMeshInst grid(&m_gridLines, false, false, nullptr);
  if (m_showGrid) data.AddRenderable(&grid, tMatrix4x4());
  // The city operators' gizmo callbacks add the city itself.
  _gizmoStep(data, camera);
  _renderScene(data, camera);
  moveCameraByKeys();
}

// ---- cached geometry ------------------------------------------------------------------------

void tRenderWidget::_buildBoxLines(const tAABB& box) {
  m_boxLines.Clear();
  // A box that is empty or not finite leaves the mesh without lines. It is still finished, so that
  // it can be drawn as an empty one.
  if (IsUsable(box)) AddBox(m_boxLines, box);
  m_boxLines.FinishLoading(tMesh::kStatic, true);
}

void tRenderWidget::_buildModelBoxes(tSceneData& model) {
  m_boxLines.Clear();
  struct Item {
    tSceneData* data;
    tMatrix4x4 transform;
  };
  // Nested scene data is walked with a list instead of recursion; each item carries the combined
  // transform of its parents.
  tArray<Item> stack;
  stack.Append(Item{&model, tMatrix4x4()});
  while (stack.count > 0) {
    // Taken as a copy, because removing it and appending children changes the array it came from.
    const Item item = stack[stack.count - 1];
    stack.RemoveAt(stack.count - 1);
    for (const tSceneData::Entry& e : item.data->entries) {
      // The entry's own transform applies first, then that of its parents.
      const tMatrix4x4 m = e.transform * item.transform;
      if (e.child) {
        stack.Append(Item{e.child, m});
      } else if (e.renderable) {
        const tAABB local = e.renderable->GetBoundingBox();
        if (!IsUsable(local)) continue;
        tAABB world;
        world.centre = local.centre * m;
        const tVector3& h = local.halfSize;
        // With absolute matrix values this is the smallest upright box around the turned one. Half
        // sizes of 1 turned by 45 degrees about Y become about 1.41, 1 and 1.41.
        world.halfSize =
            tVector3(std::fabs(m.m[0]) * h.x + std::fabs(m.m[4]) * h.y + std::fabs(m.m[8]) * h.z,
                     std::fabs(m.m[1]) * h.x + std::fabs(m.m[5]) * h.y + std::fabs(m.m[9]) * h.z,
                     std::fabs(m.m[2]) * h.x + std::fabs(m.m[6]) * h.y + std::fabs(m.m[10]) * h.z);
        // Tested again, because the transform can turn a finite box into one that is not.
        if (IsUsable(world)) AddBox(m_boxLines, world);
      }
    }
  }
  m_boxLines.FinishLoading(tMesh::kStatic, true);
}

void tRenderWidget::_buildNormalLines(const tEditMesh& mesh) {
  m_normalLines.Clear();
  for (tU32 f = 0; f < mesh.faces.count; f++) {
    if (!mesh.IsFaceUsable(mesh.faces[f])) continue;
    tVector3 centre;
    mesh.GetFaceCenter(centre, f);
    m_normalLines.AddColoredLine(centre, centre + mesh.faces[f].normal * 0.1f, kRed);
  }
  for (const tEditMesh::Wedge& w : mesh.wedges) {
    // Wedges with an index outside the arrays are skipped rather than read.
    if (w.position >= mesh.positions.count || w.normal >= mesh.normals.count) continue;
    const tVector3& p = mesh.positions[w.position].position;
    m_normalLines.AddColoredLine(p, p + mesh.normals[w.normal] * 0.1f, kGreen);
  }
  m_normalLines.FinishLoading(tMesh::kStatic, true);
}

void tRenderWidget::_buildWireframe(const tEditMesh& mesh) {
  m_wireframeLines.Clear();
  const tF32 side = 2.0f * (IsUsable(mesh.boundingBox) ? mesh.boundingBox.halfSize.Length() : 0);
  // The cube root lets points grow more slowly than the mesh. A box diagonal of 3.46 gives about
  // 0.015, and a mesh 1000 times larger gets points just 10 times larger.
  m_pointMaterial.pointSize = std::cbrt(side) * 0.01f;
  for (const tEditMesh::Position& p : mesh.positions)
    m_wireframeLines.AddColoredPoint(p.position, p.selected ? kOrange : kDarkGrey,
                                     &m_pointMaterial);
  for (const tEditMesh::Edge& e : mesh.edges) {
    if (e.startWedge >= mesh.wedges.count || e.endWedge >= mesh.wedges.count) continue;
    // Positions are compared, not wedges. Of the twin edges 3 to 7 and 7 to 3 the first is drawn
    // and the second dropped, while an edge 7 to 3 without a twin is still drawn.
    const tU32 a = mesh.wedges[e.startWedge].position, b = mesh.wedges[e.endWedge].position;
    if (a >= mesh.positions.count || b >= mesh.positions.count) continue;
    // An edge between two faces is drawn once, from its lower position.
    if (a >= b && e.twin >= 0) continue;
    m_wireframeLines.AddColoredLine(mesh.positions[a].position, mesh.positions[b].position,
                                    kDarkGrey);
  }
  // Selected faces are filled from the triangulated copy, because the loop below takes exactly
  // three corners per face.
  for (tU32 f = 0; f < m_meshCopy.faces.count; f++) {
    const tEditMesh::Face& face = m_meshCopy.faces[f];
    if (!face.selected || !m_meshCopy.IsFaceUsable(face)) continue;
    tU32 v[3];
    for (tU32 i = 0; i < 3; i++)
      v[i] = m_wireframeLines.AddVertex(m_meshCopy.positions[face.positions[i]].position, kOrange);
    m_wireframeLines.AddTriangle(v[0], v[1], v[2], &g_lineMaterial);
  }
  m_wireframeLines.FinishLoading(tMesh::kStatic, true);
}

void tRenderWidget::_buildGrid() {
  m_gridLines.Clear();
  const tVector3 X(1, 0, 0), Z(0, 0, 1);
  for (tI32 i = -32; i <= 32; i++) {
    const tColor c = i == 0       ? tColor(192, 192, 192)
                     : i % 4 == 0 ? tColor(100, 100, 100)
                                  : tColor(32, 32, 32);
    const tF32 k = 2.0f * tF32(i);
    m_gridLines.AddColoredLine(Z * k - X * 64.0f, Z * k + X * 64.0f, c);
    m_gridLines.AddColoredLine(X * k - Z * 64.0f, X * k + Z * 64.0f, c);
  }
  m_gridLines.FinishLoading(tMesh::kStatic, true);
}

void tRenderWidget::_buildDefaultMesh() {
  const tOpDescriptor* cube = FindOpDescriptor("Mesh", "Cube");
  if (!cube) return;
  // The cube operator is a local and ends with this function, so its mesh is copied into the
  // member. If the descriptor or the result is missing, the default mesh stays empty.
  tOp op(cube);
  op.Process(0.0f, nullptr, nullptr);
  if (tIOpResult* result = op.GetResult()) {
    m_defaultMesh = *static_cast<tMeshOpResult*>(result);
    m_defaultMesh.Triangulate();
  }
}
