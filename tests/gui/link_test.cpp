// The link editor and the link-operator dialog over one small document: the field's texts,
// setting and clearing links, the local menu's entries and order, go-to, and the dialog's
// categories, filter, candidate and type tests and selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWidgetAction>
#include <set>
#include <string>
#include <vector>

#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dialogs/linkopdlg.hpp"
#include "gui/dockwidgets/paramview/linkframe.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "tests/gui/named_op.hpp"

namespace {

// The fixture builds one document with two pages afresh for each test and keeps pointers to its
// operators, which stay usable until TearDown destroys the document. Most tests wrap the heightmap
// link of `field` in a tLinkFrame or open a tLinkOpDlg with a type mask, act through the widgets,
// then read the result back from the operator and the widget. Menus and modal dialogs would block
// a test, so tests that reach them put a function of their own in place of the blocking call.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tDemoDoc::Create();
    textures = g_demoDoc->AddPage(0);
    textures->name = "Textures";
    alpha = Add(textures, "Bitmap", "Fill", 0, 0, "alpha");
    beta = Add(textures, "Bitmap", "Fill", 4, 0, "Beta");
    rnd = Add(textures, "Bitmap", "Fill", 8, 0, "R&D");
    Add(textures, "Bitmap", "Fill", 12, 0, "");  // unnamed
    mesh = Add(textures, "Mesh", "Cube", 16, 0, "box");
    load = Add(textures, "Misc", "Load", 20, 0, "loaded");
    load->SetLink(0, alpha->id);
    field = Add(textures, "Misc", "Texture cube", 0, 5, "");
    heightmap = ParamIndex(field, "Left face");
    // Every link of the cube gets a valid target, so the error state later depends on the
    // heightmap link alone: clearing that one must give LinkMissing, and setting it to another
    // bitmap must give no error.
    for (tU32 i = 0; i < field->paramCount; i++) {
      if (field->GetParamDescriptor(i).type == tParamType::Link) field->SetLink(i, alpha->id);
    }
    plane = Add(textures, "Mesh", "Plane", 0, 8, "");
    others = g_demoDoc->AddPage(0);
    others->name = "Others";
    far = Add(others, "Bitmap", "Fill", 0, 0, "9lives");
    below = Add(others, "Bitmap", "Fill", 4, 0, "");
    // The Store sits at row 1 directly under the unnamed bitmap at row 0 in the same column, so it
    // stands for that bitmap. It gives the tests an operator whose own name and resolved type come
    // from two different operators.
    store = Add(others, "Misc", "Store", 4, 1, "kept");
    // Connecting comes last, when all operators and links exist. Tests that add an operator or
    // change a link directly on the operator call it again where they depend on the connections.
    g_demoDoc->ConnectPages();
  }
  // Both hooks are global and would outlive the test that set them, so they are put back here even
  // for tests that never touched them.
  void TearDown() override {
    tSetDialogExecHook(nullptr);
    tLinkFrame::s_execMenu = s_defaultMenu;
    tDemoDoc::Destroy();
  }
  tOp* Add(tOpPage* page, const char* cls, const char* name, int x, int y, const char* user) {
    return tAddNamedOp(page, cls, name, x, y, user);
  }
  // Looks a parameter up by its exact name. A missing name records a failure but does not stop the
  // test, which then goes on with parameter 0. ASSERT macros cannot be used here because the
  // function returns a value.
  static tU32 ParamIndex(tOp* op, const char* name) {
    for (tU32 i = 0; i < op->paramCount; i++) {
      if (qstrcmp(op->GetParamDescriptor(i).name, name) == 0) return i;
    }
    ADD_FAILURE() << name;
    return 0;
  }
  // The menu as texts: headers as "[class]", entries as their texts.
  static std::vector<std::string> MenuTexts(QMenu& menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu.actions()) {
      // Headers are recognised by their class, since a QWidgetAction is also a QAction. The text
      // sits in a label somewhere inside the header's widget; findChild searches the children, not
      // the widget itself.
      if (QWidgetAction* header = qobject_cast<QWidgetAction*>(action)) {
        QLabel* label = header->defaultWidget()->findChild<QLabel*>();
        texts.push_back("[" + label->text().toStdString() + "]");
      } else {
        texts.push_back(action->text().toStdString());
      }
    }
    return texts;
  }
  // Collects the ids that the rows carry in the user data of column 0. A set drops order and
  // duplicates, so tests that care about the sorting look at single rows instead.
  static std::set<tID> Listed(const tLinkOpDlg& dlg) {
    std::set<tID> ids;
    for (int i = 0; i < dlg.m_opTree->topLevelItemCount(); i++) {
      ids.insert(tID(dlg.m_opTree->topLevelItem(i)->data(0, Qt::UserRole).toUInt()));
    }
    return ids;
  }
  // Finds a category by its shown text. An empty child name asks for the top-level entry itself; a
  // name that is not there gives null, which Pick reports.
  static QTreeWidgetItem* Category(const tLinkOpDlg& dlg, const QString& top,
                                   const QString& child = QString()) {
    for (int i = 0; i < dlg.m_pageTree->topLevelItemCount(); i++) {
      QTreeWidgetItem* item = dlg.m_pageTree->topLevelItem(i);
      if (item->text(0) != top) continue;
      if (child.isEmpty()) return item;
      for (int c = 0; c < item->childCount(); c++) {
        if (item->child(c)->text(0) == child) return item->child(c);
      }
    }
    return nullptr;
  }
  // Making the item current is what a click in the tree would do. The assertion leaves only this
  // helper, so after a missing category the calling test still runs on and compares the list as it
  // was.
  static void Pick(tLinkOpDlg& dlg, QTreeWidgetItem* item) {
    ASSERT_TRUE(item);
    dlg.m_pageTree->setCurrentItem(item);
  }

  static tLinkFrame::tMenuExecFunc s_defaultMenu;
  tOpPage *textures, *others;
  tOp *alpha, *beta, *rnd, *mesh, *load, *field, *plane, *far, *below, *store;
  tU32 heightmap = 0;
};
// Copied during static initialisation, before a test replaces the function, so TearDown has the
// original to restore.
tLinkFrame::tMenuExecFunc LinkTest::s_defaultMenu = tLinkFrame::s_execMenu;

