// The page view's commands through their shortcuts: copy, cut and paste of operators on the
// system clipboard, remove, rename, bypass, hide, show, go to, edit requests, select all,
// find, grid and zoom, and the go-to pulse.
#include <QClipboard>
#include <QMimeData>

#include "gui/dialogs/findopdlg.hpp"
#include "gui/dockwidgets/opview/opclipboard.hpp"
#include "pageview_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace {

using PageViewCommands = tPageViewTest;

// The width follows the plus sign, so "0,20+2" is column 0, row 20, two columns wide. The height
// is left out.
std::string Where(const tOp* op) {
  return std::to_string(op->pos.x) + "," + std::to_string(op->pos.y) + "+" +
         std::to_string(op->size.x);
}

// Null mime data and a missing operator format both give an empty array. A copy of nothing does
// not: it still writes an XML root, so the two can be told apart.
QByteArray ClipboardOps() {
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  return mime ? mime->data(kOpClipboardMimeType) : QByteArray();
}

// The clipboard takes ownership of the QMimeData, so it is neither deleted here nor put on the
// stack. Its single format replaces whatever was there before.
void SetClipboard(const char* format, const QByteArray& data) {
  QMimeData* mime = new QMimeData;
  mime->setData(format, data);
  QApplication::clipboard()->setMimeData(mime);
}

// The operators of the page other than those given, in page order.
std::vector<tOp*> Others(tGuiOpPage* scene, std::vector<tOp*> old) {
  // Operators are told apart by pointer, so the old ones must still be alive when this runs.
  std::vector<tOp*> result;
  for (tOp* op : scene->getPage()->ops) {
    if (std::find(old.begin(), old.end(), op) == old.end()) result.push_back(op);
  }
  // Sorting by row, then column, lets the tests index the result without relying on the order in
  // which the page stores its operators.
  std::sort(result.begin(), result.end(), [](tOp* a, tOp* b) {
    return a->pos.y != b->pos.y ? a->pos.y < b->pos.y : a->pos.x < b->pos.x;
  });
  return result;
}

