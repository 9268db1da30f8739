#pragma once
// A fresh document with an operator view over it for every test, message boxes answered by
// the test (and recorded), and helpers to put pages and operators into the view and to load
// project text through a file.
#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "gui/dockwidgets/opview/pagetree.hpp"
#include "gui/dockwidgets/opview/pageview.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opbudget.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/op_params.hpp"

struct tShownBox {
  std::string title;
  std::string text;
};

class tOpViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tDemoDoc::Create();
    boxes().clear();
    answer() = QMessageBox::Ok;
    fileAnswer().clear();
    tSetMessageBoxHook(&Answer);
    tSetFileDialogHook(&NoFile);
    view = new OpView(nullptr);
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    view->resetProject();
    delete view;
    // Boxes stay answered after the test: nothing may wait on a modal box.
    answer() = QMessageBox::Cancel;
    tGuiOpPage::setDpiOverride(0);
    tDemoDoc::Destroy();
    tOpBudget::FreeAll();
  }

 public:
  static std::vector<tShownBox>& boxes() {
    static std::vector<tShownBox> list;
    return list;
  }
  static QMessageBox::StandardButton& answer() {
    static QMessageBox::StandardButton a = QMessageBox::Ok;
    return a;
  }
  static QString& fileAnswer() {
    static QString a;
    return a;
  }
  static QString NoFile(QWidget*, bool, const QString&, const QString&) { return fileAnswer(); }
  static QMessageBox::StandardButton Answer(QMessageBox& box) {
    boxes().push_back({box.windowTitle().toStdString(), box.text().toStdString()});
    return answer();
  }

  tGuiOpPage* AddPage(const char* name = "Page", tID id = 0) {
    tGuiOpPage* scene = view->createPage(QString::fromUtf8(name));
    if (id) scene->getPage()->id = id;
    return scene;
  }
  // An item on the scene, connected; a test failure and null when the page refused it.
  tGuiOp* AddOp(tGuiOpPage* scene, const char* opClass, const char* name, int x, int y, int w = 0,
                int h = 0, tID id = 0) {
    tGuiOp* item = new tGuiOp(opClass, name, tPoint(x, y), scene, tPoint(w, h), id, true);
    if (!item->getOp()) {
      delete item;
      ADD_FAILURE() << opClass << " " << name << " at " << x << "," << y;
      return nullptr;
    }
    scene->addItem(item);
    return item;
  }
  static tU32 Param(const tOp* op, const char* name) {
    return tOpParamIndex(*op->descriptor, name);
  }

  std::string Save() { return view->writeProjectText().toStdString(); }
  QString Path(const char* name) const { return dir.filePath(name); }
  // Writes text to a file of the test's folder and loads it.
  bool Load(const std::string& text, const char* name = "in.tprj") {
    QFile f(Path(name));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text.data(), qint64(text.size()));
    f.close();
    return view->loadProject(Path(name));
  }
  // Saves, loads what was saved and saves again.
  std::string Cycle() {
    std::string text = Save();
    EXPECT_TRUE(Load(text, "cycle.tprj"));
    return Save();
  }
  tOp* OnlyOp() const {
    for (tOpPage* p : g_demoDoc->pages) {
      if (p->ops.count) return p->ops[0];
    }
    return nullptr;
  }

  OpView* view = nullptr;
  QTemporaryDir dir;
};
