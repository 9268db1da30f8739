#pragma once
// tOpBudget: a cap on the bytes the results of one operator class (one output type) may hold.
// Processing touches every operator it visits, making it the most recently used of its class
// with its current result size, and then enforces the budgets: while a
// class is over budget the results of its least recently used operators outside the update in
// progress are released (heavy data freed, operator marked changed so that it is rebuilt when
// needed). Only types that were given a budget (Set) are counted.
//
// GUI thread only; the process-wide list and the records are not locked.

#include "system/array.hpp"
#include "system/types.hpp"

class tOp;

struct tOpBudgetEntry {
  tOp* op;     // not owned
  tU32 size;   // bytes counted for op
  tU64 stamp;  // when op was last touched: larger is more recent
};

class tOpBudget {
 public:
  // Creates the budget of an output type (tOpResultType value) or, when it exists, changes its
  // bytes and clears the warning state (entries and used bytes stay).
  static void Set(tU16 type, tU32 budgetBytes);
  // The record of the type, or null.
  static tOpBudget* Find(tU16 type);
  // Records op as most recently used with its current result size. Nothing when its own
  // output type has no budget; an operator without a result counts 0 bytes.
  static void Touch(tOp* op);
  // Releases results, least recently used first and sparing operators in the update, until
  // every budget holds as far as possible; logs one warning per excess.
  static void Enforce();
  // Forgets op and its bytes.
  static void RemoveOp(tOp* op);
  // Deletes every record and the list.
  static void FreeAll();
  // The records in creation order; null before the first Set and after FreeAll.
  static const tArray<tOpBudget*>* GetAll();
  // The entries most recently touched first.
  void GetEntriesByRecency(tArray<tOpBudgetEntry>& out) const;

  tU16 type;    // tOpResultType of the class
  tU32 used;    // sum of the sizes in entries
  tU32 budget;  // allowed bytes
  // Operators of the class with the size counted for each, in no order: the stamps give the
  // recency, so that touching an operator costs one lookup and no reordering.
  tArray<tOpBudgetEntry> entries;
  tU8 warned;  // the warning was logged and the class has not been within budget since

 private:
  tI32 FindEntry(const tOp* op) const;  // index in entries or -1
  void Remove(tU32 index);
  void MapInsert(const tOp* op, tU32 index);
  void MapRebuild(tU32 capacity);
  tU32 MapSlot(const tOp* op) const;  // the slot holding op, or an empty slot

  tArray<tU32> map;  // open addressing over op pointers: entry index + 1, 0 empty
  tU32 mapUsed = 0;
  tU64 clock = 0;
};
