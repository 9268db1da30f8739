/*
 * Checks the document that owns the operator pages: its global lifetime, lookup by id, connection
 * of stacks, script compilation and export numbering. DocTest creates a fresh document behind
 * g_demoDoc for each of its tests and destroys it afterwards. The tests place operators on pages
 * by cell, call ConnectPages where links and stacking matter, and then inspect the operators'
 * errors, inputs and changed flags.
 */
#include "opstacking/demodoc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The compile hook is a global outside the document, so it is saved and restored separately.
// Otherwise a hook installed by one test would stay active in the next.
class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tDemoDoc::Create();
    savedCompile = g_opScriptCompile;
  }
  void TearDown() override {
    g_opScriptCompile = savedCompile;
    tDemoDoc::Destroy();
  }
  tOpScriptCompileFunc savedCompile = nullptr;
};

// Does not use DocTest, because the pointer must be seen null before Create. That also relies on
// earlier tests having destroyed their documents.
TEST(DemoDocLifetime, CreateAndDestroySetTheGlobalPointer) {
  EXPECT_EQ(g_demoDoc, nullptr);
  tDemoDoc::Create();
  ASSERT_NE(g_demoDoc, nullptr);
  EXPECT_EQ(g_demoDoc->pages.count, 0u);
  EXPECT_EQ(g_demoDoc->GetOpCount(), 0u);
  // Gives Destroy a page with an operator to release, not just an empty document.
  g_demoDoc->AddPage()->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(0, 0));
  tDemoDoc::Destroy();
  EXPECT_EQ(g_demoDoc, nullptr);
  tDemoDoc::Destroy();  // nothing to destroy
  EXPECT_EQ(g_demoDoc, nullptr);
}

TEST_F(DocTest, PagesAreFoundAndRemovedById) {
  tOpPage* a = g_demoDoc->AddPage();
  // An id passed in is taken as it is; without one the document draws a nonzero id itself.
  tOpPage* b = g_demoDoc->AddPage(77);
  tOpPage* c = g_demoDoc->AddPage();
  EXPECT_EQ(b->id, 77u);
  EXPECT_NE(a->id, 0u);
  EXPECT_NE(a->id, c->id);
  EXPECT_EQ(g_demoDoc->FindPage(77), b);
  EXPECT_TRUE(g_demoDoc->PageExists(c->id));
  EXPECT_FALSE(g_demoDoc->PageExists(78));
  EXPECT_FALSE(g_demoDoc->RemovePage(78));
  EXPECT_TRUE(g_demoDoc->RemovePage(77));
  EXPECT_EQ(g_demoDoc->FindPage(77), nullptr);
  ASSERT_EQ(g_demoDoc->pages.count, 2u);
  // Removing the middle page closes the gap and keeps the order of the others.
  EXPECT_EQ(g_demoDoc->pages[0], a);
  EXPECT_EQ(g_demoDoc->pages[1], c);
  g_demoDoc->Clear();
  EXPECT_EQ(g_demoDoc->pages.count, 0u);
}

TEST_F(DocTest, PageIdsStayUniqueWhenDrawnBackToBack) {
  std::vector<tID> ids;
  // No time passes between the draws, so ids taken from a clock alone would repeat.
  for (int i = 0; i < 200; i++) ids.push_back(g_demoDoc->AddPage()->id);
  for (size_t i = 0; i < ids.size(); i++) {
    EXPECT_NE(ids[i], 0u);
    // ASSERT stops at the first duplicate instead of reporting up to 19900 pairs.
    for (size_t j = i + 1; j < ids.size(); j++) ASSERT_NE(ids[i], ids[j]);
  }
}

TEST_F(DocTest, OperatorsAreFoundAcrossPagesAndCounted) {
  tOpPage* a = g_demoDoc->AddPage();
  tOpPage* b = g_demoDoc->AddPage();
  tOp* x = a->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(0, 0));
  tOp* y = b->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(0, 0));
  tOp* z = b->AddOp("Bitmap", "Fill", tPoint(0, 5), tPoint(0, 0));
  EXPECT_EQ(g_demoDoc->GetOpCount(), 3u);
  EXPECT_EQ(g_demoDoc->FindOp(x->id), x);
  EXPECT_EQ(g_demoDoc->FindOp(y->id), y);
  EXPECT_EQ(g_demoDoc->FindOp(z->id), z);
  EXPECT_TRUE(g_demoDoc->OpExists(z->id));
  EXPECT_EQ(g_demoDoc->FindOp(0), nullptr);
  // The id is copied first, so y need not be read after its removal.
  tID gone = y->id;
  b->RemoveOp(gone);
  EXPECT_EQ(g_demoDoc->FindOp(z->id), z);
  EXPECT_FALSE(g_demoDoc->OpExists(gone));
  EXPECT_EQ(g_demoDoc->GetOpCount(), 2u);
}

