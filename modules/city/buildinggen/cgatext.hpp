#pragma once
// Text operations of the building-grammar compiler and the way it reports a fault.
//
// The compiler stops at the first fault of a grammar: the detecting code raises a
// CgaCompileFault (the grammar compiler is one of the two places of the core that throws) and
// tBuildingGrammar::Compile catches it once and files it with its line number. Only code that
// runs inside a compile may call the raising functions below.
//
// Parts of the split operations are fixed 256-byte records, names fixed 128-byte fields. Texts
// that do not fit are refused with a message naming the limit, never cut: a cut name could
// match another rule or variable.

#include "system/array.hpp"
#include "system/string.hpp"
#include "system/types.hpp"

constexpr tU32 kCgaNameSize = 128;  // name fields: at most 127 characters and a zero
constexpr tU32 kCgaPartSize = 256;  // text parts and messages: at most 255 characters and a zero

// The messages of the limits above, and of an opening character without its closing one.
extern const char* const kCgaNameTooLong;  // "Name longer than 127 characters"
extern const char* const kCgaPartTooLong;  // "Text part longer than 255 characters"

struct CgaCompileFault {
  char message[kCgaPartSize];  // zero-terminated, cut to 255 characters
};

// Throws the concatenation of the texts (a longer message is cut to 255 characters).
[[noreturn]] void CgaRaise(const char* a, const char* b = "", const char* c = "");

struct CgaTextPart {
  char text[kCgaPartSize];
};
// Parts in text order. Plain records: tArray's byte copies are all they need.
typedef tArray<CgaTextPart> CgaTextParts;

// Copies text[from, from + length) into a part; raises kCgaPartTooLong when it does not fit.
void CgaSetPart(CgaTextPart& part, const char* text, tU32 length);
// Copies a zero-terminated name into a 128-byte field; raises kCgaNameTooLong when too long.
void CgaCopyName(char (&field)[kCgaNameSize], const char* name);

// Cuts text at the first occurrence of each separator in turn, each searched from position 0;
// a separator that does not occur adds nothing, so k found separators give k + 1 parts. A
// separator found before the end of the one taken before it makes the text malformed: raises
// `malformed`, the caller's message for a text that does not have its structure.
void CgaSplitSequential(const char* text, const char* const* separators, tU32 separatorCount,
                        CgaTextParts& parts, const char* malformed);
// The parts between occurrences of c; empty inner parts stay, an empty last part is dropped.
void CgaSplitAtChar(const char* text, char c, CgaTextParts& parts);
// As CgaSplitAtChar at ',' but only outside parentheses.
void CgaSplitSuccessors(const char* text, CgaTextParts& parts);
// The text between the first `open` and the last `close`: empty when neither occurs, the text
// before `close` when only it occurs. An `open` without a `close` after it raises
// "No closing 'c' for 'o'" with the two texts.
void CgaTextBetween(const char* text, const char* open, const char* close, CgaTextPart& out);
// Removes every blank and tab.
void CgaStripBlanks(tString& line);
// Cuts the line before its first '#'.
void CgaStripComment(tString& line);

// The 16 names no variable or rule parameter may take.
bool CgaIsReservedName(const char* name);

// First position of sub in text, or -1 (sub must not be empty).
tI32 CgaFind(const char* text, const char* sub);
bool CgaStartsWith(const char* text, const char* prefix);
