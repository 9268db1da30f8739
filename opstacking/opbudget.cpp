// Memory budgets of the operator classes: most-recently-used lists searched linearly and
// reordered by shifting (their length is the number of the class's operators with results).

#include "opstacking/opbudget.hpp"

#include "opstacking/op.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

namespace {

tArray<tOpBudget*>* g_opBudgets = nullptr;

}  // namespace

void tOpBudget::Set(tU16 type, tU32 budgetBytes) {
  if (tOpBudget* r = Find(type)) {
    r->budget = budgetBytes;
    r->warned = 0;
    return;
  }
  if (!g_opBudgets) g_opBudgets = new tArray<tOpBudget*>();
  tOpBudget* r = new tOpBudget();
  r->type = type;
  r->used = 0;
  r->budget = budgetBytes;
  r->warned = 0;
  g_opBudgets->Append(r);
}

tOpBudget* tOpBudget::Find(tU16 type) {
  if (!g_opBudgets) return nullptr;
  for (tOpBudget* r : *g_opBudgets) {
    if (r->type == type) return r;
  }
  return nullptr;
}

void tOpBudget::Touch(tOp* op) {
  tOpBudget* r = Find(tU16(op->descriptor->outputType));
  if (!r) return;
  tIOpResult* result = op->GetResult();
  tU32 size = result ? result->GetByteSize() : 0;
  tArray<tOpBudgetEntry>& e = r->entries;
  tU32 i = 0;
  while (i < e.count && e[i].op != op) i++;
  tOpBudgetEntry entry = i < e.count ? e[i] : tOpBudgetEntry{op, 0};
  if (i == e.count) e.Append(entry);
  for (; i > 0; i--) e[i] = e[i - 1];
  e[0] = tOpBudgetEntry{op, size};
  r->used = r->used + size - entry.size;
}

void tOpBudget::Enforce() {
  if (!g_opBudgets) return;
  for (tOpBudget* r : *g_opBudgets) {
    tArray<tOpBudgetEntry>& e = r->entries;
    for (tU32 i = e.count; i-- > 0;) {
      if (r->used <= r->budget) break;
      tOp* op = e[i].op;
      if (op->inUpdate) continue;
      r->used -= e[i].size;
      if (tIOpResult* result = op->Resolve()->result) result->ReleaseData();
      op->SetChanged(false);
      e.RemoveAt(i);
    }
    if (r->used <= r->budget) {
      r->warned = 0;
    } else if (!r->warned) {
      tString line("Warning: Budget for operator class '");
      line += e.count ? e[0].op->Resolve()->descriptor->opClass : "";
      line += "' too small!";
      tWriteLog(line.c_str());
      r->warned = 1;
    }
  }
}

void tOpBudget::RemoveOp(tOp* op) {
  if (!g_opBudgets) return;
  tU16 type = tU16(op->descriptor->outputType);
  for (tOpBudget* r : *g_opBudgets) {
    if (r->type != type) continue;
    for (tU32 i = 0; i < r->entries.count; i++) {
      if (r->entries[i].op != op) continue;
      r->used -= r->entries[i].size;
      r->entries.RemoveAt(i);
      return;
    }
  }
}

void tOpBudget::FreeAll() {
  if (!g_opBudgets) return;
  for (tOpBudget* r : *g_opBudgets) delete r;
  delete g_opBudgets;
  g_opBudgets = nullptr;
}

const tArray<tOpBudget*>* tOpBudget::GetAll() { return g_opBudgets; }
