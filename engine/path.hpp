#pragma once
// Keyframe paths: up to six float channels animated over time. Each channel keeps its keys
// sorted by time; a key's interpolation applies from it to the next key. A channel loops (times
// past its last key wrap back into its key range) or holds its last value. Used on the GUI
// thread only.

#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class tPathChannel;

// Interpolation from a key to the next.
enum tPathInterpolation : tU32 { tPATH_CUBIC = 0, tPATH_LINEAR = 1, tPATH_STEP = 2 };

// Plain data, copied as bytes (32 bytes).
struct tPathKey {
  tU32 interpolation;     // tPathInterpolation
  tF32 time;              // key time
  tF32 value;             // key value
  tPathChannel* channel;  // the channel that holds the key
  tU8 selected;           // selection state in the path editor, 0 when added
};

// Key pointers (from FindKeyAtOrBefore or tPath::GetAllKeys) stay valid only until the channel's
// keys are added, removed or re-sorted.
class tPathChannel {
 public:
  tPathChannel() : holdLast(0) {}
  // Copies re-point their keys at themselves.
  tPathChannel(const tPathChannel& other);
  tPathChannel& operator=(const tPathChannel& other);

  // Appends a key and re-sorts by ascending time (keys at equal times are all kept).
  void AddKey(tF32 time, tF32 value, tU32 interpolation);
  void RemoveKey(tU32 index);  // index < keys.count
  void SortKeys();
  void Clear() { keys.Clear(); }  // storage kept

  // Value at `time`: 0 without keys; the first value up to the first key; past the last key
  // the last value, or with looping the value at the wrapped time. A channel whose keys all lie
  // at one time cannot loop and holds. A not-a-number time (also one that wrapping produces
  // from an infinite time) yields the first value.
  tF32 Evaluate(tF32 time) const;
  // Evaluate at first + x * (last - first).
  tF32 EvaluateNormalized(tF32 x) const;
  tF32 GetStartTime() const { return keys.count ? keys[0].time : 0.0f; }
  tF32 GetEndTime() const { return keys.count ? keys[keys.count - 1].time : 0.0f; }
  // Last key whose time is not after `time`, null when there is none.
  tPathKey* FindKeyAtOrBefore(tF32 time);
  // Mirrors the key times inside the key range and re-sorts.
  void Reverse();
  // Box (time, value) around the drawn curve; (0, 0) both and false with fewer than two keys.
  bool GetCurveBounds(tVector2& min, tVector2& max) const;

  tArray<tPathKey> keys;  // sorted by ascending time
  tU32 holdLast;          // 0: loop; otherwise hold the last value after the last key
};

class tPath {
 public:
  static const tU32 kMaxChannels = 6;

  // Six empty looping channels; only the first channelCount (at most 6) take part in
  // evaluation, bounds, clearing and reversing.
  explicit tPath(tU32 channelCount = kMaxChannels);

  // out[i] = channel i's value for every i below the channel count.
  void Evaluate(tF32 time, tF32* out) const;
  // Per channel at its own key range's fraction x (0..1).
  void EvaluateNormalized(tF32 x, tF32* out) const;
  // Smallest first-key / largest last-key time; a channel without keys counts as 0.
  tF32 GetStartTime() const;
  tF32 GetEndTime() const;
  tF32 GetDuration() const { return GetEndTime() - GetStartTime(); }
  // Every key, channel by channel in key order (all six channels).
  tArray<tPathKey*> GetAllKeys();
  void Clear();
  void Reverse();
  // Union of the channels' curve bounds (a channel with fewer than two keys adds (0, 0));
  // true when any channel had bounds.
  bool GetBounds(tVector2& min, tVector2& max) const;

  tPathChannel channels[kMaxChannels];
  tU32 channelCount;  // 0..6
};

// A path tabulated at a fixed rate: row i holds the time i / rate and the channel values there.
class tPathSampler {
 public:
  struct tRow {
    tF32 time;
    tF32 values[tPath::kMaxChannels];  // only the path's channel count are written
  };
  // Rows beyond this are refused: a table that large would be a mistake in the rate or times.
  static const tU32 kMaxRows = 1u << 22;

  tPathSampler() : rate(0) {}

  // Fills the table for times 0 .. the path's end time at `samplesPerUnit` rows per time unit
  // (at least two rows). False, with an empty table and a log line, when the rate is not a
  // positive finite number or the table would exceed kMaxRows.
  bool Sample(const tPath& path, tF32 samplesPerUnit);
  // The six values of the row at or before `time`, clamped to the table; no interpolation.
  // Not-a-number times give row 0; an empty table gives zeros.
  const tF32* Lookup(tF32 time) const;

  tArray<tRow> rows;
  tF32 rate;  // samples per time unit
};
