// Random bytes read as a bit stream of random field widths and decoded as run-length data:
// nothing may read outside its buffer, and encoding then decoding must give the input back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "system/file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  tBitStream bits(data, tU32(size));
  for (size_t i = 0; i < size + 8; i++) bits.ReadBits(data[i % (size ? size : 1)] % 33);

  tArray<tU8> in, code, back, decoded;
  for (size_t i = 0; i < size; i++) in.Append(data[i]);
  tRleCoder rle(size ? data[0] : 0xFF);
  rle.Decode(in, decoded);
  rle.Encode(in, code);
  rle.Decode(code, back);
  if (!(back == in)) abort();
  return 0;
}
