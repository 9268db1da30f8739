// Sequence and Flash over model inputs of the test's own (no GPU needed): the model per
// character, the layouts, strikes born, grown, faded and retired over time, and bad input.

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

// Runs the Sequence and Flash operators on box models and checks the entries they write: which
// input each shows, and with what matrix. tSequence and tFlash each hold a full set of arguments
// with defaults; a test changes a few fields, calls Run on a slot and reads the result there. The
// slot carries the result from one run to the next. Sequence rebuilds its entries, but Flash keeps
// its strikes and last time, so the order of its runs matters. The test that made the slot deletes
// it.
constexpr double kPi = 3.14159265358979;

// Inputs 0 .. n - 1, each a unit box about the origin.
struct tInputs {
  // models owns the boxes and pointers lists the same objects in the same order for the exec, so
  // an index means the same input in both.
  explicit tInputs(tU32 n) {
    for (tU32 i = 0; i < n; i++) {
      models.emplace_back(new tTestBoxModel());
      pointers.push_back(models.back().get());
    }
  }
  // The input each entry of r shows, -1 for one that is none of them.
  std::vector<int> Shown(const tModelOpResult& r) const {
    // Inputs are told apart by address, since the boxes are otherwise alike.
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

// The defaults lay four items in mode 0, one unit apart along x, unturned and at full size, with
// an empty text.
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

  // Passing the same slot again reuses its result. The pointer returned is the slot's own object,
  // so it must not be deleted separately.
  tModelOpResult* Run(tIOpResult** slot, const tInputs& in) const {
    ModelSequence(slot, time, translation, rotation, scale, sineFreq, sineAmp, radius, arc, pathLen,
                  count, mode, text, alphabet, path, tU32(in.pointers.size()), in.pointers.data());
    return static_cast<tModelOpResult*>(*slot);
  }
};

// Item u reads the character at u plus the whole seconds of time, finds its position p in the
// alphabet and shows input p + 1. At time 1, item 0 reads '2' from "1234", at position 2, and
// shows input 3, while item 3 is past the end and shows the blank. A missing character or an input
// that does not exist also gives the blank: with four inputs, '3' would need input 4.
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
  // Shared by all cases, so entries left from an earlier case would make the next comparison fail.
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tInputs in(c.inputs);
    tSequence s;
    s.text = c.text, s.alphabet = c.alphabet, s.time = c.time;
    tModelOpResult* r = s.Run(&slot, in);
    EXPECT_EQ(in.Shown(*r), c.shown);
  }
  // With no inputs there is not even a blank to show, so the result is empty instead of four blank
  // items.
  tInputs none(0);
  EXPECT_EQ(tSequence().Run(&slot, none)->entries.count, 0u);
  delete slot;
}

// Scale compounds from the first item on, while turn and offset start at zero: items 0 to 3 have
// scales 0.5, 0.25, 0.125 and 0.0625, but turns of 0, 0.25, 0.5 and 0.75.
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
    // The uniform scale cancels in the quotient, and the absolute value accepts a turn in either
    // direction.
    EXPECT_NEAR(std::fabs(std::atan2(m.m[2], m.m[0])), 0.25 * u, 1e-5) << u;
    ExpectVec3(m.GetTranslation(), tVector3(tF32(u), 0, 0));
  }
  s.mode = 1;  // Sine: y gains sin((u + time) freq) amp
  s.time = 0.5f, s.sineFreq = 2, s.sineAmp = 3;
  r = s.Run(&slot, in);
  ASSERT_EQ(r->entries.count, 4u);
  // For item 1 this is sin(1.5 x 2) x 3, about 0.42.
  for (tU32 u = 0; u < 4; u++)
    EXPECT_NEAR(r->entries[u].transform.GetTranslation().y, std::sin((u + 0.5) * 2) * 3, 1e-5);
  delete slot;
}

