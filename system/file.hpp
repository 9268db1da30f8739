#pragma once
// tFile: whole-file access. Open reads the file in one go; reads are served from memory; a
// file put into write mode and changed is written back as a whole by Close.
// tBitStream: LSB-first bit fields over a byte array (the demo script and song formats).
// tRleCoder: byte run-length coder with an escape byte.

#include "system/array.hpp"

class tFile {
 public:
  explicit tFile(const char* path);  // path is not copied: it must outlive the object
  ~tFile();

  bool Open();   // false when the file cannot be read; data untouched then
  bool Close();  // false when a changed file cannot be written back
  tU32 Read(void* dst, tU32 size);
  tU32 GetSize() const { return data.count; }
  tU32 GetData(tArray<tU8>& out);
  // Replaces the contents and puts the file into write mode, so Close writes it back.
  void SetData(const void* bytes, tU32 size);

  static bool ReadAll(const char* path, tArray<tU8>& out);
  // Writes through a temporary file and a rename, so a failed write never leaves a
  // truncated file in place of a good one.
  static bool WriteAll(const char* path, const void* bytes, tU32 size);

  const char* path;
  tU32 mode;   // bit 0 read, bit 1 write
  bool dirty;  // buffer changed since loading
  bool isOpen;
  tArray<tU8> data;
  tU32 pos;  // read position in data
};

class tBitStream {
 public:
  tBitStream();
  tBitStream(const void* bytes, tU32 len);
  void SetData(const void* bytes, tU32 len);  // null or 0 leaves the stream as it was

  bool ReadBit();
  tU32 ReadBits(tU32 n);  // n in 0..32
  tU8 ReadU8() { return tU8(ReadBits(8)); }
  tU16 ReadU16() { return tU16(ReadBits(16)); }
  tU32 ReadU32() { return ReadBits(32); }
  // True once a read went past the last byte; such reads return zero bits.
  bool Overrun() const { return overrun; }

  void WriteBit(bool b);
  void WriteBits(tU32 value, tU32 n);
  void WriteU8(tU8 v) { WriteBits(v, 8); }
  void WriteU32(tU32 v) { WriteBits(v, 32); }
  // Appends the byte being assembled; call exactly once after the last write.
  void Flush();

  tArray<tU8> data;
  bool reading;
  tU32 bytePos;  // next byte to fetch (reading)
  tU32 bitPos;   // reading: next bit of cur, 8 = fetch next byte; writing: bits placed in cur
  tU8 cur;
  bool overrun;
};

class tRleCoder {
 public:
  explicit tRleCoder(tU8 escape = 0xFF) : escape(escape) {}
  // Both clear out (keeping its storage) and append; always true. An input byte equal to the
  // escape is written as a run code of one, so any input survives the round trip; a code
  // cut off at the end of the input decodes to nothing.
  bool Encode(const tArray<tU8>& in, tArray<tU8>& out) const;
  bool Decode(const tArray<tU8>& in, tArray<tU8>& out) const;

  tU8 escape;
};
