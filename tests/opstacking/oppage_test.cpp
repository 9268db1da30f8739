/*
 * Tests a page of operators on a grid, first the placement rules of AddOp, MoveOps and ResizeOp,
 * then what ConnectPages derives from the layout and the links. Placement calls and direct writes
 * to fields such as hidden or bypassed only set up a state; input and output lists, error codes
 * and change marks are read after ConnectPages has run. Hand-built layouts pin single rules, while
 * the random tests compare the results with a slower, simpler computation. Tests that call
 * tDemoDoc::Create replace the document, so they also set the fixture's page to a page of the new
 * one.
 */
#include "opstacking/oppage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "opstacking/demodoc.hpp"
#include "system/random.hpp"
#include "tests/support/demo_doc_fixture.hpp"

namespace {

using PageTest = tDemoDocTest;

// ---------------------------------------------------------------------------------------------
// Placement

TEST_F(PageTest, AddOpAtTheGridEdges) {
  // A width or height of 0 asks for the default size, which for a Cube is 4 by 1. The expected
  // width is compared only when an operator was added, so refused rows carry a 0 there.
  struct Case {
    tI32 x, y, w, h;
    bool added;
    tI32 width;  // after shrinking
  };
  // The grid has 194 columns and 95 rows. A width that runs over the right edge is cut, as in the
  // last case, where 194 - 10 leaves 184 of the million columns asked for. A height that runs over
  // the bottom is not cut but refused: 90 + 5 = 95 fits, 90 + 6 = 96 does not.
  const Case cases[] = {
      {190, 0, 0, 0, true, 4},                            // 190 + 4 = 194 fits
      {191, 0, 0, 0, true, 3},                            // shrinks to fit
      {193, 0, 0, 0, true, 1}, {194, 0, 0, 0, false, 0},  // no column left
      {0, 94, 0, 0, true, 4},                             // the last row
      {0, 95, 0, 0, false, 0}, {0, 90, 4, 5, true, 4},    // rows 90..94
      {0, 90, 4, 6, false, 0},                            // one row too tall
      {-1, 0, 0, 0, false, 0}, {0, -1, 0, 0, false, 0},  {10, 10, 1000000, 1, true, 184},
  };
  for (const Case& c : cases) {
    // Each case gets an empty document, because many of the cases share cells. The Cube at 190
    // covers columns 190..193 and would otherwise block the one at 191.
    tDemoDoc::Create();
    page = g_demoDoc->AddPage();
    tOp* op = page->AddOp("Mesh", "Cube", tPoint(c.x, c.y), tPoint(c.w, c.h));
    // Tags the failures below with the case's numbers, since all cases share the same
    // expectations.
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    EXPECT_EQ(op != nullptr, c.added);
    EXPECT_EQ(page->ops.count, c.added ? 1u : 0u);
    if (op) {
      EXPECT_EQ(op->size.x, c.width);
      EXPECT_EQ(op->pos, tPoint(c.x, c.y));
      EXPECT_EQ(op->page, page);
    }
  }
}

TEST_F(PageTest, AddOpShrinksBeforeNeighboursAndRefusesCoveredCells) {
  Add("Mesh", "Cube", 10, 5);  // columns 10..13
  // The default width would cover columns 8..11, but column 10 is taken, so only 8 and 9 remain
  // and the size becomes 2 by 1.
  tOp* left = page->AddOp("Mesh", "Cube", tPoint(8, 5), tPoint(0, 0));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->size, tPoint(2, 1));
  // Column 11 lies inside the first Cube, so not even one column is left to shrink to.
  EXPECT_EQ(page->AddOp("Mesh", "Cube", tPoint(11, 5), tPoint(0, 0)), nullptr);
  // The area starts on free cells in row 3 but reaches row 5, where its very first column is
  // taken. Shrinking works on the width alone, so the height is not reduced to 2 to make it fit.
  EXPECT_EQ(page->AddOp("Mesh", "Cube", tPoint(10, 3), tPoint(4, 3)), nullptr);
  EXPECT_EQ(page->ops.count, 2u);
}

TEST_F(PageTest, AddOpRefusesUnknownTypesAndTakenIds) {
  EXPECT_EQ(page->AddOp("Mesh", "NoSuchType", tPoint(0, 0), tPoint(0, 0)), nullptr);
  // Class names are matched with their case, so "mesh" is as unknown as a type that does not
  // exist.
  EXPECT_EQ(page->AddOp("mesh", "Cube", tPoint(0, 0), tPoint(0, 0)), nullptr);
  tOp* a = page->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(0, 0), 1234);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, 1234u);
  // Cells 20..23 are free, so the taken id is the only ground for refusal. The same call on a
  // second, empty page fails too: ids are unique in the document, not just on their page.
  EXPECT_EQ(page->AddOp("Mesh", "Cube", tPoint(20, 0), tPoint(0, 0), 1234), nullptr);
  tOpPage* other = g_demoDoc->AddPage();
  EXPECT_EQ(other->AddOp("Mesh", "Cube", tPoint(20, 0), tPoint(0, 0), 1234), nullptr);
  EXPECT_EQ(page->ops.count, 1u);
  EXPECT_EQ(other->ops.count, 0u);
}

