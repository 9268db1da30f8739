// The render widget under Qt's offscreen platform: frames drawn into the headless back buffer.
#include "gui/dockwidgets/renderview/renderwidget.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "engine/graphics_dx11.hpp"
#include "engine/light.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "opstacking/opresults.hpp"
#include "system/array.hpp"

namespace {

// Sends the paint event synchronously: the widget has finished painting when this returns, and the
// widget need not be shown. The event lives on the stack, as sendEvent takes no ownership.
void Paint(tRenderWidget& w) {
  QPaintEvent e(w.rect());
  QCoreApplication::sendEvent(&w, &e);
}

// Copies the whole back buffer on each call and picks one pixel, row by row from the top left.
// Alpha is masked off and red is the low byte, so opaque red reads as 0x0000FF and blue as
// 0xFF0000. x and y must lie inside the buffer; nothing checks them.
tU32 BackPixel(tU32 x, tU32 y) {
  tArray<tU32> px;
  EXPECT_TRUE(g_graphics->ReadTexture2d(g_graphics->GetBackBufferTarget(), px));
  return px[y * g_graphics->GetWidth() + x] & 0xFFFFFFu;
}

// Channel 0 is red, 1 green and 2 blue: for 0x00FF00, i = 1 shifts by 8 bits and gives 255.
int Channel(tU32 pixel, int i) { return int((pixel >> (8 * i)) & 0xFF); }

// Keeps the order and turns separators into "-", so one list comparison covers the entries, their
// order and their grouping.
QStringList MenuTexts(QMenu& menu) {
  QStringList texts;
  for (QAction* a : menu.actions()) texts << (a->isSeparator() ? QString("-") : a->text());
  return texts;
}

// Gives null when the shown operator's kind has no such entry. The tests trigger the result
// directly, so an operator of a fitting kind must be shown first.
QAction* FindAction(tRenderWidget& w, const char* text) {
  for (QAction* a : w.actions())
    if (a->text() == QLatin1String(text)) return a;
  return nullptr;
}

const tU32 kRed = 0xFF0000FFu;

// An operator outside any page whose bitmap result holds the given RGBA8 pixels.
std::unique_ptr<tOp> BitmapOp(tU32 width, tU32 height, const tArray<tU32>& pixels) {
  // A Fill operator is executed once only to get a result object of the bitmap kind; its texture
  // is then replaced by the caller's pixels. The swap has to follow Process, because the result is
  // read from the operator afterwards.
  std::unique_ptr<tOp> op(new tOp(FindOpDescriptor("Bitmap", "Fill")));
  op->GetIntBase(0)[0] = 4;
  op->GetIntBase(0)[1] = 4;
  op->SetChanged(true);
  EXPECT_EQ(op->Process(0.0f, nullptr, nullptr), 1);
  tBmpOpResult* r = static_cast<tBmpOpResult*>(op->GetResult());
  // The operator's own texture is released before the pointer is overwritten, since nothing else
  // here holds it.
  g_graphics->RemoveTexture2d(r->texture);
  r->texture = g_graphics->AddTexture2d(width, height, tTexture_NoMips, tTexFormat_RGBA8);
  // Only a bare pointer is passed, so pixels must hold at least width * height entries.
  g_graphics->UpdateTexture2d(r->texture, pixels.Data());
  return op;
}

std::unique_ptr<tOp> SolidBitmapOp(tU32 side, tU32 colour) {
  tArray<tU32> px;
  px.Resize(side * side);
  for (tU32 i = 0; i < px.count; i++) px[i] = colour;
  return BitmapOp(side, side, px);
}

// Gives each test a fresh widget and two ways to get operators: loose ones, owned by ops, and ones
// that Add places on a page of the global document.
class RenderWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widget.reset(new tRenderWidget(nullptr));
    // Measured before the test adds anything, so later pixel checks can tell untouched areas from
    // drawn ones.
    background = BackgroundOf(*widget);
  }
  void TearDown() override {
    // The clock is static and outlives the widget. Left in place, SteppingClock would reach
    // through g_watched to a destroyed widget in a later test.
    tRenderWidget::setClock(nullptr);
    ops.clear();
    page = nullptr;
    widget.reset();
  }
  // The background as the empty view draws it.
  static tU32 BackgroundOf(tRenderWidget& w) {
    // Shows nothing for one frame, then puts the former operator back. The back buffer is left
    // holding the empty view, so a test must render again before reading its own picture.
    tOp* shown = w.getOperator();
    w.setOperator(nullptr);
    w.renderFrame();
    const tU32 p = BackPixel(0, 0);
    w.setOperator(shown);
    return p;
  }
  tOp* Add(const char* cls, const char* name, int x, int y) {
    // The page is made on first use, so tests with loose operators only add none to the document.
    if (!page) page = g_demoDoc->AddPage();
    // Operators are 3 wide and 1 high: the same x with the next y stacks one directly under
    // another, while x + 4 keeps them apart.
    tOp* op = page->AddOp(cls, name, tPoint(x, y), tPoint(3, 1));
    EXPECT_NE(op, nullptr) << name;
    return op;
  }
  void Show(tOp* op) {
    // Linking comes first because setOperator already executes the stack: the update time is above
    // 0 before any frame is rendered.
    g_demoDoc->ConnectPages();
    widget->setOperator(op);
  }
  std::unique_ptr<tRenderWidget> widget;
  std::vector<std::unique_ptr<tOp>> ops;
  // Belongs to the document, not to the fixture.
  tOpPage* page = nullptr;
  tU32 background = 0;
};