// Three operators are copied and a fourth, far, is left out, so that one link and one script
// reference point out of the copied group and another link stays within it.
TEST_F(PageViewCommands, CopyAndPasteKeepTheGroupAndRenumberItsLinks) {
  tGuiOp* a = Op("Misc", "Path", 10, 5, 3, "camPath");
  tGuiOp* b = Op("Mesh", "Transform", 10, 6, 3);
  tGuiOp* c = Op("Model", "Particles", 14, 9, 3);
  tGuiOp* far = Op("Misc", "Path", 40, 40, 3, "farPath");
  ASSERT_TRUE(a && b && c && far);
  // The script names farPath, which is not copied. The pasted script can compile only by finding
  // that operator on the page.
  b->getOp()->script.source = "vector p;\np = path(\"farPath\", time, 0);\nTranslate = p;\n";
  ASSERT_STREQ(b->getOp()->CompileScript(b->getOp()->script.source).c_str(), "");
  // Size links inside the group and Color links out of it. The paste must treat the two
  // differently.
  c->getOp()->SetLink(Param(c->getOp(), "Size"), a->getOp()->id);
  c->getOp()->SetLink(Param(c->getOp(), "Color"), far->getOp()->id);
  g_demoDoc->ConnectPages();
  // Taken before the paste and listed in page order, so that old[i] is the original of pasted[i]
  // further down.
  const std::vector<tOp*> old = {a->getOp(), b->getOp(), c->getOp(), far->getOp()};

  a->setSelected(true);
  b->setSelected(true);
  c->setSelected(true);
  // The capture has to exist before the key is sent, or the message would be missed.
  tLogCapture log;
  Key(Qt::Key_C);
  EXPECT_EQ(log.Count("Copied 3 operators."), 1) << log.Text();
  const QByteArray text = ClipboardOps();
  EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\"?>\r\n<operators>\r\n"))
      << text.left(80).data();
  // The line break in the pattern keeps the root element "<operators>" from being counted.
  EXPECT_EQ(text.count("<operator\r\n"), 3);

  scene->getInsertAt() = tPoint(0, 0);
  journal.clear();
  Key(Qt::Key_V);
  // A paste is reported once for the whole group, with no operator and parameter -1, not once for
  // each pasted operator.
  EXPECT_EQ(journal, (std::vector<std::string>{"changed null -1"}));
  const std::vector<tOp*> pasted = Others(scene, old);
  // The lines below index three elements, so a wrong count has to end the test here.
  ASSERT_EQ(pasted.size(), 3u);
  // The group's top left corner, 10,5, goes to the insert cell 0,0. The other operators keep their
  // distance: 10,6 becomes 0,1 and 14,9 becomes 4,4. Widths stay 3.
  EXPECT_EQ(Where(pasted[0]) + " " + Where(pasted[1]) + " " + Where(pasted[2]),
            "0,0+3 0,1+3 4,4+3");
  EXPECT_STREQ(pasted[0]->descriptor->name, "Path");
  EXPECT_STREQ(pasted[0]->userName.c_str(), "camPath");
  for (int i = 0; i < 3; i++) EXPECT_NE(pasted[size_t(i)]->id, old[size_t(i)]->id);
  // Links among the pasted follow them; links to the others stay.
  EXPECT_EQ(pasted[2]->GetLink(Param(pasted[2], "Size")), pasted[0]->id);
  // far was not copied and has no pasted twin, so the link keeps the original id.
  EXPECT_EQ(pasted[2]->GetLink(Param(pasted[2], "Color")), far->getOp()->id);
  // The pasted script is compiled: its reference is resolved.
  const tCompiledScript& script = pasted[1]->script;
  EXPECT_STREQ(script.errors.c_str(), "");
  EXPECT_GT(script.code.count, 0u);
  ASSERT_EQ(script.opRefs.count, 1u);
  EXPECT_EQ(script.opRefs[0], far->getOp()->id);
  // Not selected, the insert cell where it was.
  for (tOp* op : pasted) EXPECT_FALSE(scene->findGuiOp(op->id)->isSelected());
  // Unlike the add command, which moves the insert cell down a row, a paste leaves it alone, so a
  // second paste would aim at the same cell.
  EXPECT_EQ(scene->getInsertAt().x, 0);
  EXPECT_EQ(scene->getInsertAt().y, 0);
}

// One operator of width 3 is pasted at awkward cells. It may shrink to avoid a neighbour, but it
// is left out when its full width would cross the page's right edge.
TEST_F(PageViewCommands, PasteFitsWhatItCanAndSkipsTheRest) {
  Op("Bitmap", "Fill", 2, 20, 3);  // occupies columns 2..4 of row 20
  tGuiOp* one = Op("Bitmap", "Fill", 50, 50, 3);
  ASSERT_TRUE(one);
  one->setSelected(true);
  Key(Qt::Key_C);
  one->setSelected(false);
  struct Case {
    tPoint insertAt;
    const char* landed;  // "" when left out
  };
  // At 0,20 a width of 3 would cover columns 0 to 2 and hit the Fill at column 2, so it becomes 2.
  // At 191 it covers 191 to 193 and fits. At 192 it would reach 194 and is dropped, not shortened.
  // At 4,20 the first cell is already taken.
  const Case cases[] = {
      {{0, 20}, "0,20+2"},      // shrinks until its area is free
      {{191, 30}, "191,30+3"},  // ends on the last column
      {{192, 31}, ""},          // would end beyond column 193
      {{10, 94}, "10,94+3"},    // the last row
      {{4, 20}, ""},            // no width fits
  };
  for (const Case& c : cases) {
    // Earlier pastes stay on the page, so the snapshot is renewed for each case.
    std::vector<tOp*> before(scene->getPage()->ops.begin(), scene->getPage()->ops.end());
    scene->getInsertAt() = c.insertAt;
    journal.clear();
    Key(Qt::Key_V);
    // The change is reported even when the operator found no room and nothing was added.
    EXPECT_EQ(journal, (std::vector<std::string>{"changed null -1"}));
    const std::vector<tOp*> pasted = Others(scene, before);
    EXPECT_EQ(pasted.empty() ? std::string() : Where(pasted[0]), c.landed)
        << c.insertAt.x << "," << c.insertAt.y;
  }
}

