/*
 * Places copies of models along the sides of streets. A side's cross-section vertices become a
 * path keyed by distance, and placement steps along that path, blends between curb line and outer
 * edge, turns the model to the local direction and merges it into the scene. The operator builds
 * both sides of each street, mirrors side B so that the two run in opposite directions, and sends
 * every kind of item over both. One budget is shared by the whole run, and its report follows the
 * last placement.
 */
#include "modules/city/citygen/streetitems.hpp"

#include <algorithm>

#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "math/scalar.hpp"
#include "modules/city/citygen/citygen.hpp"
#include "opstacking/opresults.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

namespace {

tVector3 PositionAt(const tPath& path, tF32 t, tVector3* target = nullptr) {
  // Zeroed, so a channel that Evaluate does not write reads as 0.
  tF32 v[tPath::kMaxChannels] = {};
  path.Evaluate(t, v);
  if (target) *target = tVector3(v[3], v[4], v[5]);
  return tVector3(v[0], v[1], v[2]);
}

// The item's frame: turned about the vertical to head along d, and with tilt pitched to d's
// slope.
tQuat Orientation(const tVector3& d, bool tilt) {
  const tF32 heading = tATan2(d.z, d.x);
  // The angle from the vertical less a quarter turn: a level direction gives 0, and one climbing
  // at 45 degrees gives -45 degrees.
  const tF32 pitch = tilt ? tATan2(tSqrt(d.x * d.x + d.z * d.z), d.y) - tPI / 2 : 0.0f;
  const tQuat y(0, tSin(heading / 2), 0, tCos(heading / 2));
  const tQuat t(0, 0, tSin(pitch / 2), tCos(pitch / 2));
  tQuat q;
  t.Multiply(y, q);
  return q.GetConjugate();
}

}  // namespace

void tPlacementBudget::Report(const char* op) const {
  if (!refused) return;
  tString line(op);
  line = line + ": placements stopped at the cap of " + tIntToStr(tI32(kMaxStreetPlacements)) +
         " per run.";
  tWriteLog(line.c_str());
}

void BuildStreetSidePath(tPath& path, const tArray<tStreetVertex*>& list, tF32 heightOffset,
                         tU32 first, tU32 count) {
  for (tPathChannel& c : path.channels) c.holdLast = 1;
  // Compares count with what remains, not first + count with the total, as that sum could wrap.
  // With 5 vertices, first 3 and count 10, the end is 5; a first past the list gives an empty
  // range and no keys.
  const tU32 end =
      first < list.count ? (count < list.count - first ? first + count : list.count) : first;
  tF32 d = 0;
  for (tU32 i = first; i < end; i++) {
    const tStreetVertex& v = *list[i];
    // Key times are measured between curb points and start at 0 for the first vertex used, even
    // when that is in the middle of the list.
    if (i > first) d += (v.inner - list[i - 1]->inner).Length();
    const tF32 values[6] = {v.inner.x, v.inner.y + heightOffset, v.inner.z,
                            v.outer.x, v.outer.y + heightOffset, v.outer.z};
    for (tU32 c = 0; c < 6; c++) path.channels[c].AddKey(d, values[c], tPATH_LINEAR);
  }
}

