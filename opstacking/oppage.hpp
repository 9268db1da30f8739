#pragma once
// tOpPage: a named grid of 194 columns by 95 rows on which operators sit as rectangles of
// whole cells, never overlapping. The page owns its operators and keeps them sorted by id.
//
// Connections. An operator takes as stacked inputs the visible operators whose bottom edge
// touches its top edge and whose columns overlap its own, left to right (a bypassed one is
// replaced by its own first stacked input); link parameters and script references add link
// inputs from any page. The six connection passes (Connect 0..5, run over all pages by
// tDemoDoc::ConnectPages) rebuild every operator's lists, validate every operator and mark
// the operators whose inputs changed. The passes share process-wide working lists: GUI thread
// only, never re-entrant.
//
// Geometry operations refuse bad input (outside the grid, overlapping, non-positive sizes,
// operators of another page) by returning false or null and then change nothing.

#include "math/vector.hpp"
#include "opstacking/op.hpp"
#include "system/array.hpp"
#include "system/string.hpp"

constexpr tI32 kOpPageColumns = 194;
constexpr tI32 kOpPageRows = 95;

class tOpPage {
 public:
  // An empty page; id 0 draws a random id unique among the pages of g_demoDoc.
  explicit tOpPage(tID id = 0);
  // Deletes every operator of the page.
  ~tOpPage();
  tOpPage(const tOpPage&) = delete;
  tOpPage& operator=(const tOpPage&) = delete;

  // Creates an operator of the type (opClass, name) at cell pos. size.x (width) <= 0 takes the
  // type's default width, size.y (height) <= 0 one row; the width shrinks until the area is
  // free. id 0 keeps the operator's drawn id. Null (nothing changed) for an unknown type, a
  // negative position, a place where not even one cell fits, or an id already taken in the
  // document or on this page. The operator has no connections until the passes run.
  tOp* AddOp(const char* opClass, const char* name, tPoint pos, tPoint size, tID id = 0);
  // Deletes the operator with that id; nothing when there is none. Reconnect afterwards.
  void RemoveOp(tID id);
  tOp* FindOp(tID id) const;
  // The first operator in id order covering the cell, or null.
  tOp* GetOpAt(tPoint cell) const;

  // Whether the area lies inside the grid and no operator outside ignore overlaps it.
  bool IsAreaFree(tPoint pos, tPoint size, const tArray<tOp*>& ignore) const;
  // Whether every operator of ops (all of this page) may move by offset: inside the grid with
  // its bottom above the last row, and not onto an operator outside the group.
  bool CanMoveOps(const tArray<tOp*>& ops, tPoint offset) const;
  // Moves the group when CanMoveOps allows it and the offset is not (0, 0).
  bool MoveOps(const tArray<tOp*>& ops, tPoint offset);
  // Gives op (of this page) the new size when it differs, is positive and the area is free.
  bool ResizeOp(tOp* op, tPoint newSize);

  // One connection pass (0..5) over this page.
  void Connect(tU32 pass);
  // Around a run of the passes over pages (the document's list): lets the passes look ids up
  // in a contiguous copy. Nothing may add or remove operators in between.
  static void BeginConnectPasses(const tArray<tOpPage*>& pages);
  static void EndConnectPasses();
  // The six passes over all pages at once, with the same lists, codes and change marks as
  // Connect(0..5) run between BeginConnectPasses and EndConnectPasses; what tDemoDoc runs.
  static void ConnectAllPages(const tArray<tOpPage*>& pages);
  // Sets op's error and validates everything below it; each operator is validated at most
  // once between two clean-up passes (pass 4 clears the marks).
  void ValidateOp(tOp* op);

  // Binary search by id: the index, or the bitwise complement of the insertion position.
  tI32 SearchId(tID id) const;

  tID id;            // unique among the document's pages
  tArray<tOp*> ops;  // owned, sorted by id ascending
  tString name;      // empty by default
};
