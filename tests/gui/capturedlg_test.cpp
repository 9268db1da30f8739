// The capture dialog on llvmpipe under Qt's offscreen platform: a red-over-blue demo captured
// into MP4 files that are read back through the video layer.
#include "gui/dialogs/capturedlg.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "gui/notifysystem.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "platform/video/video.hpp"
#include "tests/support/op_params.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/song_writer.hpp"

namespace {
// One message box as the hook saw it. Title and text are copied, so a test can check them after
// the box itself is gone.
struct tBox {
  std::string title, text;
};
// Shared by the hook, which reaches the list without a capture, and by the tests. SetUp empties
// it, and a test that loops over cases empties it per case.
std::vector<tBox>& Boxes() {
  static std::vector<tBox> boxes;
  return boxes;
}

// Counts CaptureStarted and CaptureStopped.
class tCaptureJournal : public tEventListener {
 public:
  // Counting begins at construction, so a test creates the journal before the first click whose
  // events it checks.
  tCaptureJournal() {
    tEventManager::instance()->addListener(CaptureStarted, this);
    tEventManager::instance()->addListener(CaptureStopped, this);
  }
  // The constructor registers for two event types, so whatever isn't CaptureStarted counts as
  // stopped. A third registration would need its own branch here.
  void onEvent(tEvent event) override { (event.type == CaptureStarted ? started : stopped)++; }
  int started = 0, stopped = 0;
};

// Each test gets its own page, dialog and temporary folder, while one engine widget is kept for
// the whole suite.
class CaptureDlg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_engine = new tEngineWidget(nullptr); }
  static void TearDownTestSuite() {
    delete s_engine;
    s_engine = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Boxes().clear();
    // Records the box and answers Ok at once, so no test waits on a modal box and the texts can be
    // compared later.
    tSetMessageBoxHook([](QMessageBox& box) {
      Boxes().push_back({box.windowTitle().toStdString(), box.text().toStdString()});
      return QMessageBox::Ok;
    });
    page = g_demoDoc->AddPage(0);
    page->name = "Start";
    dlg = new tCaptureDlg(nullptr);
  }
  void TearDown() override {
    // The dialog was handed pointers to operators on these pages, so it goes before the pages are
    // removed.
    delete dlg;
    while (g_demoDoc->pages.count) g_demoDoc->RemovePage(g_demoDoc->pages[0]->id);
    g_demoDoc->ConnectPages();
    // The clock hook outlives the test that sets it. Without this reset, later dialogs would still
    // see the fixed time.
    tSetClockHook(nullptr);
  }

  tOp* Add(const char* cls, const char* name, int y) {
    tOp* op = page->AddOp(cls, name, tPoint(0, y), tPoint(3, 1));
    EXPECT_NE(op, nullptr) << name;
    return op;
  }
  static void Ints(tOp* op, const char* name, std::initializer_list<tI32> v) {
    tSetOpInts(op, name, v);
  }
  static void Floats(tOp* op, const char* name, std::initializer_list<tF32> v) {
    tSetOpFloats(op, name, v);
  }
  // Fill (blue) -> Rect (red over the upper half) -> Overlay (0 .. seconds) -> Demo (16:9).
  tOp* RedOverBlueDemo(tF32 seconds, const std::string& song = std::string()) {
    tOp* fill = Add("Bitmap", "Fill", 0);
    Ints(fill, "Size", {64, 64});
    Ints(fill, "Color", {0, 0, 255, 255});
    tOp* rect = Add("Bitmap", "Rect", 1);
    // From (0, 0) to (1, 0.5): full width, upper half. The colour checks rely on this split at
    // mid-height.
    Floats(rect, "Rect start", {0, 0});
    Floats(rect, "Rect end", {1, 0.5f});
    Ints(rect, "Color 0 ", {255, 0, 0, 255});
    tOp* overlay = Add("Sequencer", "Overlay", 2);
    // This length is also where a capture ends when its end time is 0: with 8 seconds and 30 fps
    // it runs to frame 240.
    Floats(overlay, "Duration", {seconds});
    tOp* demo = Add("Misc", "Demo", 3);
    demo->userName.AssignCStr("demo");
    Ints(demo, "Letter box", {1});
    if (!song.empty()) {
      demo->SetString(tOpParamIndex(*demo->descriptor, "Song path"), song.c_str());
      demo->SetChanged(true);
    }
    // Runs after the operators are placed and their parameters set. The error check below then
    // tells a broken stack apart from a failing capture.
    g_demoDoc->ConnectPages();
    EXPECT_EQ(demo->error, tOpError::None);
    tArray<tOp*> ops;
    ops.Append(demo);
    dlg->setDemoOps(ops);
    return demo;
  }
  std::string Song() {
    tTestSong song;
    tTestInstrument ins = ToneInstrument();
    ins.events.push_back(tTestEvent{0, 69, 100});
    song.instruments.push_back(ins);
    const std::vector<uint8_t> bytes = song.Bytes();
    const std::string path = dir.filePath("song.tsong").toStdString();
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  // Fills the widgets as a user would, with values passed on unchecked. Zero sizes and swapped
  // times therefore reach the dialog, which has to deal with them on the click.
  void Settings(const char* file, int w, int h, int fps, double start, double end, bool audio) {
    dlg->m_editOutputFile->setText(dir.filePath(file));
    dlg->m_sbWidth->setValue(w);
    dlg->m_sbHeight->setValue(h);
    dlg->m_sbFps->setValue(fps);
    dlg->m_sbStartTime->setValue(start);
    dlg->m_sbEndTime->setValue(end);
    dlg->m_cbRecordAudio->setChecked(audio);
  }
  // Runs the event loop until the capture ends (at most `steps` passes); the progress after
  // every pass that rendered.
  std::vector<int> Run(int steps = 2000) {
    // The step limit keeps a hanging capture from blocking the test run. Callers check
    // isCapturing() afterwards to tell a finished capture from an exhausted limit.
    std::vector<int> progress;
    while (dlg->isCapturing() && steps-- > 0) {
      // A pass may handle other events and render nothing. Comparing the counter before and after
      // keeps such passes out of the list.
      const tU32 before = dlg->getFrameCounter();
      QCoreApplication::processEvents();
      if (dlg->getFrameCounter() != before) progress.push_back(dlg->m_progressBar->value());
    }
    return progress;
  }
  tVideo::tFileInfo Probe(const char* file, int64_t frame = -1) {
    tVideo::tFileInfo info;
    std::string error;
    EXPECT_TRUE(tVideo::Probe(dir.filePath(file).toUtf8().constData(), info, frame, &error))
        << error;
    return info;
  }

  static tEngineWidget* s_engine;
  QTemporaryDir dir;
  tOpPage* page = nullptr;
  tCaptureDlg* dlg = nullptr;
};
tEngineWidget* CaptureDlg::s_engine = nullptr;

