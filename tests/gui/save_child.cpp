// The writer the killed-save test kills: builds a 10,000-operator project in an operator view
// (Qt's offscreen platform), saves it complete as "a.tprj" and, with one parameter changed, as
// "b.tprj", then "project.tprj" as a copy of a, prints "ready <ms of one save>" and saves
// project.tprj over and over, b and a in turn, until it is killed.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "cautious_dialogs.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "tests/support/test_home.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QTemporaryDir home;
  if (!tUsePrivateHome(home)) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tAnswerDialogsCautiously();
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  tDemoDoc::Create();
  OpView view(nullptr);
  tOp* first = nullptr;
  // Two pages of 5,000: 60 three-cell operators a row.
  for (int p = 0; p < 2; p++) {
    tGuiOpPage* scene = view.createPage(QString("Page %1").arg(p));
    for (int i = 0; i < 5000; i++) {
      tGuiOp* item =
          new tGuiOp("Bitmap", "Fill", tPoint((i % 60) * 3, i / 60), scene, tPoint(3, 1), 0, false);
      if (!item->getOp()) return 3;
      scene->addItem(item);
      if (!first) first = item->getOp();
    }
  }
  tI32* red = first->GetIntBase(1);
  red[0] = 10;
  QElapsedTimer clock;
  clock.start();
  if (!view.saveProject(dir.filePath("a.tprj"), false)) return 4;
  const qint64 ms = clock.elapsed();
  red[0] = 200;
  if (!view.saveProject(dir.filePath("b.tprj"), false)) return 4;
  red[0] = 10;
  if (!view.saveProject(dir.filePath("project.tprj"), false)) return 4;
  printf("ready %lld\n", static_cast<long long>(ms));
  fflush(stdout);
  for (int n = 0;; n++) {
    red[0] = n % 2 ? 10 : 200;
    if (!view.saveProject(dir.filePath("project.tprj"), false)) return 5;
  }
}
