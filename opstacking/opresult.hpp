#pragma once
// tIOpResult: the base of every operator's result object.
//
// A result is created by its operator's exec function on the first execution, refreshed in
// place (or replaced) by later executions and destroyed with its operator through the virtual
// destructor. The budgets release its heavy data (ReleaseData) and read its size
// (GetByteSize). GUI thread only.

#include "system/types.hpp"

class tOp;

class tIOpResult {
 public:
  tIOpResult() : op(nullptr), repeatCount(0) {}
  virtual ~tIOpResult() {}
  tIOpResult(const tIOpResult&) = delete;
  tIOpResult& operator=(const tIOpResult&) = delete;

  // Frees the memory-heavy data and keeps the object; the operator is marked changed by the
  // caller so that the next update refills it. The base holds nothing heavy.
  virtual void ReleaseData() {}
  // Bytes counted against the memory budget of the operator's class.
  virtual tU32 GetByteSize() { return 0; }

  // The operator that executed into this result last; written by the exec call after every
  // execution (null until then). Not owned.
  tOp* op;
  // Further exec calls the result asks for (one per remaining instance); 0 after construction.
  tU32 repeatCount;
};
