// The find-operator dialog: its five modes over a small document, case sensitivity, row
// colours, and jumping by selection, Goto and double click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/dialogs/findopdlg.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "tests/gui/named_op.hpp"

namespace {

// Sets up a document of five operators on two pages and a dialog over it. Three operators have a
// user name, and two take inputs: the Merge by its position, the Load by its link. The tests set
// the dialog's fields and compare its rows with these operators.
class FindOpDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The document must exist before the dialog is made, and TearDown goes the opposite way, so
    // the dialog never outlives the operators it lists.
    tDemoDoc::Create();
    tOpPage* textures = g_demoDoc->AddPage(0);
    textures->name = "Textures";
    texA = Add(textures, "Bitmap", "Fill", 0, 0, "texA");
    texB = Add(textures, "Bitmap", "Fill", 3, 0, "TexB");
    merge = Add(textures, "Bitmap", "Merge", 0, 1, "");
    // Six columns wide, it lies under both fills, which start at 0 and 3, and so takes both as
    // inputs.
    merge->size.x = 6;
    tOpPage* meshes = g_demoDoc->AddPage(0);
    meshes->name = "Meshes";
    box = Add(meshes, "Mesh", "Cube", 0, 0, "Box");
    load = Add(meshes, "Misc", "Load", 10, 5, "");
    // The Load has no neighbour above it; texA becomes its input through the link, across pages.
    load->SetLink(0, texA->id);
    g_demoDoc->ConnectPages();
    dlg.reset(new tFindOpDlg(nullptr));
  }
  void TearDown() override {
    dlg.reset();
    tDemoDoc::Destroy();
  }
  tOp* Add(tOpPage* page, const char* cls, const char* name, int x, int y, const char* user) {
    return tAddNamedOp(page, cls, name, x, y, user);
  }
  // The listed operators' ids in row order after sorting by id, one per row.
  std::multiset<tID> Listed() {
    // A multiset because an operator can be listed more than once, as in the mode that searches by
    // input.
    std::multiset<tID> ids;
    for (int i = 0; i < dlg->m_opTree->topLevelItemCount(); i++) {
      ids.insert(tID(dlg->m_opTree->topLevelItem(i)->data(0, Qt::UserRole).toUInt()));
    }
    return ids;
  }
  // Sets the three fields and then calls the slot directly: setChecked() does not emit clicked(),
  // and the final search must see all of them together.
  void Search(int mode, const char* what, bool caseSensitive = false) {
    dlg->m_cbCaseSensitive->setChecked(caseSensitive);
    dlg->m_modeCb->setCurrentIndex(mode);
    dlg->m_whatEdit->setText(QString::fromUtf8(what));
    dlg->OnCaseSensitiveClicked();
  }

  // Not deleted here: they belong to the document that TearDown destroys.
  tOp *texA = nullptr, *texB = nullptr, *merge = nullptr, *box = nullptr, *load = nullptr;
  std::unique_ptr<tFindOpDlg> dlg;
};

TEST_F(FindOpDlgTest, TheFormAsLaidOut) {
  EXPECT_EQ(dlg->windowTitle(), "Find operators");
  EXPECT_EQ(dlg->size(), QSize(687, 480));
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_EQ(dlg->windowModality(), Qt::NonModal);
  ASSERT_EQ(dlg->m_modeCb->count(), 5);
  EXPECT_EQ(dlg->m_modeCb->itemText(3), "Operators by type (\"class :: name\")");
  EXPECT_EQ(dlg->m_opTree->columnCount(), 5);
  EXPECT_EQ(dlg->m_opTree->headerItem()->text(4), "Position (x/y)");
  // Nothing has been searched yet, so there is no row to go to.
  EXPECT_FALSE(dlg->m_gotoBtn->isEnabled());
  EXPECT_EQ(dlg->m_gotoBtn->text(), "&Goto");
}

TEST_F(FindOpDlgTest, TheFiveModes) {
  // The modes search by user name, type name, class, "class :: name" and the user name of an
  // input. In the last, "tex" finds the Merge twice, through texA and TexB, and the Load once
  // through texA; matching case for "TexB" leaves the Merge once.
  struct Case {
    int mode;
    const char* what;
    bool caseSensitive;
    std::vector<tOp*> expected;
  };
  const std::vector<Case> cases = {
      {0, "", false, {texA, texB, box}},  // only operators with a user name
      {0, "tex", false, {texA, texB}},
      {0, "tex", true, {texA}},
      {1, "", false, {texA, texB, merge, box, load}},  // every operator
      {1, "fi", false, {texA, texB}},
      {1, "fi", true, {}},
      {2, "mesh", false, {box}},
      {3, "Bitmap :: Me", false, {merge}},
      {3, "misc :: load", false, {load}},
      // The operators taking a named input, once per matching input; not the named ones.
      {4, "tex", false, {merge, merge, load}},
      {4, "TexB", true, {merge}},
      {4, "box", false, {}},
  };
  for (const Case& c : cases) {
    Search(c.mode, c.what, c.caseSensitive);
    std::multiset<tID> expected;
    for (tOp* op : c.expected) expected.insert(op->id);
    EXPECT_EQ(Listed(), expected) << c.mode << " \"" << c.what << "\"";
    // The button follows the result: enabled exactly when at least one row is listed.
    EXPECT_EQ(dlg->m_gotoBtn->isEnabled(), !c.expected.empty()) << c.mode << " " << c.what;
  }
}

