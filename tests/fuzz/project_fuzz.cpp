// Loads mutated project files through the operator view. Every input either leaves the document
// as it was with a message, or loads; what loaded must save, load again and save to the same
// bytes. Crashes, leaks and sanitizer reports are faults too.
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "opstacking/demodoc.hpp"
#include "system/log.hpp"
#include "tests/fuzz/qt_fuzz_app.hpp"

namespace {
int g_boxes = 0;
OpView* g_view = nullptr;
QTemporaryDir* g_dir = nullptr;

// The version question is answered Yes so that every file goes as deep as it can.
QMessageBox::StandardButton Answer(QMessageBox& box) {
  g_boxes++;
  return box.standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
}
QString NoFile(QWidget*, bool, const QString&, const QString&) { return QString(); }
void Quiet(const char*, void*) {}

bool WriteFile(const QString& path, const char* data, qint64 size) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data, size) == size;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_project: %s\n", what);
  std::abort();
}
}  // namespace

// fontconfig keeps blocks it no longer points to from the application's start on: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!tStartFuzzQtApp("fuzz_project")) Fail("no private home");
  tSetMessageBoxHook(&Answer);
  tSetFileDialogHook(&NoFile);
  tSetLogHandler(&Quiet, nullptr);
  tDemoDoc::Create();
  g_view = new OpView(nullptr);
  g_dir = new QTemporaryDir;
  // Fonts and the tree's item views allocate caches on first use (fontconfig keeps some for
  // good): one load here, so that no input is blamed for them.
  QFontMetrics(QApplication::font()).horizontalAdvance("x");
  {
    QMessageBox box(QMessageBox::Critical, "Error", "warm-up");
    box.sizeHint();
  }
  const char warm[] =
      "<?xml version=\"1.0\"?><tavrin version=\"5\"><pages><page id=\"1\" name=\"a\"/></pages>"
      "<pagetree><item name=\"a\" pageid=\"1\" expanded=\"1\"/></pagetree></tavrin>";
  const QString path = g_dir->filePath("warm.tprj");
  if (!WriteFile(path, warm, qint64(sizeof warm - 1)) || !g_view->loadProject(path)) {
    Fail("the warm-up project does not load");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString in = g_dir->filePath("in.tprj"), again = g_dir->filePath("again.tprj");
  if (!WriteFile(in, reinterpret_cast<const char*>(data), qint64(size))) Fail("cannot write input");
  const QByteArray before = g_view->writeProjectText();
  g_boxes = 0;
  if (!g_view->loadProject(in)) {
    if (g_boxes == 0) Fail("refused without a message");
    if (g_view->writeProjectText() != before) Fail("a refused file changed the document");
    return 0;
  }
  const QByteArray first = g_view->writeProjectText();
  if (!WriteFile(again, first.constData(), first.size())) Fail("cannot write the saved text");
  if (!g_view->loadProject(again)) Fail("the saved text does not load");
  if (g_view->writeProjectText() != first) Fail("save, load and save differ");
  return 0;
}
