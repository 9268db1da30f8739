/*
 * Evaluates keyframed float curves, edits their keys and tabulates a whole path for quick reading.
 * The channel code rests on keys sorted by ascending time: AddKey and Reverse sort again, and code
 * that changes key times directly must call SortKeys before evaluating. A path hands its
 * evaluation to the channels below its channel count, and the sampler evaluates the path once per
 * row. Lookup then reads the table alone, so later key edits show only after another Sample.
 */
#include "engine/path.hpp"

#include <cmath>
#include <cstdio>

#include "math/geometry.hpp"
#include "system/log.hpp"

// ---- tPathChannel

tPathChannel::tPathChannel(const tPathChannel& other) : keys(other.keys), holdLast(other.holdLast) {
  // The copied keys still carry the source channel's address, which would dangle once the source
  // is gone.
  for (tPathKey& k : keys) k.channel = this;
}

tPathChannel& tPathChannel::operator=(const tPathChannel& other) {
  if (this != &other) {
    keys = other.keys;
    holdLast = other.holdLast;
    for (tPathKey& k : keys) k.channel = this;
  }
  return *this;
}

void tPathChannel::AddKey(tF32 time, tF32 value, tU32 interpolation) {
  tPathKey* k = keys.Append();
  tMemSet(k, 0, sizeof(*k));
  k->interpolation = interpolation;
  k->time = time;
  k->value = value;
  k->channel = this;
  k->selected = 0;
  SortKeys();
}

void tPathChannel::RemoveKey(tU32 index) { keys.RemoveAt(index); }

void tPathChannel::SortKeys() {
  // The predicate is true when a belongs after b, the reverse of the usual less-than. Evaluate's
  // bisection and GetStartTime both need the ascending order.
  tQuickSort(keys.Data(), tI32(keys.count),
             [](const tPathKey& a, const tPathKey& b) { return b.time < a.time; });
}

tF32 tPathChannel::Evaluate(tF32 t) const {
  const tU32 n = keys.count;
  if (n == 0) return 0.0f;
  const tPathKey* k = keys.Data();
  const tF32 first = k[0].time, last = k[n - 1].time;
  // Keys all at one time have no range to wrap into: such a channel holds.
  if (n > 1 && holdLast == 0 && t > last && last > first) {
    const tF32 range = last - first;
    // Subtracts whole ranges: with keys from 1 to 3, t = 6 becomes 1 + 5 - 2 * 2 = 2. A time equal
    // to the last key is not wrapped and gives the last value.
    t = first + (t - first) - std::floor((t - first) / range) * range;
  }
  // A not-a-number time matches no segment below.
  if (t != t) return k[0].value;
  if (t <= first) return k[0].value;
  if (t >= last) return k[n - 1].value;

  // The first segment ending at or after t, by bisection over the sorted key times; the search
  // stays within the segments whatever the keys hold. With first < t < last the segment's span
  // is positive.
  tU32 i = 0, hi = n - 2;
  // A single key has already returned above, so n - 2 cannot wrap. With keys at 0, 1, 2, 3 and t =
  // 1.5, hi drops to 1, then i rises to 1: the segment from 1 to 2.
  while (i < hi) {
    const tU32 mid = (i + hi) / 2;
    if (t <= k[mid + 1].time)
      hi = mid;
    else
      i = mid + 1;
  }
  const tPathKey& a = k[i];
  const tPathKey& b = k[i + 1];
  const tF32 u = (t - a.time) / (b.time - a.time);
  switch (a.interpolation) {
    case tPATH_LINEAR:
      return a.value + (b.value - a.value) * u;
    case tPATH_STEP:
      return a.value;
    default: {  // cubic through Catmull-Rom tangents that ignore the key spacing
      // The first and last segments lack an outer neighbour and use their own value difference as
      // the tangent there.
      const tF32 m0 = i == 0 ? b.value - a.value : (b.value - k[i - 1].value) * 0.5f;
      const tF32 m1 = i + 2 >= n ? b.value - a.value : (k[i + 2].value - a.value) * 0.5f;
      return EvalHermite(u, a.value, b.value, m0, m1);
    }
  }
}

tF32 tPathChannel::EvaluateNormalized(tF32 x) const {
  const tF32 first = GetStartTime();
  return Evaluate(first + x * (GetEndTime() - first));
}

tPathKey* tPathChannel::FindKeyAtOrBefore(tF32 time) {
  // The test runs before the decrement, so the unsigned index stops at 0. Searching backwards
  // returns the last of several keys at one time.
  for (tU32 i = keys.count; i-- > 0;)
    if (keys[i].time <= time) return &keys[i];
  return nullptr;
}

void tPathChannel::Reverse() {
  if (keys.count == 0) return;
  // Both ends are read before the loop, which overwrites the key times they come from. With a
  // range of 1 to 5, a key at 2 moves to 4.
  const tF32 first = GetStartTime(), last = GetEndTime();
  for (tPathKey& k : keys) k.time = last - (k.time - first);
  SortKeys();
}

namespace {
void Widen(tVector2& min, tVector2& max, tF32 time, tF32 value) {
  min.Min(tVector2(time, value));
  max.Max(tVector2(time, value));
}
}  // namespace

