/*
 * Cuts grammar text into fixed-size records and reports what does not fit by throwing. The
 * splitters clear the caller's list, find the cut positions and copy each piece through
 * CgaSetPart, so an exception can leave the list partly filled. Lengths are checked before
 * copying, and each failure found here ends in CgaRaise.
 */
#include "modules/city/buildinggen/cgatext.hpp"

#include "system/cstr.hpp"

const char* const kCgaNameTooLong = "Name longer than 127 characters";
const char* const kCgaPartTooLong = "Text part longer than 255 characters";

void CgaRaise(const char* a, const char* b, const char* c) {
  CgaCompileFault fault;
  tU32 n = 0;
  const char* texts[3] = {a, b, c};
  for (const char* s : texts)
    for (; s && *s && n < kCgaPartSize - 1; s++) fault.message[n++] = *s;
  fault.message[n] = 0;
  throw fault;
}

void CgaSetPart(CgaTextPart& part, const char* text, tU32 length) {
  if (length >= kCgaPartSize) CgaRaise(kCgaPartTooLong);
  tMemCopy(part.text, text, length);
  part.text[length] = 0;
}

void CgaCopyName(char (&field)[kCgaNameSize], const char* name) {
  tU32 n = tStrLength(name);
  if (n >= kCgaNameSize) CgaRaise(kCgaNameTooLong);
  tMemCopy(field, name, n + 1);
}

tI32 CgaFind(const char* text, const char* sub) {
  for (tI32 i = 0; text[i]; i++) {
    tI32 k = 0;
    while (sub[k] && text[i + k] == sub[k]) k++;
    if (!sub[k]) return i;
  }
  return -1;
}

bool CgaStartsWith(const char* text, const char* prefix) {
  while (*prefix)
    if (*text++ != *prefix++) return false;
  return true;
}

static void AppendPart(CgaTextParts& parts, const char* text, tU32 length) {
  CgaSetPart(*parts.Append(), text, length);
}

void CgaSplitSequential(const char* text, const char* const* separators, tU32 separatorCount,
                        CgaTextParts& parts, const char* malformed) {
  parts.Clear();
  tU32 start = 0;
  // With separators ":" and "=", "a:b=c" gives a, b and c, and "b=c" gives b and c. "a=b:c"
  // raises: the colon moves start to 4, and the equals sign is then found at 1.
  for (tU32 s = 0; s < separatorCount; s++) {
    tI32 j = CgaFind(text, separators[s]);
    if (j < 0) continue;
    if (tU32(j) < start) CgaRaise(malformed);
    AppendPart(parts, text + start, tU32(j) - start);
    start = tU32(j) + tStrLength(separators[s]);
  }
  AppendPart(parts, text + start, tStrLength(text + start));
}

// Cuts at c where the parenthesis depth is 0 (always, when nested is false).
static void SplitAt(const char* text, char c, bool nested, CgaTextParts& parts) {
  parts.Clear();
  tI32 depth = 0;
  tU32 start = 0, i = 0;
  for (; text[i]; i++) {
    if (nested && text[i] == '(') depth++;
    if (nested && text[i] == ')') depth--;
    // When nested, "R(1,2),S" is cut only at the second comma. A closing parenthesis too many
    // makes depth negative, and nothing is cut until it returns to 0.
    if (text[i] == c && depth == 0) {
      AppendPart(parts, text + start, i - start);
      start = i + 1;
    }
  }
  if (i > start) AppendPart(parts, text + start, i - start);
}

void CgaSplitAtChar(const char* text, char c, CgaTextParts& parts) {
  SplitAt(text, c, false, parts);
}

void CgaSplitSuccessors(const char* text, CgaTextParts& parts) { SplitAt(text, ',', true, parts); }

void CgaTextBetween(const char* text, const char* open, const char* close, CgaTextPart& out) {
  tI32 first = CgaFind(text, open);
  tI32 last = -1;
  for (tI32 at = 0, j; (j = CgaFind(text + at, close)) >= 0; at += j + 1) last = at + j;
  if (first < 0 && last < 0) return CgaSetPart(out, text, 0);
  if (first < 0) return CgaSetPart(out, text, tU32(last));
  tI32 from = first + tI32(tStrLength(open));
  // With "(" and ")", "f(g(x))" has first 1, last 6 and from 2, giving "g(x)". A missing close
  // leaves last at -1, so this one test catches it as well as a close that comes too early.
  if (last < from) CgaRaise("No closing '", close, (tString("' for '") + open + "'").c_str());
  CgaSetPart(out, text + from, tU32(last - from));
}

void CgaStripBlanks(tString& line) {
  // Compacts in place: n never passes i, so no character is overwritten before it is read.
  tU32 n = 0;
  for (tU32 i = 0; i < line.Length(); i++)
    if (line[i] != ' ' && line[i] != '\t') line[n++] = line[i];
  line = line.SubStr(0, n);
}

void CgaStripComment(tString& line) {
  tI32 at = CgaFind(line.c_str(), "#");
  if (at >= 0) line = line.SubStr(0, tU32(at));
}

bool CgaIsReservedName(const char* name) {
  // The bound is written out: removing a name without lowering it leaves a null entry that would
  // reach tStrEqual.
  static const char* const reserved[16] = {
      "index",   "S.X",     "S.Y",     "S.Z",     "RepeatX",        "RepeatY",
      "RepeatZ", "SubdivX", "SubdivY", "SubdivZ", "ExtractFacades", "ExtractRoof",
      "SetupUV", "RemapUV", "Push",    "Pop"};
  for (const char* r : reserved)
    if (tStrEqual(name, r)) return true;
  return false;
}