TEST_F(LinkTest, FieldShowsTheLinkedOperatorOrTheEmptyText) {
  struct Case {
    tID link;
    const char* text;
  };
  const Case cases[] = {
      {0, "<< Empty >> (Required link!)"},
      {alpha->id, "alpha (Textures)"},
      {far->id, "9lives (Others)"},
      {12345, "<< Empty >> (Required link!)"},  // an id no operator has
  };
  for (const Case& c : cases) {
    // The link is written to the operator before the frame exists, so the text checked is the one
    // the frame works out when it is built. An id without an operator must read the same as no
    // link at all.
    field->SetLink(heightmap, c.link);
    tLinkFrame frame(field, heightmap);
    EXPECT_EQ(frame.lineEdit()->text().toStdString(), c.text);
    EXPECT_TRUE(frame.lineEdit()->isReadOnly());
  }
  // A link that is not required has no warning.
  tLinkFrame optional(plane, ParamIndex(plane, "Material"));
  EXPECT_EQ(optional.lineEdit()->text(), QString("<< Empty >>"));
}

TEST_F(LinkTest, SetLinkStoresOnlyExistingIdsReconnectsAndAnnounces) {
  tLinkFrame frame(field, heightmap);
  QSignalSpy spy(&frame, &tLinkFrame::onParamChanged);
  frame.setLink(beta->id);
  EXPECT_EQ(field->GetLink(heightmap), beta->id);
  EXPECT_EQ(field->error, tOpError::None);
  // The test never connects the pages itself after setLink, so finding beta among the inputs shows
  // that setLink did it.
  EXPECT_GE(field->linkInputs.Find(beta), 0);
  EXPECT_EQ(frame.lineEdit()->text(), QString("Beta (Textures)"));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.last().at(0).toInt(), int(heightmap));

  // Reset by hand so that the check below can only be met by the second setLink. The unknown id is
  // stored as 0, not kept as a stale number, and this still counts as a change: the operator is
  // marked and the signal is sent again.
  field->changed = 0;
  frame.setLink(999999);  // nowhere
  EXPECT_EQ(field->GetLink(heightmap), 0u);
  EXPECT_TRUE(field->changed);
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(LinkTest, ClearingARequiredLinkShowsTheWarningAndTheError) {
  field->SetLink(heightmap, alpha->id);
  g_demoDoc->ConnectPages();
  // Without a clean state first, the LinkMissing at the end could have been there before the
  // click.
  ASSERT_EQ(field->error, tOpError::None);
  tLinkFrame frame(field, heightmap);
  frame.show();
  QTest::mouseClick(frame.clearButton(), Qt::LeftButton);
  EXPECT_EQ(field->GetLink(heightmap), 0u);
  EXPECT_EQ(frame.lineEdit()->text(), QString("<< Empty >> (Required link!)"));
  EXPECT_EQ(field->error, tOpError::LinkMissing);
}

