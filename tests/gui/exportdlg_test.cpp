// The export dialog: the operators it offers, the file it proposes, its checks and the files it
// writes (the same as the demo-script export's).
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include "gui/dialogs/exportdlg.hpp"
#include "opstacking/demoexport.hpp"
#include "opview_fixture.hpp"

namespace {

// Adds a builder for complete demos and two readers to the operator view fixture. The tests lay
// operators out on pages, connect them, and then compare what the dialog lists or writes with that
// document.
class ExportDlgTest : public tOpViewTest {
 public:
  // A demo that validates: cube, model, scene, camera (with its POV), entry, demo.
  tOp* AddDemo(tGuiOpPage* scene, int x, const char* name) {
    // Class and name of the operator types from top to bottom. They are placed in successive rows
    // of one column, so connecting the pages makes each the input of the one below it.
    const char* chain[][2] = {{"Mesh", "Cube"},     {"Model", "Model"},     {"Misc", "Scene"},
                              {"Effect", "Camera"}, {"Sequencer", "Scene"}, {"Misc", "Demo"}};
    tGuiOp* last = nullptr;
    tGuiOp* camera = nullptr;
    for (int row = 0; row < 6; row++) {
      last = AddOp(scene, chain[row][0], chain[row][1], x, row, 4, 1);
      // Gives up on the first operator that cannot be added; the callers assert on the result.
      if (!last) return nullptr;
      if (row == 3) camera = last;
    }
    // The chain covers the columns x to x + 3. At x + 5 this operator touches none of it and
    // reaches the camera only through the link.
    tGuiOp* pov = AddOp(scene, "Misc", "POV", x + 5, 0, 4, 1);
    if (!pov) return nullptr;
    camera->getOp()->SetLink(0, pov->getOp()->id);
    // The name goes to the last operator of the chain, the Demo. An empty one gives a valid demo
    // that the dialog does not offer.
    last->getOp()->userName = name;
    g_demoDoc->ConnectPages();
    return last->getOp();
  }
  static std::vector<std::string> Items(const QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); i++) items.push_back(box->itemText(i).toStdString());
    return items;
  }
  // The marker sets a file that cannot be opened apart from an empty one.
  static std::string ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
  }
};

TEST_F(ExportDlgTest, ProposesTheProjectNameWithTheScriptExtension) {
  tExportDlg dlg(nullptr);
  dlg.setProjectPath("/demos/intro.final.tprj");
  // The name is cut at its first dot, not its last: intro.final.tprj becomes intro.tscr in the
  // same directory.
  EXPECT_EQ(dlg.proposedScriptPath().toStdString(), "/demos/intro.tscr");
  // Without a project the proposal falls back to a fixed name beside the application.
  dlg.setProjectPath(QString());
  EXPECT_EQ(dlg.proposedScriptPath(), QCoreApplication::applicationDirPath() + "/untitled.tscr");
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Export demo");
  EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
}

TEST_F(ExportDlgTest, ListsNamedDemosAndWhatStandsForThem) {
  tGuiOpPage* main = AddPage("Main");
  tGuiOpPage* other = AddPage("Other");
  tOp* demo = AddDemo(main, 0, "intro");
  ASSERT_TRUE(demo);
  ASSERT_EQ(demo->error, tOpError::None);
  ASSERT_TRUE(AddDemo(main, 20, ""));  // unnamed: never listed
  // Row 6 is directly below the Demo in row 5, so the Store takes it as its input.
  ASSERT_TRUE(AddOp(main, "Misc", "Store", 0, 6, 4, 1));
  tGuiOp* load = AddOp(other, "Misc", "Load", 0, 0, 4, 1);
  ASSERT_TRUE(load);
  load->getOp()->SetLink(0, demo->id);
  g_demoDoc->ConnectPages();
  tExportDlg dlg(nullptr);
  dlg.show();
  // One demo makes three entries: itself, the Store below it and the Load on the other page. The
  // name is the demo's, the page in brackets is that of the listed operator.
  const std::vector<std::string> expected{"intro (Main)", "intro (Main)", "intro (Other)"};
  std::vector<std::string> precalc = expected;
  precalc.insert(precalc.begin(), "Disable precalc screen");
  EXPECT_EQ(Items(dlg.CbProdOps), expected);
  EXPECT_EQ(Items(dlg.CbPrecalcOps), precalc);
  for (int i = 0; i < dlg.CbProdOps->count(); i++) {
    // Whatever operator an entry stands for, its data already points at the demo behind it.
    EXPECT_EQ(dlg.CbProdOps->itemData(i).value<const tOp*>(), demo);
  }
  // A null operator is how the first entry says that there is no precalc screen.
  EXPECT_EQ(dlg.CbPrecalcOps->itemData(0).value<const tOp*>(), nullptr);
  EXPECT_TRUE(dlg.BtnExport->isEnabled());
  // The same operator twice is refused before any file is asked for.
  dlg.CbPrecalcOps->setCurrentIndex(1);
  dlg.BtnExport->click();
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Production and precalc operators can't be the same!");
  EXPECT_TRUE(dlg.isVisible());
}

