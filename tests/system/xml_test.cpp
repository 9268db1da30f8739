/*
 * Checks the XML writer byte for byte, and the float conversions that go with it. Documents are
 * built through the root element, written to a byte array and compared as text, or parsed again
 * with QDomDocument to show that a standard parser recovers the same values. The float tests cover
 * both directions: the shortest text for a value, and reading a text or narrowing a double back to
 * a float. Two of them run under changed SSE modes, since the results must not depend on how the
 * processor treats denormals.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <QDomDocument>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "system/core.hpp"
#include "system/xml.hpp"

namespace {

// Gives the output as a std::string so that tests can compare exact bytes, line ends included.
std::string Written(const tXmlDocument& doc) {
  QByteArray out;
  doc.Write(out);
  return out.toStdString();
}

TEST(XmlWriter, ExampleLayoutExactly) {
  tXmlDocument doc("tavrin");
  // An attribute puts the closing bracket on a line of its own; the child without attributes or
  // children stays on one line.
  doc.root->AddAttribute("version")->SetString("5");
  doc.root->AddChild("pages");
  EXPECT_EQ(Written(doc),
            "<?xml version=\"1.0\"?>\r\n"
            "<tavrin\r\n"
            "  version=\"5\"\r\n"
            ">\r\n"
            "  <pages/>\r\n"
            "</tavrin>\r\n");
}

TEST(XmlWriter, EmptyRootIsOneLine) {
  tXmlDocument doc("empty");
  EXPECT_EQ(Written(doc), "<?xml version=\"1.0\"?>\r\n<empty/>\r\n");
}

TEST(XmlWriter, TypedValues) {
  // Each row carries its own setter as a function pointer, which works because the lambdas capture
  // nothing. The text column is the escaped UTF-8 output: the byte E9 becomes C3 A9, and in
  // SetText the euro sign, which has no single-byte form here, becomes a question mark. An
  // apostrophe and a closing angle bracket need no escape inside double quotes.
  struct {
    void (*set)(tXmlAttribute*);
    const char* text;
  } cases[] = {
      {[](tXmlAttribute* a) { a->SetFloat(0.5f); }, "0.5"},
      {[](tXmlAttribute* a) { a->SetFloat(1e6f); }, "1e+06"},
      {[](tXmlAttribute* a) { a->SetFloat(1e-5f); }, "1e-05"},
      {[](tXmlAttribute* a) { a->SetFloat(0.1f); }, "0.1"},
      {[](tXmlAttribute* a) { a->SetInt(-3); }, "-3"},
      {[](tXmlAttribute* a) { a->SetUint(4000000000u); }, "4000000000"},
      {[](tXmlAttribute* a) { a->SetString("a\"b&c<d>e"); }, "a&quot;b&amp;c&lt;d>e"},
      {[](tXmlAttribute* a) { a->SetString("caf\xE9"); }, "caf\xC3\xA9"},
      {[](tXmlAttribute* a) { a->SetText(QString::fromUtf8("x\xE2\x82\xACy\xC3\xA9")); },
       "x?y\xC3\xA9"},
      {[](tXmlAttribute* a) { a->SetString("it's"); }, "it's"},
  };
  for (auto& c : cases) {
    tXmlDocument doc("r");
    c.set(doc.root->AddAttribute("v"));
    EXPECT_EQ(Written(doc),
              std::string("<?xml version=\"1.0\"?>\r\n<r\r\n  v=\"") + c.text + "\"\r\n/>\r\n");
  }
}

TEST(XmlWriter, InsertionOrderAndNesting) {
  tXmlDocument doc("a");
  tXmlElement* b = doc.root->AddChild("b");
  doc.root->AddChild("c")->AddAttribute("k")->SetInt(1);
  // Added after "c" but written inside "b": the place in the tree decides the position, not the
  // time of the call.
  b->AddChild("d");
  // Attributes may be added after children and still come out in the start tag, since nothing is
  // written before Write.
  doc.root->AddAttribute("x")->SetInt(1);
  doc.root->AddAttribute("y")->SetInt(2);
  EXPECT_EQ(Written(doc),
            "<?xml version=\"1.0\"?>\r\n<a\r\n  x=\"1\"\r\n  y=\"2\"\r\n>\r\n"
            "  <b>\r\n    <d/>\r\n  </b>\r\n"
            "  <c\r\n    k=\"1\"\r\n  />\r\n"
            "</a>\r\n");
}

TEST(XmlWriter, LineBreaksSurviveADomRoundTrip) {
  const char* script = "a = 1;\r\nif (time > 2)\n\tb = a;\n";
  tXmlDocument doc("tavrin");
  doc.root->AddAttribute("script")->SetString(script);
  doc.root->AddAttribute("bell")->SetString("x\x07y");
  std::string text = Written(doc);
  // A parser turns raw line breaks and tabs in an attribute value into spaces, so they are written
  // as character references, which survive.
  EXPECT_NE(text.find("&#13;&#10;if (time > 2)&#10;&#9;b"), std::string::npos);
  QDomDocument dom;
  ASSERT_TRUE(dom.setContent(QByteArray::fromStdString(text)));
  EXPECT_EQ(dom.documentElement().attribute("script").toStdString(), script);
  EXPECT_EQ(dom.documentElement().attribute("bell").toStdString(), "xy");  // dropped control byte
}

TEST(XmlWriter, RecordsNeverMoveBeyondOneChunk) {
  tXmlDocument doc("r");
  // This pointer is taken before the other 10000 elements are added. Callers keep such pointers
  // while building, so growing the storage must not move existing records.
  tXmlElement* first = doc.root->AddChild("e");
  for (int i = 0; i < 10000; i++) doc.root->AddChild("e")->AddAttribute("i")->SetInt(i);
  EXPECT_STREQ(first->name, "e");
  EXPECT_EQ(doc.root->firstChild, first);
  int n = 0;
  for (tXmlElement* e = doc.root->firstChild; e; e = e->nextSibling) n++;
  EXPECT_EQ(n, 10001);
  QByteArray out;
  doc.Write(out);
  QDomDocument dom;
  ASSERT_TRUE(dom.setContent(out));
  // Parsing the output again shows that the sibling chain was also written whole, down to its last
  // element.
  EXPECT_EQ(dom.documentElement().lastChild().toElement().attribute("i"), "9999");
}

TEST(XmlWriter, FloatTextIsTheShortestThatReadsBackTheSameFloat) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Digits are added only as far as needed: 0.1 stays short, while a third needs eight digits to
  // read back as the same float. The digit count also decides on the exponent, so 1e+06 has one
  // and 1234567 has none.
  struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {1e6f, "1e+06"},
      {1234567.0f, "1234567"},
      {16777216.0f, "16777216"},
      {0.3f, "0.3"},
      {1.0f / 3.0f, "0.33333334"},
      {FLT_MAX, "3.4028235e+38"},
      {-FLT_MAX, "-3.4028235e+38"},
      {FLT_MIN, "1.1754944e-38"},
      {nan, "nan"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(tXmlFloatText(c.value).toStdString(), c.text) << c.text;
    float back = 0;
    // NaN is left out because it is unequal even to itself and narrowing refuses it; the
    // infinities are checked as text only.
    if (std::isfinite(c.value)) {
      ASSERT_TRUE(tXmlNarrowFloat(QByteArray(c.text).toDouble(), back)) << c.text;
      EXPECT_EQ(back, c.value) << c.text;
    }
  }
}

TEST(XmlWriter, NarrowingKeepsTheFloatRange) {
  // What counts is the rounded result: 3.40282347e+38 lies just above FLT_MAX but rounds down to
  // it, while 3.4028236e+38 is past the halfway point and is refused. Underflow is no failure, so
  // 1e-50 gives 0.
  struct {
    double in;
    bool ok;
    float out;
  } cases[] = {
      {3.40282347e+38, true, FLT_MAX},
      {-3.40282347e+38, true, -FLT_MAX},
      {3.4028236e+38, false, 0},
      {1e39, false, 0},
      {std::nan(""), false, 0},
      {-1.5, true, -1.5f},
      {1e-50, true, 0.0f},
  };
  for (auto& c : cases) {
    float out = 0;
    EXPECT_EQ(tXmlNarrowFloat(c.in, out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

// Sets an SSE control word for one scope: the editor's flush-to-zero, or that with
// denormals-are-zero as well.
class tScopedCsr {
 public:
  // The old control word is saved in the initializer list, before the body replaces it.
  explicit tScopedCsr(unsigned csr) : m_saved(_mm_getcsr()) { _mm_setcsr(csr); }
  // Restoring in the destructor also covers an ASSERT that leaves the test early; otherwise later
  // tests on this thread would run in the wrong mode.
  ~tScopedCsr() { _mm_setcsr(m_saved); }

 private:
  unsigned m_saved;
};

// Denormals and their neighbours: the texts are those of printf's %g at the fewest digits
// (6 to 9) that read back, found in the default float mode.
TEST(XmlWriter, DenormalsWriteAndReadTheSameUnderEveryFloatMode) {
  // Values are given and compared as bit patterns. With denormals-are-zero a float comparison
  // treats a denormal as 0, so a wrong result could pass, and negative zero equals zero in any
  // mode.
  struct {
    tU32 bits;
    const char* text;
  } cases[] = {
      {0x000116C2u, "9.99995e-41"},  // 1e-40f
      {0x00000001u, "1.4013e-45"},   // the smallest denormal
      {0x00000003u, "4.2039e-45"},
      {0x00400000u, "5.877472e-39"},
      {0x807FFFFFu, "-1.1754942e-38"},  // the largest, negative
      {0x00800000u, "1.1754944e-38"},   // the smallest normal
      {0x80000000u, "-0"},
      {0x3DCCCCCDu, "0.1"},
  };
  const struct {
    const char* name;
    unsigned csr;
  } modes[] = {
      {"default", 0x1F80u}, {"flush-to-zero", 0x9F80u}, {"and denormals-are-zero", 0x9FC0u}};
  for (const auto& mode : modes) {
    tScopedCsr csr(mode.csr);
    for (const auto& c : cases) {
      const float v = tBitsFloat(c.bits);
      EXPECT_EQ(tXmlFloatText(v).toStdString(), c.text) << mode.name << " " << c.text;
      // Starts at 1, a value that no row expects, so a reader that leaves it unwritten is noticed.
      float back = 1;
      EXPECT_EQ(tXmlReadFloat(c.text, std::strlen(c.text), back), tXmlFloatRead::Number)
          << mode.name << " " << c.text;
      EXPECT_EQ(tFloatBits(back), c.bits) << mode.name << " " << c.text;
      // A double on the way narrows to the same bits.
      float narrowed = 1;
      ASSERT_TRUE(tXmlNarrowFloat(std::strtod(c.text, nullptr), narrowed)) << c.text;
      EXPECT_EQ(tFloatBits(narrowed), c.bits) << mode.name << " " << c.text;
    }
  }
}

TEST(XmlWriter, FloatTextsReadAsTheFileReaderTakesThem) {
  // Three outcomes are told apart: a usable number, text that is not a number in full, and text
  // that is a number or a name but has no finite float. A blank before or after, a decimal comma
  // or an exponent without digits belongs to the second kind.
  const tXmlFloatRead N = tXmlFloatRead::Number, X = tXmlFloatRead::NoNumber,
                      F = tXmlFloatRead::NotFinite;
  struct {
    const char* text;
    tXmlFloatRead result;
    tU32 bits;
  } cases[] = {
      {"2.5", N, 0x40200000u},
      {"+2.5", N, 0x40200000u},
      {".5", N, 0x3F000000u},
      {"1.", N, 0x3F800000u},
      {"1E3", N, 0x447A0000u},
      {"3.4028235e+38", N, 0x7F7FFFFFu},
      {"3.40282356e+38", N, 0x7F7FFFFFu},  // below half the last place above FLT_MAX
      {"7.1e-46", N, 0x00000001u},         // rounds up to the smallest denormal
      {"7e-46", N, 0x00000000u},           // rounds to zero
      {"-1e-50", N, 0x80000000u},
      {"0.0000001e-400", N, 0x00000000u},
      {"3.4028236e+38", F, 0},
      {"1e39", F, 0},
      {"12345678901234567890123456789012345678901234567890", F, 0},
      {"nan", F, 0},
      {"-inf", F, 0},
      {"Infinity", F, 0},
      {"", X, 0},
      {"+", X, 0},
      {"+-1", X, 0},
      {"1e", X, 0},
      {"1,5", X, 0},
      {"0x10", X, 0},
      {" 1", X, 0},
      {"1 ", X, 0},
  };
  // Flush-to-zero is on so that the smallest results are at risk: 7.1e-46 is just over half the
  // smallest denormal, about 7.006e-46, and must round up to bits 1 and not vanish.
  tScopedCsr csr(0x9F80u);
  for (const auto& c : cases) {
    float out = 1;
    EXPECT_EQ(tXmlReadFloat(c.text, std::strlen(c.text), out), c.result) << '"' << c.text << '"';
    // Checked for the refused rows as well: the output began as 1, so bits of 0 show that a failed
    // read sets it to zero.
    EXPECT_EQ(tFloatBits(out), c.bits) << '"' << c.text << '"';
  }
}

}  // namespace
