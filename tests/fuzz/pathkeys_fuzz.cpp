// Pastes mutated key clipboard bytes into paths of every channel count at a time the first byte
// picks. Whatever the bytes, every key lies in a channel below the count with a finite time of
// at least 0, a finite value and an interpolation of 0 to 2, the channels stay sorted, and the
// copy of everything pasted pastes again whole. Crashes and sanitizer reports are faults too.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/path.hpp"
#include "gui/dockwidgets/pathview/pathkeys.hpp"
#include "system/log.hpp"

namespace {
void Quiet(const char*, void*) {}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_path_keys: %s\n", what);
  std::abort();
}

tU32 Check(tPath& path) {
  tU32 keys = 0;
  for (tU32 c = 0; c < tPath::kMaxChannels; c++) {
    const tArray<tPathKey>& k = path.channels[c].keys;
    if (c >= path.channelCount && k.count) Fail("a key in a channel above the count");
    for (tU32 i = 0; i < k.count; i++) {
      if (!std::isfinite(k[i].time) || k[i].time < 0) Fail("a key time outside 0 .. float max");
      if (!std::isfinite(k[i].value)) Fail("a value that is no finite float");
      if (k[i].interpolation > 2) Fail("an interpolation above 2");
      if (k[i].selected) Fail("a pasted key is selected");
      if (i && k[i].time < k[i - 1].time) Fail("a channel out of order");
    }
    keys += k.count;
  }
  return keys;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tSetLogHandler(&Quiet, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  const tF32 times[4] = {0, 2.5f, 1e6f, 3.0e38f};
  const tF32 time = times[size ? data[0] & 3 : 0];
  for (tU32 count = 1; count <= tPath::kMaxChannels; count++) {
    tPath path(count);
    const tU32 added = tReadPathKeys(bytes, path, time);
    if (Check(path) != added) Fail("the count of added keys is wrong");
    for (tU32 c = 0; c < count; c++) {
      for (tPathKey& k : path.channels[c].keys) k.selected = 1;
    }
    const QByteArray copy = tWritePathKeys(path);
    if (copy.size() != int(added) * kPathKeyRecordSize) Fail("the copy lost records");
    tPath again(count);
    // Pasting at 0 cannot overflow: the copied offsets are differences of finite times.
    if (tReadPathKeys(copy, again, 0) != added) Fail("the copy of a paste does not paste whole");
    Check(again);
  }
  return 0;
}
