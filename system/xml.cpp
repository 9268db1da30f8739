#include "system/xml.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>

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
    out.append(char(0xC0 | (b >> 6)));
    out.append(char(0x80 | (b & 0x3F)));
  }
  return true;
}
}  // namespace

QByteArray tXmlFloatText(tF32 v) {
  QByteArray text;
  for (int digits = 6; digits <= 9; digits++) {
    text = QByteArray::number(double(v), 'g', digits);
    tF32 back;
    if (!std::isfinite(v) || (tXmlNarrowFloat(text.toDouble(), back) && back == v)) break;
  }
  return text;
}

bool tXmlNarrowFloat(double d, tF32& out) {
  if (!std::isfinite(d)) return false;
  // FLT_MAX plus half its last place: anything below rounds to FLT_MAX.
  const double limit = 3.4028235677973366e38;
  if (std::fabs(d) >= limit) return false;
  if (std::fabs(d) > double(FLT_MAX)) {
    out = d < 0 ? -FLT_MAX : FLT_MAX;
    return true;
  }
  out = tF32(d);
  return true;
}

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

tXmlDocument::tXmlDocument(const char* rootName) : root(nullptr) { root = NewElement(rootName); }

tXmlDocument::~tXmlDocument() {
  for (tXmlElement* c : elementChunks) delete[] c;
  for (tXmlAttribute* c : attributeChunks) delete[] c;
}

tXmlElement* tXmlDocument::NewElement(const char* name) {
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
  a->type = 3;
  a->value.s = "";
  return a;
}

void tXmlDocument::Write(QByteArray& out) const {
  out.append("<?xml version=\"1.0\"?>\r\n");
  root->Write(out, 0);
}
