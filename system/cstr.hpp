#pragma once
// Plain functions over 8-bit C strings, raw memory and number text.

#include <cstring>

#include "system/types.hpp"

tU32 tStrLength(const char* s);
void tStrCopy(char* dst, const char* src);
char* tStrConcat(char* dst, const char* src);
// Copies at most n bytes; zero-fills after an early terminator; the result is always
// terminated within n bytes (n = 0 writes nothing).
void tStrNCopy(char* dst, const char* src, tU32 n);
int tStrCompare(const char* a, const char* b);  // -1, 0, 1 by the first differing unsigned byte
bool tStrEqual(const char* a, const char* b);
char* tStrUpper(char* s);  // 'a'..'z' only, in place

// The library routines give the same results as byte loops and are much faster; inline so a
// copy of a known small size becomes a few moves in the caller. n = 0 touches nothing (the
// pointers may then be null).
inline void tMemCopy(void* dst, const void* src, tU32 n) {
  if (n) memcpy(dst, src, n);
}
inline void tMemMove(void* dst, const void* src, tU32 n) {
  if (n) memmove(dst, src, n);
}
inline void tMemSet(void* dst, tU8 value, tU32 n) {
  if (n) memset(dst, value, n);
}
inline bool tMemEqual(const void* a, const void* b, tU32 n) {
  return n == 0 || memcmp(a, b, n) == 0;
}

inline bool tIsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool tIsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool tIsAlphaNumeric(char c) { return tIsDigit(c) || tIsAlpha(c); }

// Optional '-' then decimal digits (32-bit wrap-around); no '+', no spaces.
int tStrToInt(const char* s);
// Texts in static buffers, valid until the next call; one thread at a time.
const char* tIntToStr(int v);
const char* tFloatToStr(float x);  // C's %g: 6 significant digits

tU32 tRoundUp100(tU32 a);
int tPositiveMod(int a, int b);
float tLog2(float x);
inline void tClearStr(char* s) { s[0] = 0; }
