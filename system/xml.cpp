/*
 * Builds an XML tree in chunked storage, serialises it into a byte array, and converts floats to
 * and from their text form. Elements ask their document for new records and link them in insertion
 * order; Write then follows those links recursively. Float attributes get their text from
 * tXmlFloatText, which tests each candidate by reading it back with tXmlReadFloat. Attribute
 * values pass through one static buffer, so two writes must not overlap.
 */
#include "system/xml.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "system/log.hpp"

namespace {
// Shared conversion buffer of the attribute values (the writer is not re-entrant).
QByteArray& ValueBuffer() {
  static QByteArray buf;
  return buf;
}

void Indent(QByteArray& out, tU32 depth) { out.append(int(depth * 2), ' '); }

// Appends the Latin-1 byte b as UTF-8 with the three markup characters escaped. Line breaks,
// carriage returns and tabs become character references, because a reader folds them into
// spaces inside attribute values (a multi-line script would come back on one line); other
// control bytes cannot appear in XML 1.0 at all and are dropped.
bool AppendEscaped(QByteArray& out, unsigned char b) {
  switch (b) {
    case '"':
      out.append("&quot;");
      return true;
    case '&':
      out.append("&amp;");
      return true;
    case '<':
      out.append("&lt;");
      return true;
    case '\n':
      out.append("&#10;");
      return true;
    case '\r':
      out.append("&#13;");
      return true;
    case '\t':
      out.append("&#9;");
      return true;
    default:
      break;
  }
  if (b < 0x20) return false;
  if (b < 0x80) {
    out.append(char(b));
  } else {
    // Two-byte UTF-8: 0xE9 becomes 0xC3 0xA9.
    out.append(char(0xC0 | (b >> 6)));
    out.append(char(0x80 | (b & 0x3F)));
  }
  return true;
}
}  // namespace

namespace {
// The double of the same value, built from the bits: a hardware conversion would read a
// denormal input as zero under denormals-are-zero.
double WidenExact(tF32 v) {
  const tU32 u = tFloatBits(v);
  const tU64 sign = tU64(u >> 31) << 63;
  tU32 exponent = (u >> 23) & 0xFF;
  tU64 mantissa = u & 0x7FFFFF;
  tU64 bits;
  if (exponent == 0xFF) {
    // Infinities and NaNs keep an all-ones exponent; the 23 mantissa bits move up 29 places to the
    // top of the 52-bit field.
    bits = sign | (tU64(0x7FF) << 52) | (mantissa << 29);
  } else if (exponent == 0 && mantissa == 0) {
    bits = sign;
  } else {
    int e = int(exponent) - 127;
    if (exponent == 0) {  // denormal: normalise the significand
      e = -126;
      // Each shift is paid for in the exponent. The smallest denormal, mantissa 1, shifts 23 times
      // and ends at e = -149, stored as 874 in the double.
      while (!(mantissa & 0x800000)) {
        mantissa <<= 1;
        e--;
      }
      // The leading one is implicit in a normal double, so it is dropped from the stored bits.
      mantissa &= 0x7FFFFF;
    }
    bits = sign | (tU64(e + 1023) << 52) | (mantissa << 29);
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Decimal exponent of the leading digit of a number text std::from_chars refused as out of
// range: above zero for values too large for the type, below for values too small.
long LeadingDecimalExponent(const char* p, const char* end) {
  if (p < end && *p == '-') p++;
  long integerDigits = 0, leadingFractionZeros = 0;
  bool nonZero = false;
  for (; p < end && *p >= '0' && *p <= '9'; p++) {
    if (*p != '0') nonZero = true;
    // Leading zeros do not count: "00123" has three integer digits.
    if (nonZero) integerDigits++;
  }
  if (p < end && *p == '.') {
    for (p++; p < end && *p >= '0' && *p <= '9'; p++) {
      if (*p != '0') nonZero = true;
      if (!nonZero) leadingFractionZeros++;
    }
  }
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    p++;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) p++;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
      // Stops growing once past 99999, so a very long exponent cannot overflow the long.
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  // "1e39" gives 39 + 1 = 40, too large; "0.001e-50" gives -50 - 2 = -52, too small. Only the sign
  // matters to the caller.
  return integerDigits > 0 ? exponent + integerDigits : exponent - leadingFractionZeros;
}
}  // namespace

QByteArray tXmlFloatText(tF32 v) {
  const tU32 u = tFloatBits(v);
  if ((u & 0x7F800000) == 0x7F800000) {
    if (u & 0x7FFFFF) return QByteArray("nan");
    return QByteArray(u >> 31 ? "-inf" : "inf");
  }
  const double wide = WidenExact(v);
  char buf[48];
  size_t length = 0;
  // 0.1f already stops at 6 digits. 16777216 needs 8: with 7 the text is 1.677722e+07, which reads
  // back as 16777220.
  for (int digits = 6; digits <= 9; digits++) {
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, wide, std::chars_format::general, digits);
    length = size_t(r.ptr - buf);
    tF32 back;
    // Comparing bits rather than values keeps the sign of a negative zero and is unaffected by
    // denormals-are-zero.
    if (tXmlReadFloat(buf, length, back) == tXmlFloatRead::Number && tFloatBits(back) == u) break;
  }
  return QByteArray(buf, int(length));
}

