// Memory budgets of the operator classes. Recency is a touch counter per entry rather than a
// list order: an update touches every operator it visits, and keeping a most-recently-used
// array in order would shift the whole list on every touch. Entries are found through a small
// hash of operator pointers; only an exceeded budget scans the entries for the oldest ones.

#include "opstacking/opbudget.hpp"

#include "opstacking/op.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/string.hpp"

namespace {

tArray<tOpBudget*>* g_opBudgets = nullptr;

tU32 HashOp(const tOp* op) {
  uintptr_t p = reinterpret_cast<uintptr_t>(op);
  return tHashInt(tU32(p >> 4) ^ tU32(tU64(p) >> 32));
}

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

tU32 tOpBudget::MapSlot(const tOp* op) const {
  tU32 mask = map.count - 1;
  for (tU32 s = HashOp(op) & mask;; s = (s + 1) & mask) {
    if (map[s] == 0 || entries[map[s] - 1].op == op) return s;
  }
}

tI32 tOpBudget::FindEntry(const tOp* op) const {
  if (!map.count) return -1;
  tU32 v = map[MapSlot(op)];
  return v ? tI32(v - 1) : -1;
}

void tOpBudget::MapRebuild(tU32 capacity) {
  map.Resize(capacity);
  for (tU32 s = 0; s < capacity; s++) map[s] = 0;
  mapUsed = 0;
  for (tU32 i = 0; i < entries.count; i++) MapInsert(entries[i].op, i);
}

void tOpBudget::MapInsert(const tOp* op, tU32 index) {
  // At most half full, so that probes stay short and always end at an empty slot.
  if ((mapUsed + 1) * 2 > map.count) {
    tU32 capacity = map.count ? map.count : 16;
    while ((entries.count + 1) * 2 > capacity) capacity *= 2;
    if (capacity != map.count) {
      MapRebuild(capacity);
      if (FindEntry(op) >= 0) return;  // the rebuild already placed it
    }
  }
  tU32 s = MapSlot(op);
  if (map[s] == 0) mapUsed++;
  map[s] = index + 1;
}

void tOpBudget::Remove(tU32 index) {
  // Swap the last entry into the hole, then rebuild the probe chains by backward shifting.
  tU32 mask = map.count - 1;
  tU32 hole = MapSlot(entries[index].op);
  map[hole] = 0;
  mapUsed--;
  for (tU32 s = (hole + 1) & mask; map[s] != 0; s = (s + 1) & mask) {
    tU32 home = HashOp(entries[map[s] - 1].op) & mask;
    // Move the slot back when its home does not lie cyclically in (hole, s].
    bool between = hole <= s ? (home > hole && home <= s) : (home > hole || home <= s);
    if (!between) {
      map[hole] = map[s];
      map[s] = 0;
      hole = s;
    }
  }
  tU32 last = entries.count - 1;
  if (index != last) {
    entries[index] = entries[last];
    map[MapSlot(entries[index].op)] = index + 1;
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
    r->entries.Append(tOpBudgetEntry{op, 0, 0});
    i = tI32(r->entries.count - 1);
    r->MapInsert(op, tU32(i));
  }
  tOpBudgetEntry& e = r->entries[tU32(i)];
  r->used = r->used + size - e.size;
  e.size = size;
  e.stamp = ++r->clock;
}

void tOpBudget::Enforce() {
  if (!g_opBudgets) return;
  for (tOpBudget* r : *g_opBudgets) {
    // Release the least recently used entries outside the update while over budget. Each
    // round finds the oldest releasable entry; a round that finds none ends the loop.
    while (r->used > r->budget) {
      tI32 oldest = -1;
      for (tU32 i = 0; i < r->entries.count; i++) {
        const tOpBudgetEntry& e = r->entries[i];
        if (e.op->inUpdate) continue;
        if (oldest < 0 || e.stamp < r->entries[tU32(oldest)].stamp) oldest = tI32(i);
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
      const tOpBudgetEntry* newest = nullptr;
      for (const tOpBudgetEntry& e : r->entries) {
        if (!newest || e.stamp > newest->stamp) newest = &e;
      }
      tString line("Warning: Budget for operator class '");
      line += newest ? newest->op->Resolve()->descriptor->opClass : "";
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
    tI32 i = r->FindEntry(op);
    if (i < 0) continue;
    r->used -= r->entries[tU32(i)].size;
    r->Remove(tU32(i));
    return;
  }
}

void tOpBudget::FreeAll() {
  if (!g_opBudgets) return;
  for (tOpBudget* r : *g_opBudgets) delete r;
  delete g_opBudgets;
  g_opBudgets = nullptr;
}

const tArray<tOpBudget*>* tOpBudget::GetAll() { return g_opBudgets; }

void tOpBudget::GetEntriesByRecency(tArray<tOpBudgetEntry>& out) const {
  out = entries;
  // Insertion sort by stamp, newest first: the lists are short and this is for inspection.
  for (tU32 i = 1; i < out.count; i++) {
    tOpBudgetEntry e = out[i];
    tU32 j = i;
    for (; j > 0 && out[j - 1].stamp < e.stamp; j--) out[j] = out[j - 1];
    out[j] = e;
  }
}