// An arc of 0.5 is half a turn. Its 180 degrees are divided by the count of 4, so the items stand
// at 0, 45, 90 and 135 degrees and none at the far end. The y translation lifts all of them by the
// same 5 instead of adding up item by item.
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
  // Item u samples the path at u / 4, so the items stand at x = 0, 2.5, 5 and 7.5; the end at 10
  // is not reached.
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
  // 7 and -1 name no layout and must still give finite matrices. Mode 3 is left out because
  // without a path it yields no entries to check.
  for (tI32 mode : {0, 1, 2, 7, -1}) {
    tSequence s;
    // The count is above the limit of 65535, and the time is below what a 32-bit integer can hold,
    // so picking the character must not rely on a plain conversion.
    s.mode = mode, s.count = 70000, s.time = -3.7e9f, s.text = "12";
    s.translation[0] = nan, s.radius = nan, s.sineFreq = nan, s.arc = nan;
    // Just below 1, so that 65535 compounded steps shrink the axis to about 3e-29, which a float
    // still holds.
    s.scale[0] = 0.999f;
    tModelOpResult* r = s.Run(&slot, in);
    EXPECT_EQ(r->entries.count, 65535u) << mode;
    // ASSERT stops at the first bad value; with over a million to look at, EXPECT could flood the
    // log.
    for (const tSceneData::Entry& e : r->entries)
      for (tF32 v : e.transform.m) ASSERT_TRUE(std::isfinite(v)) << mode;
  }
  tSequence few;
  // A negative count gives three entries here, not none and not a huge unsigned number.
  few.count = -5;
  EXPECT_EQ(few.Run(&slot, in)->entries.count, 3u);
  delete slot;
}

// Through stack processing: the exec call hands over the strings and the stacked inputs.
class SequenceProcessTest : public tDemoDocTest {};

TEST_F(SequenceProcessTest, TextPicksTheStackedInputs) {
  std::vector<tOp*> sources;
  // The sources stand side by side at x = 0, 4 and 8, each 4 wide, and the Sequence below spans
  // all 12, so Connect stacks them from left to right. That order decides which source is input 0,
  // 1 or 2.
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
  // '2' is at position 1 of "12" and shows input 2, '1' is at position 0 and shows input 1; items
  // 2 and 3 are past the text and show the blank.
  const int shown[4] = {2, 1, 0, 0};
  for (tU32 u = 0; u < 4; u++)
    EXPECT_EQ(r->entries[u].child, static_cast<tModelOpResult*>(sources[shown[u]]->result)) << u;
}

// ---------------------------------------------------------------------------------------------
// Flash

struct tFlash {
  // With a frequency of 1 and both durations at 1, one strike is expected per second, and each
  // grows for a second and then fades for another.
  tF32 detailVariation = 0.3f, size = 1, sizeVariation = 0.3f, frequency = 1;
  tF32 strikeDuration = 1, fadeDuration = 1, directionRandom = 0.5f, range = 0;
  tF32 target[3] = {0, 5, 0};
  tF32 attraction = 0.5f, distraction = 0.5f;
  tI32 detail = 15;
  tIOpResult* piece = nullptr;

  // Time is an argument rather than a field because strikes come from the step between two runs on
  // the same slot.
  tModelFlashOpResult* Run(tIOpResult** slot, tF32 time) const {
    tModelFlashOp_Exec(slot, detailVariation, size, sizeVariation, time, frequency, strikeDuration,
                       fadeDuration, directionRandom, range, target, attraction, distraction, 15,
                       detail, piece, 0);
    return static_cast<tModelFlashOpResult*>(*slot);
  }
};

// The segments of strike 0 that r draws, by the matrices of its entries.
std::vector<tU32> DrawnSegments(const tModelFlashOpResult& r) {
  std::vector<tU32> drawn;
  // Needs a strike to look at, so callers first assert that there is one.
  const tModelFlashOpResult::Strike& s = r.strikes[0];
  // Entries are expected to hold exact copies of the strike's matrices, hence the comparison by
  // bytes. Segments are listed in entry order, so the caller's comparison checks the order too.
  for (const tSceneData::Entry& e : r.entries)
    for (tU32 k = 0; k < s.segmentCount; k++)
      if (memcmp(e.transform.m, s.matrices[k].m, sizeof e.transform.m) == 0) drawn.push_back(k);
  return drawn;
}

// The end is excluded: Range(5, 10) gives 5, 6, 7, 8 and 9.
std::vector<tU32> Range(tU32 first, tU32 end) {
  std::vector<tU32> v;
  for (tU32 k = first; k < end; k++) v.push_back(k);
  return v;
}

