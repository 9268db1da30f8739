// A new user's first demo, made in the whole editor on real X11 windows in the test program's own
// Xvfb, with the graphics device on llvmpipe and SDL's dummy audio: every step is a mouse or
// key event on the real widgets. With TAVRIN_SCREENSHOT_DIR set, the screen after each step
// is saved there as "44-walk-NN-*.png" to look at.
//
// The first test starts the editor without a project, adds operators through the add dialog,
// stacks one by dragging it under another and links others by Control-dragging, shows them
// and sees the picture follow a dragged number, a colour from the picker and a script, scrubs
// and plays the timeline, and saves. The second starts the editor again on that file, sees the
// same picture, exports the demo script through the export dialog and captures two seconds of
// MP4 through the capture dialog, read back through libavformat.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "gui/dialogs/addopdlg.hpp"
#include "gui/dialogs/capturedlg.hpp"
#include "gui/dialogs/colorpickerdlg.hpp"
#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dialogs/exportdlg.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "gui/dockwidgets/opview/pageview.hpp"
#include "gui/dockwidgets/paramview/paramview.hpp"
#include "gui/dockwidgets/paramview/paramwidget.hpp"
#include "gui/dockwidgets/paramview/scripteditor.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/timelineview.hpp"
#include "gui/dockwidgets/sequencerview/sequencerview.hpp"
#include "gui/mainwnd.hpp"
#include "gui/style.hpp"
#include "gui/widgets/paramwidgets.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "platform/video/video.hpp"
#include "tests/support/screenshot.hpp"

namespace {

// --- What the walk shares between its tests -----------------------------------------------

QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}
QString ProjectPath() { return Folder().filePath("first.tprj"); }
const QString kSong = QString(TAVRIN_TEST_DATA) + "/sample.tsong";

// The pictures the first test saw last, for the second to compare.
std::vector<tU32>& SavedPicture() {
  static std::vector<tU32> p;
  return p;
}

// --- Answers to the modal questions ----------------------------------------------------------

// What the next modal dialog run through the editor's exec seam does; the dialog's result is
// returned. Unset: rejected.
std::function<void(QDialog&)>& DialogStep() {
  static std::function<void(QDialog&)> f;
  return f;
}
int RunDialog(QDialog& dialog) {
  std::function<void(QDialog&)> step;
  step.swap(DialogStep());
  if (!step) return QDialog::Rejected;
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  tSettle();
  step(dialog);
  dialog.hide();
  return dialog.result();
}
QString& FileAnswer() {
  static QString a;
  return a;
}
QString& TextAnswer() {
  static QString a;
  return a;
}
std::vector<std::string>& Boxes() {
  static std::vector<std::string> b;
  return b;
}

// The next menu that opens gets its entry of that text triggered.
class tMenuAnswer : public QObject {
 public:
  QString choice;
  bool eventFilter(QObject* watched, QEvent* event) override {
    QMenu* menu = qobject_cast<QMenu*>(watched);
    if (menu && event->type() == QEvent::Show) {
      QTimer::singleShot(0, menu, [this, menu] {
        for (QAction* a : menu->actions()) {
          if (a->text() == choice) {
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
          }
        }
        menu->close();
      });
    }
    return false;
  }
};

