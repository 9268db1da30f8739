/*
 * Implements a string as a char array whose count includes the terminating zero, so an empty
 * string has count 1. Assignments grow the storage through GrowTo and copy the terminator along
 * with the text; appending goes character by character through an insert just before the
 * terminator. Number conversions pass through the C string functions, except ToFloat, which parses
 * by itself.
 */
#include "system/string.hpp"

tString::tString() {
  Reserve(32);
  count = 1;
  (*this)[0] = 0;
}

tString::tString(const char* s) { AssignCStr(s); }

tString::tString(const tString& s) : tArray<char>() { Assign(s); }

tString::tString(const char* buf, tU32 len) {
  Reserve(len + 1);
  count = len + 1;
  tMemCopy(data, buf, len);
  (*this)[len] = 0;
}

tString tString::FromChar(char c) {
  tString s;
  // The character overwrites the terminator of the empty string, so a new slot is added to hold
  // the zero.
  s[0] = c;
  s.AppendRaw();
  s[1] = 0;
  return s;
}

tString tString::FromInt(tI32 v) { return tString(tIntToStr(v)); }

tString tString::FromFloat(tF32 v) { return tString(tFloatToStr(v)); }

tString tString::FromFloats(const tF32* values, tU32 n) {
  tString s("{");
  for (tU32 i = 0; i < n; i++) {
    if (i > 0) s.AppendChar(',');
    s.Append(FromFloat(values[i]));
  }
  s.AppendChar('}');
  return s;
}

void tString::GrowTo(tU32 n) {
  if (capacity < n) {
    // Growth by 30 percent spares repeated small steps: capacity 100 asked for 101 becomes 130.
    // For tiny capacities the product rounds down (2 gives 2), and then n itself is taken. The
    // 64-bit product cannot wrap.
    tU64 grown = tU64(capacity) * 13 / 10;
    Reserve(grown > n ? tU32(grown) : n);
  }
}

void tString::AssignCStr(const char* s) {
  // Null counts as the empty string; storage is reserved only if there is none to hold the zero.
  if (!s) {
    if (capacity == 0) Reserve(1);
    count = 1;
    (*this)[0] = 0;
    return;
  }
  tU32 n = tStrLength(s) + 1;
  GrowTo(n);
  count = n;
  tMemCopy(data, s, n);
}

void tString::Assign(const tString& s) {
  if (s.count <= 1) {
    AssignCStr(nullptr);
    return;
  }
  GrowTo(s.count);
  count = s.count;
  tMemCopy(data, s.data, s.count);
}

bool tString::Equals(const tString& other) const { return tStrEqual(c_str(), other.c_str()); }

bool tString::EqualsCStr(const char* s) const { return tStrEqual(c_str(), s ? s : ""); }

tI32 tString::Find(const tString& sub, bool last) const {
  tU32 L = Length(), S = sub.Length();
  if (S == 0 || S > L) return -1;
  tI32 found = -1;
  // Matches may overlap: "aa" in "aaa" is found at 0, or at 1 when last is set.
  for (tU32 i = 0; i + S <= L; i++) {
    if (tMemEqual(c_str() + i, sub.c_str(), S)) {
      if (!last) return tI32(i);
      found = tI32(i);
    }
  }
  return found;
}

tString tString::SubStr(tU32 start, tU32 len) const { return tString(c_str() + start, len); }

tF32 tString::ToFloat() const {
  const char* p = c_str();
  tF32 sign = 1.0f;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -1.0f;
    p++;
  }
  tF32 value = 0.0f;
  while (tIsDigit(*p)) value = value * 10.0f + tF32(*p++ - '0');
  if (*p == '.') {
    p++;
    tF32 scale = 1.0f;
    while (tIsDigit(*p)) {
      // Each further digit weighs a tenth of the one before: "-2.5" gives 2 + 5 * 0.1, then the
      // sign. Parsing stops at the first other character, so exponents are not read.
      scale *= 0.1f;
      value += tF32(*p++ - '0') * scale;
    }
  }
  return sign * value;
}

tI32 tString::ToInt() const { return tStrToInt(c_str()); }

tString tString::Concat(const tString& a, const tString& b) {
  tString s;
  s.Assign(a);
  s.Append(b);
  return s;
}

void tString::Append(const tString& s) {
  // s may be this string: take its length first and read by index.
  tU32 n = s.Length();
  for (tU32 i = 0; i < n; i++) AppendChar(s[i]);
}

void tString::AppendChar(char c) { Insert(count - 1, c); }

void tString::Remove(tI32 from, tI32 to) {
  // Both ends are included. Going downwards keeps the indexes still to be removed unchanged, and
  // to < from removes nothing.
  for (tI32 i = to; i >= from; i--) tArray<char>::RemoveAt(tU32(i));
}

void tString::RemoveAt(tU32 i) { tArray<char>::RemoveAt(i); }

void tString::ToUpper() { tStrUpper(static_cast<char*>(data)); }