// Pixels are 0xAARRGGBB: 0xffff0000 has red 255 and blue 0 and passes. The wide margins are needed
// because H.264 encoding doesn't return the exact colours.
bool Red(uint32_t p) { return ((p >> 16) & 0xff) > 200 && (p & 0xff) < 60; }
bool Blue(uint32_t p) { return (p & 0xff) > 200 && ((p >> 16) & 0xff) < 60; }
}  // namespace

TEST_F(CaptureDlg, FormDefaultsAndTheNameOfTheMinute) {
  // Set before the dialog is built, because the default name is checked right after construction.
  // The name drops the seconds and pads nothing: 9:05:41 becomes 9-5.
  tSetClockHook([] { return QDateTime(QDate(2025, 3, 14), QTime(9, 5, 41)); });
  tCaptureDlg fresh(nullptr);
  EXPECT_EQ(fresh.m_editOutputFile->text(),
            QCoreApplication::applicationDirPath() + "/t5cap_2025-3-14_9-5.mp4");
  EXPECT_EQ(tCaptureDlg::defaultOutputFile("/x", QDateTime(QDate(2025, 12, 1), QTime(23, 59))),
            "/x/t5cap_2025-12-1_23-59.mp4");
  EXPECT_EQ(fresh.windowTitle(), "Capture");
  EXPECT_EQ(fresh.m_sbWidth->value(), 1920);
  EXPECT_EQ(fresh.m_sbHeight->value(), 1080);
  EXPECT_EQ(fresh.m_sbFps->value(), 30);
  EXPECT_EQ(fresh.m_sbVideoBitRate->value(), 80000);
  EXPECT_EQ(fresh.m_sbAudioBitRate->value(), 24);
  EXPECT_FALSE(fresh.m_cbRecordAudio->isChecked());
  EXPECT_FALSE(fresh.windowFlags() & Qt::WindowContextHelpButtonHint);
}

