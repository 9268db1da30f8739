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