// --- The editor on screen ----------------------------------------------------------------------

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder().isValid());
    style.reset(new Style(":/style/tbench.css", false));  // as the editor starts
    ASSERT_TRUE(style->load());
    tGuiOpPage::setDpiOverride(96);  // cells of 20 x 17
    tSetDialogExecHook(&RunDialog);
    tSetFileDialogHook([](QWidget*, bool, const QString&, const QString&) { return FileAnswer(); });
    tSetTextInputHook([](QWidget*, const QString&, const QString&, const QString&, bool* ok) {
      *ok = !TextAnswer().isEmpty();
      return TextAnswer();
    });
    tSetMessageBoxHook([](QMessageBox& box) {
      Boxes().push_back(box.text().toStdString());
      return box.standardButtons() & QMessageBox::Discard ? QMessageBox::Discard : QMessageBox::Ok;
    });
    qApp->installEventFilter(&menus);
    Boxes().clear();
  }
  void TearDown() override {
    qApp->removeEventFilter(&menus);
    tSetDialogExecHook([](QDialog&) { return int(QDialog::Rejected); });
    tSetTextInputHook([](QWidget*, const QString&, const QString&, const QString&, bool* ok) {
      *ok = false;
      return QString();
    });
    tGuiOpPage::setDpiOverride(0);
    qApp->setStyleSheet(QString());
  }

  // Starts the editor as the program does, on a project (empty: none).
  void Start(const QString& project) {
    wnd.reset(new tMainWnd(project));
    wnd->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.get()));
    wnd->activateWindow();  // no window manager here: the window takes the focus itself
    tSettle();
    opView = wnd->findChild<OpView*>();
    paramView = wnd->findChild<ParamView*>();
    renderView = wnd->findChild<RenderView*>();
    ASSERT_TRUE(opView && paramView && renderView);
    pv = opView->getPageView();
    timeline = renderView->findChild<tTimelineView*>();
    ASSERT_TRUE(timeline);
  }
  void Quit() {
    wnd->close();
    EXPECT_FALSE(wnd->isVisible()) << "the editor did not close";
    wnd.reset();
  }

  // The whole screen, the render widget included, as a user sees it.
  void Shot(const char* file) {
    tSettle();
    const QByteArray dir = qgetenv("TAVRIN_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.copy(wnd->frameGeometry()).save(QString::fromLocal8Bit(dir) + "/" + file))
        << file;
  }

  // --- the page view: cells, clicks and drags as a mouse makes them
  static QPointF Cell(int x, int y) { return QPointF(x * 20 + 6, y * 17 + 6); }
  void Mouse(QEvent::Type type, const QPointF& scenePos, Qt::MouseButton button,
             Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* vp = pv->viewport();
    const QPoint at = pv->mapFromScene(scenePos);
    QMouseEvent e(type, at, vp->mapToGlobal(at), button, buttons, mods);
    QApplication::sendEvent(vp, &e);
  }
  void Click(int x, int y) {
    Mouse(QEvent::MouseButtonPress, Cell(x, y), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Cell(x, y), Qt::LeftButton, Qt::NoButton);
  }
  void DoubleClick(int x, int y) {
    Click(x, y);
    Mouse(QEvent::MouseButtonDblClick, Cell(x, y), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Cell(x, y), Qt::LeftButton, Qt::NoButton);
  }
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPointF a = Cell(from.x(), from.y()), b = Cell(to.x(), to.y());
    Mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, mods);
    Mouse(QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton, mods);
    Mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, mods);
    Mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, mods);
    tSettle();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    pv->setFocus();
    QTest::keyClick(pv, key, mods);
    tSettle();
  }
  tOp* OpAt(int x, int y) const {
    tGuiOpPage* page = pv->pageScene();
    return page ? page->getPage()->GetOpAt(tPoint(x, y)) : nullptr;
  }

  // Clicks an empty cell (the insert cell), presses A (with Shift: every type, not only those
  // that fit below the operator above) and clicks the type's name in the add dialog. The new
  // operator, or null.
  tOp* AddWithDialog(int x, int y, const char* opClass, const char* typeName,
                     const char* shot = nullptr, bool all = false) {
    Click(x, y);
    DialogStep() = [this, opClass, typeName, shot](QDialog& dialog) {
      tAddOpDlg* add = qobject_cast<tAddOpDlg*>(&dialog);
      ASSERT_NE(add, nullptr) << "A opened " << dialog.metaObject()->className();
      if (shot) Shot(shot);
      tButtonLabel* label = nullptr;
      ASSERT_NE(add->classFrame(opClass), nullptr) << opClass;
      for (tButtonLabel* l : add->classFrame(opClass)->findChildren<tButtonLabel*>()) {
        if (l->isVisible() && l->text() == typeName) label = l;
      }
      ASSERT_NE(label, nullptr) << typeName << " is not offered";
      QTest::mouseClick(label, Qt::LeftButton);
    };
    Key(Qt::Key_A, all ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_FALSE(DialogStep()) << "A showed no dialog";
    tOp* op = OpAt(x, y);
    EXPECT_NE(op, nullptr) << typeName;
    EXPECT_TRUE(op && std::string(op->descriptor->name) == typeName) << typeName;
    return op;
  }

  // --- the parameter view: the editors of the row of a parameter
  std::vector<QWidget*> Row(const char* name) {
    std::vector<QWidget*> row;
    tParamWidget* params = paramView->findChild<tParamWidget*>();
    QLayout* layout = params->contentFrame()->layout();
    for (int i = 0; i < layout->count(); i++) {
      QLayout* sub = layout->itemAt(i)->layout();
      if (!sub || sub->count() == 0) continue;
      QLabel* label = qobject_cast<QLabel*>(sub->itemAt(0)->widget());
      if (!label || label->text() != name) continue;
      for (int j = 1; j < sub->count(); j++) {
        if (QWidget* w = sub->itemAt(j)->widget()) row.push_back(w);
      }
    }
    EXPECT_FALSE(row.empty()) << "no row \"" << name << "\"";
    return row;
  }
  // A right-button drag on a track edit, from its middle to dx pixels to the right.
  static void DragNumber(QWidget* edit, int dx) {
    const QPoint from = edit->rect().center();
    QTest::mousePress(edit, Qt::RightButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; i++) {
      QMouseEvent move(QEvent::MouseMove, from + QPoint(dx * i / 4, 0),
                       edit->mapToGlobal(from + QPoint(dx * i / 4, 0)), Qt::NoButton,
                       Qt::RightButton, Qt::NoModifier);
      QApplication::sendEvent(edit, &move);
    }
    QTest::mouseRelease(edit, Qt::RightButton, Qt::NoModifier, from + QPoint(dx, 0));
    tSettle();
  }

  // --- the render view's picture
  // One frame of the main loop's render tick, and the back buffer it presented.
  std::vector<tU32> Picture() {
    tEventManager::instance()->broadcast(tEvent(RenderTick));
    tArray<tU32> px;
    EXPECT_TRUE(g_graphics->ReadTexture2d(g_graphics->GetBackBufferTarget(), px));
    return std::vector<tU32>(px.begin(), px.end());
  }
  static int Colours(const std::vector<tU32>& px) {
    std::vector<tU32> c;
    for (tU32 p : px) c.push_back(p & 0xFFFFFFu);
    std::sort(c.begin(), c.end());
    return int(std::unique(c.begin(), c.end()) - c.begin());
  }
  // The share of pixels (0..1) that differ between two pictures.
  static double Changed(const std::vector<tU32>& a, const std::vector<tU32>& b) {
    if (a.size() != b.size() || a.empty()) return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i++) n += (a[i] & 0xFFFFFFu) != (b[i] & 0xFFFFFFu);
    return double(n) / double(a.size());
  }

  // --- the timeline: a press, a move and a release at a share of its width
  void Scrub(double from, double to) {
    const int w = timeline->width(), y = timeline->height() / 2;
    QTest::mousePress(timeline, Qt::LeftButton, Qt::NoModifier, QPoint(int(w * from), y));
    QMouseEvent move(QEvent::MouseMove, QPoint(int(w * to), y),
                     timeline->mapToGlobal(QPoint(int(w * to), y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(timeline, &move);
    QTest::mouseRelease(timeline, Qt::LeftButton, Qt::NoModifier, QPoint(int(w * to), y));
    tSettle();
  }

  std::unique_ptr<tMainWnd> wnd;
  OpView* opView = nullptr;
  ParamView* paramView = nullptr;
  RenderView* renderView = nullptr;
  tPageView* pv = nullptr;
  tTimelineView* timeline = nullptr;
  tMenuAnswer menus;
  std::unique_ptr<Style> style;
};

// Where the first test puts things on its page.
const QPoint kPerlin(2, 2), kBlur(2, 3), kBlurFirst(2, 8), kTexture(2, 4), kMaterial(2, 6);
const QPoint kCube(12, 2), kModel(12, 3), kLight(12, 4), kScene(12, 5), kCamera(12, 6),
    kEntry(12, 7), kDemo(12, 8), kPov(20, 2);

TEST_F(Walk, BuildEditAndSaveADemo) {
  Start(QString());
  ASSERT_NE(pv->pageScene(), nullptr) << "the editor starts without a page";
  Shot("44-walk-01-start.png");
  // Room to see the picture on a first start (the built-in layout), not a strip.
  EXPECT_GT(renderView->getRenderWidget()->height(), 250);

  // A Perlin bitmap from the add dialog, shown by a double-click.
  tOp* perlin =
      AddWithDialog(kPerlin.x(), kPerlin.y(), "Bitmap", "Perlin", "44-walk-02-add-dialog.png");
  ASSERT_NE(perlin, nullptr);
  DoubleClick(kPerlin.x(), kPerlin.y());
  const std::vector<tU32> noise = Picture();
  EXPECT_GT(Colours(noise), 100) << "the shown Perlin draws no noise";
  Shot("44-walk-03-perlin-shown.png");

  // A Blur added apart, then dragged under the Perlin: stacked, it blurs the noise.
  tOp* blur = AddWithDialog(kBlurFirst.x(), kBlurFirst.y(), "Bitmap", "Blur", nullptr, true);
  ASSERT_NE(blur, nullptr);
  EXPECT_NE(blur->error, tOpError::None) << "a Blur without input is valid";
  Drag(kBlurFirst, kBlur);
  EXPECT_EQ(OpAt(kBlur.x(), kBlur.y()), blur) << "the drag did not move the Blur";
  EXPECT_EQ(blur->error, tOpError::None) << "the Blur under the Perlin is not stacked";
  DoubleClick(kBlur.x(), kBlur.y());
  const std::vector<tU32> blurred = Picture();
  EXPECT_GT(Changed(noise, blurred), 0.3) << "showing the Blur left the picture";
  Shot("44-walk-04-blur-stacked.png");

  // A dragged number: the Perlin's Persistence, while the Blur below it is shown.
  Click(kPerlin.x(), kPerlin.y());
  std::vector<QWidget*> persistence = Row("Persistence");
  ASSERT_EQ(persistence.size(), 1u);
  const float before = perlin->GetFloatBase(3)[0];
  DragNumber(persistence[0], 60);
  EXPECT_NE(perlin->GetFloatBase(3)[0], before) << "the drag changed no value";
  const std::vector<tU32> persisted = Picture();
  EXPECT_GT(Changed(blurred, persisted), 0.3) << "the shown Blur did not follow the Perlin";
  Shot("44-walk-05-float-dragged.png");

  // A colour from the picker: the hex text typed into it.
  std::vector<QWidget*> colour = Row("Color 0 ");
  ASSERT_EQ(colour.size(), 1u);
  QToolButton* choose = nullptr;
  for (QToolButton* b : colour[0]->findChildren<QToolButton*>()) choose = b;
  ASSERT_NE(choose, nullptr);
  bool pickerSeen = false;
  QTimer::singleShot(100, [&] {
    tColorPickerDlg* picker = qobject_cast<tColorPickerDlg*>(QApplication::activeModalWidget());
    if (!picker) return;
    pickerSeen = true;
    picker->EditHex->selectAll();
    QTest::keyClicks(picker->EditHex, "#20A0FF");
    QTest::keyClick(picker->EditHex, Qt::Key_Return);
    EXPECT_EQ(picker->mode(), 0) << "Enter after the hex colour started picking from the screen";
    tSettle();
    Shot("44-walk-06-colour-picker.png");
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible()) << "Escape left the picker open";
    if (picker->isVisible()) picker->done(0);  // never wait in it
  });
  QTest::mouseClick(choose, Qt::LeftButton);
  EXPECT_TRUE(pickerSeen) << "the colour button opened no picker";
  const tI32* c0 = perlin->GetIntBase(5);
  EXPECT_EQ(std::vector<int>(c0, c0 + 3), std::vector<int>({0x20, 0xA0, 0xFF}));
  const std::vector<tU32> coloured = Picture();
  EXPECT_GT(Changed(persisted, coloured), 0.3) << "the picked colour did not reach the picture";

  // A script: the seed follows the time.
  tScriptEditor* script = paramView->findChild<tParamWidget*>()->scriptEditor();
  ASSERT_NE(script, nullptr);
  script->sourceEdit()->setFocus();
  QTest::keyClicks(script->sourceEdit(), "Seed = time * 10;");
  tSettle();
  EXPECT_EQ(perlin->script.errors.c_str(), std::string()) << "the script did not compile";
  Shot("44-walk-07-script.png");

  // Scrubbing the timeline moves the time, and the seed with it.
  Scrub(0.0, 0.3);
  const float scrubbed = timeline->getTime();
  EXPECT_GT(scrubbed, 0.0f) << "the scrub moved no time";
  const std::vector<tU32> seeded = Picture();
  EXPECT_GT(Changed(coloured, seeded), 0.3) << "the scripted seed did not follow the time";

  // A textured cube in a model, its material linked to the Blur's texture by Control-drags,
  // seen by a camera into a demo.
  ASSERT_NE(AddWithDialog(kTexture.x(), kTexture.y(), "Misc", "Texture 2D"), nullptr);
  tOp* material = AddWithDialog(kMaterial.x(), kMaterial.y(), "Misc", "Material");
  tOp* cube = AddWithDialog(kCube.x(), kCube.y(), "Mesh", "Cube");
  ASSERT_TRUE(material && cube);
  ASSERT_NE(AddWithDialog(kModel.x(), kModel.y(), "Model", "Model"), nullptr);
  ASSERT_NE(AddWithDialog(kLight.x(), kLight.y(), "Model", "Light"), nullptr);
  ASSERT_NE(AddWithDialog(kScene.x(), kScene.y(), "Misc", "Scene"), nullptr);
  tOp* camera = AddWithDialog(kCamera.x(), kCamera.y(), "Effect", "Camera");
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(AddWithDialog(kEntry.x(), kEntry.y(), "Sequencer", "Scene"), nullptr);
  tOp* demo = AddWithDialog(kDemo.x(), kDemo.y(), "Misc", "Demo");
  tOp* pov = AddWithDialog(kPov.x(), kPov.y(), "Misc", "POV");
  ASSERT_TRUE(demo && pov);
  menus.choice = "Diffuse map";
  Drag(kTexture, kMaterial, Qt::ControlModifier);
  Drag(kMaterial, kCube, Qt::ControlModifier);
  Drag(kPov, kCamera, Qt::ControlModifier);
  EXPECT_EQ(material->GetLink(6), OpAt(kTexture.x(), kTexture.y())->id) << "no diffuse map";
  EXPECT_EQ(cube->GetLink(3), material->id) << "the cube has no material";
  EXPECT_EQ(camera->error, tOpError::None) << "the camera has no point of view";
  Shot("44-walk-08-linked.png");

  DoubleClick(kModel.x(), kModel.y());
  const std::vector<tU32> model = Picture();
  EXPECT_GT(Colours(model), 50) << "the shown model draws no textured, lit cube";
  Shot("44-walk-09-model-shown.png");

  // The demo with the song, named for the export, on the timeline.
  Click(kDemo.x(), kDemo.y());
  std::vector<QWidget*> song = Row("Song path");
  ASSERT_EQ(song.size(), 1u);
  QLineEdit* songEdit = song[0]->findChild<QLineEdit*>();
  ASSERT_NE(songEdit, nullptr);
  songEdit->setFocus();
  songEdit->selectAll();
  QTest::keyClicks(songEdit, kSong);
  QTest::keyClick(songEdit, Qt::Key_Return);
  EXPECT_EQ(std::string(demo->GetString(2)), kSong.toStdString());
  TextAnswer() = "first";
  Key(Qt::Key_R);
  EXPECT_TRUE(demo->userName.EqualsCStr("first")) << "R did not rename the demo";
  Key(Qt::Key_Q);
  EXPECT_EQ(timeline->getDemoOp(), demo) << "Q did not put the demo on the timeline";
  SequencerView* sequencer = wnd->findChild<SequencerView*>();
  ASSERT_NE(sequencer, nullptr);
  EXPECT_EQ(sequencer->m_demoCombo->count(), 1) << "the sequencer does not list the new demo";
  Scrub(0.0, 0.1);
  const std::vector<tU32> shown = Picture();
  EXPECT_GT(Colours(shown), 20) << "the demo draws nothing at " << timeline->getTime();
  Shot("44-walk-10-demo-on-timeline.png");

  // Play for a moment: the time runs on.
  const float start = timeline->getTime();
  QToolButton* play = renderView->findChild<QToolButton*>("m_btnDemoPlayPause");
  ASSERT_NE(play, nullptr);
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_TRUE(timeline->isPlaying());
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 400) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
  Shot("44-walk-11-playing.png");
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_FALSE(timeline->isPlaying());
  EXPECT_GT(timeline->getTime(), start + 0.2f) << "playing did not move the time";

  // The picture to come back to: the model at a scrubbed time; then Ctrl+S, asked for a file.
  Scrub(0.0, 0.2);
  DoubleClick(kModel.x(), kModel.y());
  SavedPicture() = Picture();
  tSaveBackBufferScreenshot(SavedPicture(), int(g_graphics->GetWidth()),
                            int(g_graphics->GetHeight()), "44-walk-12-picture.png");
  FileAnswer() = ProjectPath();
  QTest::keyClick(wnd.get(), Qt::Key_S, Qt::ControlModifier);
  tSettle();
  EXPECT_TRUE(QFile::exists(ProjectPath())) << "Ctrl+S saved nothing";
  EXPECT_FALSE(wnd->isWindowModified());
  Shot("44-walk-12-saved.png");
  Quit();
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

TEST_F(Walk, ReopenExportAndCapture) {
  ASSERT_TRUE(QFile::exists(ProjectPath())) << "the first part of the walk saved nothing";
  ASSERT_FALSE(SavedPicture().empty());
  Start(ProjectPath());
  EXPECT_EQ(opView->getProjectFile(), ProjectPath());
  ASSERT_NE(OpAt(kModel.x(), kModel.y()), nullptr) << "the page came back without the model";
  // The same time as before the save: the demo on the timeline again, the same scrub.
  Click(kDemo.x(), kDemo.y());
  Key(Qt::Key_Q);
  Scrub(0.0, 0.2);
  DoubleClick(kModel.x(), kModel.y());
  const std::vector<tU32> again = Picture();
  tSaveBackBufferScreenshot(again, int(g_graphics->GetWidth()), int(g_graphics->GetHeight()),
                            "44-walk-13-picture.png");
  EXPECT_EQ(Changed(SavedPicture(), again), 0.0) << "the reopened project shows another picture";
  Shot("44-walk-13-reopened.png");

  // F5: the export dialog offers the named demo; Export asks for the script file.
  const QString script = Folder().filePath("first.tscr");
  FileAnswer() = script;
  bool exportSeen = false;
  DialogStep() = [&](QDialog& dialog) {
    tExportDlg* dlg = qobject_cast<tExportDlg*>(&dialog);
    ASSERT_NE(dlg, nullptr);
    exportSeen = true;
    EXPECT_EQ(dlg->CbProdOps->count(), 1);
    EXPECT_TRUE(dlg->BtnExport->isEnabled());
    Shot("44-walk-14-export-dialog.png");
    QTest::mouseClick(dlg->BtnExport, Qt::LeftButton);
  };
  QTest::keyClick(wnd.get(), Qt::Key_F5);
  tSettle();
  EXPECT_TRUE(exportSeen) << "F5 showed no export dialog";
  EXPECT_GT(QFileInfo(script).size(), 16) << "no demo script";
  QFile header(script + ".hpp");
  ASSERT_TRUE(header.open(QIODevice::ReadOnly)) << "no header beside the script";
  EXPECT_TRUE(header.readAll().contains("0x")) << "the header holds no bytes";

  // The capture dialog: two seconds of 320 x 180 at 30 frames with the song.
  const QString video = Folder().filePath("first.mp4");
  bool captureSeen = false;
  DialogStep() = [&](QDialog& dialog) {
    tCaptureDlg* dlg = qobject_cast<tCaptureDlg*>(&dialog);
    ASSERT_NE(dlg, nullptr);
    captureSeen = true;
    dlg->m_editOutputFile->setText(video);
    dlg->m_sbWidth->setValue(320);
    dlg->m_sbHeight->setValue(180);
    dlg->m_sbFps->setValue(30);
    dlg->m_sbStartTime->setValue(0);
    dlg->m_sbEndTime->setValue(2);
    dlg->m_cbRecordAudio->setChecked(true);
    QTest::mouseClick(dlg->m_btnCapture, Qt::LeftButton);
    for (int i = 0; i < 5000 && dlg->isCapturing(); i++) QApplication::processEvents();
    EXPECT_FALSE(dlg->isCapturing()) << "the capture did not end";
    Shot("44-walk-15-captured.png");
    QTest::mouseClick(dlg->m_btnClose, Qt::LeftButton);
  };
  wnd->m_actFileCapture->trigger();
  tSettle();
  EXPECT_TRUE(captureSeen) << "no capture dialog";
  tVideo::tFileInfo info;
  std::string error;
  ASSERT_TRUE(tVideo::Probe(video.toUtf8().constData(), info, -1, &error)) << error;
  EXPECT_TRUE(info.hasVideo);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 180);
  EXPECT_EQ(info.videoFrames, 61);  // both ends: 0 s and 2 s
  EXPECT_TRUE(info.hasAudio) << "the capture has no sound track";
  Quit();
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

}  // namespace