TEST(RenderWidget, NoOperatorShowsThePaletteWindowColourAsSeen) {
  tRenderWidget w(nullptr);
  Paint(w);
  const QColor c = w.palette().brush(QPalette::Window).color();
  const tU32 p = BackPixel(5, 5);
  const int want[3] = {c.red(), c.green(), c.blue()};
  for (int i = 0; i < 3; i++) {
    // The range is lopsided: a palette value of 239 accepts 230 to 240.
    const int got = Channel(p, i);
    EXPECT_LE(got, want[i] + 1) << i;
    EXPECT_GE(got, want[i] - 9) << i;
  }
  EXPECT_EQ(w.getOperator(), nullptr);
  EXPECT_EQ(MenuTexts(w.contextMenu()), QStringList{"Toggle fullscreen"});
  ASSERT_EQ(w.actions().size(), 1);
  EXPECT_EQ(w.actions()[0]->shortcut(), QKeySequence(Qt::Key_Tab));
}

TEST(RenderWidget, ACaptureRunPaintsNothing) {
  tRenderWidget w(nullptr);
  g_graphics->FreshRenderState();
  // Blue serves as a marker. Had the paint event drawn anything over this pixel, it would no
  // longer read 0xFF0000 below.
  g_graphics->Clear(tClear_Colour, tColor(0, 0, 255, 255));
  w.setCaptureRunning(true);
  Paint(w);
  EXPECT_EQ(BackPixel(5, 5), 0xFF0000u);
}

TEST_F(RenderWidgetTest, ABitmapSitsAtItsOffsetFromTheTopLeft) {
  ops.push_back(SolidBitmapOp(64, kRed));
  Show(ops.back().get());
  // The arguments are tiled, alpha view, zoom, and the x and y offset. With zoom 1 the 64 pixels
  // cover 10 to 73, so 74 is the first background pixel; with zoom 2 they cover 10 to 137.
  widget->setBitmapView(false, false, 1.0f, 10, 10);
  widget->renderFrame();
  EXPECT_EQ(BackPixel(10, 10), 0x0000FFu);
  EXPECT_EQ(BackPixel(73, 73), 0x0000FFu);
  EXPECT_EQ(BackPixel(9, 9), background);
  EXPECT_EQ(BackPixel(74, 74), background);
  EXPECT_EQ(BackPixel(74, 10), background);
  // Zooming grows the bitmap to the right and down from the same corner.
  widget->setBitmapView(false, false, 2.0f, 10, 10);
  widget->renderFrame();
  EXPECT_EQ(BackPixel(10, 10), 0x0000FFu);
  EXPECT_EQ(BackPixel(137, 137), 0x0000FFu);
  EXPECT_EQ(BackPixel(138, 138), background);
}

TEST_F(RenderWidgetTest, TiledShowsThreeByThreeCopies) {
  // Three copies of 64 pixels from offset 10 end at 10 + 192 - 1 = 201, so the buffer needs room
  // beyond that for the background checks at 202.
  g_graphics->Resize(320, 240);
  // Red top-left texel quarter, green elsewhere: each copy starts red at its own corner.
  tArray<tU32> px;
  px.Resize(64 * 64);
  for (tU32 y = 0; y < 64; y++)
    for (tU32 x = 0; x < 64; x++) px[y * 64 + x] = (x < 32 && y < 32) ? kRed : 0xFF00FF00u;
  ops.push_back(BitmapOp(64, 64, px));
  Show(ops.back().get());
  widget->setBitmapView(true, false, 1.0f, 10, 10);
  widget->renderFrame();
  for (tU32 i = 0; i < 3; i++)
    for (tU32 j = 0; j < 3; j++) {
      // For i = 2, j = 1 the copy's corner is (138, 74): the red probe falls on (143, 79) and the
      // green one on (178, 114).
      const tU32 x = 10 + 64 * i, y = 10 + 64 * j;
      EXPECT_EQ(BackPixel(x + 5, y + 5), 0x0000FFu) << i << "," << j;
      EXPECT_EQ(BackPixel(x + 40, y + 40), 0x00FF00u) << i << "," << j;
    }
  EXPECT_EQ(BackPixel(201, 201), 0x00FF00u);
  EXPECT_EQ(BackPixel(202, 100), background);
  EXPECT_EQ(BackPixel(100, 202), background);
}