TEST_F(ExportDlgTest, NoDemoDisablesExportAndSaysWhy) {
  tGuiOpPage* page = AddPage();
  AddOp(page, "Bitmap", "Fill", 0, 0);
  ASSERT_TRUE(AddDemo(page, 20, ""));  // unnamed: not offered
  tExportDlg dlg(nullptr);
  dlg.show();
  EXPECT_EQ(dlg.CbProdOps->count(), 0);
  EXPECT_EQ(dlg.CbProdOps->currentText().toStdString(), "");
  EXPECT_TRUE(dlg.CbProdOps->placeholderText().contains("named Demo"));
  EXPECT_EQ(Items(dlg.CbPrecalcOps), std::vector<std::string>{"Disable precalc screen"});
  EXPECT_FALSE(dlg.BtnExport->isEnabled());
}

TEST_F(ExportDlgTest, WritesTheSameFilesAsTheDemoScriptExport) {
  tOp* demo = AddDemo(AddPage("Main"), 0, "intro");
  ASSERT_TRUE(demo && demo->error == tOpError::None);
  tExportDlg dlg(nullptr);
  dlg.setProjectPath(Path("intro.tprj"));
  dlg.show();
  // Cancelling the file dialog writes nothing and keeps the dialog open.
  dlg.BtnExport->click();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(QFile::exists(Path("intro.tscr")));
  // From here on the file dialog answers with this path; before, it counted as cancelled.
  fileAnswer() = Path("intro.tscr");
  dlg.BtnExport->click();
  // The streamed part is evaluated only when the check fails, so the first box is not touched
  // while the list is empty.
  EXPECT_TRUE(boxes().empty()) << boxes()[0].text;
  EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
  tString error;
  const std::string reference = Path("reference.tscr").toStdString();
  ASSERT_TRUE(tExportDemoScript(demo, nullptr, reference.c_str(), error)) << error.c_str();
  const std::string script = ReadAll(Path("intro.tscr"));
  // The marker for an unreadable file is only 9 characters long, so this also proves that the
  // script exists.
  EXPECT_GE(script.size(), 60u);
  EXPECT_EQ(script, ReadAll(Path("reference.tscr")));
  EXPECT_EQ(ReadAll(Path("intro.tscr.hpp")), ReadAll(Path("reference.tscr.hpp")));
}

TEST_F(ExportDlgTest, ATypedNameWithoutExtensionIsWrittenAsAScript) {
  tOp* demo = AddDemo(AddPage("Main"), 0, "intro");
  ASSERT_TRUE(demo && demo->error == tOpError::None);
  tExportDlg dlg(nullptr);
  dlg.setProjectPath(Path("intro.tprj"));
  dlg.show();
  fileAnswer() = Path("final");
  dlg.BtnExport->click();
  EXPECT_TRUE(boxes().empty()) << boxes()[0].text;
  // The extension is added to the typed name, and the second file adds its own to that: final,
  // final.tscr, final.tscr.hpp.
  EXPECT_GE(ReadAll(Path("final.tscr")).size(), 60u);
  EXPECT_NE(ReadAll(Path("final.tscr.hpp")), "<missing>");
  EXPECT_FALSE(QFile::exists(Path("final")));
}

// The hook is a plain function, so what it sees is passed to the test through globals.
tExportDlg* g_ran = nullptr;
QString g_proposed;
// Stands in for running the dialog and returns at once, so no modal loop holds up the test. The
// cast gives null for another kind of dialog.
int RecordRun(QDialog& dialog) {
  g_ran = qobject_cast<tExportDlg*>(&dialog);
  if (g_ran) g_proposed = g_ran->proposedScriptPath();
  return QDialog::Rejected;
}

TEST_F(ExportDlgTest, FileExportRunsTheViewsDialogWithTheProjectPath) {
  view->setProjectFile("/demos/intro.final.tprj");
  tSetDialogExecHook(&RecordRun);
  tEventManager::instance()->broadcast(tEvent(FileExport));
  // Puts a hook without side effects in place, so later dialogs are rejected and no longer
  // recorded here.
  tSetDialogExecHook([](QDialog&) { return int(QDialog::Rejected); });
  EXPECT_EQ(g_ran, view->getExportDlg());
  EXPECT_EQ(g_proposed.toStdString(), "/demos/intro.tscr");
}

}  // namespace