// An empty copy and a foreign format differ: the first still counts as a paste and is reported,
// the second is ignored without a report.
TEST_F(PageViewCommands, EmptyAndForeignClipboards) {
  Op("Bitmap", "Fill", 50, 50, 3);
  Key(Qt::Key_C);  // nothing selected
  // Copying with nothing selected does not leave the old contents in place. It writes a root
  // without children.
  EXPECT_EQ(ClipboardOps(), QByteArray("<?xml version=\"1.0\"?>\r\n<operators/>\r\n"));
  journal.clear();
  Key(Qt::Key_V);
  EXPECT_EQ(journal, (std::vector<std::string>{"changed null -1"}));
  EXPECT_EQ(scene->getPage()->ops.count, 1u);
  // Another program's text: nothing happens at all.
  SetClipboard("text/plain", "<operators><operator class=\"Bitmap\" name=\"Fill\"/></operators>");
  journal.clear();
  Key(Qt::Key_V);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(scene->getPage()->ops.count, 1u);
}

// Each text is offered under the real operator format, so it gets past the format check and
// reaches the parser. Elements that cannot be used are dropped one by one, and the usable ones
// beside them still land.
TEST_F(PageViewCommands, BadClipboardTextPastesWhatFitsAndNeverCrashes) {
  struct Case {
    const char* what;
    const char* xml;
    const char* landed;  // the new operators' places and types, in page order
  };
  // Missing positions count as 0. The Fill after the unknown class lands at its own 3,0, so
  // dropping an element does not shift the others. Two operators with the same id 7 both land,
  // even when one links to that id.
  const Case cases[] = {
      {"not XML", "\x01\xff garbage <<", ""},
      {"no root", "<operator class=\"Bitmap\" name=\"Fill\" xpos=\"1\" ypos=\"1\"/>", ""},
      {"unknown class",
       "<operators><operator class=\"Nope\" name=\"Fill\"/>"
       "<operator class=\"Bitmap\" name=\"Fill\" xpos=\"3\"/></operators>",
       "3,0 Fill"},
      {"missing positions", "<operators><operator class=\"Bitmap\" name=\"Fill\"/></operators>",
       "0,0 Fill"},
      {"negative and huge positions",
       "<operators><operator class=\"Bitmap\" name=\"Fill\" xpos=\"-2147483648\" ypos=\"0\"/>"
       "<operator class=\"Bitmap\" name=\"Fill\" xpos=\"2147483647\" ypos=\"0\"/></operators>",
       "0,0 Fill"},
      {"negative and huge sizes",
       "<operators><operator class=\"Bitmap\" name=\"Fill\" width=\"-3\"/>"
       "<operator class=\"Bitmap\" name=\"Fill\" xpos=\"5\" height=\"2147483647\"/>"
       "<operator class=\"Bitmap\" name=\"Fill\" xpos=\"9\" width=\"2\" height=\"2\"/>"
       "</operators>",
       "9,0 Fill"},
      {"duplicate ids and a self link",
       "<operators><operator class=\"Misc\" name=\"Load\" id=\"7\">"
       "<parameter name=\"Load\" value0=\"7\"/></operator>"
       "<operator class=\"Misc\" name=\"Load\" xpos=\"4\" id=\"7\"/></operators>",
       "0,0 Load 4,0 Load"},
  };
  for (const Case& c : cases) {
    // A fresh page for each case means that everything found on it came from the paste.
    scene = NewPage(c.what);
    scene->getInsertAt() = tPoint(0, 0);
    SetClipboard(kOpClipboardMimeType, QByteArray(c.xml));
    Key(Qt::Key_V);
    std::string landed;
    for (tOp* op : Others(scene, {})) {
      landed += (landed.empty() ? "" : " ") + std::to_string(op->pos.x) + "," +
                std::to_string(op->pos.y) + " " + op->descriptor->name;
    }
    EXPECT_EQ(landed, c.landed) << c.what;
  }
}