TEST_F(RenderWidgetTest, AlphaViewShowsTheCheckerThroughAHalfTransparentBitmap) {
  // Red at alpha 0x80. The bitmap has no green of its own, so the green seen in the picture comes
  // from the checker behind it.
  ops.push_back(SolidBitmapOp(64, 0x800000FFu));
  Show(ops.back().get());
  // Columns 20 and 52 lie over different 32-pixel squares of the checker.
  widget->setBitmapView(false, true, 1.0f, 10, 10);
  widget->renderFrame();
  const tU32 a = BackPixel(20, 20), b = BackPixel(52, 20);
  EXPECT_GT(std::abs(Channel(a, 1) - Channel(b, 1)), 60) << std::hex << a << " " << b;
  EXPECT_GT(Channel(a, 0), Channel(a, 1));
  EXPECT_GT(Channel(b, 0), Channel(b, 1));
  // Without the alpha view there is no checker, so the same two columns must match.
  widget->setBitmapView(false, false, 1.0f, 10, 10);
  widget->renderFrame();
  EXPECT_EQ(BackPixel(20, 20), BackPixel(52, 20));
}

TEST_F(RenderWidgetTest, EmptyResultsAndResizesDrawTheBackground) {
  ops.push_back(SolidBitmapOp(64, kRed));
  tBmpOpResult* r = static_cast<tBmpOpResult*>(ops.back()->GetResult());
  g_graphics->RemoveTexture2d(r->texture);  // leaves it null: no bitmap to draw
  Show(ops.back().get());
  widget->renderFrame();
  EXPECT_EQ(BackPixel(20, 20), background);

  // A zero size must not reach the back buffer, which is expected to be 320 x 200 afterwards.
  QResizeEvent none(QSize(0, 0), QSize(320, 200));
  QCoreApplication::sendEvent(widget.get(), &none);
  EXPECT_EQ(g_graphics->GetWidth(), 320u);
  EXPECT_EQ(g_graphics->GetHeight(), 200u);
  // The widget itself is not resized here, so the 400 x 300 buffer follows from the event's size.
  QResizeEvent bigger(QSize(400, 300), QSize(320, 200));
  QCoreApplication::sendEvent(widget.get(), &bigger);
  EXPECT_EQ(g_graphics->GetWidth(), 400u);
  EXPECT_EQ(g_graphics->GetHeight(), 300u);
}

TEST_F(RenderWidgetTest, MenusFollowTheShownKind) {
  const struct {
    const char* cls;
    const char* name;
    QStringList menu;
  } cases[] = {
      {"Misc", "Material", {"Reset viewport", "Toggle fullscreen"}},
      {"Mesh",
       "Cube",
       {"Toggle fullscreen", "Reset viewport", "Save screenshot", "-", "Show grid",
        "Render wireframe", "Show normals", "Show bounding boxes", "-", "Scale widget",
        "Rotate widget", "Translate widget"}},
      {"Bitmap",
       "Fill",
       {"Toggle fullscreen", "Reset viewport", "Save bitmap as", "-", "Show tiled",
        "Visualize alpha", "Zoom in", "Zoom out"}},
      {"Misc", "Path", {"Toggle fullscreen"}},
  };
  int x = 0;
  for (const auto& c : cases) {
    tOp* op = Add(c.cls, c.name, x, 0);
    x += 4;
    Show(op);
    EXPECT_EQ(MenuTexts(widget->contextMenu()), c.menu) << c.name;
    // Separators count here too: the widget carries the same actions as its menu, which is what
    // lets FindAction search the widget.
    EXPECT_EQ(widget->actions().size(), c.menu.size()) << c.name;
  }
  // Showing the shown operator again changes nothing.
  widget->contextMenu().clear();
  // The emptied menu is the probe: if setOperator rebuilt it for an unchanged operator, entries
  // would be back.
  widget->setOperator(widget->getOperator());
  EXPECT_TRUE(widget->contextMenu().actions().isEmpty());
}

