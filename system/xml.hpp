#pragma once
// tXmlDocument: a small write-only XML tree, serialised in the project file's fixed layout:
// an XML declaration, two spaces of indentation per level, every attribute on a line of its
// own, "\r\n" line ends. Projects are read back with Qt's DOM parser.
//
// Memory policy: records live in fixed chunks of 4096 that never move, so elements and
// attributes link to each other by plain pointers; nothing is freed before the document.
// Names and C-string values are borrowed: they must outlive the document's Write.
// GUI thread only (one shared conversion buffer).

#include <QByteArray>
#include <QString>
#include <vector>

#include "system/types.hpp"

class tXmlDocument;

// The float text of the project file: the shortest general-notation form with 6 to 9
// significant digits that reads back as the same f32 (6 digits wherever they suffice; 9
// always do). Not-a-number and infinities give "nan", "inf" and "-inf". Formatting and the
// read-back check work on the bits alone, so flush-to-zero or denormals-are-zero on the
// calling thread (the editor runs with flush-to-zero) neither lose denormals nor change a digit.
QByteArray tXmlFloatText(tF32 v);
// Narrows a number read as double to the f32 it stands for, rounding to nearest even on the
// bits (independent of the thread's float mode): values within rounding of the float range
// (the 9-digit text of 3.4028235e38 lies just above it) give the nearest float; false for
// non-finite values and values beyond the range.
bool tXmlNarrowFloat(double d, tF32& out);

// Result of reading a float text.
enum class tXmlFloatRead {
  Number,     // read; numbers below the smallest denormal read as zero of their sign
  NoNumber,   // empty, or not wholly a decimal number
  NotFinite,  // "nan", "inf", "infinity" (any case, either sign) or beyond the float range
};
// Reads the whole of text (C locale, exponents accepted, one leading '+' allowed, no blanks)
// as the nearest f32, rounded once from the decimal digits and independent of the thread's
// float mode. out is 0 unless a number was read.
tXmlFloatRead tXmlReadFloat(const char* text, size_t length, tF32& out);

class tXmlAttribute {
 public:
  void SetFloat(tF32 v);
  void SetInt(tI32 v);
  void SetUint(tU32 v);
  void SetString(const char* v);   // borrowed
  void SetText(const QString& v);  // copied; written as Latin-1
  void Write(QByteArray& out, tU32 depth) const;

  const char* name;
  tXmlAttribute* next;
  union {
    tF32 f;
    tI32 i;
    tU32 u;
    const char* s;
  } value;
  QString text;
  tU32 type;  // 0 float, 1 int, 2 uint, 3 C string, 4 text
};

class tXmlElement {
 public:
  tXmlElement* AddChild(const char* name);
  tXmlAttribute* AddAttribute(const char* name);
  void Write(QByteArray& out, tU32 depth) const;

  const char* name;
  tXmlElement* firstChild;
  tXmlElement* lastChild;
  tXmlElement* nextSibling;
  tXmlAttribute* firstAttr;
  tXmlAttribute* lastAttr;
  tXmlDocument* doc;
};

class tXmlDocument {
 public:
  explicit tXmlDocument(const char* rootName);
  ~tXmlDocument();
  tXmlDocument(const tXmlDocument&) = delete;
  tXmlDocument& operator=(const tXmlDocument&) = delete;

  tXmlElement* NewElement(const char* name);
  tXmlAttribute* NewAttribute(const char* name);
  // Appends the declaration and the whole tree to out.
  void Write(QByteArray& out) const;

  tXmlElement* root;

 private:
  static constexpr tU32 kChunk = 4096;
  std::vector<tXmlElement*> elementChunks;
  std::vector<tXmlAttribute*> attributeChunks;
  tU32 elementCount = 0;
  tU32 attributeCount = 0;
};