TEST_F(CaptureDlg, BrowseGivesATypedNameWithoutExtensionTheVideosOwn) {
  static QString s_answer;
  tSetFileDialogHook([](QWidget*, bool, const QString&, const QString&) { return s_answer; });
  // A name without a dot gets .mp4. In "take.2" the part after the dot already counts as an
  // extension, so the name stays as typed.
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"clip", "clip.mp4"}, {"clip.mp4", "clip.mp4"}, {"take.2", "take.2"}};
  for (const auto& c : cases) {
    s_answer = dir.filePath(c.typed);
    dlg->m_btnBrowse->click();
    EXPECT_EQ(dlg->m_editOutputFile->text(), dir.filePath(c.shown)) << c.typed;
  }
  s_answer.clear();  // cancelled: the field keeps its text
  dlg->m_btnBrowse->click();
  EXPECT_EQ(dlg->m_editOutputFile->text(), dir.filePath("take.2"));
  tSetFileDialogHook(nullptr);
}

TEST_F(CaptureDlg, TheComboNamesEveryDemoWithItsPageAndStack) {
  tOp* demo = RedOverBlueDemo(6);
  ASSERT_EQ(dlg->m_demoComboBox->count(), 1);
  EXPECT_EQ(dlg->m_demoComboBox->itemText(0), "Name: demo - Page: Start - Opcount: 4");
  EXPECT_EQ(dlg->getDemoOp(), demo);
  // Both names are emptied before the list is set again, so the entry is built from empty names
  // and shows the placeholder twice.
  demo->userName.AssignCStr("");
  page->name = "";
  tArray<tOp*> ops;
  ops.Append(demo);
  dlg->setDemoOps(ops);
  EXPECT_EQ(dlg->m_demoComboBox->itemText(0), "Name: <noname> - Page: <noname> - Opcount: 4");
  dlg->setDemoOps(tArray<tOp*>());
  EXPECT_EQ(dlg->m_demoComboBox->count(), 0);
  EXPECT_EQ(dlg->getDemoOp(), nullptr);
}