TEST_F(LinkTest, GotoEmitsTheLinkedIdOrNothing) {
  field->SetLink(heightmap, 0);
  tLinkFrame frame(field, heightmap);
  frame.show();
  QSignalSpy spy(&frame, &tLinkFrame::onOpGoto);
  QTest::mouseClick(frame.gotoButton(), Qt::LeftButton);
  EXPECT_EQ(spy.count(), 0);
  // Written past the frame on purpose, because frame.setLink would have turned the unknown id into
  // 0. The go-to button therefore has to look the operator up when it is clicked and stay silent
  // if there is none.
  field->SetLink(heightmap, 4242);  // stale id
  QTest::mouseClick(frame.gotoButton(), Qt::LeftButton);
  EXPECT_EQ(spy.count(), 0);
  frame.setLink(far->id);
  QTest::mouseClick(frame.gotoButton(), Qt::LeftButton);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.last().at(0).value<tID>(), far->id);
}

TEST_F(LinkTest, LocalMenuGroupsByTypeAndOrdersNamesDescending) {
  tLinkFrame frame(field, heightmap);
  std::unique_ptr<QMenu> menu(frame.buildLocalMenu(nullptr));
  // One header for the bitmaps; "R&D" keeps its ampersand; no mesh, no unnamed, no Load.
  const std::vector<std::string> expected = {"[Bitmap]", "R&&D", "Beta", "alpha"};
  EXPECT_EQ(MenuTexts(*menu), expected);
  // A Store above nothing stands for itself and accepts anything: after the bitmaps (its type
  // is the largest) under its own header.
  Add(textures, "Misc", "Store", 24, 0, "zz");
  g_demoDoc->ConnectPages();
  std::unique_ptr<QMenu> mixed(frame.buildLocalMenu(nullptr));
  // Types go upwards while names go downwards within a type. "zz" would lead a list sorted by name
  // alone, but comes last here because its type is compared first.
  const std::vector<std::string> mixedExpected = {"[Bitmap]", "R&&D",   "Beta",
                                                  "alpha",    "[Misc]", "zz"};
  EXPECT_EQ(MenuTexts(*mixed), mixedExpected);
}

