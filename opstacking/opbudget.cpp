// Memory budgets of the operator classes. Recency is a touch stamp kept in the operator rather
// than a list order: an update touches every operator it visits, and keeping a
// most-recently-used array in order would shift the whole list on every touch. Each operator
// also keeps the index of its entry, so a touch needs no search; only an exceeded budget scans
// the entries for the oldest ones.

#include "opstacking/opbudget.hpp"

#include "system/log.hpp"
#include "system/string.hpp"

namespace {

tArray<tOpBudget*>* g_opBudgets = nullptr;

}  // namespace

tU64 tOpBudget::touchClock = 0;
bool tOpBudget::enforceNeeded = false;
bool tOpBudget::structureBudget = false;

void tOpBudget::UpdateEnforceNeeded() {
  enforceNeeded = false;
  if (!g_opBudgets) return;
  for (const tOpBudget* r : *g_opBudgets) {
    if (r->used > r->budget || r->warned) enforceNeeded = true;
  }
}

void tOpBudget::Set(tU16 type, tU32 budgetBytes) {
  if (tOpBudget* r = Find(type)) {
    r->budget = budgetBytes;
    r->warned = 0;
    UpdateEnforceNeeded();
    return;
  }
  if (!g_opBudgets) g_opBudgets = new tArray<tOpBudget*>();
  tOpBudget* r = new tOpBudget();
  r->type = type;
  r->used = 0;
  r->budget = budgetBytes;
  r->warned = 0;
  *g_opBudgets->Append() = r;
  if (type == tU16(tOpResultType::Any)) structureBudget = true;
  UpdateEnforceNeeded();
}

tOpBudget* tOpBudget::Find(tU16 type) {
  if (!g_opBudgets) return nullptr;
  for (tOpBudget* r : *g_opBudgets) {
    if (r->type == type) return r;
  }
  return nullptr;
}

tI32 tOpBudget::FindEntry(const tOp* op) const {
  // An operator is counted in its own class only, so its index refers to this record.
  tU32 i = op->budgetEntry;
  return i && i <= entries.count && entries[i - 1].op == op ? tI32(i - 1) : -1;
}

void tOpBudget::Remove(tU32 index) {
  // Swap the last entry into the hole; its operator learns its new index.
  entries[index].op->budgetEntry = 0;
  tU32 last = entries.count - 1;
  if (index != last) {
    entries[index] = entries[last];
    entries[index].op->budgetEntry = index + 1;
  }
  entries.count--;
}

void tOpBudget::Touch(tOp* op) {
  tOpBudget* r = Find(tU16(op->descriptor->outputType));
  if (!r) return;
  tIOpResult* result = op->GetResult();
  tU32 size = result ? result->GetByteSize() : 0;
  tI32 i = r->FindEntry(op);
  if (i < 0) {
    *r->entries.Append() = tOpBudgetEntry{op, 0};
    i = tI32(r->entries.count - 1);
    op->budgetEntry = tU32(i) + 1;
  }
  tOpBudgetEntry& e = r->entries[tU32(i)];
  r->used = r->used + size - e.size;
  e.size = size;
  op->budgetStamp = ++touchClock;
  op->budgetSizeStale = 0;
  UpdateEnforceNeeded();
}

void tOpBudget::Enforce() {
  if (!g_opBudgets) return;
  for (tOpBudget* r : *g_opBudgets) {
    // Release the least recently used entries outside the update while over budget. Each
    // round finds the oldest releasable entry; a round that finds none ends the loop.
    while (r->used > r->budget) {
      tI32 oldest = -1;
      tU64 oldestStamp = 0;
      for (tU32 i = 0; i < r->entries.count; i++) {
        const tOp* o = r->entries[i].op;
        if (o->inUpdate) continue;
        if (oldest < 0 || o->budgetStamp < oldestStamp) {
          oldest = tI32(i);
          oldestStamp = o->budgetStamp;
        }
      }
      if (oldest < 0) break;
      tOp* op = r->entries[tU32(oldest)].op;
      r->used -= r->entries[tU32(oldest)].size;
      r->Remove(tU32(oldest));
      if (tIOpResult* result = op->Resolve()->result) result->ReleaseData();
      op->SetChanged(false);
    }
    if (r->used <= r->budget) {
      r->warned = 0;
    } else if (!r->warned) {
      tOp* newest = nullptr;
      for (const tOpBudgetEntry& e : r->entries) {
        if (!newest || e.op->budgetStamp > newest->budgetStamp) newest = e.op;
      }
      tString line("Warning: Budget for operator class '");
      line += newest ? newest->Resolve()->descriptor->opClass : "";
      line += "' too small!";
      tWriteLog(line.c_str());
      r->warned = 1;
    }
  }
  UpdateEnforceNeeded();
}

void tOpBudget::RemoveOp(tOp* op) {
  if (!op->budgetEntry) return;
  tOpBudget* r = Find(tU16(op->descriptor->outputType));
  tI32 i = r ? r->FindEntry(op) : -1;
  if (i < 0) return;
  r->used -= r->entries[tU32(i)].size;
  r->Remove(tU32(i));
  UpdateEnforceNeeded();
}

void tOpBudget::FreeAll() {
  if (!g_opBudgets) return;
  for (tOpBudget* r : *g_opBudgets) {
    for (const tOpBudgetEntry& e : r->entries) e.op->budgetEntry = 0;
    delete r;
  }
  delete g_opBudgets;
  g_opBudgets = nullptr;
  enforceNeeded = false;
  structureBudget = false;
}

const tArray<tOpBudget*>* tOpBudget::GetAll() { return g_opBudgets; }

void tOpBudget::GetEntriesByRecency(tArray<tOpBudgetEntry>& out) const {
  out = entries;
  // Insertion sort by stamp, newest first: the lists are short and this is for inspection.
  for (tU32 i = 1; i < out.count; i++) {
    tOpBudgetEntry e = out[i];
    tU32 j = i;
    for (; j > 0 && out[j - 1].op->budgetStamp < e.op->budgetStamp; j--) out[j] = out[j - 1];
    out[j] = e;
  }
}