tU32 PlaceAlongPath(tSceneData& scene, const tSceneData* model, const tPath& path,
                    const tPlacement& placement) {
  // An empty side (a street left without cross-sections) has no length to place along: its
  // single end value is no place for an item.
  if (!model || path.channels[0].keys.count < 2) return 0;
  const tF32 length = path.GetEndTime();
  const tF32 room = length - 2 * placement.start;
  // Written as a negation so that a NaN length or start is turned away as well.
  if (!(room >= 0)) return 0;
  tF32 spacing = placement.spacing;
  tF32 count = 2;
  // Spacing 0 means one step over the whole length, which with start 0 puts the two items at the
  // ends. Otherwise the start margin is kept free at both ends: length 100 with start and spacing
  // 30 leaves room 40, so ceil(1.33) = 2 items stand at 30 and 60.
  if (spacing == 0)
    spacing = length;
  else
    count = tCeil(room / spacing);
  // Also stops a negative spacing, whose count is not positive.
  if (!tIsFiniteStrict(count) || !(count > 0)) return 0;
  // A count past the cap is cut to one more than it, so the budget sees the refusal.
  const tU32 n = count > tF32(kMaxStreetPlacements) ? kMaxStreetPlacements + 1 : tU32(count);
  tPlacementBudget own;
  tPlacementBudget& budget = placement.budget ? *placement.budget : own;
  const tF32 delta = 0.1f * spacing;
  tU32 placed = 0;
  for (tU32 k = 0; k < n; k++) {
    // Skipped before the budget is touched, so the missing item costs nothing.
    if (k == 0 && placement.skipFirst) continue;
    if (!budget.left) {
      budget.refused = true;
      break;
    }
    budget.left--;
    const tF32 t = placement.start + tF32(k) * spacing;
    tVector3 q;
    const tVector3 p = PositionAt(path, std::max(t, 0.0f), &q);
    const tVector3 at = p + (q - p) * placement.lateral;
    // The direction comes from two samples a tenth of a spacing either side of the item. At the
    // start the lower sample is clamped to 0, and past the end the path holds its last value, so
    // the difference becomes one-sided there and does not vanish.
    tVector3 d =
        PositionAt(path, std::max(t + delta, 0.0f)) - PositionAt(path, std::max(t - delta, 0.0f));
    if (d.Length() > 0) d.Normalize();
    const tMatrix3x3 r = Orientation(d, placement.tilt).ToMatrix3x3();
    tMatrix4x4 m;
    // Scale multiplies only the 3x3 part; the translation is set separately, so it does not shift
    // the item's position.
    for (tU32 row = 0; row < 3; row++)
      for (tU32 c = 0; c < 3; c++) m.m[row * 4 + c] = r.m[row * 3 + c] * placement.scale;
    m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
    scene.Merge(*model, m);
    placed++;
  }
  return placed;
}

tU32 PlaceAlongBothPaths(tSceneData& scene, const tSceneData* model, const tPath& first,
                         const tPath& second, const tPlacement& placement) {
  return PlaceAlongPath(scene, model, first, placement) +
         PlaceAlongPath(scene, model, second, placement);
}

// Keys at 0, 4 and 10 move to 10, 6 and 0, so the old end becomes the new start.
void MirrorPathKeys(tPath& path) { path.Reverse(); }

void tModelStreetItemsOp_Exec(tIOpResult** result, tF32 scale, tF32 lampDistance,
                              tF32 mailboxDistance, tF32 /*mailboxLikelihood: no effect*/,
                              tF32 benchDistance, tF32 /*benchLikelihood: no effect*/,
                              tModelOpResult* trafficLight, tModelOpResult* lamp,
                              tModelOpResult* mailbox, tModelOpResult* bench,
                              tCityOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  const tStreetGenerator* g = input ? input->generator : nullptr;
  tPlacementBudget budget;
  struct Row {
    const tModelOpResult* model;
    // Both sides get the same settings either way; the order only decides which is merged first,
    // and so which one goes short when the budget runs out.
    bool bFirst;  // side B first, counted from the street's far end
    tF32 lateral, start, spacing;
    bool skipFirst, tilt;
  };
  const Row rows[] = {
      {lamp, false, 0.1f, lampDistance, lampDistance, false, false},
      {mailbox, true, 0.25f, mailboxDistance, mailboxDistance, false, true},
      {bench, true, 0.8f, benchDistance, benchDistance, false, true},
      {trafficLight, true, 0.1f, 0, 0, true, false},  // only the far end of each side
  };
  // An empty array of the same type lets the loop below bind to either one without a copy, and run
  // zero times without a generator.
  const tArray<tStreetEdge*> none;
  for (const tStreetEdge* e : g ? g->edges : none) {
    // The items stand on the sidewalk, one curb height above the cross-section points.
    tPath a, b;
    BuildStreetSidePath(a, e->sideAVertices, g->curbHeight, 0, e->sideAVertices.count);
    BuildStreetSidePath(b, e->sideBVertices, g->curbHeight, 0, e->sideBVertices.count);
    MirrorPathKeys(b);
    for (const Row& row : rows) {
      tPlacement p;
      p.lateral = row.lateral;
      p.scale = scale;
      p.start = row.start;
      p.spacing = row.spacing;
      p.skipFirst = row.skipFirst;
      p.tilt = row.tilt;
      p.budget = &budget;
      PlaceAlongBothPaths(*r, row.model, row.bFirst ? b : a, row.bFirst ? a : b, p);
    }
  }
  budget.Report("Street Items");
  // Comes last because it reads the entries that the placements merged.
  r->raytraceData.BuildFromScene(r->entries, true, GoodKd);
}
