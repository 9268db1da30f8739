/*
 * Checks the string class: how it reserves and grows its storage, compares, searches, edits in
 * place and converts to and from numbers. The tests read count and capacity directly. Both include
 * the terminating zero, so an empty string has count 1 and length 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "system/core.hpp"

namespace {

TEST(String, CapacityRules) {
  tString d;
  EXPECT_EQ(d.Length(), 0u);
  EXPECT_EQ(d.count, 1u);
  EXPECT_EQ(d.capacity, 32u);
  tString five("hello");
  // Text given at construction reserves exactly what it needs, here 5 characters and the zero,
  // while a default string starts with 32.
  EXPECT_EQ(five.capacity, 6u);
  EXPECT_STREQ(five.c_str(), "hello");
  tString withStorage("abcdef");
  // Assigning null empties the string but keeps the storage it already has.
  withStorage.AssignCStr(nullptr);
  EXPECT_EQ(withStorage.capacity, 7u);
  EXPECT_EQ(withStorage.Length(), 0u);
  tString target(nullptr);
  EXPECT_EQ(target.capacity, 1u);  // null reserves exactly 1
  EXPECT_EQ(tString::FromChar('q').count, 2u);
  EXPECT_EQ(tString::FromChar('q').capacity, 32u);
}

TEST(String, AssignGrowsByThirtyPercent) {
  tString s("abcdefghij");  // capacity 11
  s = "abcdefghijkl";       // needs 13 > 11 * 1.3 = 14? 14 wins
  EXPECT_EQ(s.capacity, 14u);
  EXPECT_STREQ(s.c_str(), "abcdefghijkl");
}

TEST(String, Equality) {
  EXPECT_TRUE(tString().Equals(tString("")));
  // A null C string compares as an empty one.
  EXPECT_TRUE(tString().EqualsCStr(nullptr));
  EXPECT_TRUE(tString("ab") == "ab");
  EXPECT_TRUE(tString("ab") != "abc");
  EXPECT_FALSE(tString("ab") == tString("aB"));
}

TEST(String, Find) {
  tString s("abcxabcx");
  // An empty search text is never found, not even at position 0.
  EXPECT_EQ(s.Find(""), -1);
  EXPECT_EQ(s.Find("x"), 3);
  EXPECT_EQ(s.Find("x", true), 7);
  EXPECT_EQ(s.Find("zz"), -1);
  // Searching from the end may return a match that overlaps an earlier one: "aa" fits at 0 and at
  // 1.
  EXPECT_EQ(tString("aaa").Find("aa", true), 1);
  EXPECT_EQ(tString("one x").Find("x", true), tString("one x").Find("x"));
  EXPECT_EQ(tString("ab").Find("abc"), -1);
}

TEST(String, SubStrConcatRemoveUpper) {
  EXPECT_STREQ(tString("abcdef").SubStr(2, 3).c_str(), "cde");
  tString a("foo");
  tString b = a + tString("bar");
  EXPECT_STREQ(b.c_str(), "foobar");
  a += b;
  a += '!';
  EXPECT_STREQ(a.c_str(), "foofoobar!");
  // The source is the string's own buffer, so its text must survive the growth from 10 to 20
  // characters.
  a += a;
  EXPECT_STREQ(a.c_str(), "foofoobar!foofoobar!");
  tString r("abcd");
  r.Remove(1, 2);
  EXPECT_STREQ(r.c_str(), "ad");
  r.Remove(1, 0);
  EXPECT_STREQ(r.c_str(), "ad");
  r.RemoveAt(0);
  EXPECT_STREQ(r.c_str(), "d");
  tString u("mIxEd 9!");
  u.ToUpper();
  EXPECT_STREQ(u.c_str(), "MIXED 9!");
}

TEST(String, NumberFormatting) {
  EXPECT_STREQ(tString::FromInt(-12).c_str(), "-12");
  EXPECT_STREQ(tString::FromFloat(1e8f).c_str(), "1e+08");
  float v[] = {1.0f, 0.5f, 2.0f};
  EXPECT_STREQ(tString::FromFloats(v, 3).c_str(), "{1,0.5,2}");
  EXPECT_STREQ(tString::FromFloats(v, 0).c_str(), "{}");
}

TEST(String, ParsingWithoutExponents) {
  // Reading stops at the first character that cannot belong to a plain decimal, so "3e2" gives 3
  // and not 300. Unlike tStrToInt, a leading plus is accepted.
  struct {
    const char* in;
    float out;
  } cases[] = {{"-12.25", -12.25f}, {"3e2", 3.0f},  {"x", 0.0f},  {"1e3", 1.0f},
               {".5", 0.5f},        {"-.5", -0.5f}, {"+7", 7.0f}, {"", 0.0f}};
  for (auto& c : cases) EXPECT_FLOAT_EQ(tString(c.in).ToFloat(), c.out) << c.in;
  // A lone minus gives negative zero. That compares equal to 0, so the sign bit is tested instead.
  EXPECT_TRUE(std::signbit(tString("-").ToFloat()));
  EXPECT_EQ(tString("-42x").ToInt(), -42);
}

TEST(String, CopiesAreIndependent) {
  tString a("abc");
  tString b(a);
  *b.at(0) = 'x';
  EXPECT_STREQ(a.c_str(), "abc");
  EXPECT_STREQ(b.c_str(), "xbc");
}

}  // namespace