TEST(Flash, StrikesAreBornAtTheFrequency) {
  tTestBoxModel piece;
  tFlash f;
  f.piece = &piece;
  tIOpResult* slot = nullptr;
  tModelFlashOpResult* r = f.Run(&slot, 3);
  // With no earlier time to measure a step from, the first run records its time and spawns
  // nothing.
  EXPECT_EQ(r->strikes.count, 0u);  // the first run at any time
  EXPECT_EQ(r->entries.count, 0u);
  EXPECT_EQ(r->lastTime, 3.0f);
  // The step is 2.5 seconds at frequency 1, so either two or three births are accepted.
  r = f.Run(&slot, 5.5f);  // 2.5 strikes expected
  ASSERT_GE(r->strikes.count, 2u);
  ASSERT_LE(r->strikes.count, 3u);
  // Strikes born in one run start a second apart from the current time, at 5.5, 6.5 and perhaps
  // 7.5, so just the first has begun.
  for (tU32 i = 0; i < r->strikes.count; i++) EXPECT_EQ(r->strikes[i].startTime, 5.5f + i);
  EXPECT_GT(r->entries.count, 0u);  // the first strike shows its first segment
  const tU32 born = r->strikes.count;
  EXPECT_EQ(f.Run(&slot, 5.5f)->strikes.count, born);  // the same time spawns none
  // The step of 994.5 seconds would ask for hundreds of strikes; those of the earlier run have
  // expired by now and do not add to the count.
  r = f.Run(&slot, 1000);                              // at most 10 for any jump
  EXPECT_LE(r->strikes.count, 10u);
  EXPECT_GE(r->strikes.count, 9u);
  r = f.Run(&slot, 999);  // going back retires them all and spawns none
  EXPECT_EQ(r->strikes.count, 0u);
  EXPECT_EQ(r->retired.count, 0u);
  EXPECT_EQ(r->entries.count, 0u);
  // The step is -99 seconds, and multiplied by -1 it would otherwise ask for 99 births.
  f.frequency = -1;  // no strikes ahead for a step back at a negative frequency
  EXPECT_EQ(f.Run(&slot, 900)->strikes.count, 0u);
  delete slot;
}

// One strike of ten segments, born at time 1, seen at 1 + d.
TEST(Flash, StrikeGrowsFadesAndRetires) {
  // Segments appear from the first to the last during the strike duration, then vanish in the same
  // order during the fade. Half way through the growth 0 to 4 are drawn, half way through the fade
  // 5 to 9. At d = 0 the first one already shows. Without a positive strike duration all ten show
  // at once and stay until the strike retires.
  struct Case {
    const char* what;
    tF32 strikeDuration;
    std::vector<std::pair<tF32, std::vector<tU32>>> seen;  // d, segments drawn
  } cases[] = {
      {"durations of 1",
       1,
       {{0, {0}}, {0.5f, Range(0, 5)}, {1, Range(0, 10)}, {1.5f, Range(5, 10)}, {2, {}}}},
      {"no strike duration", 0, {{0, Range(0, 10)}, {0.5f, Range(0, 10)}, {1, Range(0, 10)}}},
      {"negative strike duration", -1, {{0, Range(0, 10)}, {1, Range(0, 10)}}},
  };
  tTestBoxModel piece;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tFlash f;
    f.piece = &piece;
    // Zero variation fixes the strike at exactly ten segments, which the expected ranges depend
    // on.
    f.detail = 10, f.detailVariation = 0, f.strikeDuration = c.strikeDuration;
    tIOpResult* slot = nullptr;
    // Sets the last time to 0, so the next run sees a step of exactly one second.
    f.Run(&slot, 0);
    f.frequency = 1;
    tModelFlashOpResult* r = f.Run(&slot, 1);  // exactly one strike expected and born
    f.frequency = 0;                           // none afterwards
    ASSERT_EQ(r->strikes.count, 1u);
    ASSERT_EQ(r->strikes[0].segmentCount, 10u);
    for (const auto& seen : c.seen) {
      // The offsets in each case rise, because a step back in time would retire the strike.
      r = f.Run(&slot, 1 + seen.first);
      ASSERT_EQ(r->strikes.count, 1u) << seen.first;
      EXPECT_EQ(DrawnSegments(*r), seen.second) << seen.first;
      EXPECT_EQ(r->entries.count, seen.second.size()) << seen.first;
    }
    // Just past the end of the fade; a negative strike duration counts as 0. For durations of 1
    // this is time 3.01, while at 3 the strike was still listed with nothing drawn.
    r = f.Run(&slot, 1 + (c.strikeDuration > 0 ? c.strikeDuration : 0) + 1.01f);
    EXPECT_EQ(r->strikes.count, 0u);
    EXPECT_EQ(r->entries.count, 0u);
    delete slot;
  }
}

