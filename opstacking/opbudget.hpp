#pragma once
// tOpBudget: a cap on the bytes the results of one operator class (one output type) may hold.
// Processing touches every operator it visits, making it the most recently used of its class
// with its current result size, and then enforces the budgets: while a
// class is over budget the results of its least recently used operators outside the update in
// progress are released (heavy data freed, operator marked changed so that it is rebuilt when
// needed). Only types that were given a budget (Set) are counted.
//
// GUI thread only; the process-wide list and the records are not locked.

#include "opstacking/op.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

struct tOpBudgetEntry {
  tOp* op;    // not owned
  tU32 size;  // bytes counted for op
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
  // Touch as processing does it: a counted operator that was not executed since its last touch
  // only gets the new stamp, as a result's size changes only when its exec function runs.
  // While a budget counts structure operators (type Any), which count the result they resolve
  // to and release it too, every touch reads the size.
  static void TouchProcessed(tOp* op) {
    if (op->budgetEntry && !op->budgetSizeStale && !structureBudget) {
      op->budgetStamp = ++touchClock;
    } else {
      Touch(op);
    }
  }
  // Releases results, least recently used first and sparing operators in the update, until
  // every budget holds as far as possible; logs one warning per excess.
  static void Enforce();
  // Whether Enforce would do anything: some class is over budget or still warned (as left by
  // the functions here). When not, nothing can be released and no warning state changes, so
  // an update that executes nothing skips the scan.
  static bool IsEnforceNeeded() { return enforceNeeded; }
  // Forgets op and its bytes.
  static void RemoveOp(tOp* op);
  // Deletes every record and the list; the operators it counted are counted no more.
  static void FreeAll();
  // The records in creation order; null before the first Set and after FreeAll.
  static const tArray<tOpBudget*>* GetAll();
  // The entries most recently touched first.
  void GetEntriesByRecency(tArray<tOpBudgetEntry>& out) const;

  tU16 type;    // tOpResultType of the class
  tU32 used;    // sum of the sizes in entries
  tU32 budget;  // allowed bytes
  // Operators of the class with the size counted for each, in no order: the operators' touch
  // stamps give the recency, and each operator knows its entry (tOp::budgetEntry), so that
  // touching one costs neither a lookup nor a reordering.
  tArray<tOpBudgetEntry> entries;
  tU8 warned;  // the warning was logged and the class has not been within budget since

 private:
  tI32 FindEntry(const tOp* op) const;  // index in entries or -1
  void Remove(tU32 index);
  static void UpdateEnforceNeeded();

  static tU64 touchClock;       // the last stamp handed out; stamps of all classes share it
  static bool enforceNeeded;    // some class has used > budget or warned set
  static bool structureBudget;  // a record for type Any exists
};