TEST_F(CaptureDlg, CapturesTheRangeWithItsSongIntoAnMp4) {
  RedOverBlueDemo(6, Song());
  Settings("range.mp4", 320, 180, 30, 2, 5, true);
  tCaptureJournal journal;
  dlg->_onCaptureClicked();
  ASSERT_TRUE(dlg->isCapturing());
  EXPECT_EQ(journal.started, 1);
  // The counter is the frame number within the demo, not the number of captured frames: 2 s * 30
  // fps = 60. The click itself hasn't rendered a frame yet.
  EXPECT_EQ(dlg->getFrameCounter(), 60u);  // t = 2.0
  EXPECT_EQ(dlg->m_btnCapture->text(), "Stop");
  EXPECT_FALSE(dlg->m_btnClose->isEnabled());
  const std::vector<int> progress = Run();
  ASSERT_FALSE(dlg->isCapturing());
  EXPECT_EQ(journal.started, 1);
  EXPECT_EQ(journal.stopped, 1);
  // The streamed text is evaluated only when the check fails, so Boxes()[0] isn't read from an
  // empty list.
  EXPECT_TRUE(Boxes().empty()) << Boxes()[0].text;
  EXPECT_EQ(dlg->m_btnCapture->text(), "Capture");
  EXPECT_TRUE(dlg->m_btnClose->isEnabled());
  // Frames 60 .. 150: t = 2.0 .. 5.0.
  EXPECT_EQ(dlg->getFrameCounter(), 151u);
  ASSERT_FALSE(progress.empty());
  // Progress is relative to the captured range. Measured from the start of the demo, frame 60
  // would already show a third of the 6 seconds.
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  for (size_t i = 1; i < progress.size(); i++) EXPECT_GE(progress[i], progress[i - 1]);
  EXPECT_EQ(dlg->m_progressBar->value(), 100);
  const QImage& preview = dlg->getPreview();
  ASSERT_EQ(preview.size(), QSize(320, 180));
  // The middle of the 180 rows is row 90, so row 40 lies in the red half and row 140 in the blue
  // one.
  EXPECT_TRUE(Red(preview.pixel(160, 40))) << std::hex << preview.pixel(160, 40);
  EXPECT_TRUE(Blue(preview.pixel(160, 140))) << std::hex << preview.pixel(160, 140);

  EXPECT_FALSE(QFileInfo::exists(dir.filePath("range.mp4.part")));
  // Frame 45 of the file is demo frame 105, t = 3.5, the middle of the range.
  const tVideo::tFileInfo info = Probe("range.mp4", 45);
  EXPECT_EQ(info.videoCodec, "h264");
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 180);
  // Compared as a fraction, so 30/1 and 30000/1000 both pass.
  EXPECT_EQ(info.fpsNum, 30 * info.fpsDen);
  // Both ends of the range are captured: 150 - 60 + 1 = 91.
  EXPECT_EQ(info.videoFrames, 91);
  // Guards the indexing below. The picture is stored row by row, so (160, 40) is entry 40 * 320 +
  // 160 = 12960.
  ASSERT_EQ(info.frame.size(), size_t(320 * 180));
  EXPECT_TRUE(Red(info.frame[40 * 320 + 160])) << std::hex << info.frame[40 * 320 + 160];
  EXPECT_TRUE(Blue(info.frame[140 * 320 + 160])) << std::hex << info.frame[140 * 320 + 160];
  ASSERT_TRUE(info.hasAudio);
  EXPECT_EQ(info.audioCodec, "aac");
  EXPECT_EQ(info.sampleRate, 44100);
  EXPECT_EQ(info.channels, 2);
  // The sound has to last as long as the 91 frames, about 3.033 s. AAC comes in blocks of 1024
  // samples, so one block, about 23 ms, is allowed as difference.
  EXPECT_NEAR(info.audioSeconds, 91.0 / 30.0, 1024.0 / 44100.0);
}

TEST_F(CaptureDlg, RangesSwappedEndingAtTheDemoOrAtOneInstant) {
  // start and end are what the form gets, wantStart and wantEnd what the dialog makes of them.
  // frames is (wantEnd - wantStart) * 30 + 1, so 3 .. 7 gives 121 and a range of length zero still
  // gives 1.
  struct Case {
    const char* name;
    double start, end;
    tF32 wantStart, wantEnd;
    int frames;
  };
  const Case cases[] = {
      {"end 3, start 7: 3 .. 7", 7, 3, 3, 7, 121},
      {"end 0: to the demo's end", 0, 0, 0, 8, 241},
      {"start = end: one frame", 1, 1, 1, 1, 1},
  };
  RedOverBlueDemo(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings("r.mp4", 64, 36, 30, c.start, c.end, false);
    dlg->_onCaptureClicked();
    ASSERT_TRUE(dlg->isCapturing());
    EXPECT_EQ(dlg->getStartTime(), c.wantStart);
    EXPECT_EQ(dlg->getEndTime(), c.wantEnd);
    const std::vector<int> progress = Run();
    ASSERT_FALSE(dlg->isCapturing());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The cases share one file name, so the count fits only if the new capture replaced the file
    // of the case before.
    EXPECT_EQ(Probe("r.mp4").videoFrames, c.frames);
  }
}

TEST_F(CaptureDlg, StopCompletesTheFileAndASecondCaptureWorks) {
  RedOverBlueDemo(6);
  Settings("first.mp4", 64, 36, 30, 0, 0, false);
  tCaptureJournal journal;
  dlg->_onCaptureClicked();
  for (int i = 0; i < 200 && dlg->getFrameCounter() < 10; i++) QCoreApplication::processEvents();
  dlg->_onCaptureClicked();  // "Stop"
  ASSERT_FALSE(dlg->isCapturing());
  // The range starts at 0, so here the counter equals the number of frames written. It keeps its
  // value after the stop.
  const tU32 written = dlg->getFrameCounter();
  EXPECT_EQ(Probe("first.mp4").videoFrames, int64_t(written));
  Settings("second.mp4", 64, 36, 30, 0, 1, false);
  dlg->_onCaptureClicked();
  Run();
  EXPECT_EQ(Probe("second.mp4").videoFrames, 31);
  EXPECT_EQ(journal.started, 2);
  EXPECT_EQ(journal.stopped, 2);
}