bool tPathChannel::GetCurveBounds(tVector2& min, tVector2& max) const {
  min.Set(0, 0);
  max.Set(0, 0);
  const tU32 n = keys.count;
  if (n < 2) return false;
  const tPathKey* k = keys.Data();
  // Starts from the last key because the loop below adds only the start key of each segment.
  min.Set(k[n - 1].time, k[n - 1].value);
  max = min;
  for (tU32 i = 0; i + 1 < n; i++) {
    const tF32 v0 = k[i].value, v1 = k[i + 1].value;
    Widen(min, max, k[i].time, v0);
    if (k[i].interpolation == tPATH_LINEAR || k[i].interpolation == tPATH_STEP) continue;
    // The segment's Bezier control values bound the cubic.
    const tF32 p = i == 0 ? v0 : k[i - 1].value;
    const tF32 q = i + 2 >= n ? v1 : k[i + 2].value;
    // A Bezier control value lies a third of the tangent from its end, and the tangent is half the
    // neighbours' difference, hence 6. End segments have steeper tangents, but those control
    // values still lie between v0 and v1, so the box holds.
    Widen(min, max, k[i].time, v0 + (v1 - p) / 6.0f);
    Widen(min, max, k[i].time, v1 - (q - v0) / 6.0f);
    Widen(min, max, k[i].time, v1);
  }
  return true;
}

// ---- tPath

tPath::tPath(tU32 count) : channelCount(count < kMaxChannels ? count : kMaxChannels) {}

void tPath::Evaluate(tF32 time, tF32* out) const {
  for (tU32 i = 0; i < channelCount; i++) out[i] = channels[i].Evaluate(time);
}

void tPath::EvaluateNormalized(tF32 x, tF32* out) const {
  for (tU32 i = 0; i < channelCount; i++) out[i] = channels[i].EvaluateNormalized(x);
}

tF32 tPath::GetStartTime() const {
  tF32 t = 0;
  for (tU32 i = 0; i < channelCount; i++) {
    tF32 s = channels[i].GetStartTime();
    // The first channel replaces the initial 0, so channels starting at 2 and 3 give 2.
    if (i == 0 || s < t) t = s;
  }
  return t;
}

tF32 tPath::GetEndTime() const {
  tF32 t = 0;
  for (tU32 i = 0; i < channelCount; i++) {
    tF32 e = channels[i].GetEndTime();
    if (i == 0 || e > t) t = e;
  }
  return t;
}

tArray<tPathKey*> tPath::GetAllKeys() {
  tArray<tPathKey*> all;
  for (tPathChannel& c : channels)
    for (tPathKey& k : c.keys) all.Append(&k);
  return all;
}

void tPath::Clear() {
  for (tU32 i = 0; i < channelCount; i++) channels[i].Clear();
}

void tPath::Reverse() {
  for (tU32 i = 0; i < channelCount; i++) channels[i].Reverse();
}

bool tPath::GetBounds(tVector2& min, tVector2& max) const {
  // Starts inverted so that the first channel sets both corners; with no channels the box stays
  // inverted and the result is false.
  min.Set(3.4028235e38f, 3.4028235e38f);
  max.Set(-3.4028235e38f, -3.4028235e38f);
  bool any = false;
  for (tU32 i = 0; i < channelCount; i++) {
    tVector2 lo, hi;
    if (channels[i].GetCurveBounds(lo, hi)) any = true;
    min.Min(lo);
    max.Max(hi);
  }
  return any;
}

// ---- tPathSampler

bool tPathSampler::Sample(const tPath& path, tF32 samplesPerUnit) {
  // Emptied before the checks, so a refused call leaves no old rows for Lookup to return.
  rows.Clear();
  rate = 0;
  if (!(samplesPerUnit > 0) || !tIsFinite(samplesPerUnit)) {
    char line[96];
    std::snprintf(line, sizeof(line), "tPathSampler::Sample: rate %g is not a positive number",
                  double(samplesPerUnit));
    tWriteLog(line);
    return false;
  }
  const tF32 end = path.GetEndTime();
  const tF32 span = end * samplesPerUnit;
  tU32 count = 2;
  if (span >= 1.0f) {
    // The negated comparison also refuses a not-a-number end time.
    if (!(span < tF32(kMaxRows - 1))) {
      char line[128];
      std::snprintf(line, sizeof(line),
                    "tPathSampler::Sample: %g time units at rate %g exceed %u rows", double(end),
                    double(samplesPerUnit), kMaxRows);
      tWriteLog(line);
      return false;
    }
    // An end time of 2 at rate 30 gives 61 rows, the last at time 2. A fractional span is cut off:
    // 25.5 gives 26 rows, ending at row 25.
    count = tU32(span) + 1;
  } else if (span != span) {
    tWriteLog("tPathSampler::Sample: the path's end time is not a number");
    return false;
  }
  rows.Resize(count);
  const tF32 step = 1.0f / samplesPerUnit;
  // Taken from the rounded step, so Lookup inverts the same spacing that the row times use.
  rate = 1.0f / step;
  tF32 values[tPath::kMaxChannels];
  for (tU32 i = 0; i < count; i++) {
    tRow& row = rows[i];
    row.time = tF32(i) * step;
    path.Evaluate(row.time, values);
    for (tU32 c = 0; c < tPath::kMaxChannels; c++)
      row.values[c] = c < path.channelCount ? values[c] : 0;
  }
  return true;
}

const tF32* tPathSampler::Lookup(tF32 time) const {
  static const tF32 kZeros[tPath::kMaxChannels] = {};
  if (rows.count == 0) return kZeros;
  // Clamping before the conversion keeps the cast in range, and negative times fail both tests and
  // stay at row 0. At rate 10, time 0.27 gives 2.7 and so row 2.
  const tF32 f = time * rate;
  tU32 i = 0;
  if (f >= tF32(rows.count - 1))
    i = rows.count - 1;
  else if (f >= 1.0f)
    i = tU32(f);
  return rows[i].values;
}