TEST_F(LinkTest, ClickIntoTheFieldLinksTheChosenEntry) {
  tLinkFrame frame(field, heightmap);
  frame.show();
  static QPoint s_at;
  static QString s_choose;
  // Assigned here and not in the declaration, because a static is initialised only once and the
  // test leaves another value behind. The variables are static so that the lambda, which captures
  // nothing, can reach them.
  s_choose = "Beta";
  tLinkFrame::s_execMenu = [](QMenu& menu, const QPoint& at) -> QAction* {
    s_at = at;
    for (QAction* a : menu.actions()) {
      if (a->text() == s_choose) return a;
    }
    return nullptr;
  };
  QSignalSpy spy(&frame, &tLinkFrame::onParamChanged);
  QTest::mouseClick(frame.lineEdit(), Qt::LeftButton);
  EXPECT_EQ(field->GetLink(heightmap), beta->id);
  EXPECT_EQ(spy.count(), 1);
  // The menu opens at the lower left corner of the field, in global coordinates.
  EXPECT_EQ(s_at, frame.lineEdit()->mapToGlobal(frame.lineEdit()->rect().bottomLeft()));
  // Closing without a choice changes nothing.
  s_choose = "none of them";
  QTest::mouseClick(frame.lineEdit(), Qt::LeftButton);
  EXPECT_EQ(field->GetLink(heightmap), beta->id);
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(LinkTest, NoCandidatesOpensNoMenu) {
  tLinkFrame frame(plane, ParamIndex(plane, "Material"));  // no material on the page
  frame.show();
  static int s_opened;
  s_opened = 0;
  tLinkFrame::s_execMenu = [](QMenu&, const QPoint&) -> QAction* {
    s_opened++;
    return nullptr;
  };
  QTest::mouseClick(frame.lineEdit(), Qt::LeftButton);
  // The replacement function is never called, so the frame drops an empty menu before showing it.
  EXPECT_EQ(s_opened, 0);
}

TEST_F(LinkTest, SelectGloballyLinksTheDialogsChoice) {
  tLinkFrame frame(field, heightmap);
  frame.show();
  static tID s_pick;
  struct Case {
    tID pick;
    bool accept;
    tID expected;
    const char* text;
  };
  const Case cases[] = {
      {far->id, true, far->id, "9lives (Others)"},
      {alpha->id, false, far->id, "9lives (Others)"},  // cancelled: unchanged
      {0, true, 0, "<< Empty >> (Required link!)"},    // accepted without a row: cleared
  };
  // The cases share one frame and build on each other: the cancelled one expects the link to `far`
  // that the first one set, and the last one clears it. Reordering them changes the expected
  // values.
  for (const Case& c : cases) {
    s_pick = c.pick;
    if (c.accept) {
      tSetDialogExecHook([](QDialog& d) -> int {
        // The cast relies on the find button opening a tLinkOpDlg and no other dialog. The
        // function runs in place of the modal loop and its return value counts as the user's
        // answer. No row carries id 0, so that pick selects nothing.
        tLinkOpDlg& dlg = static_cast<tLinkOpDlg&>(d);
        for (int i = 0; i < dlg.m_opTree->topLevelItemCount(); i++) {
          QTreeWidgetItem* item = dlg.m_opTree->topLevelItem(i);
          if (tID(item->data(0, Qt::UserRole).toUInt()) == s_pick) item->setSelected(true);
        }
        return QDialog::Accepted;
      });
    } else {
      tSetDialogExecHook([](QDialog&) -> int { return QDialog::Rejected; });
    }
    QTest::mouseClick(frame.findButton(), Qt::LeftButton);
    EXPECT_EQ(field->GetLink(heightmap), c.expected);
    EXPECT_EQ(frame.lineEdit()->text().toStdString(), c.text);
  }
}

TEST_F(LinkTest, DialogFormAndCategories) {
  tLinkOpDlg dlg(tOpTypeBits(tOpResultType::Bitmap));
  EXPECT_EQ(dlg.windowTitle(), QString("Link operator"));
  EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
  EXPECT_FALSE(dlg.m_selectBtn->isEnabled());
  EXPECT_EQ(dlg.getSelectedOpId(), 0u);
  std::vector<std::string> tops;
  for (int i = 0; i < dlg.m_pageTree->topLevelItemCount(); i++) {
    tops.push_back(dlg.m_pageTree->topLevelItem(i)->text(0).toStdString());
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"All stored", "Alphabetically", "By page", "Found"}));
  // Letters of every named operator, the mesh and the Load one included; "9lives" under none.
  QTreeWidgetItem* letters = Category(dlg, "Alphabetically");
  std::string used;
  for (int c = 0; c < letters->childCount(); c++) used += letters->child(c)->text(0).toStdString();
  // Letters are folded to upper case and listed once: "Beta" and "box" share the B. They ignore
  // the type mask, so L appears for "loaded" although that category lists nothing for a bitmap
  // link.
  EXPECT_EQ(used, "ABKLR");
  QTreeWidgetItem* pages = Category(dlg, "By page");
  EXPECT_TRUE(pages->isExpanded());
  ASSERT_EQ(pages->childCount(), 2);
  EXPECT_EQ(pages->child(1)->data(0, Qt::UserRole).toUInt(), others->id);
  // All stored at first, sorted by user name.
  EXPECT_EQ(Listed(dlg), (std::set<tID>{alpha->id, beta->id, rnd->id, far->id, store->id}));
  EXPECT_EQ(dlg.m_opTree->topLevelItem(0)->text(1), QString("9lives"));
}

TEST_F(LinkTest, DialogListsPerCategoryAndFilter) {
  const tU32 bitmaps = tOpTypeBits(tOpResultType::Bitmap);
  struct Case {
    const char* top;
    const char* child;
    const char* filter;
    bool caseSensitive;
    std::set<tID> expected;
  };
  const std::vector<Case> cases = {
      {"All stored", "", "", false, {alpha->id, beta->id, rnd->id, far->id, store->id}},
      {"All stored", "", "b", false, {beta->id}},
      {"All stored", "", "b", true, {}},
      {"Found", "", "", false, {}},
      {"Found", "", "b", false, {beta->id}},
      {"Found", "", "E", false, {beta->id, far->id, store->id}},
      {"Alphabetically", "A", "", false, {alpha->id}},
      {"Alphabetically", "B", "", false, {beta->id}},
      {"Alphabetically", "L", "", false, {}},  // only the Load operator
      {"Alphabetically", "", "", false, {}},
      {"By page", "Others", "", false, {far->id, store->id}},
      {"By page", "Others", "K", true, {}},
      {"By page", "", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.top) + "/" + c.child + " filter " + c.filter);
    tLinkOpDlg dlg(bitmaps);
    dlg.m_cbCaseSensitive->setChecked(c.caseSensitive);
    // The filter is typed before the category is picked, so changing the category must apply the
    // text already there. It matches anywhere in the name: "E" finds Beta, 9lives and kept. With
    // case on, "b" finds nothing, because Beta has a capital.
    QTest::keyClicks(dlg.m_editUserName, c.filter);
    Pick(dlg, Category(dlg, c.top, c.child));
    EXPECT_EQ(Listed(dlg), c.expected);
  }
}