TEST_F(PageTest, OperatorsStaySortedByIdAndAreFoundByIdAndCell) {
  // Ids are given out of order, and the operator at index i starts at column i * 10. So 300, the
  // last one, sits at column 40, and 7000 covers columns 20..23 in rows 0 and 1.
  const tID ids[] = {500, 20, 7000, 1, 300};
  for (tU32 i = 0; i < 5; i++) {
    ASSERT_NE(page->AddOp("Mesh", "Cube", tPoint(tI32(i) * 10, 0), tPoint(0, 2), ids[i]), nullptr);
  }
  std::vector<tID> order;
  for (tOp* o : page->ops) order.push_back(o->id);
  EXPECT_EQ(order, (std::vector<tID>{1, 20, 300, 500, 7000}));
  EXPECT_EQ(page->FindOp(300)->pos, tPoint(40, 0));
  EXPECT_EQ(page->FindOp(301), nullptr);
  EXPECT_EQ(page->GetOpAt(tPoint(23, 1))->id, 7000u);
  // The right and bottom ends of an operator are exclusive: 20 + 4 = 24 and 0 + 2 = 2 are the
  // first cells outside it.
  EXPECT_EQ(page->GetOpAt(tPoint(24, 1)), nullptr);
  EXPECT_EQ(page->GetOpAt(tPoint(20, 2)), nullptr);
  page->RemoveOp(20);
  // Removing an id the page doesn't have changes nothing, so the count drops by one for the two
  // calls.
  page->RemoveOp(99);
  EXPECT_EQ(page->ops.count, 4u);
  EXPECT_EQ(page->FindOp(20), nullptr);
  EXPECT_EQ(page->FindOp(7000)->id, 7000u);
}

TEST_F(PageTest, IsAreaFreeChecksBoundsOverlapAndIgnoreList) {
  tOp* a = Add("Mesh", "Cube", 10, 10);
  // The Cube covers columns 10..13 of row 10. With this empty ignore list an area at column 14
  // touches it without overlap, and one at column 13 shares a cell.
  tArray<tOp*> none;
  EXPECT_TRUE(page->IsAreaFree(tPoint(14, 10), tPoint(4, 1), none));
  EXPECT_FALSE(page->IsAreaFree(tPoint(13, 10), tPoint(4, 1), none));
  EXPECT_FALSE(page->IsAreaFree(tPoint(10, 9), tPoint(1, 2), none));
  // The same area that was refused above is free once the Cube is on the ignore list, which is
  // what lets an operator move onto cells it covers itself.
  EXPECT_TRUE(page->IsAreaFree(tPoint(13, 10), tPoint(4, 1), List({a})));
  EXPECT_TRUE(page->IsAreaFree(tPoint(190, 94), tPoint(4, 1), none));
  EXPECT_FALSE(page->IsAreaFree(tPoint(191, 94), tPoint(4, 1), none));
  EXPECT_FALSE(page->IsAreaFree(tPoint(0, 94), tPoint(4, 2), none));
  EXPECT_FALSE(page->IsAreaFree(tPoint(-1, 0), tPoint(4, 1), none));
  // An area without any cells counts as not free, although nothing could overlap it.
  EXPECT_FALSE(page->IsAreaFree(tPoint(0, 0), tPoint(0, 1), none));
  // The largest tI32 value as width must be refused as out of bounds, not wrap round to something
  // that seems to fit.
  EXPECT_FALSE(page->IsAreaFree(tPoint(0, 0), tPoint(2147483647, 1), none));
}

TEST_F(PageTest, MovesStayInsideTheGridAboveTheLastRow) {
  tOp* a = Add("Mesh", "Cube", 0, 90);
  struct Case {
    tI32 dx, dy;
    bool moved;
  };
  // The cases build on each other, each starting where the last accepted move left the operator,
  // so their order matters. Row 90 + 3 gives 93, from which -94 would reach row -1, and the final
  // case leads back to the origin.
  const Case cases[] = {
      {0, 4, false},    // bottom on row 94
      {0, 3, true},     // row 93
      {0, 0, false},    // no offset
      {-1, 0, false},   // left of column 0
      {190, 0, true},   // 190 + 4 = 194
      {1, 0, false},    // past the last column
      {0, -94, false},  // above row 0
      {-190, -93, true},
  };
  tPoint expected = a->pos;
  for (const Case& c : cases) {
    bool moved = page->MoveOps(List({a}), tPoint(c.dx, c.dy));
    EXPECT_EQ(moved, c.moved) << c.dx << "," << c.dy;
    // Tracks the position by hand, so that the check after a refused move compares with the last
    // accepted place.
    if (moved) expected += tPoint(c.dx, c.dy);
    EXPECT_EQ(a->pos, expected) << "a refused move changes nothing";
  }
  EXPECT_EQ(a->pos, tPoint(0, 0));
  // Adding and resizing may cover the last row.
  EXPECT_TRUE(page->ResizeOp(a, tPoint(4, 95)));
}

TEST_F(PageTest, GroupMovesIgnoreTheGroupAndRefuseAsAWhole) {
  // The three Cubes cover columns 0..3, 4..7 and 9..12, which leaves column 8 as the only gap. One
  // step to the right therefore fits a and b; a second would put b on columns 6..9, and column 9
  // belongs to c.
  tOp* a = Add("Mesh", "Cube", 0, 0);
  tOp* b = Add("Mesh", "Cube", 4, 0);
  tOp* c = Add("Mesh", "Cube", 9, 0);
  // Each member moves onto the other's cells.
  EXPECT_TRUE(page->MoveOps(List({a, b}), tPoint(1, 0)));
  EXPECT_EQ(a->pos, tPoint(1, 0));
  EXPECT_EQ(b->pos, tPoint(5, 0));
  // b would land on c: neither moves.
  EXPECT_FALSE(page->MoveOps(List({a, b}), tPoint(1, 0)));
  EXPECT_EQ(a->pos, tPoint(1, 0));
  EXPECT_EQ(b->pos, tPoint(5, 0));
  // An empty group has nothing that could collide, so the check passes.
  EXPECT_TRUE(page->CanMoveOps(tArray<tOp*>(), tPoint(1, 0)));
  // A member listed twice moves once.
  EXPECT_TRUE(page->MoveOps(List({c, c}), tPoint(0, 2)));
  EXPECT_EQ(c->pos, tPoint(9, 2));
  // An operator of another page is not this page's to move.
  tOpPage* other = g_demoDoc->AddPage();
  tOp* foreign = other->AddOp("Mesh", "Cube", tPoint(50, 50), tPoint(0, 0));
  // The offset would be fine for both operators on their own pages. One foreign member is enough
  // to refuse the group, and a stays put as well.
  EXPECT_FALSE(page->MoveOps(List({a, foreign}), tPoint(0, 1)));
  EXPECT_EQ(a->pos, tPoint(1, 0));
  EXPECT_EQ(foreign->pos, tPoint(50, 50));
}