// The operators go in the reverse of the order in which the scene lists the selection.
TEST_F(PageViewCommands, CutAndRemoveReportEachOperatorLastFirst) {
  tGuiOp* a = Op("Bitmap", "Fill", 1, 1, 3, "a");
  tGuiOp* b = Op("Bitmap", "Fill", 1, 3, 3, "b");
  tGuiOp* c = Op("Bitmap", "Fill", 1, 5, 3, "c");
  ASSERT_TRUE(a && b && c);
  a->setSelected(true);
  b->setSelected(true);
  // Qt promises no particular order for selectedItems(), so the order is read before the cut and
  // the expected journal is built from it.
  const QList<QGraphicsItem*> order = scene->selectedItems();
  const std::string first = Name(qgraphicsitem_cast<tGuiOp*>(order[0])->getOp());
  const std::string second = Name(qgraphicsitem_cast<tGuiOp*>(order[1])->getOp());
  Key(Qt::Key_X);
  EXPECT_EQ(journal, (std::vector<std::string>{"removed " + second, "removed " + first}));
  EXPECT_EQ(scene->getPage()->ops.count, 1u);
  // The cut operators are on the clipboard although they are gone from the page. c was not
  // selected and is in neither count.
  EXPECT_EQ(ClipboardOps().count("<operator\r\n"), 2);
  journal.clear();
  c->setSelected(true);
  Key(Qt::Key_Delete);
  EXPECT_EQ(journal, (std::vector<std::string>{"removed c"}));
  EXPECT_EQ(scene->getPage()->ops.count, 0u);
}

TEST_F(PageViewCommands, RenameStoresUtf8) {
  tGuiOp* a = Op("Bitmap", "Fill", 1, 1, 3, "old");
  ASSERT_TRUE(a);
  Key(Qt::Key_R);  // nothing selected: no question
  EXPECT_TRUE(textQuestions().empty());
  a->setSelected(true);
  textAnswers().push_back(QString::fromUtf8("Grüße & Co"));
  Key(Qt::Key_R);
  // The recorded question is title, label and offered text, joined by bars. The current name is
  // offered for editing.
  EXPECT_EQ(textQuestions(), (std::vector<std::string>{"Rename operator|New name:|old"}));
  // The literal is split after \x9f because an "e" directly behind it would be read as another hex
  // digit.
  EXPECT_STREQ(a->getOp()->userName.c_str(),
               "Gr\xc3\xbc\xc3\x9f"
               "e & Co");
  EXPECT_EQ(journal.back(),
            "changed Gr\xc3\xbc\xc3\x9f"
            "e & Co -1");
  EXPECT_EQ(a->getLabel(), QString::fromUtf8("\"Grüße & Co\""));
  // Cancelled: unchanged.
  journal.clear();
  // The only queued answer is used up, so the hook returns a null string, which counts as Cancel.
  Key(Qt::Key_R);
  EXPECT_STREQ(a->getOp()->userName.c_str(),
               "Gr\xc3\xbc\xc3\x9f"
               "e & Co");
  EXPECT_TRUE(journal.empty());
}

