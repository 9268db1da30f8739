// The sample project tests/data/sample.tprj and its song tests/data/sample.tsong: both are what
// the builder below writes (run with TAVRIN_WRITE_SAMPLE=1 to write them again after a change
// of the builder or of the file format), every operator of the opened project is valid, and a
// main window opening it shows a picture that changes over the demo.
//
// The sample: page "Textures" blurs a Perlin bitmap into the texture of a material and writes
// the title on a glow; page "Scene" puts a textured cube, turned by a script along the path "spin",
// and a sphere into one model with a light, seen by two cameras through effect chains; page "Demo"
// plays the two shots one after the other under the title, with the song. Pages meet through
// Store and Load operators.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "engine/path.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "gui/dockwidgets/pathview/pathview.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/sequencerview/sequencerview.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "gui/mainwnd.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "opstacking/opresults.hpp"
#include "platform/text/text.hpp"
#include "tests/support/op_params.hpp"
#include "tests/support/screenshot.hpp"
#include "tests/support/song_writer.hpp"

namespace {

const QString kSampleProject = QString(TAVRIN_TEST_DATA) + "/sample.tprj";
const QString kSampleSong = QString(TAVRIN_TEST_DATA) + "/sample.tsong";
// The demo's song as the file editor stores it: relative to the editor's folder (build/gui or
// build-asan/gui in the checkout), the working directory of a running editor.
const char* const kSongFromEditor = "../../tests/data/sample.tsong";
const char* const kTitle = "Tavrin Bench";
// A face the project installs (fonts-dejavu-core): the operator's own default names one that a
// Linux machine lacks, and its fallback would be the first line a new user reads in the log.
const char* const kTitleFace = "DejaVu Sans";

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Four bars of a slow two-voice tune: a bass and a melody, 100 beats a minute.
QByteArray SampleSong() {
  tTestSong song;
  song.bpm = 100;
  const uint8_t bass[] = {45, 45, 41, 43};
  const uint8_t melody[] = {69, 72, 76, 74, 72, 69, 67, 69};
  tTestInstrument low = ToneInstrument();
  low.params[kWlPatchPan] = 40;
  for (int i = 0; i < 4; i++) {
    low.events.push_back({uint16_t(i ? 4 : 0), bass[i], 90});
    low.events.push_back({3, bass[i], 0});
  }
  tTestInstrument high = ToneInstrument();
  high.params[kWlPatchPan] = 60;
  high.params[kWlPatchOctave] = 50;
  for (int i = 0; i < 8; i++) {
    high.events.push_back({uint16_t(i ? 1 : 0), melody[i], 70});
    high.events.push_back({1, melody[i], 0});
  }
  song.instruments.push_back(low);
  song.instruments.push_back(high);
  const std::vector<uint8_t> bytes = song.Bytes();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// Places operators on the pages of an operator view with ids of its own, so that the same
// builder always writes the same file.
class tSampleBuilder {
 public:
  explicit tSampleBuilder(OpView& view) : m_view(view) {}

  void Page(const char* name, tID id) {
    m_page = m_view.createPage(name);
    m_page->getPage()->id = id;
  }
  tOp* Add(const char* opClass, const char* name, int x, int y, int w = 4,
           const char* userName = "") {
    tGuiOp* item = new tGuiOp(opClass, name, tPoint(x, y), m_page, tPoint(w, 1), ++m_nextId, false);
    EXPECT_NE(item->getOp(), nullptr) << opClass << " " << name;
    if (!item->getOp()) {
      delete item;
      return nullptr;
    }
    m_page->addItem(item);
    item->getOp()->userName = userName;
    return item->getOp();
  }
  static void Link(tOp* op, const char* param, const tOp* target) {
    op->SetLink(tOpParamIndex(*op->descriptor, param), target->id);
  }

 private:
  OpView& m_view;
  tGuiOpPage* m_page = nullptr;
  tID m_nextId = 1000;
};

struct tSample {
  tOp* demo = nullptr;
  tOp* spinning = nullptr;  // the transform the script turns
};

tSample BuildSample(OpView& view) {
  tSampleBuilder b(view);
  tSample s;

  b.Page("Textures", 11);
  tOp* perlin = b.Add("Bitmap", "Perlin", 0, 0, 6);
  tSetOpInts(perlin, "Size", {256, 256});
  tSetOpInts(perlin, "Octaves", {6});
  tSetOpInts(perlin, "Color 0 ", {255, 190, 90, 255});
  tSetOpInts(perlin, "Color 1", {50, 20, 90, 255});
  tOp* blur = b.Add("Bitmap", "Blur", 0, 1, 6);
  tSetOpInts(blur, "Passes", {2});
  tSetOpFloats(blur, "Amount", {2, 2});
  tOp* texture = b.Add("Misc", "Texture 2D", 0, 2, 6);
  tOp* material = b.Add("Misc", "Material", 0, 4, 6);
  b.Link(material, "Diffuse map", texture);
  tOp* materialStore = b.Add("Misc", "Store", 0, 5, 6, "material");
  tOp* titleFill = b.Add("Bitmap", "Fill", 8, 0, 6);
  tSetOpInts(titleFill, "Size", {256, 64});
  tSetOpInts(titleFill, "Color", {0, 0, 0, 255});
  tOp* glow = b.Add("Bitmap", "Glow", 8, 1, 6);
  tSetOpFloats(glow, "Radius", {0.5f, 0.7f});
  tSetOpInts(glow, "Color ", {150, 70, 20, 255});
  tOp* title = b.Add("Bitmap", "Text", 8, 2, 6);
  tSetOpFloats(title, "Position", {0.06f, 0.22f});
  tSetOpFloats(title, "Size", {0.46f});
  tSetOpInts(title, "Color", {255, 210, 140});
  tSetOpInts(title, "Flags", {1});  // bold
  title->SetString(tOpParamIndex(*title->descriptor, "Text"), kTitle);
  title->SetString(tOpParamIndex(*title->descriptor, "Font"), kTitleFace);
  tOp* titleStore = b.Add("Misc", "Store", 8, 3, 6, "title");

  b.Page("Scene", 12);
  tOp* materialLoad = b.Add("Misc", "Load", 0, 0, 9);
  b.Link(materialLoad, "Load", materialStore);
  tOp* cube = b.Add("Mesh", "Cube", 0, 2);
  b.Link(cube, "Material", materialLoad);
  tOp* sphere = b.Add("Mesh", "Sphere", 5, 2);
  tSetOpInts(sphere, "Segments", {32, 32});
  tSetOpFloats(sphere, "Radius", {0.7f});
  b.Link(sphere, "Material", materialLoad);
  b.Add("Model", "Model", 0, 3);
  b.Add("Model", "Model", 5, 3);
  s.spinning = b.Add("Model", "Transform", 0, 4);
  tSetOpFloats(s.spinning, "Translate", {-1, 0, 0});
  s.spinning->script.source = "Rotate = path(\"spin\", time, 0);";
  tOp* sphereMove = b.Add("Model", "Transform", 5, 4);
  tSetOpFloats(sphereMove, "Translate", {1, 0, 0});
  b.Add("Model", "Merge", 0, 5, 9);
  tOp* light = b.Add("Model", "Light", 0, 6, 9);
  tSetOpFloats(light, "Position", {-4, 5, -6});
  tSetOpInts(light, "Ambient", {40, 40, 50});
  b.Add("Misc", "Scene", 0, 7, 9);
  tOp* front = b.Add("Effect", "Camera", 0, 8);
  tOp* side = b.Add("Effect", "Camera", 5, 8);
  tOp* adjust = b.Add("Effect", "Adjust", 0, 9);
  tSetOpFloats(adjust, "Contrast", {1.2f});
  tOp* blurFx = b.Add("Effect", "Blur", 5, 9);
  tSetOpInts(blurFx, "Distance", {2, 2});
  b.Add("Effect", "FXAA", 0, 10);
  b.Add("Effect", "FXAA", 5, 10);
  tOp* shotA = b.Add("Misc", "Store", 0, 11, 4, "shot A");
  tOp* shotB = b.Add("Misc", "Store", 5, 11, 4, "shot B");
  tOp* frontPov = b.Add("Misc", "POV", 12, 0, 4, "front");
  tSetOpInts(frontPov, "ClearColor", {20, 24, 40});
  tSetOpInts(frontPov, "Camera type", {0});
  tSetOpFloats(frontPov, "Position", {0, 1.5f, -5});
  b.Link(front, "Point-of-view", frontPov);
  tOp* sidePov = b.Add("Misc", "POV", 12, 2, 4, "side");
  tSetOpInts(sidePov, "ClearColor", {40, 12, 24});
  tSetOpInts(sidePov, "Camera type", {0});
  tSetOpFloats(sidePov, "Position", {4, 2.5f, -3});
  b.Link(side, "Point-of-view", sidePov);
  tOp* spin = b.Add("Misc", "Path", 12, 4, 4, "spin");
  tPath* path = spin->pathValues[0];
  path->channels[0].AddKey(0.0f, 0.0f, tPATH_LINEAR);
  path->channels[0].AddKey(10.0f, 6.2831853f, tPATH_LINEAR);

  b.Page("Demo", 13);
  b.Link(b.Add("Misc", "Load", 0, 0), "Load", shotA);
  b.Link(b.Add("Misc", "Load", 5, 0), "Load", shotB);
  b.Link(b.Add("Misc", "Load", 10, 0), "Load", titleStore);
  tOp* first = b.Add("Sequencer", "Scene", 0, 1);
  tSetOpFloats(first, "Duration", {5});
  tOp* second = b.Add("Sequencer", "Scene", 5, 1);
  tSetOpFloats(second, "Start time", {5});
  tSetOpFloats(second, "Duration", {5});
  tOp* overlay = b.Add("Sequencer", "Overlay", 10, 1);
  tSetOpFloats(overlay, "Duration", {10});
  tSetOpInts(overlay, "Track", {1});
  tSetOpFloats(overlay, "Rectangle", {0.05f, 0.78f, 0.45f, 0.93f});
  s.demo = b.Add("Misc", "Demo", 0, 2, 14, "sample");
  tSetOpInts(s.demo, "Letter box", {1});
  s.demo->SetString(tOpParamIndex(*s.demo->descriptor, "Production name"), "Sample");
  s.demo->SetString(tOpParamIndex(*s.demo->descriptor, "Song path"), kSongFromEditor);
  g_demoDoc->ConnectPages();
  return s;
}

class SampleProject : public ::testing::Test {
 protected:
  void SetUp() override { tDemoDoc::Create(); }
  void TearDown() override {
    view.reset();
    tDemoDoc::Destroy();
  }
  std::unique_ptr<OpView> view{new OpView(nullptr)};
};

TEST_F(SampleProject, TheFilesAreWhatTheBuilderWrites) {
  const tSample s = BuildSample(*view);
  EXPECT_EQ(s.spinning->CompileScript(s.spinning->script.source).c_str(), std::string());
  const QByteArray project = view->writeProjectText();
  const QByteArray song = SampleSong();
  if (qEnvironmentVariableIsSet("TAVRIN_WRITE_SAMPLE")) {
    ASSERT_TRUE(WriteFile(kSampleProject, project));
    ASSERT_TRUE(WriteFile(kSampleSong, song));
  }
  EXPECT_EQ(Read(kSampleProject).toStdString(), project.toStdString());
  EXPECT_EQ(Read(kSampleSong), song);
}

TEST_F(SampleProject, OpensWithEveryOperatorValid) {
  ASSERT_TRUE(view->loadProject(kSampleProject));
  g_demoDoc->ConnectPages();
  int ops = 0, fonts = 0;
  for (tOpPage* page : g_demoDoc->pages) {
    for (tOp* op : page->ops) {
      ops++;
      EXPECT_EQ(op->error, tOpError::None) << op->descriptor->name << " " << op->id;
      EXPECT_EQ(op->script.errors.c_str(), std::string()) << op->descriptor->name;
      // Every face the sample names is on the machine: no fallback line in the log.
      for (tU32 i = 0; i < kOpMaxParams; i++) {
        const tOpParamDescriptor& param = op->descriptor->params[i];
        if (param.type != tParamType::String || qstrcmp(param.name, "Font") != 0) continue;
        const char* family = *static_cast<char**>(op->params[i].baseValue);
        tText::tFaceInfo face;
        EXPECT_TRUE(tText::ResolveFace(family, false, false, face)) << family;
        EXPECT_FALSE(face.fallback) << family << " resolves to " << face.family;
        fonts++;
      }
    }
  }
  EXPECT_EQ(fonts, 1);
  EXPECT_EQ(ops, 37);
  EXPECT_EQ(g_demoDoc->pages.count, 3u);
}

// The back buffer's pixels after one frame of the shown operator at time t.
std::vector<tU32> FrameAt(float t) {
  tEventManager::instance()->broadcast(tEvent(TimeChanged, t));
  tEventManager::instance()->broadcast(tEvent(RenderTick));
  tArray<tU32> px;
  EXPECT_TRUE(g_graphics->ReadTexture2d(g_graphics->GetBackBufferTarget(), px));
  return std::vector<tU32>(px.begin(), px.end());
}

int Colours(const std::vector<tU32>& px) {
  std::vector<tU32> c;
  for (tU32 p : px) c.push_back(p & 0xFFFFFFu);
  std::sort(c.begin(), c.end());
  return int(std::unique(c.begin(), c.end()) - c.begin());
}

// The title operator's bitmap holds its text: letters in the text colour, apart from each
// other along the row through their middle.
void ExpectTheTitleWritten() {
  tOp* title = nullptr;
  for (tOpPage* page : g_demoDoc->pages) {
    for (tOp* op : page->ops) {
      if (qstrcmp(op->descriptor->name, "Text") == 0 &&
          qstrcmp(op->descriptor->opClass, "Bitmap") == 0)
        title = op;
    }
  }
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(
      *static_cast<char**>(title->params[tOpParamIndex(*title->descriptor, "Text")].baseValue),
      kTitle);
  const tBmpOpResult* bitmap = dynamic_cast<tBmpOpResult*>(title->result);
  ASSERT_TRUE(bitmap && bitmap->texture);
  tArray<tU32> px;
  ASSERT_TRUE(g_graphics->ReadTexture2d(bitmap->texture, px));
  const int w = int(bitmap->texture->width), h = int(bitmap->texture->height);
  tSaveBackBufferScreenshot(std::vector<tU32>(px.begin(), px.end()), w, h, "44-sample-title.png");
  const auto lit = [&](int x, int y) {
    const tU32 p = px[size_t(y) * size_t(w) + size_t(x)];
    return (p & 0xFF) >= 230 && ((p >> 8) & 0xFF) >= 180;
  };
  int rowOfMost = 0, most = 0, total = 0;
  for (int y = 0; y < h; y++) {
    int n = 0;
    for (int x = 0; x < w; x++) n += lit(x, y);
    total += n;
    if (n > most) most = n, rowOfMost = y;
  }
  EXPECT_GT(total, 300);
  int runs = 0;
  for (int x = 0; x < w; x++) runs += lit(x, rowOfMost) && (x == 0 || !lit(x - 1, rowOfMost));
  EXPECT_GE(runs, 8) << "row " << rowOfMost;
}

TEST(SampleInTheEditor, OpensAndShowsEachShotOfTheDemo) {
  // As the editor runs: from its own folder, where the song's relative path starts.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(TAVRIN_EDITOR_EXE).absolutePath()));
  ASSERT_TRUE(QFileInfo::exists(kSongFromEditor));
  {
    tMainWnd wnd(kSampleProject);
    ASSERT_NE(g_demoDoc, nullptr);
    tOp* demo = nullptr;
    for (tOpPage* page : g_demoDoc->pages) {
      for (tOp* op : page->ops) {
        if (op->userName.EqualsCStr("sample")) demo = op;
      }
    }
    ASSERT_NE(demo, nullptr);
    tEventManager::instance()->broadcast(tEvent(OpShow, demo));
    const std::vector<tU32> front = FrameAt(1.5f), side = FrameAt(7.5f);
    ASSERT_FALSE(front.empty());
    const int w = int(g_graphics->GetWidth()), h = int(g_graphics->GetHeight());
    tSaveBackBufferScreenshot(front, w, h, "44-sample-front.png");
    tSaveBackBufferScreenshot(side, w, h, "44-sample-side.png");
    // Lit, textured objects under a title: far more than the clear colour and the letter box.
    EXPECT_GT(Colours(front), 200);
    EXPECT_GT(Colours(side), 200);
    EXPECT_NE(front, side);
    EXPECT_FALSE(demo->result == nullptr);
    ExpectTheTitleWritten();
    wnd.setWindowModified(false);
  }
  QDir::setCurrent(before);
}

TEST(SampleInTheEditor, FileNewLeavesNoDemoOrPathOfTheOldProjectToChoose) {
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(TAVRIN_EDITOR_EXE).absolutePath()));
  {
    tMainWnd wnd(kSampleProject);
    tUiProfileManager* views = tUiProfileManager::instance();
    SequencerView* sequencer = qobject_cast<SequencerView*>(views->findModule("Sequencer"));
    PathView* path = qobject_cast<PathView*>(views->findModule("Path"));
    ASSERT_NE(sequencer, nullptr);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(sequencer->m_demoCombo->count(), 1);
    EXPECT_EQ(path->m_pathCombo->count(), 2);  // "none" and the sample's path
    wnd.setWindowModified(false);
    QAction* newAction = nullptr;
    for (QAction* a : wnd.findChildren<QAction*>()) {
      if (a->text() == "&New") newAction = a;
    }
    ASSERT_NE(newAction, nullptr);
    newAction->trigger();  // as File > New does
    EXPECT_EQ(g_demoDoc->GetOpCount(), 0u);
    EXPECT_EQ(sequencer->m_demoCombo->count(), 0);
    EXPECT_EQ(sequencer->getDemoOps().count, 0u);
    ASSERT_EQ(path->m_pathCombo->count(), 1);
    EXPECT_EQ(path->m_pathCombo->itemText(0), "none");
    EXPECT_EQ(path->getPathOps().count, 0u);
    wnd.setWindowModified(false);
  }
  QDir::setCurrent(before);
}

