// Sequence over model inputs of the test's own (no GPU needed): the model per character, the
// layouts and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "opstacking/demodoc.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/modelfx.hpp"
#include "tests/opstacking/box_model.hpp"
#include "tests/opstacking/table_entry.hpp"
#include "tests/support/demo_doc_fixture.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

constexpr double kPi = 3.14159265358979;

// Inputs 0 .. n - 1, each a unit box about the origin.
struct tInputs {
  explicit tInputs(tU32 n) {
    for (tU32 i = 0; i < n; i++) {
      models.emplace_back(new tTestBoxModel());
      pointers.push_back(models.back().get());
    }
  }
  // The input each entry of r shows, -1 for one that is none of them.
  std::vector<int> Shown(const tModelOpResult& r) const {
    std::vector<int> shown;
    for (const tSceneData::Entry& e : r.entries) {
      int which = -1;
      for (size_t i = 0; i < pointers.size(); i++)
        if (e.child == models[i].get()) which = int(i);
      shown.push_back(which);
    }
    return shown;
  }
  std::vector<std::unique_ptr<tTestBoxModel>> models;
  std::vector<tIOpResult*> pointers;
};

struct tSequence {
  tF32 time = 0;
  tF32 translation[3] = {1, 0, 0};
  tF32 rotation[3] = {0, 0, 0};
  tF32 scale[3] = {1, 1, 1};
  tF32 sineFreq = 1, sineAmp = 1, radius = 1, arc = 1, pathLen = 1;
  tI32 count = 4, mode = 0;
  const char* text = "";
  const char* alphabet = "0123456789";
  tIOpResult* path = nullptr;

  tModelOpResult* Run(tIOpResult** slot, const tInputs& in) const {
    ModelSequence(slot, time, translation, rotation, scale, sineFreq, sineAmp, radius, arc, pathLen,
                  count, mode, text, alphabet, path, tU32(in.pointers.size()), in.pointers.data());
    return static_cast<tModelOpResult*>(*slot);
  }
};

TEST(Sequence, EachItemShowsItsCharactersModel) {
  // Input 0 is the blank, input d + 1 the digit d.
  struct Case {
    const char* what;
    const char* text;
    const char* alphabet;
    tF32 time;
    tU32 inputs;
    std::vector<int> shown;
  } cases[] = {
      {"at time 0", "1234", "0123456789", 0, 11, {2, 3, 4, 5}},
      {"a second later", "1234", "0123456789", 1, 11, {3, 4, 5, 0}},
      {"part of a second", "1234", "0123456789", 1.9f, 11, {3, 4, 5, 0}},
      {"a character missing from the alphabet", "1x3", "0123456789", 0, 11, {2, 0, 4, 0}},
      {"before the text", "1234", "0123456789", -2, 11, {0, 0, 2, 3}},
      {"past the text and beyond", "1234", "0123456789", 1e30f, 11, {0, 0, 0, 0}},
      {"no alphabet", "1234", "", 0, 11, {0, 0, 0, 0}},
      {"alphabet longer than the inputs", "1234", "0123456789", 0, 4, {2, 3, 0, 0}},
      {"a later match wins", "aab", "aa", 0, 3, {2, 2, 0, 0}},
      {"one input", "1234", "0123456789", 0, 1, {0, 0, 0, 0}},
  };
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tInputs in(c.inputs);
    tSequence s;
    s.text = c.text, s.alphabet = c.alphabet, s.time = c.time;
    tModelOpResult* r = s.Run(&slot, in);
    EXPECT_EQ(in.Shown(*r), c.shown);
  }
  tInputs none(0);
  EXPECT_EQ(tSequence().Run(&slot, none)->entries.count, 0u);
  delete slot;
}

TEST(Sequence, LinearAndSineScaleAndMoveItemByItem) {
  tInputs in(1);
  tIOpResult* slot = nullptr;
  tSequence s;
  s.scale[0] = s.scale[1] = s.scale[2] = 0.5f;
  s.rotation[1] = 0.25f;
  tModelOpResult* r = s.Run(&slot, in);
  ASSERT_EQ(r->entries.count, 4u);
  for (tU32 u = 0; u < 4; u++) {
    const tMatrix4x4& m = r->entries[u].transform;
    const tF32 scale = std::pow(0.5f, tF32(u + 1));
    // Row 0 is the turned, scaled x axis: length scale, turned by u x 0.25 about y.
    EXPECT_NEAR(tVector3(m.m[0], m.m[1], m.m[2]).Length(), scale, 1e-6f) << u;
    EXPECT_NEAR(std::fabs(std::atan2(m.m[2], m.m[0])), 0.25 * u, 1e-5) << u;
    ExpectVec3(m.GetTranslation(), tVector3(tF32(u), 0, 0));
  }
  s.mode = 1;  // Sine: y gains sin((u + time) freq) amp
  s.time = 0.5f, s.sineFreq = 2, s.sineAmp = 3;
  r = s.Run(&slot, in);
  ASSERT_EQ(r->entries.count, 4u);
  for (tU32 u = 0; u < 4; u++)
    EXPECT_NEAR(r->entries[u].transform.GetTranslation().y, std::sin((u + 0.5) * 2) * 3, 1e-5);
  delete slot;
}