TEST_F(PageTest, ResizeRefusesOverlapSameSizeAndEmptySizes) {
  tOp* a = Add("Mesh", "Cube", 0, 0);
  // The neighbour starts at column 8, so a may grow to exactly 8 columns (0..7), while 9 would
  // cover its first cell.
  Add("Mesh", "Cube", 8, 0);
  EXPECT_TRUE(page->ResizeOp(a, tPoint(8, 1)));
  EXPECT_FALSE(page->ResizeOp(a, tPoint(9, 1)));
  // Asking for the current size is reported as no change, which is false, just like a real
  // refusal.
  EXPECT_FALSE(page->ResizeOp(a, tPoint(8, 1)));
  EXPECT_FALSE(page->ResizeOp(a, tPoint(0, 1)));
  EXPECT_FALSE(page->ResizeOp(a, tPoint(4, -1)));
  EXPECT_FALSE(page->ResizeOp(nullptr, tPoint(4, 1)));
  EXPECT_EQ(a->size, tPoint(8, 1));
  EXPECT_TRUE(page->ResizeOp(a, tPoint(2, 3)));
  EXPECT_EQ(a->size, tPoint(2, 3));
}

// ---------------------------------------------------------------------------------------------
// Stacking and links

TEST_F(PageTest, StackedInputsAreOrderedByColumn) {
  // The Cubes are added in an order unlike their columns, so the expected left, high, right can
  // only come from sorting by column, not from the order of ids or insertion.
  tOp* right = Add("Mesh", "Cube", 8, 0);
  tOp* left = Add("Mesh", "Cube", 0, 0);
  tOp* merge = Add("Mesh", "Merge", 0, 1);  // 12 wide
  // The Merge covers columns 0..11, so this Cube at column 12 is the first one beside it and must
  // not become an input.
  tOp* far = Add("Mesh", "Cube", 12, 0);    // touches the row, not the columns
  tOp* high = Add("Mesh", "Cube", 4, 0);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(Vec(merge->stackedInputs), (std::vector<tOp*>{left, high, right}));
  EXPECT_EQ(Vec(merge->inputs), Vec(merge->stackedInputs));
  EXPECT_EQ(Vec(left->stackedOutputs), (std::vector<tOp*>{merge}));
  EXPECT_EQ(Vec(left->outputs), (std::vector<tOp*>{merge}));
  EXPECT_EQ(far->outputs.count, 0u);
  EXPECT_EQ(merge->error, tOpError::None);
}

TEST_F(PageTest, HiddenAndBypassedOperatorsAbove) {
  // Three separate stacks: at column 0 a bypassed operator with something above it, at column 20 a
  // bypassed one with nothing above, at column 40 a hidden one.
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* bypassed = Add("Mesh", "Transform", 0, 1);
  tOp* below = Add("Mesh", "Transform", 0, 2);
  tOp* lonely = Add("Mesh", "Transform", 20, 1);
  tOp* underLonely = Add("Mesh", "Transform", 20, 2);
  tOp* hidden = Add("Mesh", "Cube", 40, 1);
  tOp* underHidden = Add("Mesh", "Transform", 40, 2);
  bypassed->bypassed = 1;
  lonely->bypassed = 1;
  hidden->hidden = 1;
  g_demoDoc->ConnectPages();
  // A bypassed operator is replaced by its own input, so the operator below it sees the Cube
  // directly. With nothing above the bypassed one there is no replacement, and the operator below
  // ends up with no input at all.
  EXPECT_EQ(Vec(below->stackedInputs), (std::vector<tOp*>{cube}));
  EXPECT_EQ(underLonely->stackedInputs.count, 0u);
  EXPECT_EQ(underLonely->error, tOpError::TooFewInputs);
  EXPECT_EQ(underHidden->stackedInputs.count, 0u);
  EXPECT_EQ(hidden->outputs.count, 0u);
  // Both stack on the cube; the order of output lists carries no meaning.
  ASSERT_EQ(cube->stackedOutputs.count, 2u);
  EXPECT_GE(cube->stackedOutputs.Find(bypassed), 0);
  EXPECT_GE(cube->stackedOutputs.Find(below), 0);
}

TEST_F(PageTest, TwoBypassedOperatorsOverOneInputAddItTwice) {
  // The Cube is 8 wide so that both Transforms, at columns 0..3 and 4..7, stand under it.
  tOp* cube = Add("Mesh", "Cube", 0, 0, 8);
  tOp* a = Add("Mesh", "Transform", 0, 1);
  tOp* b = Add("Mesh", "Transform", 4, 1);
  tOp* merge = Add("Mesh", "Merge", 0, 2);
  a->bypassed = b->bypassed = 1;
  g_demoDoc->ConnectPages();
  // Each bypassed operator is replaced by itself, without merging duplicates. A Merge that gets
  // the same input twice is therefore expected, and removing repeats would change its input count.
  EXPECT_EQ(Vec(merge->stackedInputs), (std::vector<tOp*>{cube, cube}));
}