// Resident memory of the process in kB.
long ResidentKb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toLong();
  }
  return 0;
}

TEST(SampleInTheEditor, PlayingTheDemoKeepsItsMemory) {
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(TAVRIN_EDITOR_EXE).absolutePath()));
  {
    tMainWnd wnd(kSampleProject);
    tOp* demo = nullptr;
    for (tOpPage* page : g_demoDoc->pages) {
      for (tOp* op : page->ops) {
        if (op->userName.EqualsCStr("sample")) demo = op;
      }
    }
    ASSERT_NE(demo, nullptr);
    tEventManager::instance()->broadcast(tEvent(DemoOpEdit, demo));
    // Frames 15 a second of demo time, through both shots and round again (the sanitizer run
    // plays two minutes: TAVRIN_PLAY_SECONDS=120); the first round fills the caches and the
    // render-target pool.
    const char* env = getenv("TAVRIN_PLAY_SECONDS");
    const int seconds = env ? atoi(env) : 10;
    auto play = [](int from, int to) {
      for (int f = from; f < to; f++) FrameAt(float(f % 150) / 15.0f);
    };
    play(0, 150);
    const long start = ResidentKb();
    play(150, 150 + seconds * 15);
    const long end = ResidentKb();
    std::printf("resident memory while playing %d s of the sample: %ld kB, then %ld kB\n", seconds,
                start, end);
    EXPECT_LE(end, start + start / 10) << "playing grew the memory by more than 10 %";
    wnd.setWindowModified(false);
  }
  QDir::setCurrent(before);
}

}  // namespace