TEST_F(LinkTest, DialogRowShowsTheResolvedOperator) {
  tLinkOpDlg dlg(tOpTypeBits(tOpResultType::Bitmap));
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < dlg.m_opTree->topLevelItemCount(); i++) {
    if (dlg.m_opTree->topLevelItem(i)->text(1) == "kept") row = dlg.m_opTree->topLevelItem(i);
  }
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text(0), QString("Others"));
  EXPECT_EQ(row->text(2), QString("Bitmap"));
  EXPECT_EQ(row->text(3), QString("Fill"));
  const tU32 c = below->descriptor->color;
  // The colour keeps red in its lowest byte, then green, then blue: 0x112233 gives red 0x33, green
  // 0x22 and blue 0x11.
  const QColor color(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
  for (int col = 0; col < 4; col++) EXPECT_EQ(row->background(col).color(), color);
  // A mesh link lists the mesh alone, a Store above nothing matches every mask.
  tLinkOpDlg meshes(tOpTypeBits(tOpResultType::Mesh));
  // "kept" is missing here because it stands for a bitmap, and the plane because it has no name.
  EXPECT_EQ(Listed(meshes), (std::set<tID>{mesh->id}));
}

TEST_F(LinkTest, TypingRelistsAtOnceWithNothingSelected) {
  tLinkOpDlg dlg(tOpTypeBits(tOpResultType::Bitmap));
  dlg.show();
  dlg.m_opTree->topLevelItem(0)->setSelected(true);
  ASSERT_TRUE(dlg.m_selectBtn->isEnabled());
  ASSERT_NE(dlg.getSelectedOpId(), 0u);
  QTest::keyClicks(dlg.m_editUserName, "al");
  EXPECT_EQ(Listed(dlg), (std::set<tID>{alpha->id}));
  EXPECT_EQ(dlg.getSelectedOpId(), 0u);
  EXPECT_FALSE(dlg.m_selectBtn->isEnabled());
  dlg.m_opTree->topLevelItem(0)->setSelected(true);
  // The toggle leaves the same single row, since "al" also matches with case on. The selection is
  // lost all the same, which shows that the list was filled anew.
  QTest::mouseClick(dlg.m_cbCaseSensitive, Qt::LeftButton);
  EXPECT_EQ(dlg.getSelectedOpId(), 0u);
  EXPECT_EQ(Listed(dlg), (std::set<tID>{alpha->id}));
  QTest::keyClicks(dlg.m_editUserName, "P");  // "alP" matches nothing case-sensitively
  EXPECT_TRUE(Listed(dlg).empty());
}

TEST_F(LinkTest, DoubleClickAndSelectAccept) {
  struct Case {
    bool doubleClick;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    tLinkOpDlg dlg(tOpTypeBits(tOpResultType::Bitmap));
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    dlg.show();
    QTreeWidgetItem* item = dlg.m_opTree->topLevelItem(1);
    const tID id = tID(item->data(0, Qt::UserRole).toUInt());
    // The rectangle is in viewport coordinates, so the clicks go to the viewport and not to the
    // tree. It needs the dialog shown and laid out.
    const QRect r = dlg.m_opTree->visualItemRect(item);
    QTest::mouseClick(dlg.m_opTree->viewport(), Qt::LeftButton, {}, r.center());
    if (c.doubleClick) {
      QTest::mouseDClick(dlg.m_opTree->viewport(), Qt::LeftButton, {}, r.center());
    } else {
      ASSERT_TRUE(dlg.m_selectBtn->isEnabled());
      QTest::mouseClick(dlg.m_selectBtn, Qt::LeftButton);
    }
    // Exactly one, so a double click must not accept a second time. The selected id must still be
    // readable after the dialog has closed, as the caller asks for it only then.
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dlg.getSelectedOpId(), id);
  }
}

}  // namespace
