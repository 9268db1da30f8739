#pragma once
// tString: 8-bit string on tArray<char> whose count includes the terminating zero, so the
// characters are always a valid C string. Values: copies are independent. Bytewise compare;
// numbers formatted like %g with 6 significant digits and parsed without exponents.
// Growth: a new string reserves 32; assignment grows to max(n, capacity * 13 / 10);
// appending inserts before the terminator with the array's doubling rule.

#include "system/array.hpp"

class tString : public tArray<char> {
 public:
  tString();
  tString(const char* s);  // NOLINT: implicit on purpose, like a C string literal
  tString(const tString& s);
  tString(const char* buf, tU32 len);  // buf need not be terminated
  tString& operator=(const tString& s) {
    if (this != &s) Assign(s);
    return *this;
  }
  tString& operator=(const char* s) {
    AssignCStr(s);
    return *this;
  }

  static tString FromChar(char c);
  static tString FromInt(tI32 v);
  static tString FromFloat(tF32 v);
  static tString FromFloats(const tF32* values, tU32 n);  // "{a,b,c}"

  void AssignCStr(const char* s);
  void Assign(const tString& s);

  tU32 Length() const { return count - 1; }
  const char* c_str() const { return static_cast<const char*>(data); }
  char* at(tU32 i) { return static_cast<char*>(data) + i; }
  bool Equals(const tString& other) const;
  bool EqualsCStr(const char* s) const;  // null counts as the empty text
  bool NotEqualsCStr(const char* s) const { return !EqualsCStr(s); }
  // First occurrence, or the last with `last`; -1 when absent or when sub is empty.
  tI32 Find(const tString& sub, bool last = false) const;
  tString SubStr(tU32 start, tU32 len) const;
  tF32 ToFloat() const;
  tI32 ToInt() const;

  static tString Concat(const tString& a, const tString& b);
  void Append(const tString& s);
  void AppendChar(char c);
  void Remove(tI32 from, tI32 to);  // inclusive range; nothing when to < from
  void RemoveAt(tU32 i);
  void ToUpper();

  // On a folder path: searches the tree below it depth first (inside one folder the entries in
  // byte order of their names; a subfolder met before the file is searched first) for a file
  // named exactly `name` (case counts). Sets result to the folder path, a separator and the
  // name, and returns true, at the first hit; an empty folder path finds nothing. Symbolic
  // links are followed, except back into a folder of the path being searched.
  bool FindFileRecursive(const tString& name, tString& result) const;

  tString operator+(const tString& b) const { return Concat(*this, b); }
  tString& operator+=(const tString& s) {
    Append(s);
    return *this;
  }
  tString& operator+=(char c) {
    AppendChar(c);
    return *this;
  }
  bool operator==(const tString& o) const { return Equals(o); }
  bool operator!=(const tString& o) const { return !Equals(o); }
  bool operator==(const char* s) const { return EqualsCStr(s); }
  bool operator!=(const char* s) const { return NotEqualsCStr(s); }
  char& operator[](tU32 i) { return static_cast<char*>(data)[i]; }
  const char& operator[](tU32 i) const { return static_cast<const char*>(data)[i]; }

 private:
  void GrowTo(tU32 n);
};