TEST_F(PageViewCommands, BypassAndHideSetEverySelectedOperatorAlike) {
  tGuiOp* ops[3] = {Op("Bitmap", "Fill", 1, 1, 3), Op("Bitmap", "Fill", 1, 3, 3),
                    Op("Bitmap", "Fill", 1, 5, 3)};
  for (tGuiOp* op : ops) op->setSelected(true);
  struct Case {
    Qt::Key key;
    // A pointer to member lets one loop check both commands, each on its own flag.
    tU8 tOp::*flag;
  };
  for (const Case& c : {Case{Qt::Key_B, &tOp::bypassed}, Case{Qt::Key_H, &tOp::hidden}}) {
    // All flags start at 0, so the first round sets them and the second clears them.
    for (int round = 0; round < 2; round++) {
      journal.clear();
      Key(c.key);
      for (tGuiOp* op : ops) EXPECT_EQ(op->getOp()->*c.flag, round == 0 ? 1 : 0) << round;
      // Three operators give three reports. Without user names, each is written by its type name,
      // Fill.
      EXPECT_EQ(journal, std::vector<std::string>(3, "changed Fill -1"));
    }
  }
}

TEST_F(PageViewCommands, ShowGotoAndEditRequestsBySelection) {
  tGuiOp* fill = Op("Bitmap", "Fill", 1, 1, 3, "fill");
  tGuiOp* load = Op("Misc", "Load", 10, 1, 3);
  tGuiOp* path = Op("Misc", "Path", 20, 1, 3, "path");
  tGuiOp* demo = Op("Misc", "Demo", 30, 1, 3, "demo");
  ASSERT_TRUE(fill && load && path && demo);
  load->getOp()->SetLink(0, fill->getOp()->id);
  g_demoDoc->ConnectPages();
  struct Case {
    std::vector<tGuiOp*> selected;
    Qt::Key key;
    std::vector<std::string> journal;
  };
  // The go-to signal carries an id instead of an operator, and ids are known only at run time.
  const std::string gotoFill = "goto " + std::to_string(fill->getOp()->id);
  // Go to, edit path and edit timeline need exactly one selected operator of a fitting type.
  // Otherwise the key does nothing, as with a path and a demo selected together.
  const std::vector<Case> cases = {
      {{fill}, Qt::Key_S, {"show fill"}},
      {{}, Qt::Key_S, {}},
      {{load}, Qt::Key_G, {gotoFill}},
      {{fill}, Qt::Key_G, {}},
      {{load, fill}, Qt::Key_G, {}},
      {{path}, Qt::Key_P, {"path path"}},
      {{fill}, Qt::Key_P, {}},
      {{path, demo}, Qt::Key_P, {}},
      {{demo}, Qt::Key_Q, {"demo demo"}},
      {{path}, Qt::Key_Q, {}},
  };
  for (const Case& c : cases) {
    scene->clearSelection();
    for (tGuiOp* op : c.selected) op->setSelected(true);
    // Cleared after the selection is made, so only the effect of the key is left to compare.
    journal.clear();
    Key(c.key);
    EXPECT_EQ(journal, c.journal) << QKeySequence(c.key).toString().toStdString();
  }
  scene->clearSelection();
  fill->setSelected(true);
  Key(Qt::Key_S);
  // The shown operator is a static of tGuiOp, shared by all items, and it holds an id, not a
  // pointer.
  EXPECT_EQ(tGuiOp::shownOpId, fill->getOp()->id);
  scene->clearSelection();
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(scene->selectedItems().size(), 4);
}