// The stacked inputs of random pages against a plain scan: every operator of the page in id
// order that touches q's top row with overlapping columns, bypassed ones replaced, ordered by
// column with ties in scan order. Some pages get widths written directly, so that operators
// of one row overlap, as only such writes can make them.
TEST_F(PageTest, StackedInputsMatchAPlainScanOnRandomPages) {
  const char* names[] = {"Cube", "Transform", "Merge"};
  // Counts the pages with widened operators, every third seed, so that the test fails if that
  // variant is ever lost.
  tU32 overlapping = 0;
  for (tU32 seed = 1; seed <= 60; seed++) {
    tDemoDoc::Create();
    tRandom rnd(seed);
    tOpPage* pg = g_demoDoc->AddPage();
    for (tU32 i = 0; i < 120; i++) {
      // NextInt includes both bounds, so this picks even columns 0..30, rows 0..9, widths 2..8 and
      // heights 1..2. The area is small for 120 operators; attempts that AddOp refuses are
      // skipped.
      tOp* o = pg->AddOp("Mesh", names[rnd.NextInt(0, 2)],
                         tPoint(tI32(rnd.NextInt(0, 15)) * 2, tI32(rnd.NextInt(0, 9))),
                         tPoint(tI32(rnd.NextInt(1, 4)) * 2, tI32(rnd.NextInt(1, 2))));
      if (!o) continue;
      o->hidden = rnd.NextInt(0, 15) == 0;
      o->bypassed = rnd.NextInt(0, 4) == 0;
    }
    if (seed % 3 == 0) {
      for (tOp* o : pg->ops) {
        // AddOp would have cut the width at the neighbour. Writing size.x directly gets round that
        // and may stretch an operator over others in its row.
        if (rnd.NextInt(0, 5) == 0) o->size.x += tI32(rnd.NextInt(1, 6));
      }
      overlapping++;
    }
    g_demoDoc->ConnectPages();

    std::vector<tOp*> byY(pg->ops.begin(), pg->ops.end());
    // An operator's top row lies below those of all its inputs, as heights are at least 1. Going
    // through the rows from top to bottom means the list of every operator above is finished
    // before it is looked up.
    std::stable_sort(byY.begin(), byY.end(),
                     [](const tOp* a, const tOp* b) { return a->pos.y < b->pos.y; });
    std::map<tOp*, std::vector<tOp*>> expected;
    for (tOp* q : byY) {
      std::vector<tOp*>& list = expected[q];
      for (tOp* s : pg->ops) {
        if (s == q || s->hidden || s->pos.y + s->size.y != q->pos.y ||
            s->pos.x > q->pos.x + q->size.x - 1 || q->pos.x > s->pos.x + s->size.x - 1) {
          continue;
        }
        // The lists hold only operators that are not bypassed, since replacement happens before
        // the push. One step to above[0] is thus enough, and an empty list drops the input. The
        // step limit merely keeps the loop bounded.
        for (tU32 steps = 0; s && s->bypassed; steps++) {
          const std::vector<tOp*>& above = expected[s];
          s = steps < pg->ops.count && !above.empty() ? above[0] : nullptr;
        }
        if (s) list.push_back(s);
      }
      // Sorting uses the column of the replacement, not of the bypassed operator it stands for: a
      // bypassed one at column 6 under a Cube at column 2 sorts as 2. The stable sort keeps ties
      // in scan order.
      std::stable_sort(list.begin(), list.end(),
                       [](const tOp* a, const tOp* b) { return a->pos.x < b->pos.x; });
    }
    for (tOp* q : pg->ops) {
      ASSERT_EQ(Vec(q->stackedInputs), expected[q]) << "seed " << seed << " op " << q->id;
      ASSERT_EQ(Vec(q->inputs), Vec(q->stackedInputs)) << "seed " << seed;
    }
  }
  EXPECT_GE(overlapping, 10u);
  tDemoDoc::Create();
  page = g_demoDoc->AddPage();
}

