// The demo document: pages, lookups across pages and the passes over all of them.

#include "opstacking/demodoc.hpp"

#include "system/file.hpp"

// Keeps the one global document and its owned list of pages. Lookups by id walk the pages in
// order, while compiling and connecting run over all of them. A page leaves the list before it is
// deleted, so nothing can find it during its own destruction. The export lists are filled
// elsewhere; here they are only searched and released.
tDemoDoc* g_demoDoc = nullptr;

tDemoDoc::tDemoDoc() : pages(), exportOps(), exportFiles() {}

tDemoDoc::~tDemoDoc() {
  Clear();
  for (tDemoScriptFile* f : exportFiles) delete f;
  exportFiles.Clear();
  // The operators listed here were owned by the pages and are already deleted, so only the
  // pointers are dropped.
  exportOps.Clear();
}

void tDemoDoc::Create() {
  Destroy();
  g_demoDoc = new tDemoDoc();
}

void tDemoDoc::Destroy() {
  tDemoDoc* doc = g_demoDoc;
  // Cleared before the delete, so code that runs during the destruction sees no document instead
  // of a half-deleted one.
  g_demoDoc = nullptr;
  delete doc;
}

tOpPage* tDemoDoc::AddPage(tID id) {
  tOpPage* page = new tOpPage(id);
  pages.Append(page);
  return page;
}

bool tDemoDoc::RemovePage(tID id) {
  for (tU32 i = 0; i < pages.count; i++) {
    if (pages[i]->id != id) continue;
    tOpPage* page = pages[i];
    pages.RemoveAt(i);
    delete page;
    return true;
  }
  return false;
}

void tDemoDoc::Clear() {
  // Unlisted first, so lookups during the deletion never reach a half-deleted page.
  tArray<tOpPage*> old(pages);
  pages.Clear();
  for (tOpPage* page : old) delete page;
}

tOpPage* tDemoDoc::FindPage(tID id) const {
  for (tOpPage* page : pages) {
    if (page->id == id) return page;
  }
  return nullptr;
}

tU32 tDemoDoc::GetOpCount() const {
  tU32 n = 0;
  for (const tOpPage* page : pages) n += page->ops.count;
  return n;
}

tOp* tDemoDoc::FindOp(tID id) const {
  if (id == 0) return nullptr;
  for (const tOpPage* page : pages) {
    if (tOp* op = page->FindOp(id)) return op;
  }
  return nullptr;
}

void tDemoDoc::CompileScripts() {
  // A compilation may reconnect the pages but never adds or removes operators.
  for (tU32 p = 0; p < pages.count; p++) {
    tOpPage* page = pages[p];
    for (tU32 i = 0; i < page->ops.count; i++) {
      tOp* op = page->ops[i];
      op->CompileScript(op->script.source);
    }
  }
}

void tDemoDoc::ConnectPages() { tOpPage::ConnectAllPages(pages); }

// Counting from 1 leaves 0 free, which the export writes into scripts for an operator that is
// missing.
tU32 tDemoDoc::GetExportIndex(tID id) const {
  for (tU32 i = 0; i < exportOps.count; i++) {
    if (exportOps[i]->id == id) return i + 1;
  }
  return 0xFFFFFFFFu;
}

bool tDemoDoc::ReadFile(const char* path, tArray<tU8>& out) { return tFile::ReadAll(path, out); }
