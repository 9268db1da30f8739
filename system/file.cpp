/*
 * Moves whole files between disk and memory, and codes bytes as bit fields or runs. A tFile is
 * filled by Open, served by Read through a moving position, and saved by Close via WriteAll once
 * SetData has marked it changed. The bit stream and the run-length coder work on byte arrays alone
 * and never touch a file.
 */
#include "system/file.hpp"

#include <cstdio>
#include <string>

#include "platform/os/os.hpp"

tFile::tFile(const char* p) : path(p), mode(1), dirty(false), isOpen(false), data(), pos(0) {}

tFile::~tFile() { Close(); }

bool tFile::Open() {
  pos = 0;
  mode = 1;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  if (fseek(f, 0, SEEK_END) != 0) {
    fclose(f);
    return false;
  }
  long size = ftell(f);
  // Directories open but do not seek; files beyond 4 GiB do not fit the 32-bit buffer.
  if (size < 0 || tU64(size) > 0xFFFFFFFFull - 64 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return false;
  }
  if (size > 0) {
    // Read into a temporary first, so a short read returns false with the previous contents still
    // in place.
    tArray<tU8> tmp;
    tmp.Resize(tU32(size));
    size_t got = fread(tmp.Data(), 1, size_t(size), f);
    if (got != size_t(size)) {
      fclose(f);
      return false;
    }
    data.Resize(tU32(size));
    tMemCopy(data.Data(), tmp.Data(), tU32(size));
  }
  fclose(f);
  isOpen = true;
  return true;
}

bool tFile::Close() {
  if (isOpen && (mode & 2) && dirty) {
    // A failed write returns with isOpen and dirty still set, so a later Close, or the destructor,
    // tries again.
    if (!WriteAll(path, data.Data(), data.count)) return false;
    dirty = false;
  }
  isOpen = false;
  return true;
}

tU32 tFile::Read(void* dst, tU32 size) {
  tU32 left = data.count - pos;
  tU32 n = size < left ? size : left;
  if (n) tMemCopy(dst, data.Data() + pos, n);
  pos += n;
  return n;
}

tU32 tFile::GetData(tArray<tU8>& out) {
  if (&out != &data) out = data;
  return data.count;
}

void tFile::SetData(const void* bytes, tU32 size) {
  data.Resize(size);
  if (size) tMemCopy(data.Data(), bytes, size);
  pos = 0;
  mode |= 2;
  dirty = true;
}

bool tFile::ReadAll(const char* path, tArray<tU8>& out) {
  tFile f(path);
  if (!f.Open()) return false;
  out = f.data;
  return true;
}

bool tFile::WriteAll(const char* path, const void* bytes, tU32 size) {
  // The temporary name lies in the same folder as the target, so the rename stays within one
  // directory.
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || fwrite(bytes, 1, size, f) == size;
  // The call stands left of && so that it runs even after a failed write; the same order below
  // makes sure the handle is closed on every path.
  ok = tOs::SyncFile(f) && ok;
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path) == 0;
  if (!ok) remove(tmp.c_str());
  return ok;
}

tBitStream::tBitStream() : data(), reading(false), bytePos(0), bitPos(0), cur(0), overrun(false) {}

tBitStream::tBitStream(const void* bytes, tU32 len) : tBitStream() { SetData(bytes, len); }

void tBitStream::SetData(const void* bytes, tU32 len) {
  if (!bytes || len == 0) return;
  data.Resize(len);
  tMemCopy(data.Data(), bytes, len);
  reading = true;
  // 8 marks the current byte as used up, so the first ReadBit fetches data[0] instead of taking
  // bits from cur.
  bitPos = 8;
}

bool tBitStream::ReadBit() {
  if (bitPos == 8) {
    if (bytePos >= data.count) {
      overrun = true;
      return false;
    }
    cur = data[bytePos++];
    bitPos = 0;
  }
  return (cur >> bitPos++) & 1;
}

tU32 tBitStream::ReadBits(tU32 n) {
  tU32 v = 0;
  for (tU32 j = 0; j < n && j < 32; j++)
    if (ReadBit()) v |= 1u << j;
  return v;
}

void tBitStream::WriteBit(bool b) {
  if (b) cur = tU8(cur | (1u << bitPos));
  if (++bitPos == 8) {
    data.Append(cur);
    cur = 0;
    bitPos = 0;
  }
}

void tBitStream::WriteBits(tU32 value, tU32 n) {
  // The lowest bit goes first, matching ReadBits: value 6 with n = 3 writes 0, 1, 1, which reads
  // back as 2 + 4.
  for (tU32 i = 0; i < n; i++) WriteBit((value >> (i % 32)) & 1);
}

// The byte is appended even when no bits are pending, so a stream that ends on a byte boundary
// gains one zero byte.
void tBitStream::Flush() { data.Append(cur); }

bool tRleCoder::Encode(const tArray<tU8>& in, tArray<tU8>& out) const {
  out.Clear();
  tU32 L = in.count;
  tU32 p = 0;
  while (p < L) {
    tU8 v = in[p];
    // r counts the repeats after the first byte. The limit of 254 keeps r + 1 within the one-byte
    // count.
    tU32 r = 0;
    while (r < 254 && p + r + 1 < L && in[p + r + 1] == v) r++;
    // A run code takes three bytes, so only six or more equal bytes use one: with escape 0xFF, six
    // 7s become FF 06 07, while five stay as they are.
    if (r >= 5 || v == escape) {
      out.Append(escape);
      out.Append(tU8(r + 1));
      out.Append(v);
    } else {
      for (tU32 i = 0; i <= r; i++) out.Append(v);
    }
    p += r + 1;
  }
  return true;
}

bool tRleCoder::Decode(const tArray<tU8>& in, tArray<tU8>& out) const {
  out.Clear();
  tU32 L = in.count;
  tU32 p = 0;
  while (p < L) {
    tU8 b = in[p++];
    if (b == escape) {
      if (p + 2 > L) break;  // cut-off code
      tU8 n = in[p], v = in[p + 1];
      p += 2;
      for (tU32 i = 0; i < n; i++) out.Append(v);
    } else {
      out.Append(b);
    }
  }
  return true;
}