TEST_F(DocTest, StoreAndLoadConnectAcrossPagesInEitherPageOrder) {
  // The Load sits on the first page, the Store it names on the second: the passes run each
  // pass over all pages, so the order of the pages does not matter.
  tOpPage* first = g_demoDoc->AddPage();
  tOpPage* second = g_demoDoc->AddPage();
  tOp* load = first->AddOp("Misc", "Load", tPoint(0, 0), tPoint(0, 0));
  tOp* model = first->AddOp("Model", "Model", tPoint(0, 1), tPoint(0, 0));
  tOp* cube = second->AddOp("Mesh", "Cube", tPoint(30, 30), tPoint(0, 0));
  tOp* store = second->AddOp("Misc", "Store", tPoint(30, 31), tPoint(0, 0));
  load->SetLink(0, store->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(model->error, tOpError::None);
  EXPECT_EQ(load->error, tOpError::None);
  // The model's direct input is the Load; Resolve follows it through the Store to the cube on the
  // other page.
  EXPECT_EQ(model->stackedInputs[0]->Resolve(), cube);
  EXPECT_EQ(model->stackedInputs[0]->GetResultType(), tU16(tOpResultType::Mesh));
  // The Store lists the Load among its outputs, though they are linked by id and not stacked.
  EXPECT_GE(store->outputs.Find(load), 0);

  // A change of the cube reaches the operators below the Load on the other page.
  for (tOpPage* p : g_demoDoc->pages) {
    // Flags left from building the document would hide whether SetChanged spread the change, so
    // they are cleared first.
    for (tOp* o : p->ops) o->changed = 0;
  }
  cube->SetChanged(false);
  EXPECT_EQ(store->changed, 1);
  EXPECT_EQ(load->changed, 1);
  EXPECT_EQ(model->changed, 1);

  // A Store of a Bitmap behind the Load is not allowed above the Model.
  tOp* fill = second->AddOp("Bitmap", "Fill", tPoint(30, 30), tPoint(0, 0));
  EXPECT_EQ(fill, nullptr) << "the cell is taken";
  second->RemoveOp(cube->id);
  fill = second->AddOp("Bitmap", "Fill", tPoint(30, 30), tPoint(0, 0));
  ASSERT_NE(fill, nullptr);
  g_demoDoc->ConnectPages();
  // The error belongs to the operator that receives the wrong type; the Load passing it on stays
  // free of errors.
  EXPECT_EQ(model->error, tOpError::InputNotAllowed);
  EXPECT_EQ(load->error, tOpError::None);
}

// Records the order of compilation.
std::vector<std::string> g_compiled;
// Stands in for the script compiler. It writes messages into the operator so the test can see that
// each one was handed over itself, not a copy.
void RecordingCompile(tOp& op, const tString& source, const tArray<tScriptSymbolDef>&) {
  g_compiled.push_back(source.c_str());
  op.script.source = source;
  op.script.errors = "messages";
}

TEST_F(DocTest, CompileScriptsVisitsPagesThenIdsWithEachOwnSource) {
  tOpPage* a = g_demoDoc->AddPage();
  tOpPage* b = g_demoDoc->AddPage();
  // Operators are added as b5, a9, a3. Neither that order nor ids across the whole document (3, 5,
  // 9) gives the expected a3, a9, b5.
  b->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(0, 0), 5)->script.source = "b5";
  a->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(0, 0), 9)->script.source = "a9";
  a->AddOp("Mesh", "Cube", tPoint(8, 0), tPoint(0, 0), 3)->script.source = "a3";
  g_compiled.clear();
  g_opScriptCompile = RecordingCompile;
  g_demoDoc->CompileScripts();
  EXPECT_EQ(g_compiled, (std::vector<std::string>{"a3", "a9", "b5"}));
  EXPECT_EQ(a->FindOp(3)->script.errors, tString("messages"));
  EXPECT_EQ(a->FindOp(3)->script.source, tString("a3"));
}

TEST_F(DocTest, ExportIndexIsOneBased) {
  tOpPage* a = g_demoDoc->AddPage();
  tOp* x = a->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(0, 0));
  tOp* y = a->AddOp("Mesh", "Cube", tPoint(8, 0), tPoint(0, 0));
  // y goes in first although it was created second, so the index must follow the list.
  g_demoDoc->exportOps.Append(y);
  g_demoDoc->exportOps.Append(x);
  EXPECT_EQ(g_demoDoc->GetExportIndex(y->id), 1u);
  EXPECT_EQ(g_demoDoc->GetExportIndex(x->id), 2u);
  // An operator that is not in the list gives all bits set, which no one-based position here can
  // equal.
  EXPECT_EQ(g_demoDoc->GetExportIndex(12345), 0xFFFFFFFFu);
  g_demoDoc->exportOps.Clear();
}

}  // namespace