TEST(Sequence, RadialSpreadsTheArcAboutY) {
  tInputs in(1);
  tIOpResult* slot = nullptr;
  tSequence s;
  s.mode = 2, s.arc = 0.5f, s.radius = 2;
  s.translation[0] = 0, s.translation[1] = 5;
  tModelOpResult* r = s.Run(&slot, in);
  ASSERT_EQ(r->entries.count, 4u);
  for (tU32 u = 0; u < 4; u++) {
    const tVector3 at = r->entries[u].transform.GetTranslation();
    EXPECT_NEAR(std::fabs(std::atan2(at.z, at.x)) * 180 / kPi, 45.0 * u, 1e-3) << u;
    EXPECT_NEAR(std::hypot(at.x, at.z), 2, 1e-5) << u;
    EXPECT_NEAR(at.y, 5, 1e-5) << u;
  }
  delete slot;
}

TEST(Sequence, PathModeFollowsThePath) {
  tInputs in(1);
  tIOpResult* slot = nullptr;
  tSequence s;
  s.mode = 3;
  EXPECT_EQ(s.Run(&slot, in)->entries.count, 0u);  // without a path: nothing
  tPathOpResult path;                              // a straight line along +x, x = 10 t
  path.channels[0].AddKey(0, 0, tPATH_LINEAR);
  path.channels[0].AddKey(1, 10, tPATH_LINEAR);
  s.path = &path;
  tModelOpResult* r = s.Run(&slot, in);
  ASSERT_EQ(r->entries.count, 4u);
  for (tU32 u = 0; u < 4; u++) {
    const tMatrix4x4& m = r->entries[u].transform;
    ExpectVec3(m.GetTranslation(), tVector3(2.5f * u, 0, 0), 1e-4f);
    ExpectVec3(tVector3(m.m[4], m.m[5], m.m[6]), tVector3(1, 0, 0), 1e-5f);  // +Y along x
  }
  delete slot;
}

TEST(Sequence, BadInputKeepsMatricesFinite) {
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  tInputs in(3);
  tIOpResult* slot = nullptr;
  for (tI32 mode : {0, 1, 2, 7, -1}) {
    tSequence s;
    s.mode = mode, s.count = 70000, s.time = -3.7e9f, s.text = "12";
    s.translation[0] = nan, s.radius = nan, s.sineFreq = nan, s.arc = nan;
    s.scale[0] = 0.999f;
    tModelOpResult* r = s.Run(&slot, in);
    EXPECT_EQ(r->entries.count, 65535u) << mode;
    for (const tSceneData::Entry& e : r->entries)
      for (tF32 v : e.transform.m) ASSERT_TRUE(std::isfinite(v)) << mode;
  }
  tSequence few;
  few.count = -5;
  EXPECT_EQ(few.Run(&slot, in)->entries.count, 3u);
  delete slot;
}

// Through stack processing: the exec call hands over the strings and the stacked inputs.
class SequenceProcessTest : public tDemoDocTest {};

TEST_F(SequenceProcessTest, TextPicksTheStackedInputs) {
  std::vector<tOp*> sources;
  for (tI32 i = 0; i < 3; i++) sources.push_back(Place(tTestModelSourceDescriptor(), 4 * i, 0, 4));
  tOp* sequence = Add("Model", "Sequence", 0, 1, 12, 1);
  sequence->SetString(Param(sequence, "Text"), "21");
  sequence->SetString(Param(sequence, "Alphabet"), "12");
  Connect();
  ASSERT_EQ(sequence->stackedInputs.count, 3u);
  EXPECT_EQ(sequence->Process(0.0f, nullptr, nullptr), 1);
  const tModelOpResult* r = static_cast<tModelOpResult*>(sequence->result);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->entries.count, 4u);  // the default count
  const int shown[4] = {2, 1, 0, 0};
  for (tU32 u = 0; u < 4; u++)
    EXPECT_EQ(r->entries[u].child, static_cast<tModelOpResult*>(sources[shown[u]]->result)) << u;
}

TEST(ModelFx, TableEntriesNameTheExecs) {
  ExpectTableEntry<&tModelSequenceOp_Exec>("Model", "Sequence");
  ExpectTableEntry<&tModelNixieOp_Exec>("Model", "Nixie");
  ExpectTableEntry<&tModelNixieSwitchOp_Exec>("Model", "Nixie Switch");
}

}  // namespace
