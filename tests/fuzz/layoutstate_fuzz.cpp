// Fuzz target for the dock layout reader: any bytes as a stored "State". The reader must never
// read outside them, and whatever it accepts must write back to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/docking/layoutstate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No copy: the fuzzer's buffer is exactly size bytes, so a read past it is caught.
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  ADS::tLayoutState state;
  QString error;
  if (ADS::tReadLayoutState(bytes, &state, &error) != ADS::tLayoutRead_Ok) return 0;
  const QByteArray written = ADS::tWriteLayoutState(state);
  ADS::tLayoutState again;
  if (ADS::tReadLayoutState(written, &again, &error) != ADS::tLayoutRead_Ok) abort();
  if (ADS::tWriteLayoutState(again) != written) abort();
  return 0;
}
