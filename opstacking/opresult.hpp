#pragma once
// tIOpResult: the base of every operator's result object.
//
// A result is created by its operator's exec function on the first execution, refreshed in
// place (or replaced) by later executions and destroyed with its operator through the virtual
// destructor. The budgets release its heavy data (ReleaseData) and read its size
// (GetByteSize). GUI thread only.

#include "math/vector.hpp"
#include "system/memory.hpp"
#include "system/types.hpp"

class tOp;

// What the editor's status bar shows of a result. A result class fills the fields of its kind
// from memory it keeps current anyway; nothing is computed for it.
struct tOpResultFigures {
  tU32 width = 0;  // bitmaps: texture texels; render targets: target pixels
  tU32 height = 0;
  tU32 positions = 0;  // meshes
  tU32 faces = 0;      // meshes
  tU32 objects = 0;    // models: entries of the output scene
  tVector3 boxSize;    // meshes and models: the bounding box's full size (twice its half size)
};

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
  // Fills the figures of the result's kind; false (the base) when it has none to show.
  virtual bool GetFigures(tOpResultFigures& /*out*/) { return false; }

  // The operator that executed into this result last; written by the exec call after every
  // execution (null until then). Not owned.
  tOp* op;
  // Further exec calls the result asks for (one per remaining instance); 0 after construction.
  tU32 repeatCount;
};

// Get or create, the first step of every exec: the slot's result, allocated on the first call
// with the positioned allocation naming the exec family's source file ("postfxops", "miscops",
// ...) and the line of the call, constructed from args; the same object on every later call.
// The slot must hold a T or nothing. Never returns null.
template <class T, class... Args>
T* tGetOrCreateOpResult(tIOpResult** slot, const char* file, int line, Args&&... args) {
  if (!*slot) *slot = new (file, line) T(static_cast<Args&&>(args)...);
  return static_cast<T*>(*slot);
}
