#pragma once
// tDemoDoc: the single document of the editor. It owns the operator pages (and through them
// every operator), finds operators by id across all pages, runs the six connection passes
// over all pages and recompiles every script after a project was loaded. During a demo-script
// export it also holds that export's working lists.
//
// One document exists between tDemoDoc::Create and tDemoDoc::Destroy, reached through
// g_demoDoc. GUI thread only.

#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "system/array.hpp"

class tDemoScriptWriter;

// A data file an export embeds.
struct tDemoScriptFile {
  tI32 hash;         // djb2 of the file name as written in the parameter
  tArray<tU8> data;  // the whole file
};

class tDemoDoc {
 public:
  tDemoDoc();
  // Deletes every page, and with them every operator.
  ~tDemoDoc();
  tDemoDoc(const tDemoDoc&) = delete;
  tDemoDoc& operator=(const tDemoDoc&) = delete;

  // Makes the global document (an empty one; a previous one is destroyed first).
  static void Create();
  // Deletes the global document, if any, and clears g_demoDoc.
  static void Destroy();

  // Appends an empty page; id 0 draws one unique among the pages. The page is owned.
  tOpPage* AddPage(tID id = 0);
  // Deletes the first page with the id; false when there is none. Reconnect afterwards.
  bool RemovePage(tID id);
  // Deletes all pages.
  void Clear();
  bool PageExists(tID id) const { return FindPage(id) != nullptr; }
  tOpPage* FindPage(tID id) const;

  // Operators on all pages.
  tU32 GetOpCount() const;
  // Pages in order, bisection within each; the first hit wins. Null for 0 and unknown ids.
  tOp* FindOp(tID id) const;
  bool OpExists(tID id) const { return FindOp(id) != nullptr; }

  // Compiles every operator's own script source, pages and ids in order; the messages stay
  // in each operator's script.
  void CompileScripts();
  // The six connection passes, each over every page before the next begins.
  void ConnectPages();

  // 1-based position of the first operator with the id in exportOps; 0xFFFFFFFF when absent.
  tU32 GetExportIndex(tID id) const;

  // The binary demo script (demoexport.cpp): the production operator's tree, the precalc
  // operator's tree (null writes "no operator"), then the embedded files; the working lists
  // are emptied afterwards, so the next export starts clean.
  void ExportScript(tOp* production, tOp* precalc, tDemoScriptWriter& writer);
  // One operator record, or a reference to one written earlier; structure operators are
  // written as the operator they forward to.
  void ExportOp(tOp* op, tDemoScriptWriter& writer);
  // Base values by kind group (float, int, colour, string storage, path, link), descriptor
  // order within each group.
  void ExportParams(tOp* op, tDemoScriptWriter& writer);
  void ExportFiles(tDemoScriptWriter& writer);

  // Reads a whole file; false (out untouched) when it cannot be read.
  static bool ReadFile(const char* path, tArray<tU8>& out);

  tArray<tOpPage*> pages;                // owned, in creation order
  tArray<tOp*> exportOps;                // the export in progress, in writing order; not owned
  tArray<tDemoScriptFile*> exportFiles;  // owned; the export in progress
};

// The document; null before Create and after Destroy.
extern tDemoDoc* g_demoDoc;