TEST_F(RenderWidgetTest, TheDefaultCubeIsDrawnInTheCentre) {
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  Show(cube);
  FindAction(*widget, "Reset viewport")->trigger();
  widget->renderFrame();
  const tU32 W = g_graphics->GetWidth(), H = g_graphics->GetHeight();
  const tU32 centre = BackPixel(W / 2, H / 2), corner = BackPixel(2, 2);
  EXPECT_GT(Channel(centre, 1), Channel(corner, 1) + 40) << std::hex << centre << " " << corner;
  EXPECT_NE(corner, background);  // the 3D view clears with the camera's colour
}

TEST_F(RenderWidgetTest, AMaterialIsPreviewedOnTheDefaultCube) {
  tOp* material = Add("Misc", "Material", 0, 0);
  tI32* diffuse = material->GetIntBase(5);
  diffuse[1] = diffuse[2] = 0;  // red
  // Values written through the base pointer go unnoticed by the operator, so it has to be marked
  // for execution.
  material->SetChanged(true);
  Show(material);
  widget->renderFrame();
  const tU32 centre = BackPixel(g_graphics->GetWidth() / 2, g_graphics->GetHeight() / 2);
  EXPECT_GT(Channel(centre, 0), 60) << std::hex << centre;
  // The check above guarantees red of at least 61, so the limit is never 0: red 100 allows green
  // up to 24.
  EXPECT_LT(Channel(centre, 1), Channel(centre, 0) / 4) << std::hex << centre;
}

TEST_F(RenderWidgetTest, WireframeEdgesAreBuiltOnceUntilTheStackExecutes) {
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  Show(cube);
  FindAction(*widget, "Render wireframe")->trigger();
  widget->renderFrame();
  tMeshOpResult* mesh = static_cast<tMeshOpResult*>(cube->GetResult());
  EXPECT_GT(mesh->edges.count, 0u);
  // Emptying the list by hand shows whether a frame builds it again: it must stay empty until the
  // operator executes.
  mesh->edges.Clear();
  widget->renderFrame();
  widget->renderFrame();
  EXPECT_EQ(mesh->edges.count, 0u);  // the cached lines were drawn
  cube->SetChanged(true);
  widget->renderFrame();
  // The result is fetched anew, so the check does not rely on the execution keeping the object
  // that mesh points to.
  EXPECT_GT(static_cast<tMeshOpResult*>(cube->GetResult())->edges.count, 0u);
}

TEST_F(RenderWidgetTest, AModelWithALightGoesWithoutTheDefaultLight) {
  Add("Mesh", "Cube", 0, 0);
  tOp* model = Add("Model", "Model", 0, 1);
  tOp* light = Add("Model", "Light", 0, 2);
  tI32* diffuse = light->GetIntBase(3);
  diffuse[1] = diffuse[2] = 0;  // a red light
  light->SetChanged(true);
  // The model sits above the light in the stack, so showing it leaves the light out; showing the
  // light operator later brings it in.
  Show(model);
  FindAction(*widget, "Reset viewport")->trigger();
  widget->renderFrame();
  const tU32 W = g_graphics->GetWidth() / 2, H = g_graphics->GetHeight() / 2;
  const tU32 plain = BackPixel(W, H);
  EXPECT_GT(Channel(plain, 1), 40) << std::hex << plain;  // the white default light
  Show(light);
  widget->renderFrame();
  const tU32 lit = BackPixel(W, H);
  EXPECT_GT(Channel(lit, 0), 40) << std::hex << lit;
  // Had the white default light been added to the red one, green would be well above a quarter of
  // red.
  EXPECT_LT(Channel(lit, 1), Channel(lit, 0) / 4) << std::hex << lit;
}

TEST_F(RenderWidgetTest, TheStackUpdateTimeChangesOnlyWhenSomethingExecuted) {
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tI32* segments = cube->GetIntBase(0);
  // Many segments make the first execution long enough to measure.
  segments[0] = segments[1] = segments[2] = 64;
  Show(cube);
  const tF32 first = widget->getStackUpdateTime();
  EXPECT_GT(first, 0.0f);
  widget->renderFrame();  // up to date: 2
  // Exact equality is meant: a frame that executes nothing must leave the stored time alone, not
  // measure a new one.
  EXPECT_EQ(widget->getStackUpdateTime(), first);
  segments[0] = 65;
  cube->SetChanged(true);
  widget->renderFrame();
  EXPECT_NE(widget->getStackUpdateTime(), first);
}