bool tXmlNarrowFloat(double d, tF32& out) {
  tU64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  const tU32 sign = tU32(bits >> 63) << 31;
  const int biased = int((bits >> 52) & 0x7FF);
  if (biased == 0x7FF) return false;
  // A double denormal lies far below half the smallest float denormal.
  if (biased == 0) {
    out = tBitsFloat(sign);
    return true;
  }
  const int e = biased - 1023;
  if (e > 127) return false;
  const tU64 significand = (tU64(1) << 52) | (bits & 0xFFFFFFFFFFFFFull);
  // Normal floats keep 24 significant bits; below 2^-126 every halving drops one more.
  const int shift = e >= -126 ? 29 : 29 + (-126 - e);
  tU32 rounded = 0;
  // The significand is below 2^53, so from a shift of 55 on it is less than half a unit and rounds
  // to zero; skipping the block also keeps the shifts below 64 bits.
  if (shift < 55) {
    const tU64 q = significand >> shift;
    const tU64 rest = significand & ((tU64(1) << shift) - 1);
    const tU64 half = tU64(1) << (shift - 1);
    // A tie goes to the even neighbour: 1 + 2^-24 has an even q and stays 1.0, while 1 + 3 * 2^-24
    // has an odd q and rounds up to 1 + 2^-22.
    rounded = tU32(q + (rest > half || (rest == half && (q & 1)) ? 1 : 0));
  }
  // A carry out of the significand moves into the exponent field, as it should.
  const tU32 magnitude = e >= -126 ? (tU32(e + 127) << 23) + (rounded - 0x800000u) : rounded;
  // Checked after rounding, because a value just under 2^128 passes the exponent test above and
  // can still carry into the infinity pattern.
  if (magnitude >= 0x7F800000u) return false;
  out = tBitsFloat(sign | magnitude);
  return true;
}

tXmlFloatRead tXmlReadFloat(const char* text, size_t length, tF32& out) {
  out = 0;
  const char* p = text;
  const char* end = text + length;
  // std::from_chars takes a minus but no plus. Skipping only a plus that is followed by something
  // other than a sign keeps "+", "++1" and "+-1" refused.
  if (p < end && *p == '+' && end - p > 1 && p[1] != '-' && p[1] != '+') p++;
  if (p == end) return tXmlFloatRead::NoNumber;
  tF32 v = 0;
  const std::from_chars_result r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ptr != end) return tXmlFloatRead::NoNumber;
  // The same error code covers both ends of the range, so the decimal exponent decides: "1e39" is
  // not finite, "-1e-50" becomes negative zero.
  if (r.ec == std::errc::result_out_of_range) {
    if (LeadingDecimalExponent(p, end) > 0) return tXmlFloatRead::NotFinite;
    out = tBitsFloat(*p == '-' ? 0x80000000u : 0u);
    return tXmlFloatRead::Number;
  }
  if (r.ec != std::errc()) return tXmlFloatRead::NoNumber;
  // The texts "nan" and "inf" parse without an error, so they are caught by their exponent bits.
  if ((tFloatBits(v) & 0x7F800000) == 0x7F800000) return tXmlFloatRead::NotFinite;
  out = v;
  return tXmlFloatRead::Number;
}

// Each setter stores the value and its type together, because Write picks the union member by type
// alone.
void tXmlAttribute::SetFloat(tF32 v) {
  value.f = v;
  type = 0;
}

void tXmlAttribute::SetInt(tI32 v) {
  value.i = v;
  type = 1;
}