TEST_F(PageViewCommands, FindGridAndZoom) {
  tGuiOp* fill = Op("Bitmap", "Fill", 1, 1, 3, "fill");
  ASSERT_TRUE(fill);
  Key(Qt::Key_F);
  tFindOpDlg* find = pv->getFindDialog();
  // The key returns with the dialog still open, so the test can work in its fields directly.
  ASSERT_TRUE(find->isVisible());
  find->m_modeCb->setCurrentIndex(0);
  find->m_whatEdit->setText("fill");
  ASSERT_EQ(find->m_opTree->topLevelItemCount(), 1);
  find->OnGotoClicked();  // forwarded as the view's own
  EXPECT_EQ(journal.back(), "goto " + std::to_string(fill->getOp()->id));

  QAction* grid = pv->findAction("Show grid");
  ASSERT_TRUE(grid);
  EXPECT_FALSE(pv->isGridShown());
  // This action has no shortcut, so it is triggered directly.
  grid->trigger();
  EXPECT_TRUE(pv->isGridShown());
  EXPECT_TRUE(grid->isChecked());

  Key(Qt::Key_Plus);
  EXPECT_EQ(pv->getZoom(), 1.15f);
  // The float comparison is exact on purpose: one step in and one step out must cancel without a
  // remainder.
  Key(Qt::Key_Minus);
  EXPECT_EQ(pv->getZoom(), 1.0f);
}

// The actions are flattened into one string, so an entry that is added, lost or moved shows up in
// a single comparison.
TEST_F(PageViewCommands, TheActionsAndMenusInTheirOrder) {
  std::string list;
  for (QAction* a : pv->actions()) {
    list +=
        (list.empty() ? "" : "|") +
        (a->isSeparator() ? std::string("-")
                          : a->text().toStdString() + "=" +
                                a->shortcut().toString(QKeySequence::PortableText).toStdString());
  }
  EXPECT_EQ(list,
            "Add=A|Add unfiltered=Shift+A|Paste=V|Remove=Del|Select all=Ctrl+A|-|Find=F|-|"
            "Show grid=|Zoom in=+|Zoom out=-|Show=S|Goto=G|Cut=X|Copy=C|Rename=R|Bypass=B|"
            "Hide=H|Edit path=P|Edit timeline=Q");
  for (QAction* a : pv->actions()) {
    if (a->isSeparator()) continue;
    // The shortcuts are mostly plain letters. Tied to the widget, they act only while the view has
    // the focus and do not take typing from other fields.
    EXPECT_EQ(a->shortcutContext(),
              a->text() == "Show grid" ? Qt::WindowShortcut : Qt::WidgetShortcut)
        << a->text().toStdString();
  }
  std::string ops;
  for (QAction* a : pv->getOpMenu()->actions()) {
    ops +=
        (ops.empty() ? "" : "|") + (a->isSeparator() ? std::string("-") : a->text().toStdString());
  }
  EXPECT_EQ(ops, "Show|Goto|Edit path|Edit timeline|-|Remove|Cut|Copy|Rename|Bypass|Hide");
}

TEST_F(PageViewCommands, TheGotoPulseLetsGoOfADeletedItem) {
  // Cell 150,80 is scene pixel 3000,1360, farther from the page's corner than a view of 1200 x 800
  // can show, so going there needs scrolling.
  tGuiOp* fill = Op("Bitmap", "Fill", 150, 80, 3);
  ASSERT_TRUE(fill);
  pv->gotoOp(fill);
  QTimeLine* line = pv->getGotoTimeLine();
  EXPECT_EQ(line->state(), QTimeLine::Running);
  // Three loops of 333 ms make a pulse of about one second, long enough for the item to be deleted
  // while it runs.
  EXPECT_EQ(line->duration(), 333);
  EXPECT_EQ(line->loopCount(), 3);
  EXPECT_TRUE(pv->viewport()->rect().intersects(
      pv->mapFromScene(fill->sceneBoundingRect()).boundingRect()));
  fill->setSelected(true);
  Key(Qt::Key_Delete);
  EXPECT_EQ(line->state(), QTimeLine::NotRunning);
  // Setting the time makes a stopped time line emit its signals too, so a handler that still held
  // the deleted item would use it here.
  line->setCurrentTime(100);  // nothing left to scale
}

}  // namespace