TEST_F(FindOpDlgTest, RowsCarryTheOperatorAndItsColours) {
  Search(0, "Box");
  ASSERT_EQ(dlg->m_opTree->topLevelItemCount(), 1);
  QTreeWidgetItem* row = dlg->m_opTree->topLevelItem(0);
  const char* texts[] = {"Meshes", "Mesh", "Cube", "Box", "0/0"};
  // The descriptor packs its colour with red in the lowest byte, then green, then blue.
  const tU32 c = box->descriptor->color;
  const QColor color(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(row->text(i).toStdString(), texts[i]);
    EXPECT_EQ(row->background(i).color(), color) << i;
    EXPECT_EQ(row->foreground(i).color(), tOpRowTextColor(color)) << i;
  }
  EXPECT_EQ(row->data(0, Qt::UserRole).toUInt(), box->id);
  // The weighted value (11 r + 16 g + 5 b) / 32: white up to 128, black from 129.
  EXPECT_EQ(tOpRowTextColor(QColor(128, 128, 128)), QColor(Qt::white));
  EXPECT_EQ(tOpRowTextColor(QColor(129, 129, 129)), QColor(Qt::black));
  // Green alone gives 16 * 255 = 4080, and 4080 / 32 is just under 128. Blue 16 adds 5 * 16 = 80,
  // and 4160 / 32 = 130 crosses the limit.
  EXPECT_EQ(tOpRowTextColor(QColor(0, 255, 0)), QColor(Qt::white));   // 127.5, truncated
  EXPECT_EQ(tOpRowTextColor(QColor(0, 255, 16)), QColor(Qt::black));  // 130
}

TEST_F(FindOpDlgTest, SelectingJumpsGotoAndDoubleClickJumpAndClose) {
  QSignalSpy jumps(dlg.get(), &tFindOpDlg::onOpGoto);
  // Chosen before the dialog is shown, because showing it runs the search with this mode.
  dlg->m_modeCb->setCurrentIndex(1);
  dlg->show();  // searches again: every operator, the first row selected without a jump
  ASSERT_EQ(dlg->m_opTree->topLevelItemCount(), 5);
  EXPECT_TRUE(dlg->m_opTree->topLevelItem(0)->isSelected());
  EXPECT_TRUE(dlg->m_gotoBtn->isEnabled());
  // Selecting the first row by program must not move the view; only the user's choice does.
  EXPECT_EQ(jumps.count(), 0);

  // Selecting a row by mouse jumps and leaves the dialog open.
  QTreeWidgetItem* third = dlg->m_opTree->topLevelItem(2);
  // The rectangle is in viewport coordinates, so the click is sent to the viewport and not to the
  // tree.
  const QRect r = dlg->m_opTree->visualItemRect(third);
  QTest::mouseClick(dlg->m_opTree->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  ASSERT_EQ(jumps.count(), 1);
  // takeFirst() also removes the signal, so the next count starts from zero again.
  EXPECT_EQ(jumps.takeFirst()[0].value<tID>(), tID(third->data(0, Qt::UserRole).toUInt()));
  EXPECT_TRUE(dlg->isVisible());

  // Goto jumps to the same row once more and closes.
  QTest::mouseClick(dlg->m_gotoBtn, Qt::LeftButton);
  ASSERT_EQ(jumps.count(), 1);
  EXPECT_EQ(jumps.takeFirst()[0].value<tID>(), tID(third->data(0, Qt::UserRole).toUInt()));
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), int(QDialog::Accepted));

  // A double click jumps and closes too.
  dlg->show();
  // Fetched after show(), which searches again, so no item of the earlier listing is used.
  QTreeWidgetItem* second = dlg->m_opTree->topLevelItem(1);
  const QRect r2 = dlg->m_opTree->visualItemRect(second);
  // A double click as a window system delivers it: press, release, double click, release.
  QWidget* viewport = dlg->m_opTree->viewport();
  // This first click can already jump by selecting the row, which is why the count below is a
  // minimum and only the last jump is compared.
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, r2.center());
  QMouseEvent dbl(QEvent::MouseButtonDblClick, r2.center(), viewport->mapToGlobal(r2.center()),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &dbl);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, r2.center());
  EXPECT_FALSE(dlg->isVisible());
  ASSERT_GE(jumps.count(), 1);
  EXPECT_EQ(jumps.last()[0].value<tID>(), tID(second->data(0, Qt::UserRole).toUInt()));

  // Cancel closes without a jump.
  dlg->show();
  // Cleared after show(), so that only a jump caused by Cancel would be counted.
  jumps.clear();
  QTest::mouseClick(dlg->m_cancelBtn, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), int(QDialog::Rejected));
  EXPECT_EQ(jumps.count(), 0);
}

TEST_F(FindOpDlgTest, GotoWithoutARowDoesNothing) {
  QSignalSpy jumps(dlg.get(), &tFindOpDlg::onOpGoto);
  dlg->show();
  // Changing the text searches by itself; no slot is called here before the rows are counted.
  dlg->m_whatEdit->setText("no such operator");
  ASSERT_EQ(dlg->m_opTree->topLevelItemCount(), 0);
  EXPECT_FALSE(dlg->m_gotoBtn->isEnabled());
  // Called directly, since a click on the disabled button would never reach the slots. Both must
  // cope with having no row: no jump, and the dialog stays open.
  dlg->OnGotoClicked();
  dlg->OnOpTreeDoubleClick(nullptr);
  EXPECT_EQ(jumps.count(), 0);
  EXPECT_TRUE(dlg->isVisible());
}

}  // namespace