void tXmlAttribute::SetUint(tU32 v) {
  value.u = v;
  type = 2;
}

void tXmlAttribute::SetString(const char* v) {
  value.s = v;
  type = 3;
}

void tXmlAttribute::SetText(const QString& v) {
  text = v;
  type = 4;
}

void tXmlAttribute::Write(QByteArray& out, tU32 depth) const {
  QByteArray& v = ValueBuffer();
  switch (type) {
    case 0:
      v = tXmlFloatText(value.f);
      break;
    case 1:
      v = QByteArray::number(value.i);
      break;
    case 2:
      v = QByteArray::number(value.u);
      break;
    case 3:
      v = QByteArray(value.s ? value.s : "");
      break;
    default:
      v = text.toLatin1();
      break;
  }
  Indent(out, depth);
  // Names are appended without escaping, so they must already be valid XML names.
  out.append(name);
  out.append("=\"");
  tU32 dropped = 0;
  for (char c : v)
    if (!AppendEscaped(out, static_cast<unsigned char>(c))) dropped++;
  out.append("\"\r\n");
  if (dropped) {
    char msg[160];
    snprintf(msg, sizeof msg, "XML: dropped %u control character(s) from attribute \"%s\"", dropped,
             name);
    tWriteLog(msg);
  }
}

tXmlElement* tXmlElement::AddChild(const char* childName) {
  tXmlElement* e = doc->NewElement(childName);
  // The tail pointer appends without walking the list and keeps the output in the order of the
  // calls.
  if (lastChild)
    lastChild->nextSibling = e;
  else
    firstChild = e;
  lastChild = e;
  return e;
}

tXmlAttribute* tXmlElement::AddAttribute(const char* attrName) {
  tXmlAttribute* a = doc->NewAttribute(attrName);
  if (lastAttr)
    lastAttr->next = a;
  else
    firstAttr = a;
  lastAttr = a;
  return a;
}

void tXmlElement::Write(QByteArray& out, tU32 depth) const {
  Indent(out, depth);
  out.append('<');
  out.append(name);
  // With attributes present, the closing bracket goes on its own line at the element's
  // indentation; without them it follows the name directly.
  if (firstAttr) {
    out.append("\r\n");
    for (const tXmlAttribute* a = firstAttr; a; a = a->next) a->Write(out, depth + 1);
    Indent(out, depth);
  }
  if (!firstChild) {
    out.append("/>\r\n");
    return;
  }
  out.append(">\r\n");
  for (const tXmlElement* c = firstChild; c; c = c->nextSibling) c->Write(out, depth + 1);
  Indent(out, depth);
  out.append("</");
  out.append(name);
  out.append(">\r\n");
}

// NewElement runs in the body because root is declared before the chunk vectors and counters,
// which are not yet constructed when root is initialised.
tXmlDocument::tXmlDocument(const char* rootName) : root(nullptr) { root = NewElement(rootName); }

// Frees whole chunks, so each element or attribute pointer handed out ends with the document.
tXmlDocument::~tXmlDocument() {
  for (tXmlElement* c : elementChunks) delete[] c;
  for (tXmlAttribute* c : attributeChunks) delete[] c;
}

tXmlElement* tXmlDocument::NewElement(const char* name) {
  // The count is a multiple of kChunk when there is no chunk yet or the last one is full; element
  // number 4096, counting from zero, opens the second chunk.
  if (elementCount % kChunk == 0) elementChunks.push_back(new tXmlElement[kChunk]);
  tXmlElement* e = &elementChunks.back()[elementCount++ % kChunk];
  *e = tXmlElement{name, nullptr, nullptr, nullptr, nullptr, nullptr, this};
  return e;
}

tXmlAttribute* tXmlDocument::NewAttribute(const char* name) {
  if (attributeCount % kChunk == 0) attributeChunks.push_back(new tXmlAttribute[kChunk]);
  tXmlAttribute* a = &attributeChunks.back()[attributeCount++ % kChunk];
  a->name = name;
  a->next = nullptr;
  a->value.u = 0;
  a->text = QString();
  // Starts as a C string with a valid pointer, so Write works even if no setter is called.
  a->type = 3;
  a->value.s = "";
  return a;
}

void tXmlDocument::Write(QByteArray& out) const {
  out.append("<?xml version=\"1.0\"?>\r\n");
  root->Write(out, 0);
}
