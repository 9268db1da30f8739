// Console front of the core runtime until the editor exists: shows the counted allocator,
// the clock and the random generator at work.
#include <cstdio>

#include "system/core.hpp"

// Logs a small tour of the core runtime: random values are drawn and sorted, a string is joined,
// and the time and allocation figures follow.
int main() {
  tTimer timer;
  // Read before the array and the string exist, so the differences logged later include what both
  // still hold.
  tU64 bytes0 = tGetAllocatedBytes(), blocks0 = tGetAllocatedBlocks();

  tArray<tU32> values;
  tRandom rnd;
  for (int i = 0; i < 100000; i++) values.Append(rnd.Next());
  // The report reads values[0] as the smallest, so true must mean that a goes after b, the reverse
  // of std::sort's convention.
  values.Sort([](const tU32& a, const tU32& b) { return a > b; });
  tString text("Tavrin Bench core runtime");
  text += tString(" v") + tString::FromInt(5);

  char line[256];
  tWriteLog(text.c_str());
  snprintf(line, sizeof line, "sorted %u Park-Miller values in %.3f ms (smallest %u, largest %u)",
           values.count, double(timer.GetElapsedMs()), values[0], values[values.count - 1]);
  tWriteLog(line);
  snprintf(line, sizeof line,
           "allocated by the system: %llu bytes in %llu blocks (+%llu bytes, +%llu blocks here)",
           (unsigned long long)tGetAllocatedBytes(), (unsigned long long)tGetAllocatedBlocks(),
           (unsigned long long)(tGetAllocatedBytes() - bytes0),
           (unsigned long long)(tGetAllocatedBlocks() - blocks0));
  tWriteLog(line);
  tMemoryStatusInfo mem;
  if (tMemoryStatus(&mem)) {
    // Shifting by 20 divides by 1,048,576 and rounds down: 1,610,612,736 bytes print as 1536.
    snprintf(line, sizeof line, "physical memory: %llu of %llu MiB used",
             (unsigned long long)(mem.usedPhysical >> 20),
             (unsigned long long)(mem.totalPhysical >> 20));
    tWriteLog(line);
  }
  snprintf(line, sizeof line, "process clock: %u ms since start", tTimer::GetTimeMs());
  tWriteLog(line);
  return 0;
}
