/*
 * Checks the text helpers that cut grammar lines into parts, and the scope and shape records. The
 * splitters fill a CgaTextParts given by the caller and replace what it held, so one object can
 * serve several calls. Refusals are raised, and the tests compare the caught message, with an
 * empty string standing for no error. Length limits are tried at the longest accepted text and at
 * one character more. The last tests cover a box's stored centre and the ownership of child
 * shapes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/city/buildinggen/cgashape.hpp"
#include "modules/city/buildinggen/cgatext.hpp"
#include "system/memory.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

std::vector<std::string> Texts(const CgaTextParts& parts) {
  std::vector<std::string> v;
  for (const CgaTextPart& p : parts) v.push_back(p.text);
  return v;
}

typedef std::vector<std::string> Parts;

// A separator that does not occur is skipped and adds no part, so "h=1" gives two parts where
// "var:h=10" gives three, and the caller has to look at the count. A separator at the very end
// leaves an empty last part. In "A:S.X>-1->B" the characters ">-" are not "->", so the condition
// stays whole.
TEST(CgaText, SplitSequentialSearchesEverySeparatorFromTheStart) {
  static const char* const varSeps[3] = {":", "=", ";"};
  static const char* const ruleSeps[3] = {":", "->", "~"};
  struct Case {
    const char* text;
    const char* const* seps;
    Parts parts;
  } cases[] = {
      {"var:h=10;", varSeps, {"var", "h", "10", ""}},
      {"var:h=10", varSeps, {"var", "h", "10"}},
      {"h=1", varSeps, {"h", "1"}},
      {"", varSeps, {""}},
      {"A:NULL->B~0.5", ruleSeps, {"A", "NULL", "B", "0.5"}},
      {"A:S.X>-1->B", ruleSeps, {"A", "S.X>-1", "B"}},
      {"A", ruleSeps, {"A"}},
  };
  for (const Case& c : cases) {
    CgaTextParts parts;
    CgaSplitSequential(c.text, c.seps, 3, parts, "bad");
    EXPECT_EQ(Texts(parts), c.parts) << c.text;
  }
}

// Since each search begins at the start of the text, "x:y|z:w" first takes the bar and then finds
// the colon before it, although another colon follows. A separator listed twice finds the same
// place again and is refused as well.
TEST(CgaText, SplitSequentialRefusesASeparatorBeforeTheOneTakenLast) {
  static const char* const range[2] = {"|", ":"};
  static const char* const twice[2] = {":", ":"};
  for (const char* text : {"a:b|c", "x:y|z:w"}) {
    CgaTextParts parts;
    EXPECT_EQ(RaisedBy([&] { CgaSplitSequential(text, range, 2, parts, "the caller's"); }),
              "the caller's")
        << text;
  }
  CgaTextParts parts;
  EXPECT_EQ(RaisedBy([&] { CgaSplitSequential("a:b:c", twice, 2, parts, "twice"); }), "twice");
  EXPECT_EQ(RaisedBy([&] { CgaSplitSequential("a|b:c", range, 2, parts, "x"); }), "");
  // The same object was used by the refused split before, and nothing of that attempt may remain.
  EXPECT_EQ(Texts(parts), (Parts{"a", "b", "c"}));
}

// Empty parts between separators are kept, but a trailing separator adds none. The successor split
// ignores commas inside parentheses at any depth, so the arguments of "A((1,2),3)" stay with A.
TEST(CgaText, SplitAtCharAndSuccessors) {
  struct Case {
    const char* text;
    Parts atComma, successors;
  } cases[] = {
      {"a,,b,", {"a", "", "b"}, {"a", "", "b"}},
      {"", {}, {}},
      {",", {""}, {""}},
      {"A(1,2),B", {"A(1", "2)", "B"}, {"A(1,2)", "B"}},
      {"A((1,2),3),B(4)", {"A((1", "2)", "3)", "B(4)"}, {"A((1,2),3)", "B(4)"}},
      {"x", {"x"}, {"x"}},
  };
  for (const Case& c : cases) {
    CgaTextParts parts;
    CgaSplitAtChar(c.text, ',', parts);
    EXPECT_EQ(Texts(parts), c.atComma) << c.text;
    CgaSplitSuccessors(c.text, parts);
    EXPECT_EQ(Texts(parts), c.successors) << c.text;
  }
}

// The text runs from the first opening mark to the last closing one, which is why "f(1)g(2)" gives
// "1)g(2". Without an opening mark it runs from the start of the text.
TEST(CgaText, TextBetween) {
  struct Case {
    const char* text;
    const char* open;
    const char* close;
    const char* between;
  } cases[] = {
      {"f(a(b))", "(", ")", "a(b)"}, {"abc", "(", ")", ""}, {"ab)c", "(", ")", "ab"},
      {"R{A,B}", "{", "}", "A,B"},   {"()", "(", ")", ""},  {"f(1)g(2)", "(", ")", "1)g(2"},
  };
  for (const Case& c : cases) {
    CgaTextPart out;
    CgaTextBetween(c.text, c.open, c.close, out);
    EXPECT_STREQ(out.text, c.between) << c.text;
  }
  CgaTextPart out;
  EXPECT_EQ(RaisedBy([&] { CgaTextBetween("f(ab", "(", ")", out); }), "No closing ')' for '('");
  // A closing mark that comes before the opening one does not count as its partner.
  EXPECT_EQ(RaisedBy([&] { CgaTextBetween("f)(ab", "(", ")", out); }), "No closing ')' for '('");
  EXPECT_EQ(RaisedBy([&] { CgaTextBetween("R{A,B", "{", "}", out); }), "No closing '}' for '{'");
}

TEST(CgaText, BlanksAndComments) {
  tString line("A : NULL\t-> B ~ 0.25 # note # more");
  CgaStripBlanks(line);
  EXPECT_STREQ(line.c_str(), "A:NULL->B~0.25#note#more");
  // Everything from the first # is dropped, so a second # inside the comment makes no difference.
  CgaStripComment(line);
  EXPECT_STREQ(line.c_str(), "A:NULL->B~0.25");
  tString comment("# only");
  CgaStripComment(comment);
  EXPECT_EQ(comment.Length(), 0u);
}

TEST(CgaText, ReservedNames) {
  const char* reserved[] = {
      "index",   "S.X",     "S.Y",     "S.Z",     "RepeatX",        "RepeatY",
      "RepeatZ", "SubdivX", "SubdivY", "SubdivZ", "ExtractFacades", "ExtractRoof",
      "SetupUV", "RemapUV", "Push",    "Pop"};
  for (const char* r : reserved) EXPECT_TRUE(CgaIsReservedName(r)) << r;
  // The match is exact in case and length. LOD is not reserved, although it is a built-in variable
  // like S.X.
  for (const char* n : {"LOD", "index2", "push", "S.x", "", "Repeat"})
    EXPECT_FALSE(CgaIsReservedName(n)) << n;
}

TEST(CgaText, LimitsAreRefusedNeverCut) {
  // A name field holds 127 characters and the terminator, so 128 is the first length that must be
  // refused.
  const std::string name127(127, 'n'), name128(128, 'n');
  char field[kCgaNameSize];
  EXPECT_EQ(RaisedBy([&] { CgaCopyName(field, name127.c_str()); }), "");
  EXPECT_EQ(std::string(field), name127);
  EXPECT_EQ(RaisedBy([&] { CgaCopyName(field, name128.c_str()); }), kCgaNameTooLong);

  const std::string part255(255, 'p'), part256(256, 'p');
  CgaTextParts parts;
  EXPECT_EQ(RaisedBy([&] { CgaSplitAtChar((part255 + ",x").c_str(), ',', parts); }), "");
  EXPECT_EQ(Texts(parts), (Parts{part255, "x"}));
  EXPECT_EQ(RaisedBy([&] { CgaSplitAtChar((part256 + ",x").c_str(), ',', parts); }),
            kCgaPartTooLong);

  // A raised message longer than its field is cut to 255 characters.
  EXPECT_EQ(RaisedBy([&] { CgaRaise("Unknown variable '", part255.c_str(), "'"); }).size(), 255u);
}

TEST(CgaScopeRecord, DefaultBoxAndCentre) {
  CgaScope s;
  EXPECT_EQ(s.size, tVector3(1, 1, 1));
  EXPECT_EQ(s.position, tVector3(0, 0, 0));
  EXPECT_EQ(s.centre, tVector3(0.5f, 0.5f, 0.5f));
  CgaScope b = CgaScope::FromBox(tVector3(2, 4, 6), tVector3(1, 1, 1));
  EXPECT_EQ(b.centre, tVector3(2, 3, 4));
  // Turned a quarter about Y: X becomes -Z, Z becomes X.
  b.axisX = tVector3(0, 0, -1);
  b.axisZ = tVector3(1, 0, 0);
  // Changing the axes leaves the stored centre as it was until this call. Half of the size (2, 4,
  // 6) is then applied along the turned axes: 1 along -Z, 2 along Y and 3 along X.
  b.UpdateCentre();
  EXPECT_EQ(b.centre, tVector3(1 + 3, 1 + 2, 1 - 1));
  EXPECT_TRUE(b.IsFinite());
  b.position.x = 1.0f / 0.0f;
  EXPECT_FALSE(b.IsFinite());
}

TEST(CgaShapeRecord, DestroyingAShapeFreesItsSubtree) {
  const tU64 before = tGetAllocatedBlocks();
  CgaShape* root = new CgaShape;
  for (int i = 0; i < 3; i++) {
    CgaShape* c = new CgaShape;
    c->parent = root;
    // The parent pointer alone does not pass on ownership: the delete below reaches shapes through
    // the children lists.
    root->children.Append(c);
    for (int j = 0; j < 4; j++) {
      CgaShape* g = new CgaShape;
      g->parent = c;
      CgaShapeArg* a = g->arguments.Append();
      a->value = tF32(j);
      a->name[0] = 0;
      c->children.Append(g);
    }
  }
  // One root, three children and twelve grandchildren make 16 blocks before counting their arrays.
  EXPECT_GT(tGetAllocatedBlocks(), before + 15);
  EXPECT_EQ(root->unexpanded, 1);
  EXPECT_EQ(root->uvScope.centre, root->scope.centre);
  delete root;
  // Coming back to the starting count shows that the child lists and argument arrays went along
  // with the shapes.
  EXPECT_EQ(tGetAllocatedBlocks(), before);
}

}  // namespace
