#pragma once
// A fresh demo document with one page for every test, and ways to put operators on it: by type
// name as the editor does, or of a descriptor of the test's own. What a test changes of the
// document's globals (the script compiler hook, the budgets) is put back afterwards.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "opstacking/demodoc.hpp"
#include "opstacking/opbudget.hpp"
#include "tests/support/op_params.hpp"

class tDemoDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedCompile = g_opScriptCompile;
    tDemoDoc::Create();
    page = g_demoDoc->AddPage();
  }
  void TearDown() override {
    g_opScriptCompile = m_savedCompile;
    tDemoDoc::Destroy();
    tOpBudget::FreeAll();
  }

  // An operator of the table's type at cell (x, y); a size of 0 takes the type's default.
  tOp* Add(const char* opClass, const char* name, tI32 x, tI32 y, tI32 w = 0, tI32 h = 0) {
    tOp* op = page->AddOp(opClass, name, tPoint(x, y), tPoint(w, h));
    EXPECT_NE(op, nullptr) << opClass << " " << name << " at " << x << "," << y;
    return op;
  }
  // An operator of d (which must outlive the document) at cell (x, y), w wide, placed without
  // the checks of AddOp.
  tOp* Place(const tOpDescriptor& d, tI32 x, tI32 y, tI32 w = 4) {
    tOp* op = new tOp(&d);
    op->pos = tPoint(x, y);
    op->size = tPoint(w, 1);
    op->page = page;
    page->ops.Insert(tU32(~page->SearchId(op->id)), op);
    return op;
  }
  // The position of op's parameter called name.
  static tU32 Param(const tOp* op, const char* name) {
    return tOpParamIndex(*op->descriptor, name);
  }
  void Connect() { g_demoDoc->ConnectPages(); }
  void ClearChanged() {
    for (tOpPage* p : g_demoDoc->pages) {
      for (tOp* o : p->ops) o->changed = 0;
    }
  }

  static tArray<tOp*> List(std::initializer_list<tOp*> ops) {
    tArray<tOp*> a;
    for (tOp* o : ops) a.Append(o);
    return a;
  }
  static std::vector<tOp*> Vec(const tArray<tOp*>& a) {
    return std::vector<tOp*>(a.begin(), a.end());
  }

  tOpPage* page = nullptr;  // the first page; null once a test removed it

 private:
  tOpScriptCompileFunc m_savedCompile = nullptr;
};
