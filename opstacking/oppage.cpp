// Operator pages: placement on the grid, the six connection passes and validation.

#include "opstacking/oppage.hpp"

#include "opstacking/demodoc.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/timer.hpp"

namespace {

// Process-wide working lists of the connection passes (GUI thread only, never re-entrant).
struct tConnectState {
  tArray<tOp*> ySorted;            // the page's operators by pos.y ascending
  tArray<tOp*> bottomSorted;       // the page's operators by bottom edge ascending
  tArray<tI32> yKeys, bottomKeys;  // the sort keys of the two copies, position by position
  // bottomSorted is ordered by column within each bottom edge, and the operators sharing a
  // bottom edge cover disjoint columns (true for every page the geometry operations made), so
  // the operators above one are found by binary search; otherwise in id order, all scanned.
  bool bottomByColumn = false;
  tArray<tOp*> xSorted;  // the page's operators by left column, for bottomSorted
  tArray<tI32> xKeys;
  tArray<tOp*> above;  // one operator's candidates for stacked inputs
  tArray<tI32> scratchKeys;
  tArray<tU32> counts;
  tArray<tOp*> reconnected;  // operators whose inputs changed; filled by pass 1, emptied by 5
  // The lists hold what the last tOpPage::ConnectAllPages wrote (no pass ran since).
  bool listsAsLastRun = false;
  // Validation walk: the cycle search's frames and component stack, the operators still to
  // validate below, and the discovery counter (reset by the clean-up pass).
  struct tFrame {
    tOp* op;
    tU32 next;  // index of the next input to follow
  };
  tArray<tFrame> frames;
  tArray<tOp*> component;
  tArray<tOp*> finished;
  tArray<tOp*> below;
  tU32 counter = 0;
  // Document-wide id lookup while tDemoDoc::ConnectPages runs: an open-addressing table of
  // every page's operators by id (at most half full, so probes stay short), holding the
  // first page's operator where ids repeat, as a search of the pages in order would find.
  const tArray<tOpPage*>* pages = nullptr;
  struct tIdSlot {
    tID id;  // 0: empty
    tOp* op;
  };
  tArray<tIdSlot> idTable;
};

tConnectState& State() {
  static tConnectState s;
  return s;
}

tI32 Top(const tOp* o) { return o->pos.y; }
tI32 Bottom(const tOp* o) { return o->pos.y + o->size.y; }
tI32 Left(const tOp* o) { return o->pos.x; }
tI32 Right(const tOp* o) { return o->pos.x + o->size.x - 1; }

// Orders ops by key ascending into out, with each one's key at the same position in keys:
// a counting sort where the keys span a small range (always so for operators on the grid,
// and stable, so equal keys keep their order in ops), a quicksort otherwise. Answers whether
// the order was the stable one.
bool SortByKey(tConnectState& s, const tArray<tOp*>& ops, tI32 (*key)(const tOp*),
               tArray<tOp*>& out, tArray<tI32>& keys) {
  tU32 n = ops.count;
  out.Resize(n);
  keys.Resize(n);
  if (n == 0) return true;
  s.scratchKeys.Resize(n);
  tI32 lo = key(ops[0]), hi = lo;
  for (tU32 i = 0; i < n; i++) {
    tI32 k = key(ops[i]);
    s.scratchKeys[i] = k;
    if (k < lo) lo = k;
    if (k > hi) hi = k;
  }
  tI64 range = tI64(hi) - lo + 1;
  if (range > 4096) {
    out = ops;
    out.Sort([key](const tOp* a, const tOp* b) { return key(a) > key(b); });
    for (tU32 i = 0; i < n; i++) keys[i] = key(out[i]);
    return false;
  }
  s.counts.Resize(tU32(range) + 1);
  tMemSet(s.counts.Data(), 0, s.counts.count * 4);
  for (tU32 i = 0; i < n; i++) s.counts[tU32(s.scratchKeys[i] - lo) + 1]++;
  for (tU32 i = 1; i < s.counts.count; i++) s.counts[i] += s.counts[i - 1];
  for (tU32 i = 0; i < n; i++) {
    tU32 at = s.counts[tU32(s.scratchKeys[i] - lo)]++;
    out[at] = ops[i];
    keys[at] = s.scratchKeys[i];
  }
  return true;
}

// Fills bottomSorted and bottomKeys for pass 1, by column within each bottom edge where the
// page allows the binary search (see bottomByColumn).
void SortByBottom(tConnectState& s, const tArray<tOp*>& ops) {
  s.bottomByColumn = SortByKey(s, ops, Left, s.xSorted, s.xKeys) &&
                     SortByKey(s, s.xSorted, Bottom, s.bottomSorted, s.bottomKeys);
  for (tU32 i = 0; s.bottomByColumn && i < s.bottomSorted.count; i++) {
    const tOp* o = s.bottomSorted[i];
    bool disjoint = o->size.x >= 1 && (i == 0 || s.bottomKeys[i - 1] != s.bottomKeys[i] ||
                                       Right(s.bottomSorted[i - 1]) < o->pos.x);
    s.bottomByColumn = disjoint;
  }
  if (!s.bottomByColumn) SortByKey(s, ops, Bottom, s.bottomSorted, s.bottomKeys);
}

// The first index in [lo, hi) whose key is not below value, for keys ascending there.
template <class Key>
tU32 LowerBound(tU32 lo, tU32 hi, tI32 value, Key key) {
  while (lo < hi) {
    tU32 mid = (lo + hi) / 2;
    if (key(mid) < value) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The candidates for q's stacked inputs into s.above, in id order: the visible operators
// other than q whose bottom edge is q's top row and whose columns overlap q's.
void CollectAbove(tConnectState& s, const tOp* q) {
  s.above.Clear();
  tU32 n = s.bottomKeys.count;
  tU32 i = LowerBound(0, n, q->pos.y, [&s](tU32 k) { return s.bottomKeys[k]; });
  tU32 end = i;
  if (s.bottomByColumn) {
    // Disjoint columns ascending: the overlapping ones are one run, found by their right end.
    end = LowerBound(i, n, q->pos.y + 1, [&s](tU32 k) { return s.bottomKeys[k]; });
    i = LowerBound(i, end, q->pos.x, [&s](tU32 k) { return Right(s.bottomSorted[k]); });
  } else {
    while (end < n && s.bottomKeys[end] == q->pos.y) end++;
  }
  bool sorted = !s.bottomByColumn;
  for (; i < end; i++) {
    tOp* o = s.bottomSorted[i];
    if (s.bottomByColumn && o->pos.x > Right(q)) break;
    if (o == q || o->pos.x > Right(q) || q->pos.x > Right(o) || o->hidden) continue;
    *s.above.Append() = o;
    // Candidates in column order are in id order only by chance; ties of the column sort
    // after bypassing keep the id order.
    if (s.above.count > 1 && s.above[s.above.count - 2]->id > o->id) sorted = false;
  }
  if (sorted) return;
  for (tU32 k = 1; k < s.above.count; k++) {
    tOp* o = s.above[k];
    tU32 j = k;
    for (; j > 0 && s.above[j - 1]->id > o->id; j--) s.above[j] = s.above[j - 1];
    s.above[j] = o;
  }
}

// Orders a short list by column; ties keep their order.
void SortByColumn(tArray<tOp*>& list) {
  if (list.count > 16) {
    list.Sort([](const tOp* a, const tOp* b) { return a->pos.x > b->pos.x; });
    return;
  }
  for (tU32 i = 1; i < list.count; i++) {
    tOp* o = list[i];
    tU32 j = i;
    for (; j > 0 && list[j - 1]->pos.x > o->pos.x; j--) list[j] = list[j - 1];
    list[j] = o;
  }
}

// Operators are looked up in the whole document; a page outside any document (tools, tests)
// answers for itself.
tOp* FindOpAnywhere(const tOpPage* page, tID id) {
  tConnectState& s = State();
  if (s.pages && id != 0) {
    tU32 mask = s.idTable.count - 1;
    for (tU32 slot = tHashInt(id) & mask;; slot = (slot + 1) & mask) {
      const tConnectState::tIdSlot& e = s.idTable[slot];
      if (e.id == id) return e.op;
      if (e.id == 0) return nullptr;
    }
  }
  if (g_demoDoc) return g_demoDoc->FindOp(id);
  return page ? page->FindOp(id) : nullptr;
}

bool HasInput(const tOp* o, const tOp* input) {
  for (const tOp* in : o->inputs) {
    if (in == input) return true;
  }
  return false;
}

// The validation of one operator whose inputs are final.
tOpError ComputeError(tOp* o) {
  const tOpDescriptor* d = o->descriptor;
  tOpError e = tOpError::None;
  for (tU32 i = 0; i < o->paramCount; i++) {
    const tOpParamDescriptor& p = d->params[i];
    if (p.type != tParamType::Link || !p.required) continue;
    tOp* target = FindOpAnywhere(o->page, o->GetLink(i));
    if (!target || target->hidden) e = tOpError::LinkMissing;
  }
  tU32 n = o->stackedInputs.count;
  if (n < d->minInputs) return tOpError::TooFewInputs;
  if (n > d->maxInputs) return tOpError::TooManyInputs;
  for (tOp* in : o->inputs) {
    if (in->error != tOpError::None) e = tOpError::InputErroneous;
  }
  for (tU32 i = 0; i < n; i++) {
    if ((d->inputTypes[i] & o->stackedInputs[i]->GetResultType()) == 0) {
      e = tOpError::InputNotAllowed;
    }
  }
  return e;
}

// Validates root and every operator of its input tree not yet validated in this pass, inputs
// before the operators that use them, so that each operator sees the final codes of its
// inputs (an iterative search for strongly connected components). Every operator of a cycle
// gets error 5. Appends the operators it validated to s.finished.
void ValidateInputTree(tConnectState& s, tOp* root) {
  auto discover = [&s](tOp* o) {
    o->visited = 1;
    o->validating = 1;
    o->walkIndex = o->walkLow = ++s.counter;
    s.component.Append(o);
    s.frames.Append(tConnectState::tFrame{o, 0});
  };
  discover(root);
  while (s.frames.count) {
    tConnectState::tFrame& f = s.frames[s.frames.count - 1];
    tOp* o = f.op;
    if (f.next < o->inputs.count) {
      tOp* in = o->inputs[f.next++];
      if (!in->visited) {
        discover(in);  // may move the frames: f is not used after this
      } else if (in->validating && in->walkIndex < o->walkLow) {
        o->walkLow = in->walkIndex;
      }
      continue;
    }
    s.frames.count--;
    if (s.frames.count) {
      tOp* parent = s.frames[s.frames.count - 1].op;
      if (o->walkLow < parent->walkLow) parent->walkLow = o->walkLow;
    }
    if (o->walkLow != o->walkIndex) continue;
    // o is the first discovered operator of a component: pop it.
    tU32 first = s.component.count;
    do {
      first--;
    } while (s.component[first] != o);
    bool cycle = s.component.count - first > 1 || HasInput(o, o);
    for (tU32 i = first; i < s.component.count; i++) s.component[i]->validating = 0;
    for (tU32 i = first; i < s.component.count; i++) {
      tOp* m = s.component[i];
      m->error = cycle ? tOpError::Cycle : ComputeError(m);
      s.finished.Append(m);
    }
    s.component.count = first;
  }
}

}  // namespace

void tOpPage::BeginConnectPasses(const tArray<tOpPage*>& pages) {
  tConnectState& s = State();
  tU32 count = 0;
  for (const tOpPage* page : pages) count += page->ops.count;
  tU32 size = 16;
  while (size < 2 * count) size *= 2;
  s.idTable.Resize(size);
  tMemSet(s.idTable.Data(), 0, size * tU32(sizeof(tConnectState::tIdSlot)));
  tU32 mask = size - 1;
  for (const tOpPage* page : pages) {
    for (tOp* o : page->ops) {
      if (o->id == 0) continue;  // never looked up
      tU32 slot = tHashInt(o->id) & mask;
      while (s.idTable[slot].id != 0 && s.idTable[slot].id != o->id) slot = (slot + 1) & mask;
      if (s.idTable[slot].id == 0) s.idTable[slot] = tConnectState::tIdSlot{o->id, o};
    }
  }
  s.pages = &pages;
}

void tOpPage::EndConnectPasses() { State().pages = nullptr; }

tOpPage::tOpPage(tID pageId) : id(pageId), ops(), name() {
  if (id == 0) {
    id = tDrawUniqueId(tTimer::GetTimeMs() + 1, [](tID candidate) {
      return g_demoDoc != nullptr && g_demoDoc->PageExists(candidate);
    });
  }
}

tOpPage::~tOpPage() {
  for (tOp* o : ops) delete o;
  ops.Clear();
}

tI32 tOpPage::SearchId(tID opId) const {
  tI32 low = 0, high = tI32(ops.count) - 1;
  while (low <= high) {
    tI32 mid = (low + high) / 2;
    tID at = ops[tU32(mid)]->id;
    if (at < opId) {
      low = mid + 1;
    } else if (at > opId) {
      high = mid - 1;
    } else {
      return mid;
    }
  }
  return ~low;
}

tOp* tOpPage::FindOp(tID opId) const {
  tI32 i = SearchId(opId);
  return i >= 0 ? ops[tU32(i)] : nullptr;
}

tOp* tOpPage::AddOp(const char* opClass, const char* opName, tPoint at, tPoint size, tID opId) {
  const tOpDescriptor* d = FindOpDescriptor(opClass, opName);
  if (!d) return nullptr;
  if (at.x < 0 || at.y < 0 || at.x >= kOpPageColumns || at.y >= kOpPageRows) return nullptr;
  if (opId != 0 && (SearchId(opId) >= 0 || (g_demoDoc && g_demoDoc->FindOp(opId)))) {
    tString line("Operator id ");
    line += tString::FromInt(tI32(opId));
    line += " is already taken: the operator was not added.";
    tWriteLog(line.c_str());
    return nullptr;
  }
  tOp* op = new tOp(d);
  tI32 width = size.x > 0 ? size.x : op->size.x;
  tI32 height = size.y > 0 ? size.y : 1;
  // Widths beyond the last column never fit: start at the widest that could.
  if (at.x < kOpPageColumns && width > kOpPageColumns - at.x) width = kOpPageColumns - at.x;
  tArray<tOp*> none;
  while (width > 0 && !IsAreaFree(at, tPoint(width, height), none)) width--;
  if (width <= 0) {
    delete op;
    return nullptr;
  }
  op->size = tPoint(width, height);
  op->pos = at;
  op->page = this;
  if (opId != 0) {
    op->id = opId;
  } else if (SearchId(op->id) >= 0) {
    // Only possible for a page outside the document: keep the page's ids unique too.
    op->id = tDrawUniqueId(op->id, [this](tID candidate) {
      return SearchId(candidate) >= 0 || (g_demoDoc && g_demoDoc->FindOp(candidate));
    });
  }
  ops.Insert(tU32(~SearchId(op->id)), op);
  return op;
}

void tOpPage::RemoveOp(tID opId) {
  tI32 i = SearchId(opId);
  if (i < 0) return;
  delete ops[tU32(i)];
  ops.RemoveAt(tU32(i));
}

tOp* tOpPage::GetOpAt(tPoint c) const {
  for (tOp* o : ops) {
    if (o->pos.y <= c.y && c.y < o->pos.y + o->size.y && o->pos.x <= c.x &&
        c.x <= o->pos.x + o->size.x - 1) {
      return o;
    }
  }
  return nullptr;
}

bool tOpPage::IsAreaFree(tPoint p, tPoint s, const tArray<tOp*>& ignore) const {
  if (p.x < 0 || p.y < 0 || s.x <= 0 || s.y <= 0) return false;
  if (tI64(p.x) + s.x > kOpPageColumns || tI64(p.y) + s.y > kOpPageRows) return false;
  for (tOp* o : ops) {
    bool rows = o->pos.y + o->size.y - 1 >= p.y && p.y + s.y - 1 >= o->pos.y;
    bool cols = o->pos.x + o->size.x - 1 >= p.x && p.x + s.x - 1 >= o->pos.x;
    if (rows && cols && ignore.Find(o) < 0) return false;
  }
  return true;
}

bool tOpPage::CanMoveOps(const tArray<tOp*>& group, tPoint d) const {
  for (tOp* o : group) {
    if (!o || o->page != this) return false;
    tI64 nx = tI64(o->pos.x) + d.x, ny = tI64(o->pos.y) + d.y;
    // A moved operator may not cover the last row (adding and resizing may).
    if (nx + o->size.x > kOpPageColumns || ny + o->size.y >= kOpPageRows) return false;
    if (nx < 0 || ny < 0) return false;
    if (!IsAreaFree(tPoint(tI32(nx), tI32(ny)), o->size, group)) return false;
  }
  return true;
}

bool tOpPage::MoveOps(const tArray<tOp*>& group, tPoint d) {
  if ((d.x == 0 && d.y == 0) || !CanMoveOps(group, d)) return false;
  // An operator listed twice still moves once.
  for (tOp* o : group) {
    if (o->walkMark) continue;
    o->walkMark = 1;
    o->pos += d;
  }
  for (tOp* o : group) o->walkMark = 0;
  return true;
}

bool tOpPage::ResizeOp(tOp* op, tPoint s) {
  if (!op || op->page != this || s == op->size) return false;
  tArray<tOp*> self;
  self.Append(op);
  if (!IsAreaFree(op->pos, s, self)) return false;
  op->size = s;
  return true;
}

void tOpPage::ValidateOp(tOp* op) {
  tConnectState& s = State();
  s.below.Clear();
  s.below.Append(op);
  while (s.below.count) {
    tOp* o = s.below[--s.below.count];
    if (o->visited) continue;
    s.finished.Clear();
    ValidateInputTree(s, o);
    // Everything validated now passes the walk on to the operators below it, so the marked
    // set stays closed under outputs.
    for (tOp* f : s.finished) {
      for (tOp* out : f->outputs) {
        if (!out->visited) *s.below.Append() = out;
      }
    }
  }
  s.finished.Clear();
}

void tOpPage::Connect(tU32 pass) {
  tConnectState& s = State();
  s.listsAsLastRun = false;
  switch (pass) {
    case 0:
      for (tOp* o : ops) {
        o->stackedInputs.Clear();
        o->stackedOutputs.Clear();
        o->linkInputs.Clear();
        o->linkedBy.Clear();
        o->outputs.Clear();
      }
      break;

    case 1: {
      SortByKey(s, ops, Top, s.ySorted, s.yKeys);
      SortByBottom(s, ops);
      for (tOp* q : s.ySorted) {
        q->stackedInputs.Clear();
        q->linkInputs.Clear();

        // Stacked inputs: operators whose bottom edge is q's top row. Those lie above q and
        // come earlier in y order, so a bypassed one's own inputs are already known.
        CollectAbove(s, q);
        for (tOp* above : s.above) {
          // A chain of bypassed operators is at most as long as the page; only sizes written
          // directly (not through the page) could make it circle.
          for (tU32 steps = 0; above && above->bypassed; steps++) {
            above =
                steps < ops.count && above->stackedInputs.count ? above->stackedInputs[0] : nullptr;
          }
          if (above) *q->stackedInputs.Append() = above;
        }
        SortByColumn(q->stackedInputs);

        // Link inputs: link parameters in descriptor order, then the script's references.
        for (tU32 i = 0; i < q->paramCount; i++) {
          if (GetParamKind(q->descriptor->params[i].type) != tParamKind::Link) continue;
          tOp* target = FindOpAnywhere(this, q->GetLink(i));
          if (target && !target->hidden) *q->linkInputs.Append() = target;
        }
        for (tU32 ref : q->script.opRefs) {
          tOp* target = FindOpAnywhere(this, ref);
          if (target && !target->hidden) *q->linkInputs.Append() = target;
        }

        // inputs still holds the old list: compare before rewriting it, so that an unchanged
        // operator costs no copy. A mere reordering is no change.
        tU32 stacked = q->stackedInputs.count;
        tU32 count = stacked + q->linkInputs.count;
        auto newInput = [q, stacked](tU32 i) {
          return i < stacked ? q->stackedInputs[i] : q->linkInputs[i - stacked];
        };
        bool same = q->inputs.count == count;
        for (tU32 i = 0; same && i < count; i++) same = q->inputs[i] == newInput(i);
        if (same) continue;
        bool differs = q->inputs.count != count;
        for (tU32 i = 0; !differs && i < count; i++) {
          differs = q->stackedInputs.Find(q->inputs[i]) < 0 && q->linkInputs.Find(q->inputs[i]) < 0;
        }
        if (differs) s.reconnected.Append(q);
        q->inputs.Resize(count);
        for (tU32 i = 0; i < count; i++) q->inputs[i] = newInput(i);
      }
      break;
    }

    case 2:
      for (tOp* o : ops) {
        for (tOp* in : o->stackedInputs) *in->stackedOutputs.Append() = o;
      }
      for (tOp* o : ops) {
        for (tOp* out : o->stackedOutputs) *o->outputs.Append() = out;
        for (tOp* r : o->linkInputs) {
          *r->linkedBy.Append() = o;
          *r->outputs.Append() = o;
        }
      }
      break;

    case 3:
      for (tOp* o : ops) ValidateOp(o);
      for (tOp* o : ops) o->validating = 0;
      break;

    case 4:
      for (tOp* o : ops) {
        o->visited = 0;
        o->validating = 0;
      }
      s.counter = 0;
      break;

    case 5:
      for (tOp* o : s.reconnected) o->SetChanged(false);
      s.reconnected.Clear();
      break;

    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// The six passes in one run over compact records. Walking the operators themselves six times
// costs a dozen scattered cache lines per operator and pass once the document outgrows the
// caches; here each operator is read once into a small record, the lists, outputs and codes
// are worked out on the records by index, and each operator is visited once more to write
// what differs. The results, list orders and change marks are those of Connect(0..5).
namespace {

constexpr tU32 kNone = 0xFFFFFFFFu;

struct tRec {
  tI32 x, y, right, bottom;  // columns x..right, rows y..bottom - 1
  tID id;
  tU32 page;
  tU8 hidden, bypassed, linkMissing;
  tU8 marks;      // visited or validating was set
  tU8 listsKept;  // the lists stand as the last run left them
  tOpError oldError;
  const tOpDescriptor* descriptor;
};

// A type's Link-kind parameters in descriptor order, with whether each is a required parameter
// of type Link.
struct tLinkParams {
  const tOpDescriptor* descriptor = nullptr;
  tU32 count = 0;
  tU8 index[kOpMaxParams];
  tU8 required[kOpMaxParams];
};

// A run's working lists, reused from call to call so that steady use allocates nothing.
struct tFusedState {
  // A small cache by descriptor (documents use few types), emptied by every run: a test's
  // descriptor may come and go.
  tLinkParams linkParams[64];
  tArray<tOp*> ops;  // every page's operators, page by page in id order: the record index
  tArray<tRec> recs;
  tArray<tU32> pageStart;               // first record of each page, and the total at the end
  tArray<tU32> addrOrder, addrScratch;  // record indices by address
  tArray<tU64> addrKeys, addrKeysScratch;
  // Per record a run of refIds: Link-kind parameters in order, then the script's references.
  tArray<tU32> refStart, refCount;
  tArray<tU32> refIds;
  tArray<tU8> refRequired;  // the reference is a required parameter of type Link
  struct tIdSlot {
    tID id;  // 0: empty
    tU32 index;
  };
  tArray<tIdSlot> idTable;  // kept while the operators and their ids are the same
  tArray<tID> tableIds;     // the ids the table was made for, by record
  bool tableValid = false;
  tArray<tU8> hiddenOf;  // by record
  // Per record: its stacked inputs as a run of stk, its link inputs as a run of lnk.
  tArray<tU32> stkStart, stkCount, lnkStart, lnkCount;
  tArray<tU32> stk, lnk;
  // Sorting: y order (all pages, page by page), bottom order and the keys.
  tArray<tU32> yOrder, xSorted, bottomSorted, tmp;
  tArray<tI32> bottomKeys, keys;
  tArray<tU32> counts;
  tArray<tU32> above;
  tArray<tU32> rowStart;
  tArray<tI32> rights;
  // Outputs: stacked outputs, link users and all outputs as runs, by counting and filling.
  tArray<tU32> soStart, soFill, lbStart, lbFill, outStart, outFill;
  tArray<tU32> so, lb, out;
  // Validation.
  tArray<tU8> error, localError;  // tOpError values
  tArray<tU32> inStart, in;       // every record's inputs as one run: stacked, then linked
  struct tWalk {
    tU32 index;  // discovery index, 0 = not yet discovered
    tU32 low : 31;
    tU32 onStack : 1;
  };
  tArray<tWalk> walk;
  tArray<tU32> resolveMark;
  tArray<tU32> frameOp, frameNext, component;
  tArray<tU8> reconnected;
  // Each list's block and length as the last run left them (six per operator, in kLists
  // order), and that run's results: an operator whose lists still stand so and whose results
  // are unchanged is not written again.
  tArray<void*> hdrData;
  tArray<tU32> hdrCount;
  struct tPrevious {
    tArray<tOp*> ops;
    tArray<tU32> addrOrder;
    tArray<tU32> stkStart, stkCount, stk, lnkStart, lnkCount, lnk;
    tArray<tU32> soStart, so, lbStart, lb, outStart, out;
  } prev;
};

constexpr tU32 kLists = 6;
tArray<tOp*> tOp::*const kListFields[kLists] = {&tOp::inputs,        &tOp::outputs,
                                                &tOp::stackedInputs, &tOp::stackedOutputs,
                                                &tOp::linkedBy,      &tOp::linkInputs};

void SwapArrays(tArrayBase& a, tArrayBase& b) {
  void* data = a.data;
  tU32 count = a.count, capacity = a.capacity;
  a.data = b.data;
  a.count = b.count;
  a.capacity = b.capacity;
  b.data = data;
  b.count = count;
  b.capacity = capacity;
}

// Keeps this run's results as the previous ones for the next run.
void KeepResults(tFusedState& s) {
  tFusedState::tPrevious& p = s.prev;
  SwapArrays(s.ops, p.ops);
  SwapArrays(s.addrOrder, p.addrOrder);
  SwapArrays(s.stkStart, p.stkStart);
  SwapArrays(s.stkCount, p.stkCount);
  SwapArrays(s.stk, p.stk);
  SwapArrays(s.lnkStart, p.lnkStart);
  SwapArrays(s.lnkCount, p.lnkCount);
  SwapArrays(s.lnk, p.lnk);
  SwapArrays(s.soStart, p.soStart);
  SwapArrays(s.so, p.so);
  SwapArrays(s.lbStart, p.lbStart);
  SwapArrays(s.lb, p.lb);
  SwapArrays(s.outStart, p.outStart);
  SwapArrays(s.out, p.out);
}

bool SameRun(const tU32* a, tU32 an, const tU32* b, tU32 bn) {
  if (an != bn) return false;
  for (tU32 i = 0; i < an; i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

tFusedState& Fused() {
  static tFusedState s;
  return s;
}

tU32 LookupIndex(const tFusedState& s, tID id) {
  if (id == 0) return kNone;
  tU32 mask = s.idTable.count - 1;
  for (tU32 slot = tHashInt(id) & mask;; slot = (slot + 1) & mask) {
    const tFusedState::tIdSlot& e = s.idTable[slot];
    if (e.id == id) return e.index;
    if (e.id == 0) return kNone;
  }
}

// Stable counting sort of the indices in [in, in + n) by key, as SortByKey: false (and a
// quicksort by key descending, as the comparator there) when the keys span too wide a range.
template <class Key>
bool SortIndices(tFusedState& s, const tU32* in, tU32 n, Key key, tU32* out, tI32* outKeys) {
  if (n == 0) return true;
  s.keys.Resize(n);
  tI32 lo = key(in[0]), hi = lo;
  for (tU32 i = 0; i < n; i++) {
    tI32 k = key(in[i]);
    s.keys[i] = k;
    if (k < lo) lo = k;
    if (k > hi) hi = k;
  }
  tI64 range = tI64(hi) - lo + 1;
  if (range > 4096) {
    s.tmp.Resize(n);
    for (tU32 i = 0; i < n; i++) s.tmp[i] = in[i];
    s.tmp.Sort([&key](tU32 a, tU32 b) { return key(a) > key(b); });
    for (tU32 i = 0; i < n; i++) {
      out[i] = s.tmp[i];
      if (outKeys) outKeys[i] = key(out[i]);
    }
    return false;
  }
  s.counts.Resize(tU32(range) + 1);
  tMemSet(s.counts.Data(), 0, s.counts.count * 4);
  for (tU32 i = 0; i < n; i++) s.counts[tU32(s.keys[i] - lo) + 1]++;
  for (tU32 i = 1; i < s.counts.count; i++) s.counts[i] += s.counts[i - 1];
  for (tU32 i = 0; i < n; i++) {
    tU32 at = s.counts[tU32(s.keys[i] - lo)]++;
    out[at] = in[i];
    if (outKeys) outKeys[at] = s.keys[i];
  }
  return true;
}

// The record indices ordered by the operators' addresses: a radix sort of the offsets from
// the lowest address, 11 bits a round, for as many rounds as the span needs.
void SortByAddress(tFusedState& s) {
  tU32 n = s.ops.count;
  s.addrOrder.Resize(n);
  s.addrScratch.Resize(n);
  s.addrKeys.Resize(n);
  s.addrKeysScratch.Resize(n);
  if (n == 0) return;
  uintptr_t lo = reinterpret_cast<uintptr_t>(s.ops[0]), hi = lo;
  for (tU32 g = 0; g < n; g++) {
    uintptr_t a = reinterpret_cast<uintptr_t>(s.ops[g]);
    if (a < lo) lo = a;
    if (a > hi) hi = a;
  }
  for (tU32 g = 0; g < n; g++) {
    s.addrOrder[g] = g;
    s.addrKeys[g] = tU64(reinterpret_cast<uintptr_t>(s.ops[g]) - lo) >> 4;
  }
  tU64 span = tU64(hi - lo) >> 4;
  tU32 counts[2048];
  for (tU32 shift = 0; shift < 64 && (span >> shift) != 0; shift += 11) {
    tMemSet(counts, 0, sizeof(counts));
    for (tU32 i = 0; i < n; i++) counts[(s.addrKeys[i] >> shift) & 2047]++;
    tU32 sum = 0;
    for (tU32& c : counts) {
      tU32 k = c;
      c = sum;
      sum += k;
    }
    for (tU32 i = 0; i < n; i++) {
      tU32 at = counts[(s.addrKeys[i] >> shift) & 2047]++;
      s.addrScratch[at] = s.addrOrder[i];
      s.addrKeysScratch[at] = s.addrKeys[i];
    }
    SwapArrays(s.addrOrder, s.addrScratch);
    SwapArrays(s.addrKeys, s.addrKeysScratch);
  }
}

const tLinkParams& GetLinkParams(tFusedState& s, const tOpDescriptor* d) {
  tLinkParams& e = s.linkParams[(reinterpret_cast<uintptr_t>(d) >> 4) & 63];
  if (e.descriptor == d) return e;
  e.descriptor = d;
  e.count = 0;
  for (tU32 k = 0; k < kOpMaxParams; k++) {
    tParamType type = d->params[k].type;
    if (GetParamKind(type) != tParamKind::Link) continue;
    e.index[e.count] = tU8(k);
    e.required[e.count++] = type == tParamType::Link && d->params[k].required ? 1 : 0;
  }
  return e;
}

// The table of record indices by id (at most 2/3 full), from tableIds. Where ids repeat the
// first page's operator (the lowest index) answers, as a search of the pages in order would.
void BuildIdTable(tFusedState& s) {
  tU32 count = s.tableIds.count;
  tU32 size = 16;
  while (size < count + count / 2) size *= 2;
  s.idTable.Resize(size);
  tMemSet(s.idTable.Data(), 0, size * tU32(sizeof(tFusedState::tIdSlot)));
  tU32 mask = size - 1;
  for (tU32 g = 0; g < count; g++) {
    tID id = s.tableIds[g];
    if (id == 0) continue;  // never looked up
    tU32 slot = tHashInt(id) & mask;
    while (s.idTable[slot].id != 0 && s.idTable[slot].id != id) slot = (slot + 1) & mask;
    if (s.idTable[slot].id == 0) s.idTable[slot] = tFusedState::tIdSlot{id, g};
  }
  s.tableValid = true;
}

// Reads every operator once into its record and the id table, in the order of their
// addresses (the id order is no order in memory); the address order of the previous run is
// kept while the operators are the same.
bool Gather(tFusedState& s, const tArray<tOpPage*>& pages, bool listsAsLastRun) {
  tU32 count = 0;
  for (const tOpPage* page : pages) count += page->ops.count;
  s.ops.Resize(count);
  s.recs.Resize(count);
  s.pageStart.Resize(pages.count + 1);
  tU32 g = 0;
  for (tU32 p = 0; p < pages.count; p++) {
    s.pageStart[p] = g;
    const tArray<tOp*>& ops = pages[p]->ops;
    for (tU32 i = 0; i < ops.count; i++) s.ops[g++] = ops[i];
  }
  s.pageStart[pages.count] = g;
  for (tU32 p = 0; p < pages.count; p++) {
    for (tU32 k = s.pageStart[p]; k < s.pageStart[p + 1]; k++) s.recs[k].page = p;
  }
  bool sameOps =
      s.prev.ops.count == count &&
      (count == 0 || tMemEqual(s.ops.Data(), s.prev.ops.Data(), count * tU32(sizeof(tOp*))));
  if (!sameOps || s.prev.addrOrder.count != count) {
    SortByAddress(s);
  } else {
    SwapArrays(s.addrOrder, s.prev.addrOrder);
  }

  bool idsSame = s.tableValid && sameOps && s.tableIds.count == count;
  s.tableIds.Resize(count);
  s.hiddenOf.Resize(count);
  s.refIds.Clear();
  s.refRequired.Clear();
  s.refStart.Resize(count);
  s.refCount.Resize(count);
  bool kept = sameOps && listsAsLastRun && s.hdrData.count == count * kLists;
  s.hdrData.Resize(count * kLists);
  s.hdrCount.Resize(count * kLists);
  for (tLinkParams& e : s.linkParams) e.descriptor = nullptr;
  const tU32* order = s.addrOrder.Data();
  for (tU32 i = 0; i < count; i++) {
    if (i + 8 < count) {
      const tOp* a = s.ops[order[i + 8]];
      __builtin_prefetch(a);
      __builtin_prefetch(&a->paramCount);
      __builtin_prefetch(&a->stackedInputs);
      __builtin_prefetch(&a->linkInputs);
      __builtin_prefetch(&a->script.opRefs);
      __builtin_prefetch(&a->visited);
    }
    // Then the link values, a parameter slot and the value it points to.
    if (i + 4 < count) {
      const tOp* a = s.ops[order[i + 4]];
      const tLinkParams& lp = GetLinkParams(s, a->descriptor);
      if (lp.count) __builtin_prefetch(&a->params[lp.index[0]]);
    }
    if (i + 2 < count) {
      const tOp* a = s.ops[order[i + 2]];
      const tLinkParams& lp = GetLinkParams(s, a->descriptor);
      if (lp.count && lp.index[0] < a->paramCount) {
        __builtin_prefetch(a->params[lp.index[0]].baseValue);
      }
    }
    g = order[i];
    tOp* o = s.ops[g];
    tRec& r = s.recs[g];
    r.x = o->pos.x;
    r.y = o->pos.y;
    r.right = o->pos.x + o->size.x - 1;
    r.bottom = o->pos.y + o->size.y;
    r.id = o->id;
    r.hidden = o->hidden;
    s.hiddenOf[g] = o->hidden;
    r.bypassed = o->bypassed;
    r.linkMissing = 0;
    r.marks = o->visited | o->validating;
    r.oldError = o->error;
    r.descriptor = o->descriptor;
    r.listsKept = kept;
    for (tU32 k = 0; kept && k < kLists; k++) {
      const tArray<tOp*>& list = o->*kListFields[k];
      if (s.hdrData[g * kLists + k] != list.data || s.hdrCount[g * kLists + k] != list.count) {
        r.listsKept = 0;
      }
    }
    s.refStart[g] = s.refIds.count;
    const tLinkParams& lp = GetLinkParams(s, o->descriptor);
    for (tU32 k = 0; k < lp.count && lp.index[k] < o->paramCount; k++) {
      s.refIds.Append(o->GetLink(lp.index[k]));
      s.refRequired.Append(lp.required[k]);
    }
    for (tU32 ref : o->script.opRefs) {
      s.refIds.Append(ref);
      s.refRequired.Append(0);
    }
    s.refCount[g] = s.refIds.count - s.refStart[g];
    idsSame = idsSame && s.tableIds[g] == o->id;
    s.tableIds[g] = o->id;
  }
  if (!idsSame) BuildIdTable(s);
  return sameOps && listsAsLastRun;
}

// Stacked and link inputs of every record, page by page in y order (pass 1).
void FindInputs(tFusedState& s) {
  tU32 n = s.recs.count;
  s.stkStart.Resize(n);
  s.stkCount.Resize(n);
  s.lnkStart.Resize(n);
  s.lnkCount.Resize(n);
  tMemSet(s.stkCount.Data(), 0, n * 4);
  tMemSet(s.stkStart.Data(), 0, n * 4);
  s.stk.Clear();
  s.lnk.Clear();
  s.yOrder.Resize(n);
  s.xSorted.Resize(n);
  s.bottomSorted.Resize(n);
  s.bottomKeys.Resize(n);
  const tRec* recs = s.recs.Data();
  auto top = [recs](tU32 g) { return recs[g].y; };
  auto left = [recs](tU32 g) { return recs[g].x; };
  auto bottom = [recs](tU32 g) { return recs[g].bottom; };
  for (tU32 p = 0; p + 1 < s.pageStart.count; p++) {
    tU32 first = s.pageStart[p], m = s.pageStart[p + 1] - first;
    if (m == 0) continue;
    // The page's indices in id order.
    tArray<tU32>& ids = s.above;
    ids.Resize(m);
    for (tU32 i = 0; i < m; i++) ids[i] = first + i;
    tU32* yo = s.yOrder.Data() + first;
    SortIndices(s, ids.Data(), m, top, yo, nullptr);
    tU32* xs = s.xSorted.Data() + first;
    tU32* bs = s.bottomSorted.Data() + first;
    tI32* bk = s.bottomKeys.Data() + first;
    bool byColumn =
        SortIndices(s, ids.Data(), m, left, xs, nullptr) && SortIndices(s, xs, m, bottom, bs, bk);
    for (tU32 i = 0; byColumn && i < m; i++) {
      const tRec& o = recs[bs[i]];
      byColumn = o.right >= o.x && (i == 0 || bk[i - 1] != bk[i] || recs[bs[i - 1]].right < o.x);
    }
    if (!byColumn) SortIndices(s, ids.Data(), m, bottom, bs, bk);
    // Where each bottom edge's run of bs starts (the keys span a small range on any grid), and
    // the right ends beside bs, so that finding the operators above takes no indirection.
    tI32 lowKey = bk[0];
    bool rows = tI64(bk[m - 1]) - lowKey <= 4096;
    if (rows) {
      tU32 span = tU32(bk[m - 1] - lowKey) + 2;
      s.rowStart.Resize(span);
      tU32 k = 0;
      for (tU32 row = 0; row < span; row++) {
        while (k < m && bk[k] - lowKey < tI32(row)) k++;
        s.rowStart[row] = k;
      }
    }
    s.rights.Resize(m);
    for (tU32 k = 0; k < m; k++) s.rights[k] = recs[bs[k]].right;
    const tI32* rights = s.rights.Data();

    for (tU32 yi = 0; yi < m; yi++) {
      tU32 q = yo[yi];
      const tRec& rq = recs[q];
      // Candidates above, in id order (as CollectAbove).
      tArray<tU32>& cand = s.tmp;
      cand.Clear();
      tU32 i, end;
      if (rows) {
        tI64 row = tI64(rq.y) - lowKey;
        tI64 last = tI64(s.rowStart.count) - 2;
        i = end = row < 0 ? 0 : row > last ? m : s.rowStart[tU32(row)];
        if (row >= 0 && row <= last) end = s.rowStart[tU32(row) + 1];
      } else {
        i = LowerBound(0, m, rq.y, [bk](tU32 k) { return bk[k]; });
        end = i;
        while (end < m && bk[end] == rq.y) end++;
      }
      if (byColumn) i = LowerBound(i, end, rq.x, [rights](tU32 k) { return rights[k]; });
      bool sorted = !byColumn;
      for (; i < end; i++) {
        tU32 o = bs[i];
        const tRec& ro = recs[o];
        if (byColumn && ro.x > rq.right) break;
        if (o == q || ro.x > rq.right || rq.x > ro.right || ro.hidden) continue;
        cand.Append(o);
        if (cand.count > 1 && recs[cand[cand.count - 2]].id > ro.id) sorted = false;
      }
      if (!sorted) {
        for (tU32 k = 1; k < cand.count; k++) {
          tU32 o = cand[k];
          tU32 j = k;
          for (; j > 0 && recs[cand[j - 1]].id > recs[o].id; j--) cand[j] = cand[j - 1];
          cand[j] = o;
        }
      }
      s.stkStart[q] = s.stk.count;
      s.stkCount[q] = 0;
      for (tU32 a : cand) {
        tU32 at = a;
        for (tU32 steps = 0; at != kNone && recs[at].bypassed; steps++) {
          at = steps < m && s.stkCount[at] ? s.stk[s.stkStart[at]] : kNone;
        }
        if (at == kNone) continue;
        s.stk.Append(at);
        s.stkCount[q]++;
      }
      // By column, ties keeping their order.
      tU32* list = s.stk.Data() + s.stkStart[q];
      tU32 c = s.stkCount[q];
      if (c > 16) {
        tArray<tU32> sortedList;
        for (tU32 k = 0; k < c; k++) sortedList.Append(list[k]);
        sortedList.Sort([recs](tU32 a, tU32 b) { return recs[a].x > recs[b].x; });
        for (tU32 k = 0; k < c; k++) list[k] = sortedList[k];
      } else {
        for (tU32 k = 1; k < c; k++) {
          tU32 o = list[k];
          tU32 j = k;
          for (; j > 0 && recs[list[j - 1]].x > recs[o].x; j--) list[j] = list[j - 1];
          list[j] = o;
        }
      }
    }
  }
  // Link inputs; a required Link parameter without a visible target is a missing link.
  for (tU32 g = 0; g < n; g++) {
    tRec& r = s.recs[g];
    s.lnkStart[g] = s.lnk.count;
    for (tU32 k = 0; k < s.refCount[g]; k++) {
      tU32 t = LookupIndex(s, s.refIds[s.refStart[g] + k]);
      if (t != kNone && !s.hiddenOf[t]) {
        s.lnk.Append(t);
      } else if (s.refRequired[s.refStart[g] + k]) {
        r.linkMissing = 1;
      }
    }
    s.lnkCount[g] = s.lnk.count - s.lnkStart[g];
  }
}

// Stacked outputs, link users and outputs in the order pass 2 appends them: page by page, in
// id order, each operator's stacked outputs first and then itself to each of its link targets.
void FindOutputs(tFusedState& s) {
  tU32 n = s.recs.count;
  s.soStart.Resize(n + 1);
  s.lbStart.Resize(n + 1);
  s.outStart.Resize(n + 1);
  tMemSet(s.soStart.Data(), 0, (n + 1) * 4);
  tMemSet(s.lbStart.Data(), 0, (n + 1) * 4);
  for (tU32 g = 0; g < n; g++) {
    for (tU32 k = 0; k < s.stkCount[g]; k++) s.soStart[s.stk[s.stkStart[g] + k] + 1]++;
    for (tU32 k = 0; k < s.lnkCount[g]; k++) s.lbStart[s.lnk[s.lnkStart[g] + k] + 1]++;
  }
  s.outStart[0] = 0;
  for (tU32 g = 0; g < n; g++) {
    s.outStart[g + 1] = s.outStart[g] + s.soStart[g + 1] + s.lbStart[g + 1];
    s.soStart[g + 1] += s.soStart[g];
    s.lbStart[g + 1] += s.lbStart[g];
  }
  s.so.Resize(s.soStart[n]);
  s.lb.Resize(s.lbStart[n]);
  s.out.Resize(s.outStart[n]);
  s.soFill.Resize(n);
  s.lbFill.Resize(n);
  s.outFill.Resize(n);
  for (tU32 g = 0; g < n; g++) {
    s.soFill[g] = s.soStart[g];
    s.lbFill[g] = s.lbStart[g];
    s.outFill[g] = s.outStart[g];
  }
  for (tU32 g = 0; g < n; g++) {
    for (tU32 k = 0; k < s.stkCount[g]; k++) s.so[s.soFill[s.stk[s.stkStart[g] + k]]++] = g;
  }
  for (tU32 g = 0; g < n; g++) {
    for (tU32 k = s.soStart[g]; k < s.soStart[g + 1]; k++) s.out[s.outFill[g]++] = s.so[k];
    for (tU32 k = 0; k < s.lnkCount[g]; k++) {
      tU32 r = s.lnk[s.lnkStart[g] + k];
      s.lb[s.lbFill[r]++] = g;
      s.out[s.outFill[r]++] = g;
    }
  }
}

// The result type a stacked input resolves to, as tOp::Resolve on the new lists.
tU16 ResultType(tFusedState& s, tU32 g, tU32 stamp) {
  tU32 o = g;
  for (;;) {
    const tOpDescriptor* d = s.recs[o].descriptor;
    if (d->outputType != tOpResultType::Any) break;
    s.resolveMark[o] = stamp;
    tU32 next = s.stkCount[o] ? s.stk[s.stkStart[o]] : s.lnkCount[o] ? s.lnk[s.lnkStart[o]] : kNone;
    if (next == kNone) break;
    if (s.resolveMark[next] == stamp) {
      o = next;
      break;
    }
    o = next;
  }
  return tU16(s.recs[o].descriptor->outputType);
}

// What ComputeError finds without the inputs' codes: TooFewInputs, TooManyInputs and
// InputNotAllowed stand whatever the inputs' codes are; None and LinkMissing give way to
// InputErroneous when an input has a code.
tU8 LocalError(tFusedState& s, tU32 g, tU32& stamp) {
  const tRec& r = s.recs[g];
  const tOpDescriptor* d = r.descriptor;
  tU32 n = s.stkCount[g];
  if (n < d->minInputs) return tU8(tOpError::TooFewInputs);
  if (n > d->maxInputs) return tU8(tOpError::TooManyInputs);
  const tU32* stk = s.stk.Data() + s.stkStart[g];
  for (tU32 i = 0; i < n; i++) {
    if ((d->inputTypes[i] & ResultType(s, stk[i], ++stamp)) == 0) {
      return tU8(tOpError::InputNotAllowed);
    }
  }
  return tU8(r.linkMissing ? tOpError::LinkMissing : tOpError::None);
}

// Every record's code (pass 3): inputs before their users by a search for strongly connected
// components over the inputs (stacked, then linked) as one run per record; the members of a
// cycle get Cycle. The codes do not depend on the order of the search.
void Validate(tFusedState& s) {
  tU32 n = s.recs.count;
  s.error.Resize(n);
  s.localError.Resize(n);
  s.inStart.Resize(n + 1);
  s.in.Resize(s.stk.count + s.lnk.count);
  s.walk.Resize(n);
  s.resolveMark.Resize(n);
  tMemSet(s.resolveMark.Data(), 0, n * 4);
  tMemSet(s.walk.Data(), 0, n * tU32(sizeof(tFusedState::tWalk)));
  tU32 stamp = 0, at = 0;
  for (tU32 g = 0; g < n; g++) {
    s.localError[g] = LocalError(s, g, stamp);
    s.inStart[g] = at;
    for (tU32 k = 0; k < s.stkCount[g]; k++) s.in[at++] = s.stk[s.stkStart[g] + k];
    for (tU32 k = 0; k < s.lnkCount[g]; k++) s.in[at++] = s.lnk[s.lnkStart[g] + k];
  }
  s.inStart[n] = at;
  const tU32* inStart = s.inStart.Data();
  const tU32* in = s.in.Data();
  tFusedState::tWalk* walk = s.walk.Data();
  tU8* error = s.error.Data();
  tU32 counter = 0;
  s.frameOp.Clear();
  s.frameNext.Clear();
  s.component.Clear();
  auto discover = [&](tU32 g) {
    walk[g].index = walk[g].low = ++counter;
    walk[g].onStack = 1;
    s.component.Append(g);
    s.frameOp.Append(g);
    s.frameNext.Append(inStart[g]);
  };
  for (tU32 root = 0; root < n; root++) {
    if (walk[root].index) continue;
    discover(root);
    while (s.frameOp.count) {
      tU32 top = s.frameOp.count - 1;
      tU32 g = s.frameOp[top];
      if (s.frameNext[top] < inStart[g + 1]) {
        tU32 next = in[s.frameNext[top]++];
        if (!walk[next].index) {
          discover(next);
        } else if (walk[next].onStack && walk[next].index < walk[g].low) {
          walk[g].low = walk[next].index;
        }
        continue;
      }
      s.frameOp.count--;
      s.frameNext.count--;
      if (s.frameOp.count) {
        tU32 parent = s.frameOp[s.frameOp.count - 1];
        if (walk[g].low < walk[parent].low) walk[parent].low = walk[g].low;
      }
      if (walk[g].low != walk[g].index) continue;
      tU32 first = s.component.count;
      do {
        first--;
      } while (s.component[first] != g);
      bool cycle = s.component.count - first > 1;
      for (tU32 k = inStart[g]; !cycle && k < inStart[g + 1]; k++) cycle = in[k] == g;
      for (tU32 i = first; i < s.component.count; i++) walk[s.component[i]].onStack = 0;
      for (tU32 i = first; i < s.component.count; i++) {
        tU32 m = s.component[i];
        if (cycle) {
          error[m] = tU8(tOpError::Cycle);
          continue;
        }
        tU8 e = s.localError[m];
        if (e == tU8(tOpError::None) || e == tU8(tOpError::LinkMissing)) {
          for (tU32 k = inStart[m]; k < inStart[m + 1]; k++) {
            if (error[in[k]] != tU8(tOpError::None)) e = tU8(tOpError::InputErroneous);
          }
        }
        error[m] = e;
      }
      s.component.count = first;
    }
  }
}

// Makes list hold the operators of the indices, writing only when it differs.
void WriteList(const tFusedState& s, tArray<tOp*>& list, const tU32* idx, tU32 n) {
  bool same = list.count == n;
  for (tU32 i = 0; same && i < n; i++) same = list[i] == s.ops[idx[i]];
  if (same) return;
  list.Resize(n);
  for (tU32 i = 0; i < n; i++) list[i] = s.ops[idx[i]];
}

// Whether g's lists stand as the previous run left them and its results are the same, so that
// writing would change nothing. The lists are written by the passes alone; one whose block or
// length moved since has been touched and is written again.
bool Unchanged(const tFusedState& s, tU32 g) {
  const tFusedState::tPrevious& p = s.prev;
  const tRec& r = s.recs[g];
  if (!r.listsKept || r.marks || r.oldError != tOpError(s.error[g])) return false;
  return SameRun(s.stk.Data() + s.stkStart[g], s.stkCount[g], p.stk.Data() + p.stkStart[g],
                 p.stkCount[g]) &&
         SameRun(s.lnk.Data() + s.lnkStart[g], s.lnkCount[g], p.lnk.Data() + p.lnkStart[g],
                 p.lnkCount[g]) &&
         SameRun(s.so.Data() + s.soStart[g], s.soStart[g + 1] - s.soStart[g],
                 p.so.Data() + p.soStart[g], p.soStart[g + 1] - p.soStart[g]) &&
         SameRun(s.lb.Data() + s.lbStart[g], s.lbStart[g + 1] - s.lbStart[g],
                 p.lb.Data() + p.lbStart[g], p.lbStart[g + 1] - p.lbStart[g]) &&
         SameRun(s.out.Data() + s.outStart[g], s.outStart[g + 1] - s.outStart[g],
                 p.out.Data() + p.outStart[g], p.outStart[g + 1] - p.outStart[g]);
}

// Writes every operator's lists, code and marks where they differ, and notes the operators
// whose inputs changed as pass 1 does.
void WriteBack(tFusedState& s, bool sameOps) {
  tU32 n = s.recs.count;
  s.reconnected.Resize(n);
  tMemSet(s.reconnected.Data(), 0, n);
  for (tU32 g = 0; g < n; g++) {
    if (sameOps && Unchanged(s, g)) continue;
    tOp* q = s.ops[g];
    const tU32* stk = s.stk.Data() + s.stkStart[g];
    const tU32* lnk = s.lnk.Data() + s.lnkStart[g];
    tU32 stacked = s.stkCount[g], count = stacked + s.lnkCount[g];
    auto newInput = [&](tU32 i) { return s.ops[i < stacked ? stk[i] : lnk[i - stacked]]; };
    bool same = q->inputs.count == count;
    for (tU32 i = 0; same && i < count; i++) same = q->inputs[i] == newInput(i);
    if (!same) {
      bool differs = q->inputs.count != count;
      for (tU32 i = 0; !differs && i < count; i++) {
        tOp* old = q->inputs[i];
        bool found = false;
        for (tU32 k = 0; !found && k < count; k++) found = newInput(k) == old;
        differs = !found;
      }
      s.reconnected[g] = differs ? 1 : 0;
      q->inputs.Resize(count);
      for (tU32 i = 0; i < count; i++) q->inputs[i] = newInput(i);
    }
    WriteList(s, q->stackedInputs, stk, stacked);
    WriteList(s, q->linkInputs, lnk, s.lnkCount[g]);
    WriteList(s, q->stackedOutputs, s.so.Data() + s.soStart[g], s.soStart[g + 1] - s.soStart[g]);
    WriteList(s, q->linkedBy, s.lb.Data() + s.lbStart[g], s.lbStart[g + 1] - s.lbStart[g]);
    WriteList(s, q->outputs, s.out.Data() + s.outStart[g], s.outStart[g + 1] - s.outStart[g]);
    q->error = tOpError(s.error[g]);
    q->visited = 0;
    q->validating = 0;
    for (tU32 k = 0; k < kLists; k++) {
      const tArray<tOp*>& list = q->*kListFields[k];
      s.hdrData[g * kLists + k] = list.data;
      s.hdrCount[g * kLists + k] = list.count;
    }
  }
}

}  // namespace

void tOpPage::ConnectAllPages(const tArray<tOpPage*>& pages) {
  tFusedState& f = Fused();
  tConnectState& s = State();
  bool sameOps = Gather(f, pages, s.listsAsLastRun);
  FindInputs(f);
  FindOutputs(f);
  Validate(f);
  WriteBack(f, sameOps);
  // Pass 5 in the order pass 1 found them: page by page in y order.
  for (tU32 i = 0; i < f.yOrder.count; i++) {
    if (f.reconnected[f.yOrder[i]]) s.reconnected.Append(f.ops[f.yOrder[i]]);
  }
  KeepResults(f);
  s.listsAsLastRun = true;
  for (tOp* o : s.reconnected) o->SetChanged(false);
  s.reconnected.Clear();
}