TEST_F(PageTest, LinksReachAcrossPagesButNotHiddenTargets) {
  // Stores and loads on different pages: the Store stands under the Cube on the first page, the
  // Load on the second refers to it by id.
  tOpPage* second = g_demoDoc->AddPage();
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* store = Add("Misc", "Store", 0, 1);
  tOp* load = second->AddOp("Misc", "Load", tPoint(0, 0), tPoint(0, 0));
  tOp* t = second->AddOp("Mesh", "Transform", tPoint(0, 1), tPoint(0, 0));
  load->SetLink(Param(load, "Load"), store->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(Vec(load->linkInputs), (std::vector<tOp*>{store}));
  EXPECT_EQ(Vec(load->inputs), (std::vector<tOp*>{store}));
  EXPECT_EQ(Vec(store->linkedBy), (std::vector<tOp*>{load}));
  EXPECT_EQ(Vec(t->stackedInputs), (std::vector<tOp*>{load}));
  // Resolve returns an ordinary operator as it is, but follows the Load through its link to the
  // Store and on to the Cube stacked above that.
  EXPECT_EQ(t->Resolve(), t);
  EXPECT_EQ(load->Resolve(), cube);
  EXPECT_EQ(t->error, tOpError::None);
  EXPECT_EQ(load->error, tOpError::None);

  store->hidden = 1;
  g_demoDoc->ConnectPages();
  EXPECT_EQ(load->linkInputs.count, 0u);
  // A hidden target counts as missing, and the operator below the Load reports the follow-up
  // error, not the cause.
  EXPECT_EQ(load->error, tOpError::LinkMissing);
  EXPECT_EQ(t->error, tOpError::InputErroneous);

  // Removing the page keeps the link value; reconnecting drops the input.
  store->hidden = 0;
  g_demoDoc->ConnectPages();
  EXPECT_EQ(load->error, tOpError::None);
  // The id is saved first, because removing the page takes the Store with it and the pointer must
  // not be used afterwards.
  tID storeId = store->id;
  ASSERT_TRUE(g_demoDoc->RemovePage(page->id));
  g_demoDoc->ConnectPages();
  EXPECT_EQ(load->GetLink(0), storeId);
  EXPECT_EQ(load->linkInputs.count, 0u);
  EXPECT_EQ(load->error, tOpError::LinkMissing);
  // The fixture's page was the one just removed, so the pointer is cleared rather than left
  // dangling.
  page = nullptr;
}

TEST_F(PageTest, ReorderedLinksAreNoChangeReplacedLinksAre) {
  tOp* a = Add("Mesh", "Cube", 0, 0);
  tOp* b = Add("Mesh", "Cube", 10, 0);
  tOp* c = Add("Mesh", "Cube", 20, 0);
  tOp* model = Add("Model", "Model", 0, 10);
  const tU32 mesh1 = Param(model, "Mesh 1"), mesh2 = Param(model, "Mesh 2");
  model->SetLink(mesh1, a->id);
  model->SetLink(mesh2, b->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(Vec(model->linkInputs), (std::vector<tOp*>{a, b}));
  // The first connection has set marks of its own. They are cleared so that the checks below see
  // only what the later ones cause.
  ClearChanged();
  model->SetLink(mesh1, b->id);
  model->SetLink(mesh2, a->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(Vec(model->linkInputs), (std::vector<tOp*>{b, a}));
  // The order in the list follows the parameters and has changed, yet the set of inputs is the
  // same, so no mark is set. Replacing a by c changes the set and does mark the operator.
  EXPECT_EQ(model->changed, 0);
  model->SetLink(mesh2, c->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(model->changed, 1);
  EXPECT_EQ(a->changed, 0);
}

TEST_F(PageTest, ReconnectionMarksTheOperatorsBelowToo) {
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* t = Add("Mesh", "Transform", 0, 2);
  tOp* below = Add("Mesh", "Transform", 0, 3);
  g_demoDoc->ConnectPages();
  ClearChanged();
  // The Cube moves from row 0 to row 1 and now touches the Transform in row 2, which gains an
  // input.
  ASSERT_TRUE(page->MoveOps(List({cube}), tPoint(0, 1)));
  g_demoDoc->ConnectPages();
  EXPECT_EQ(Vec(t->stackedInputs), (std::vector<tOp*>{cube}));
  EXPECT_EQ(t->changed, 1);
  EXPECT_EQ(below->changed, 1);
  // Marks travel downwards only: the Cube gains an output, which does not count as a change to
  // itself.
  EXPECT_EQ(cube->changed, 0);
}

// ---------------------------------------------------------------------------------------------
// Validation

// Effect "Raytrace": two stacked inputs (Effect, Model) and two required links (POV, Scene).
struct RaytraceCase {
  // Digits in these names are error codes: 2 for too few inputs, 3 for an input type not allowed,
  // 4 for an erroneous input, 6 for a missing link.
  const char* what;
  bool cameraAtLeft;  // else the Model input sits at position 0: wrong types
  bool cameraFine;    // else the camera misses its own required link: error 6 there
  bool povLink, sceneLink;
  bool hidePov;
  tI32 extraInputs;  // -2..1 relative to two
  tOpError expected;
};

// GoogleTest finds this function by its name and prints the case's description in place of the raw
// bytes of the struct.
void PrintTo(const RaytraceCase& c, std::ostream* os) { *os << c.what; }

// The fixture is not parameterized itself, so the parameter interface is added here beside it.
class RaytraceErrors : public PageTest, public ::testing::WithParamInterface<RaytraceCase> {};

TEST_P(RaytraceErrors, CodesAndPrecedence) {
  const RaytraceCase& c = GetParam();
  // Light -> Scene -> Camera on the left, Light on the right, Raytrace below both.
  tI32 cam = c.cameraAtLeft ? 0 : 4, other = c.cameraAtLeft ? 4 : 0;
  tOp* light = Add("Model", "Light", cam, 0);
  tOp* scene = Add("Misc", "Scene", cam, 1);
  tOp* camera = Add("Effect", "Camera", cam, 2);
  tOp* model = Add("Model", "Light", other, 2);
  tOp* pov = Add("Misc", "POV", 100, 50);
  tOp* cameraPov = Add("Misc", "POV", 100, 60);
  tOp* rt = Add("Effect", "Raytrace", 0, 3, 12);
  (void)light;
  // The Raytrace is 12 wide, so a third operator at columns 8..11 of row 2 also touches it and
  // makes three inputs.
  if (c.extraInputs > 0) Add("Model", "Light", 8, 2);
  if (c.extraInputs <= -1) page->RemoveOp(model->id);
  // At -2 both conditions hold: the model is removed and the camera is moved away, which leaves
  // none. The camera then no longer touches the scene above it, so its own error is not checked
  // further down.
  if (c.extraInputs <= -2) camera->pos.y = 10;
  if (c.cameraFine) camera->SetLink(Param(camera, "Point-of-view"), cameraPov->id);
  if (c.povLink) rt->SetLink(Param(rt, "Point-of-view"), pov->id);
  if (c.sceneLink) rt->SetLink(Param(rt, "Scene"), scene->id);
  pov->hidden = c.hidePov;
  g_demoDoc->ConnectPages();
  EXPECT_EQ(rt->error, c.expected) << c.what;
  EXPECT_EQ(scene->error, tOpError::None);
  if (c.extraInputs > -2) {
    EXPECT_EQ(camera->error, c.cameraFine ? tOpError::None : tOpError::LinkMissing);
  }
}

// Together the cases fix the order in which one code hides another: a wrong number of inputs wins
// over a wrong type, that over an erroneous input, and that over a missing link.
INSTANTIATE_TEST_SUITE_P(
    Precedence, RaytraceErrors,
    ::testing::Values(
        RaytraceCase{"valid", true, true, true, true, false, 0, tOpError::None},
        RaytraceCase{"links missing", true, true, false, true, false, 0, tOpError::LinkMissing},
        RaytraceCase{"scene link missing", true, true, true, false, false, 0,
                     tOpError::LinkMissing},
        RaytraceCase{"linked pov hidden", true, true, true, true, true, 0, tOpError::LinkMissing},
        RaytraceCase{"input erroneous", true, false, true, true, false, 0,
                     tOpError::InputErroneous},
        RaytraceCase{"4 beats 6", true, false, false, false, false, 0, tOpError::InputErroneous},
        RaytraceCase{"wrong types", false, true, true, true, false, 0, tOpError::InputNotAllowed},
        RaytraceCase{"3 beats 4 and 6", false, false, false, false, false, 0,
                     tOpError::InputNotAllowed},
        RaytraceCase{"too many", true, true, true, true, false, 1, tOpError::TooManyInputs},
        RaytraceCase{"too many beats 3, 4, 6", false, false, false, false, false, 1,
                     tOpError::TooManyInputs},
        RaytraceCase{"one input", true, true, true, true, false, -1, tOpError::TooFewInputs},
        RaytraceCase{"2 beats 6", true, true, false, false, false, -1, tOpError::TooFewInputs},
        RaytraceCase{"no inputs", true, true, true, true, false, -2, tOpError::TooFewInputs}));

TEST_F(PageTest, LinkedOperatorsFormACycle) {
  tOp* a = Add("Misc", "Load", 0, 0);
  tOp* b = Add("Misc", "Load", 10, 0);
  tOp* below = Add("Mesh", "Transform", 0, 1);
  // Each Load refers to the other. Both report the cycle, while the Transform below, which is not
  // part of it, only reports an erroneous input.
  a->SetLink(0, b->id);
  b->SetLink(0, a->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(a->error, tOpError::Cycle);
  EXPECT_EQ(b->error, tOpError::Cycle);
  EXPECT_EQ(below->error, tOpError::InputErroneous);
  // A link to itself is a cycle as well.
  b->SetLink(0, b->id);
  a->SetLink(0, 0);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(b->error, tOpError::Cycle);
  EXPECT_EQ(a->error, tOpError::LinkMissing);
  for (tOp* o : page->ops) {
    // The walk's helper flags must be back at 0 even after a cycle cut it short.
    EXPECT_EQ(o->visited, 0);
    EXPECT_EQ(o->validating, 0);
  }
}

TEST_F(PageTest, DeepDiamondsValidateOnceWithTheCodesFromAbove) {
  // A Bitmap on top of a Mesh stack: the first Transforms get error 3, all below error 4.
  // 46 levels of diamonds give 2^46 paths to the bottom.
  tOp* top = Add("Bitmap", "Fill", 0, 0, 8);
  tOp* last = nullptr;
  tOp* first = nullptr;
  for (tI32 level = 0; level < 46; level++) {
    tOp* t = Add("Mesh", "Transform", 0, 1 + 2 * level);
    Add("Mesh", "Transform", 4, 1 + 2 * level);
    last = Add("Mesh", "Merge", 0, 2 + 2 * level, 8);
    if (!first) first = t;
  }
  g_demoDoc->ConnectPages();
  EXPECT_EQ(top->error, tOpError::None);
  EXPECT_EQ(first->error, tOpError::InputNotAllowed);
  EXPECT_EQ(last->error, tOpError::InputErroneous);
  top->hidden = 1;
  g_demoDoc->ConnectPages();
  // With the Fill hidden, the first Transforms have no input instead of a wrong one. Their code
  // changes, but everything further down still sees an erroneous input.
  EXPECT_EQ(first->error, tOpError::TooFewInputs);
  EXPECT_EQ(last->error, tOpError::InputErroneous);
}

// The validation as a recursion over every path: the reference for acyclic graphs.
void ReferenceValidate(tOp* o) {
  // Reaching an operator that is still being validated means the path has returned to it. Stopping
  // here, without going on to the outputs, is what ends the recursion on cycles.
  if (o->validating) {
    o->error = tOpError::Cycle;
    return;
  }
  o->error = tOpError::None;
  o->validating = 1;
  const tOpDescriptor* d = o->descriptor;
  for (tU32 i = 0; i < o->paramCount; i++) {
    if (d->params[i].type != tParamType::Link || !d->params[i].required) continue;
    tOp* target = g_demoDoc->FindOp(o->GetLink(i));
    if (!target || target->hidden) o->error = tOpError::LinkMissing;
  }
  tU32 n = o->stackedInputs.count;
  // Types are compared only when the count lies within minInputs..maxInputs, so inputTypes is
  // never indexed at or beyond maxInputs.
  if (n < d->minInputs) {
    o->error = tOpError::TooFewInputs;
  } else if (n > d->maxInputs) {
    o->error = tOpError::TooManyInputs;
  } else {
    for (tOp* in : o->inputs) {
      if (in->error != tOpError::None) o->error = tOpError::InputErroneous;
    }
    for (tU32 i = 0; i < n; i++) {
      if (!(d->inputTypes[i] & o->stackedInputs[i]->GetResultType())) {
        o->error = tOpError::InputNotAllowed;
      }
    }
  }
  // Outputs are validated again each time one of their inputs is. A code computed early from a
  // stale input is therefore corrected later, and without cycles the final codes do not depend on
  // where the walk starts.
  for (tOp* out : o->outputs) ReferenceValidate(out);
  o->validating = 0;
}

TEST_F(PageTest, ValidationMatchesTheRecursionOnRandomGraphs) {
  struct Type {
    const char* opClass;
    const char* name;
  };
  const Type types[] = {{"Mesh", "Cube"},   {"Mesh", "Transform"},    {"Mesh", "Merge"},
                        {"Bitmap", "Fill"}, {"Bitmap", "Blur"},       {"Misc", "Nop"},
                        {"Misc", "Load"},   {"Mesh", "Set material"}, {"Misc", "Material"},
                        {"Model", "Model"}};
  // Counts the samples of each kind, so that the test cannot pass merely because nearly all graphs
  // had a cycle or none did.
  tU32 compared = 0, cyclic = 0;
  for (tU32 seed = 1; seed <= 100; seed++) {
    tDemoDoc::Create();
    tRandom rnd(seed);
    for (tU32 p = 0; p < 2; p++) {
      tOpPage* pg = g_demoDoc->AddPage();
      for (tU32 i = 0; i < 40; i++) {
        const Type& t = types[rnd.NextInt(0, 9)];
        // Ids are 1..40 on the first page and 101..140 on the second, so they cannot clash. A
        // width of 0 stands for the default.
        tOp* o = pg->AddOp(t.opClass, t.name,
                           tPoint(tI32(rnd.NextInt(0, 11)) * 2, tI32(rnd.NextInt(0, 11))),
                           tPoint(tI32(rnd.NextInt(0, 3)) * 2, 1), p * 100 + i + 1);
        if (!o) continue;
        o->hidden = rnd.NextInt(0, 15) == 0;
        o->bypassed = rnd.NextInt(0, 7) == 0;
      }
    }
    // Links to random operators of either page (some to nothing).
    std::vector<tOp*> all;
    for (tOpPage* pg : g_demoDoc->pages) {
      for (tOp* o : pg->ops) all.push_back(o);
    }
    for (tOp* o : all) {
      for (tU32 i = 0; i < o->paramCount; i++) {
        if (o->descriptor->params[i].type != tParamType::Link || rnd.NextInt(0, 4) != 0) continue;
        // The upper bound is included, so pick can equal all.size(), one past the last operator;
        // that value becomes link 0, meaning no target.
        tU32 pick = rnd.NextInt(0, tU32(all.size()));
        o->SetLink(i, pick < all.size() ? all[pick]->id : 0);
      }
    }
    g_demoDoc->ConnectPages();
    // The codes have to be copied before the reference runs, because ReferenceValidate writes to
    // the same error fields.
    std::vector<tOpError> ours;
    for (tOp* o : all) ours.push_back(o->error);
    for (tOpPage* pg : g_demoDoc->pages) {
      for (tOp* o : pg->ops) ReferenceValidate(o);
      for (tOp* o : pg->ops) o->validating = 0;
    }
    bool hasCycle = false;
    for (size_t i = 0; i < all.size(); i++) {
      hasCycle |= ours[i] == tOpError::Cycle || all[i]->error == tOpError::Cycle;
    }
    for (size_t i = 0; i < all.size(); i++) {
      // On cycles the recursion's codes depend on the order of the walk; it reports 5 only
      // where ours does too.
      if (hasCycle) {
        if (all[i]->error == tOpError::Cycle) {
          EXPECT_EQ(ours[i], tOpError::Cycle) << seed;
        }
      } else {
        EXPECT_EQ(ours[i], all[i]->error) << "seed " << seed << " op " << i;
      }
    }
    (hasCycle ? cyclic : compared)++;
  }
  tDemoDoc::Create();
  page = g_demoDoc->AddPage();
  EXPECT_GE(compared, 30u) << "too few acyclic samples to compare";
  EXPECT_GE(cyclic, 1u) << "no cyclic sample";
}

}  // namespace

namespace {

// Everything the connection passes write on one operator.
struct ConnectSnapshot {
  std::vector<tOp*> inputs, outputs, stackedInputs, stackedOutputs, linkedBy, linkInputs;
  tOpError error;
  tU8 changed, visited, validating;
  bool operator==(const ConnectSnapshot& o) const {
    return inputs == o.inputs && outputs == o.outputs && stackedInputs == o.stackedInputs &&
           stackedOutputs == o.stackedOutputs && linkedBy == o.linkedBy &&
           linkInputs == o.linkInputs && error == o.error && changed == o.changed &&
           visited == o.visited && validating == o.validating;
  }
};

std::vector<tOp*> ToVec(const tArray<tOp*>& a) { return std::vector<tOp*>(a.begin(), a.end()); }
void FromVec(tArray<tOp*>& a, const std::vector<tOp*>& v) {
  a.Clear();
  for (tOp* o : v) a.Append(o);
}

// Entry i belongs to all[i]. RestoreSnapshot relies on the same vector in the same order, with no
// operator added or removed in between.
std::vector<ConnectSnapshot> TakeSnapshot(const std::vector<tOp*>& all) {
  std::vector<ConnectSnapshot> out;
  for (tOp* o : all) {
    out.push_back(ConnectSnapshot{
        ToVec(o->inputs), ToVec(o->outputs), ToVec(o->stackedInputs), ToVec(o->stackedOutputs),
        ToVec(o->linkedBy), ToVec(o->linkInputs), o->error, o->changed, o->visited, o->validating});
  }
  return out;
}

// Puts back only the fields held in ConnectSnapshot. If a pass starts to write another field, that
// field must be added to the struct, to TakeSnapshot and here, or the second run would begin from
// a different state than the first.
void RestoreSnapshot(const std::vector<tOp*>& all, const std::vector<ConnectSnapshot>& snap) {
  for (size_t i = 0; i < all.size(); i++) {
    tOp* o = all[i];
    const ConnectSnapshot& s = snap[i];
    FromVec(o->inputs, s.inputs);
    FromVec(o->outputs, s.outputs);
    FromVec(o->stackedInputs, s.stackedInputs);
    FromVec(o->stackedOutputs, s.stackedOutputs);
    FromVec(o->linkedBy, s.linkedBy);
    FromVec(o->linkInputs, s.linkInputs);
    o->error = s.error;
    o->changed = s.changed;
    o->visited = s.visited;
    o->validating = s.validating;
  }
}

}  // namespace

// The document's run of the passes against the six passes one by one over every page, from
// the same state, on random documents edited between runs: every list in order, every code
// and every change mark agree, whether the lists were last written by the document's run or
// by the passes one by one.
TEST_F(PageTest, DocumentConnectionMatchesThePassesOneByOne) {
  struct Type {
    const char* opClass;
    const char* name;
  };
  const Type types[] = {{"Mesh", "Cube"},   {"Mesh", "Transform"},    {"Mesh", "Merge"},
                        {"Bitmap", "Fill"}, {"Bitmap", "Blur"},       {"Misc", "Nop"},
                        {"Misc", "Load"},   {"Mesh", "Set material"}, {"Misc", "Material"},
                        {"Model", "Model"}, {"Misc", "Store"},        {"Mesh", "Multiply"}};
  tU32 reconnected = 0, cycles = 0, linked = 0, wide = 0;
  for (tU32 seed = 1; seed <= 60; seed++) {
    tDemoDoc::Create();
    tRandom rnd(seed);
    for (tU32 p = 0; p < 3; p++) {
      tOpPage* pg = g_demoDoc->AddPage();
      for (tU32 i = 0; i < 50; i++) {
        const Type& t = types[rnd.NextInt(0, 11)];
        tOp* o = pg->AddOp(t.opClass, t.name,
                           tPoint(tI32(rnd.NextInt(0, 11)) * 2, tI32(rnd.NextInt(0, 11))),
                           tPoint(tI32(rnd.NextInt(0, 3)) * 2, tI32(rnd.NextInt(1, 2))));
        if (!o) continue;
        o->hidden = rnd.NextInt(0, 15) == 0;
        o->bypassed = rnd.NextInt(0, 7) == 0;
      }
      // Widths written directly let operators of one row overlap.
      if (seed % 4 == 0) {
        // A fourth of the seeds get such widths, and wide counts their pages: 15 seeds with 3
        // pages each make 45, well above the 10 asked for at the end.
        for (tOp* o : pg->ops) {
          if (rnd.NextInt(0, 5) == 0) o->size.x += tI32(rnd.NextInt(1, 6));
        }
        wide++;
      }
    }
    std::vector<tOp*> all;
    for (tOpPage* pg : g_demoDoc->pages) {
      for (tOp* o : pg->ops) all.push_back(o);
    }
    // Rewrites roughly one in oneIn link parameters and, for one in oneIn * 4 operators, the
    // script references. relink(3) thus touches a third of the links and a twelfth of the scripts,
    // relink(10) a tenth and a fortieth.
    auto relink = [&](tU32 oneIn) {
      for (tOp* o : all) {
        for (tU32 i = 0; i < o->paramCount; i++) {
          if (GetParamKind(o->descriptor->params[i].type) != tParamKind::Link ||
              rnd.NextInt(0, oneIn - 1) != 0) {
            continue;
          }
          tU32 pick = rnd.NextInt(0, tU32(all.size()));
          o->SetLink(i, pick < all.size() ? all[pick]->id : 0);
        }
        if (rnd.NextInt(0, oneIn * 4 - 1) == 0) {
          // Clearing first leaves one reference at most per script. When pick is one past the end,
          // a fixed number goes in that is not read from any operator.
          o->script.opRefs.Clear();
          tU32 pick = rnd.NextInt(0, tU32(all.size()));
          o->script.opRefs.Append(pick < all.size() ? all[pick]->id : 12345u);
        }
      }
    };
    relink(3);
    g_demoDoc->ConnectPages();
    auto edit = [&]() {
      for (tOpPage* pg : g_demoDoc->pages) {
        for (tU32 k = 0; k < 4 && pg->ops.count; k++) {
          tOp* o = pg->ops[rnd.NextInt(0, pg->ops.count - 1)];
          tArray<tOp*> group;
          group.Append(o);
          // Offsets are -2..2 columns and -1..1 rows. The result is ignored on purpose: a refused
          // move leaves the operator where it was, which is just as good a starting point.
          pg->MoveOps(group, tPoint(tI32(rnd.NextInt(0, 4)) - 2, tI32(rnd.NextInt(0, 2)) - 1));
        }
      }
      for (tOp* o : all) {
        // Flips the flag for about one operator in 21, so that hidden ones come back as well as
        // visible ones vanishing.
        if (rnd.NextInt(0, 20) == 0) o->hidden ^= 1;
        if (rnd.NextInt(0, 20) == 0) o->bypassed ^= 1;
      }
      relink(10);
    };
    for (tU32 round = 0; round < 4; round++) {
      // Edits, a run of the document's passes, and more edits: the run to compare then starts
      // from lists that the document's last run wrote and finds some of them unchanged. Every
      // other round starts from the lists of the passes one by one instead.
      edit();
      if (round % 2 == 0) g_demoDoc->ConnectPages();
      edit();
      // Starting from 0, the marks show what the compared runs set, not what earlier rounds left
      // behind.
      for (tOp* o : all) o->changed = 0;

      std::vector<ConnectSnapshot> before = TakeSnapshot(all);
      g_demoDoc->ConnectPages();
      std::vector<ConnectSnapshot> document = TakeSnapshot(all);
      // Undoes the document's run, so that the passes below meet exactly the lists, codes and
      // marks it started from. Without this they would work on lists that are already up to date
      // and report other change marks.
      RestoreSnapshot(all, before);
      tOpPage::BeginConnectPasses(g_demoDoc->pages);
      // Every page finishes a pass before any page begins the next one. Links may point to
      // operators on other pages, so running all passes page by page would not be the same
      // sequence.
      for (tU32 pass = 0; pass <= 5; pass++) {
        for (tOpPage* pg : g_demoDoc->pages) pg->Connect(pass);
      }
      tOpPage::EndConnectPasses();
      std::vector<ConnectSnapshot> onebyone = TakeSnapshot(all);
      for (size_t i = 0; i < all.size(); i++) {
        ASSERT_TRUE(document[i] == onebyone[i])
            << "seed " << seed << " round " << round << " op " << i << " (" << all[i]->id << ")";
        // The three sums count marks, cycles and linked operators over all rounds. The minimums at
        // the end make sure the agreement was tested on graphs that really had them.
        reconnected += onebyone[i].changed;
        cycles += onebyone[i].error == tOpError::Cycle;
        linked += !onebyone[i].linkInputs.empty();
      }
    }
  }
  EXPECT_GE(reconnected, 100u);
  EXPECT_GE(cycles, 10u);
  EXPECT_GE(linked, 100u);
  EXPECT_GE(wide, 10u);
  tDemoDoc::Create();
  page = g_demoDoc->AddPage();
}