// The progress clock advances by a fixed step on every reading and notes what it sees.
tU32 g_now = 0, g_step = 0;
// Both flags are only ever switched on by the clock, so a bar or cursor seen at a single reading
// is remembered until the test clears them.
bool g_sawBar = false, g_sawCursor = false;
tRenderWidget* g_watched = nullptr;
// Being called during processing, the clock doubles as an observer of states that are gone once
// the update returns. g_watched must be set before it is installed.
tU32 SteppingClock() {
  g_sawBar |= g_watched->progressShown();
  g_sawCursor |= QApplication::overrideCursor() != nullptr;
  return g_now += g_step;
}

TEST_F(RenderWidgetTest, ProgressShowsOnlyForLongUpdatesAndAlwaysRestoresTheCursor) {
  const struct {
    tU32 step;  // per clock reading; a 4-operator stack reads it 6 times
    bool shown;
  } cases[] = {{20, false}, {100, true}};
  tOp* top = Add("Bitmap", "Fill", 0, 0);
  tOp* bottom = top;
  for (int y = 1; y < 4; y++) bottom = Add("Bitmap", "Adjust", 0, y);
  g_demoDoc->ConnectPages();
  g_watched = widget.get();
  tRenderWidget::setClock(&SteppingClock);
  for (const auto& c : cases) {
    g_now = 0;
    g_step = c.step;
    g_sawBar = g_sawCursor = false;
    // Showing the same operator again does nothing, so the second case needs this detour for
    // setOperator to process the stack.
    widget->setOperator(nullptr);
    top->SetChanged(true);
    // Six readings span 5 steps: 100 with step 20, too short for the display, and 500 with step
    // 100, long enough.
    widget->setOperator(bottom);
    widget->renderFrame();  // after the last step the clock reads once more
    EXPECT_EQ(g_sawBar, c.shown) << c.step;
    EXPECT_EQ(g_sawCursor, c.shown) << c.step;
    EXPECT_FALSE(widget->progressShown()) << c.step;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.step;
  }
  // A run that stops short of 100 % (here: driven by hand) still gives the cursor back when
  // the processing returns.
  g_step = 300;
  // Stands for a run reaching half of its 10 steps, 300 clock units apart. No call reports 10 of
  // 10, so the override cursor is still set afterwards.
  tRenderWidget::progressCallback(0, 10, widget.get());
  tRenderWidget::progressCallback(5, 10, widget.get());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  g_step = 0;  // the next update is quick: its 100 % step returns before the display
  widget->renderFrame();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(widget->progressShown());
  // A total of 0 shows nothing.
  tRenderWidget::progressCallback(0, 0, widget.get());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace

namespace {

TEST(RenderWidgetImages, FormatComesFromTheNameElseFromTheFilter) {
  EXPECT_TRUE(tRenderWidget::imageFilter().contains("PNG (*.png)"));
  EXPECT_TRUE(tRenderWidget::imageFilter().contains(";;BMP (*.bmp)") ||
              tRenderWidget::imageFilter().startsWith("BMP (*.bmp);;"));
  const struct {
    const char* name;
    const char* filter;
    const char* format;
  } cases[] = {
      {"x.bmp", "PNG (*.png)", "bmp"},
      {"x", "PNG (*.png)", "PNG"},
      {"shot.png", "BMP (*.bmp)", "png"},
      {"x.BMP", "JPG (*.jpg)", "JPG"},  // the comparison is case-sensitive
  };
  // A known extension in the name wins and is returned as written there; a name without one, or
  // with one in another case, falls back to the filter's format.
  for (const auto& c : cases)
    EXPECT_EQ(tRenderWidget::imageFormat(c.name, c.filter), QString(c.format)) << c.name;
}

TEST(RenderWidgetImages, SavedImagesKeepTheirTopRowAndTheirFormat) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  tArray<tU32> px;
  px.Resize(4 * 3);
  // The first 4 pixels are the top row of the 4 x 3 image. An upside-down save would put blue at
  // (0, 0), and swapped channels would also turn red into blue.
  for (tU32 i = 0; i < px.count; i++) px[i] = i < 4 ? 0xFF0000FFu : 0xFFFF0000u;  // red, blue
  // The name has no extension, so the PNG signature checked below can only come from the format
  // argument.
  const QString path = dir.filePath("x");
  QString error;
  ASSERT_TRUE(tRenderWidget::saveImage(path, "PNG", 4, 3, px, &error)) << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(8).startsWith("\x89PNG"));
  const QImage image(path);
  ASSERT_EQ(image.size(), QSize(4, 3));
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(3, 2), qRgb(0, 0, 255));

  // The folder does not exist: saving must report failure and give a message instead of creating
  // the path.
  EXPECT_FALSE(
      tRenderWidget::saveImage(dir.filePath("no/such/folder/x.png"), "png", 4, 3, px, &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
