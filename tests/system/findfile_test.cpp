// tString::FindFileRecursive on a temporary tree.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/string.hpp"

namespace {

// Builds a fresh folder tree for each test and removes it afterwards. The tree holds the same file
// name at several depths, names differing in case, and links, one of which forms a loop.
class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavrin_find_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    // root/a/deep/x.hlsl, root/b/x.hlsl, root/x.hlsl, root/c/Y.hlsl, root/0/z.hlsl
    for (const char* d : {"/a", "/a/deep", "/b", "/c", "/0"}) mkdir((m_root + d).c_str(), 0755);
    for (const char* f : {"/a/deep/x.hlsl", "/b/x.hlsl", "/x.hlsl", "/c/Y.hlsl", "/0/z.hlsl"}) {
      FILE* file = fopen((m_root + f).c_str(), "wb");
      ASSERT_NE(file, nullptr);
      fclose(file);
    }
    // root/d links to root/b (followed) and root/b/zz back to root (a loop).
    ASSERT_EQ(symlink((m_root + "/b").c_str(), (m_root + "/d").c_str()), 0);
    ASSERT_EQ(symlink(m_root.c_str(), (m_root + "/b/zz").c_str()), 0);
  }
  void TearDown() override {
    // rm removes symbolic links without following them, so the loop through b/zz does no harm
    // here.
    std::string cmd = "rm -rf '" + m_root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string m_root;
};

// The expected hits agree with entries visited in name order: in the root, a comes before x.hlsl,
// while in b, x.hlsl comes before the link zz. Paths keep the spelling of the start folder, so a
// hit through d is reported under d, and a trailing slash is not doubled.
TEST_F(FindFileTest, FirstHitInDepthFirstOrderWithExactCase) {
  const struct {
    std::string folder;
    const char* name;
    bool found;
    std::string result;
  } cases[] = {
      {m_root, "x.hlsl", true, m_root + "/a/deep/x.hlsl"},  // the subfolder "a" comes first
      {m_root + "/", "x.hlsl", true, m_root + "/a/deep/x.hlsl"},
      {m_root + "/b", "x.hlsl", true, m_root + "/b/x.hlsl"},
      {m_root, "z.hlsl", true, m_root + "/0/z.hlsl"},
      {m_root, "Y.hlsl", true, m_root + "/c/Y.hlsl"},
      {m_root, "y.hlsl", false, ""},  // case counts
      {m_root, "X.HLSL", false, ""},
      {m_root, "deep", false, ""},                            // folders are not files
      {m_root + "/d", "x.hlsl", true, m_root + "/d/x.hlsl"},  // through a link
      {m_root, "missing.hlsl", false, ""},                    // the loop ends
      {m_root + "/missing", "x.hlsl", false, ""},
      {"", "x.hlsl", false, ""},
  };
  for (const auto& c : cases) {
    // The preset text shows that a failed search leaves the result alone.
    tString result("unchanged");
    EXPECT_EQ(tString(c.folder.c_str()).FindFileRecursive(tString(c.name), result), c.found)
        << c.folder << " " << c.name;
    EXPECT_STREQ(result.c_str(), c.found ? c.result.c_str() : "unchanged") << c.name;
  }
}

}  // namespace
