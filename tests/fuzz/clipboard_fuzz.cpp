// Pastes mutated clipboard texts onto a page that already holds operators. Whatever the bytes,
// every pasted operator lies inside the grid on cells of its own, the copy of what was pasted
// pastes again, and taking the pasted operators away leaves the page as it was. Crashes, leaks
// and sanitizer reports are faults too.
#include <QApplication>
#include <QFontMetrics>
#include <QRect>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opclipboard.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "system/log.hpp"
#include "tests/fuzz/qt_fuzz_app.hpp"

namespace {
tGuiOpPage* g_scene = nullptr;
tU32 g_opsBefore = 0;

void Quiet(const char*, void*) {}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_clipboard: %s\n", what);
  std::abort();
}

void Check(const QList<tGuiOp*>& pasted) {
  tArray<tOp*> none;
  for (tGuiOp* item : pasted) {
    tOp* op = item->getOp();
    if (op->pos.x < 0 || op->pos.y < 0 || op->size.x < 1 || op->size.y < 1 ||
        op->pos.x + op->size.x > kOpPageColumns || op->pos.y + op->size.y > kOpPageRows) {
      Fail("a pasted operator lies outside the grid");
    }
    for (tOp* other : g_scene->getPage()->ops) {
      if (other == op) continue;
      const bool apart =
          other->pos.x >= op->pos.x + op->size.x || op->pos.x >= other->pos.x + other->size.x ||
          other->pos.y >= op->pos.y + op->size.y || op->pos.y >= other->pos.y + other->size.y;
      if (!apart) Fail("a pasted operator overlaps another");
    }
  }
}

void Remove(const QList<tGuiOp*>& pasted) {
  qDeleteAll(pasted);
  g_demoDoc->ConnectPages();
  if (g_scene->getPage()->ops.count != g_opsBefore) Fail("the page kept pasted operators");
}
}  // namespace

// fontconfig keeps blocks it no longer points to from the application's start on: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!tStartFuzzQtApp("fuzz_clipboard")) Fail("no private home");
  tSetLogHandler(&Quiet, nullptr);
  tDemoDoc::Create();
  g_scene = new tGuiOpPage(QString("Page"));
  // Operators in the way of pastes at the top-left corner and at the far edges.
  const struct {
    const char *cls, *name;
    int x, y;
  } ops[] = {{"Bitmap", "Fill", 2, 1}, {"Misc", "Path", 0, 3}, {"Mesh", "Cube", 190, 94}};
  for (const auto& o : ops) {
    tGuiOp* item = new tGuiOp(o.cls, o.name, tPoint(o.x, o.y), g_scene, tPoint(3, 1), 0, true);
    if (!item->getOp()) Fail("a fixed operator could not be placed");
    g_scene->addItem(item);
  }
  g_opsBefore = g_scene->getPage()->ops.count;
  QFontMetrics(QApplication::font()).horizontalAdvance("x");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), int(size));
  // The first byte picks the insert cell, the corners included.
  const tU8 pick = size ? data[0] : 0;
  const tPoint at((pick & 0x0f) * 193 / 15, (pick >> 4) * 94 / 15);
  const QList<tGuiOp*> pasted = tPasteOpsXml(g_scene, text, at);
  Check(pasted);
  const QByteArray copy = tWriteOpsXml(pasted);
  // Where the pasted group starts (not always the insert cell: skipped elements may have
  // held the corner), and each operator's place.
  tPoint corner(kOpPageColumns, kOpPageRows);
  QList<QRect> places;
  for (tGuiOp* item : pasted) {
    const tOp* op = item->getOp();
    corner = tPoint(std::min(corner.x, op->pos.x), std::min(corner.y, op->pos.y));
    places.append(QRect(op->pos.x, op->pos.y, op->size.x, op->size.y));
  }
  Remove(pasted);
  // The copy of what was pasted pastes again whole, on the same cells.
  const QList<tGuiOp*> again = tPasteOpsXml(g_scene, copy, corner);
  if (again.size() != pasted.size()) Fail("the copy of a paste does not paste whole");
  for (int i = 0; i < again.size(); i++) {
    const tOp* op = again[i]->getOp();
    if (QRect(op->pos.x, op->pos.y, op->size.x, op->size.y) != places[i]) {
      Fail("the copy of a paste lands elsewhere");
    }
  }
  Check(again);
  Remove(again);
  return 0;
}