TEST(Flash, WithoutAttractionOrDistractionStrikesAreStraight) {
  tTestBoxModel piece(tVector3(0, 0, 0), tVector3(0.5f, 1, 0.5f));  // height 2
  tFlash f;
  f.piece = &piece;
  // Without size variation each step is exactly the piece's height, so its length can be compared
  // with 2.
  f.attraction = 0, f.distraction = 0, f.size = 1, f.sizeVariation = 0;
  tIOpResult* slot = nullptr;
  f.Run(&slot, 0);
  tModelFlashOpResult* r = f.Run(&slot, 3);
  ASSERT_GT(r->strikes.count, 0u);
  // Strikes that have not started yet are checked as well, as their matrices are already filled
  // in.
  for (const tModelFlashOpResult::Strike& s : r->strikes) {
    ASSERT_GE(s.segmentCount, 2u);
    const tVector3 p0 = s.matrices[0].GetTranslation();
    const tVector3 step = s.matrices[1].GetTranslation() - p0;
    EXPECT_NEAR(step.Length(), 2.0f, 1e-4f);  // the piece's height
    // Each segment must lie on the line set by the first two, and elements 0 to 11, the three axis
    // rows, must match segment 0, so neither heading nor size drifts.
    for (tU32 k = 1; k < s.segmentCount; k++) {
      ExpectVec3(s.matrices[k].GetTranslation(), p0 + step * tF32(k), 1e-3f);
      for (tU32 i = 0; i < 12; i++) EXPECT_NEAR(s.matrices[k].m[i], s.matrices[0].m[i], 1e-5f);
    }
  }
  delete slot;
}

TEST(Flash, BadInputKeepsStrikesFinite) {
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  tTestBoxModel piece;
  tModelOpResult empty;
  struct Case {
    const char* what;
    tFlash f;
    // Kept beside the tFlash and copied into it in the loop, which leaves f at its defaults in the
    // table.
    tIOpResult* piece;
  } cases[] = {{"largest detail at frequency 10", {}, &piece},
               {"a piece without a box", {}, &empty},
               {"no piece", {}, nullptr},
               {"values that are not numbers", {}, &piece}};
  // These overrides go by index, so the order of the cases above matters.
  cases[0].f.detail = 65535, cases[0].f.frequency = 10;
  cases[3].f.size = nan, cases[3].f.range = nan, cases[3].f.target[0] = nan;
  cases[3].f.attraction = nan, cases[3].f.fadeDuration = nan;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.f.piece = c.piece;
    tIOpResult* slot = nullptr;
    c.f.Run(&slot, 0);
    // Two steps that spawn, each limited to 10 births, give the bound of 20 below. At frequency 10
    // they ask for 15 and then 5.
    tModelFlashOpResult* r = c.f.Run(&slot, 1.5f);
    r = c.f.Run(&slot, 2);
    ASSERT_GT(r->strikes.count, 0u);
    ASSERT_LE(r->strikes.count, 20u);
    // Bad values are counted and reported once, since a strike can have up to 131070 segments in
    // the first case.
    tU64 segments = 0, notFinite = 0;
    for (const tModelFlashOpResult::Strike& s : r->strikes) {
      ASSERT_GE(s.segmentCount, 1u);
      ASSERT_LE(s.segmentCount, 2u * tU32(c.f.detail));
      segments += s.segmentCount;
      for (tU32 k = 0; k < s.segmentCount; k++)
        for (tF32 v : s.matrices[k].m) notFinite += !std::isfinite(v);
    }
    EXPECT_EQ(notFinite, 0u);
    EXPECT_LE(r->entries.count, segments);
    // Without a usable piece strikes still live and hold segments, but none of them is drawn.
    if (c.piece != &piece) {
      EXPECT_EQ(r->entries.count, 0u);
    }
    delete slot;
  }
}

// The exec is a template argument, so renaming or removing one breaks the build here.
TEST(ModelFx, TableEntriesNameTheExecs) {
  ExpectTableEntry<&tModelSequenceOp_Exec>("Model", "Sequence");
  ExpectTableEntry<&tModelNixieOp_Exec>("Model", "Nixie");
  ExpectTableEntry<&tModelNixieSwitchOp_Exec>("Model", "Nixie Switch");
  ExpectTableEntry<&tModelFlashOp_Exec>("Model", "Flash");
}

}  // namespace
