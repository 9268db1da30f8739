/*
 * Byte loops over C strings and conversions between numbers and decimal text. Concatenation finds
 * the end with the length loop and then copies, and equality rests on the three-way compare.
 * Integer and float texts sit in separate static buffers, so one of each can be held at the same
 * time.
 */
#include "system/cstr.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

tU32 tStrLength(const char* s) {
  tU32 n = 0;
  while (s[n]) n++;
  return n;
}

void tStrCopy(char* dst, const char* src) {
  while ((*dst++ = *src++)) {
  }
}

char* tStrConcat(char* dst, const char* src) {
  tStrCopy(dst + tStrLength(dst), src);
  return dst;
}

void tStrNCopy(char* dst, const char* src, tU32 n) {
  if (n == 0) return;
  tU32 i = 0;
  for (; i < n; i++) {
    dst[i] = src[i];
    if (!src[i]) break;
  }
  // After an early break i is the index of the copied terminator, so filling starts one past it.
  // Otherwise the last byte is sacrificed: "abcd" with n = 3 gives "ab".
  if (i < n) {
    for (i++; i < n; i++) dst[i] = 0;
  } else {
    dst[n - 1] = 0;
  }
}

int tStrCompare(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) {
    x++;
    y++;
  }
  if (*x == *y) return 0;
  return *x < *y ? -1 : 1;
}

bool tStrEqual(const char* a, const char* b) { return tStrCompare(a, b) == 0; }

char* tStrUpper(char* s) {
  for (char* p = s; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  return s;
}

int tStrToInt(const char* s) {
  bool neg = false;
  if (*s == '-') {
    neg = true;
    s++;
  }
  tU32 v = 0;
  while (tIsDigit(*s)) v = v * 10u + tU32(*s++ - '0');
  return int(neg ? 0u - v : v);
}

const char* tIntToStr(int v) {
  static char buf[16];
  char* p = buf + sizeof buf - 1;
  *p = 0;
  // Negating as unsigned keeps the lowest int valid: -2147483648 becomes 2147483648.
  tU32 u = v < 0 ? 0u - tU32(v) : tU32(v);
  do {
    *--p = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) *--p = '-';
  return p;
}

const char* tFloatToStr(float x) {
  static char buf[32];
  snprintf(buf, sizeof buf, "%g", double(x));
  return buf;
}

tU32 tRoundUp100(tU32 a) { return a % 100 == 0 ? a : (a / 100 + 1) * 100; }

// For positive b: a = -7, b = 5 gives 5 - 2 = 3.
int tPositiveMod(int a, int b) { return int(tU32(b + a % b) % tU32(b)); }

float tLog2(float x) { return log10f(x) * 3.321928f; }
