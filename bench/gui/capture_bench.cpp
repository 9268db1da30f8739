// A whole capture at 1920 x 1080, 30 fps, 80 Mbit/s with the song (the dialog's defaults): the
// demo rendered on llvmpipe, read back, converted and encoded, frame by frame through the
// capture dialog's own timer. Prints the frames per second.
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

#include "bench/gui/gui_bench.hpp"
#include "gui/dialogs/capturedlg.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"

namespace {

tU32 ParamIndex(const tOp* op, const char* name) {
  for (tU32 i = 0; i < kOpMaxParams; i++) {
    if (!strcmp(op->descriptor->params[i].name, name)) return i;
  }
  return 0;
}

// Perlin noise (a changing texture would need a script; the encoder sees a still picture
// otherwise, which is its cheapest case) over 3 s.
tOp* BuildDemo(tOpPage* page) {
  tOp* perlin = page->AddOp("Bitmap", "Perlin", tPoint(0, 0), tPoint(3, 1));
  tOp* overlay = page->AddOp("Sequencer", "Overlay", tPoint(0, 1), tPoint(3, 1));
  tOp* demo = page->AddOp("Misc", "Demo", tPoint(0, 2), tPoint(3, 1));
  if (!perlin || !overlay || !demo) return nullptr;
  *demo->GetIntBase(ParamIndex(demo, "Letter box")) = 1;  // 16:9
  *overlay->GetFloatBase(ParamIndex(overlay, "Duration")) = 3.0f;
  demo->SetChanged(true);
  overlay->SetChanged(true);
  g_demoDoc->ConnectPages();
  return demo->error == tOpError::None ? demo : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  const int start = tStartGuiBench(&argc, argv, home);
  if (start >= 0) return start;
  QApplication app(argc, argv);
  QTemporaryDir out;
  int rc = 0;
  {
    tEngineWidget engine(nullptr);
    tOp* demo = BuildDemo(g_demoDoc->AddPage(0));
    if (!demo) {
      std::printf("the demo could not be built\n");
      return 1;
    }
    tCaptureDlg dlg(nullptr);
    tArray<tOp*> ops;
    ops.Append(demo);
    dlg.setDemoOps(ops);
    dlg.m_editOutputFile->setText(out.filePath("bench.mp4"));
    dlg.m_sbWidth->setValue(1920);
    dlg.m_sbHeight->setValue(1080);
    dlg.m_sbFps->setValue(30);
    dlg.m_sbStartTime->setValue(0);
    dlg.m_sbEndTime->setValue(3);
    dlg.m_cbRecordAudio->setChecked(true);
    QElapsedTimer clock;
    clock.start();
    dlg._onCaptureClicked();
    while (dlg.isCapturing()) QCoreApplication::processEvents();
    const double seconds = double(clock.nsecsElapsed()) * 1e-9;
    const tU32 frames = dlg.getFrameCounter();
    if (frames != 91) {
      std::printf("capture stopped after %u frames (91 expected)\n", frames);
      rc = 1;
    }
    std::printf("capture at 1920 x 1080, 30 fps, with audio: %u frames in %.2f s = %.1f frames/s\n",
                frames, seconds, seconds > 0 ? frames / seconds : 0.0);
    while (g_demoDoc && g_demoDoc->pages.count) g_demoDoc->RemovePage(g_demoDoc->pages[0]->id);
  }
  if (!tBenchBuildFitForFigures())
    std::printf("WARNING: unoptimised or sanitizer build: the figure above is not comparable.\n");
  return rc;
}