TEST_F(CaptureDlg, ClosingTheDialogStopsTheCapture) {
  RedOverBlueDemo(6);
  Settings("closed.mp4", 64, 36, 30, 0, 0, false);
  tCaptureJournal journal;
  dlg->_onCaptureClicked();
  for (int i = 0; i < 200 && dlg->getFrameCounter() < 5; i++) QCoreApplication::processEvents();
  dlg->reject();  // Escape or the title bar
  EXPECT_FALSE(dlg->isCapturing());
  EXPECT_EQ(journal.stopped, 1);
  // Rejecting the dialog has to complete the file just as Stop does: it can be read and holds the
  // frames rendered up to then.
  EXPECT_EQ(Probe("closed.mp4").videoFrames, int64_t(dlg->getFrameCounter()));
}

TEST_F(CaptureDlg, RefusedSettingsStartNothing) {
  struct Case {
    const char* name;
    int w, h, fps;
  };
  // Each case spoils one value of 64 x 36 at 30 fps, which other tests capture without trouble, so
  // the refusal comes from that value.
  const Case cases[] = {{"fps 0", 64, 36, 0},
                        {"width 0", 0, 36, 30},
                        {"height 0", 64, 0, 30},
                        {"odd width", 65, 36, 30},
                        {"odd height", 64, 37, 30}};
  RedOverBlueDemo(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boxes().clear();
    tCaptureJournal journal;
    Settings("refused.mp4", c.w, c.h, c.fps, 0, 0, false);
    dlg->_onCaptureClicked();
    EXPECT_FALSE(dlg->isCapturing());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "Error");
    // Refused settings send no start event, unlike the failures in the next test, which start and
    // stop at once.
    EXPECT_EQ(journal.started, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("refused.mp4")));
  }
}

TEST_F(CaptureDlg, AnUncreatableFileOrNoDemoStopsAtOnce) {
  tCaptureJournal journal;
  Settings("none.mp4", 64, 36, 30, 0, 0, false);
  dlg->_onCaptureClicked();  // no demo operator
  EXPECT_FALSE(dlg->isCapturing());
  EXPECT_EQ(journal.started, 1);
  EXPECT_EQ(journal.stopped, 1);
  EXPECT_TRUE(Boxes().empty());

  RedOverBlueDemo(2);
  // The folder "missing" isn't created in the temporary directory, so the output file can't be
  // opened.
  Settings("missing/folder.mp4", 64, 36, 30, 0, 0, false);
  dlg->_onCaptureClicked();
  EXPECT_FALSE(dlg->isCapturing());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Error");
  EXPECT_EQ(Boxes()[0].text, "Could not create output stream! File exists already?");
  // The journal spans both attempts, so the counts are 2. A start that fails must still send its
  // stop, or listeners would go on believing a capture runs.
  EXPECT_EQ(journal.started, 2);
  EXPECT_EQ(journal.stopped, 2);
  EXPECT_TRUE(dlg->m_btnClose->isEnabled());
}

TEST_F(CaptureDlg, AFailingFrameWriteShowsItsBoxAndLeavesAUsableFile) {
  RedOverBlueDemo(6);
  Settings("cut.mp4", 64, 36, 30, 0, 0, false);
  // Frames 0 to 4 are written and the sixth write fails, which leaves the 5 frames checked at the
  // end. Set before the click, so the fault has to survive the opening of the file.
  dlg->getVideoCapture().GetWriter().SetVideoWriteFault(5);
  tCaptureJournal journal;
  dlg->_onCaptureClicked();
  Run();
  // Reset before the checks, since a failing ASSERT leaves the test early.
  dlg->getVideoCapture().GetWriter().SetVideoWriteFault(-1);
  EXPECT_FALSE(dlg->isCapturing());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Couldn't write video frame to stream!");
  EXPECT_EQ(journal.stopped, 1);
  EXPECT_EQ(Probe("cut.mp4").videoFrames, 5);
}
