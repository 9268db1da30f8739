/*
 * Exercises single operators and small stacks of them: the value arrays a constructor fills from a
 * descriptor, the symbols and slots offered to scripts, id drawing, change marks, resolving and
 * script compilation. Tests of layout build an operator straight from a descriptor, while tests of
 * relations place operators on the fixture's page, where one below another takes it as input.
 * Those set links by id first and then call ConnectPages, since the input lists and cycle errors
 * they look at come from that call. Tests of propagation also run ClearChanged after connecting,
 * because new operators start out changed and a changed operator stops the walk.
 */
#include "opstacking/op.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/path.hpp"
#include "opstacking/demodoc.hpp"
#include "system/cstr.hpp"
#include "tests/support/demo_doc_fixture.hpp"

namespace {

// A document for the test's lifetime, and no script compiler unless a test sets one.
class OpTest : public tDemoDocTest {
 protected:
  // The compiler hook is a global, so a FakeCompile installed by one test would still be in place
  // for the next if it were not reset before each one.
  void SetUp() override {
    tDemoDocTest::SetUp();
    g_opScriptCompile = nullptr;
  }
};

// The descriptor starts zeroed, so whatever is not assigned here stays zero. Links and strings
// leave lo and hi at their default of 0, as they have no numeric range.
tOpParamDescriptor MakeParam(tParamType type, const char* name, tOpParamValue value, tF32 lo = 0,
                             tF32 hi = 0) {
  tOpParamDescriptor p{};
  p.type = type;
  tStrNCopy(p.name, name, sizeof(p.name));
  p.defaultValue = value;
  p.minValue = lo;
  p.maxValue = hi;
  return p;
}

// Float3 "Position", Int "Count", Rgba "Color", Link "Material", Float "Scale", String "Text".
tOpDescriptor MakeLayoutDescriptor() {
  tOpDescriptor d{};
  d.typeId = 250;
  d.outputType = tOpResultType::Mesh;
  d.maxInputs = 1;
  d.paramSignature = PackOpParamSignature(1, 1, 0, 1, 4, 1);
  // The 9 here and the 99s of "Count" sit in components the types do not have. They must not turn
  // up in the value arrays, so the layout test notices a constructor that copies all four
  // components of a default.
  d.params[0] =
      MakeParam(tParamType::Float3, "Position", tOpParamValue(1.5f, 2.5f, 3.5f, 9.0f), -10, 10);
  d.params[1] = MakeParam(tParamType::Int, "Count", tOpParamValue(7, 99, 99, 99), 1, 64);
  d.params[2] = MakeParam(tParamType::Rgba, "Color", tOpParamValue(10, 20, 30, 40), 0, 255);
  d.params[3] = MakeParam(tParamType::Link, "Material", tOpParamValue());
  d.params[4] =
      MakeParam(tParamType::Float, "Scale", tOpParamValue(0.25f, 0.0f, 0.0f, 0.0f), 0, 100);
  d.params[5] = MakeParam(tParamType::String, "Text", tOpParamValue("hello"));
  tStrCopy(d.name, "Layout");
  tStrCopy(d.opClass, "Test");
  return d;
}

// Copying into a std::vector lets one EXPECT_EQ compare length and contents together.
std::vector<float> Floats(const tArray<tF32>& a) { return std::vector<float>(a.begin(), a.end()); }
std::vector<int> Ints(const tArray<tI32>& a) { return std::vector<int>(a.begin(), a.end()); }

TEST_F(OpTest, ValueLayoutByKindThenDescriptorOrder) {
  tOpDescriptor d = MakeLayoutDescriptor();
  tOp op(&d);
  EXPECT_EQ(op.paramCount, 6u);
  // Floats are packed without gaps: Position takes 0 to 2, and Scale follows at 3 although Count,
  // Color and Material stand between them in the descriptor.
  EXPECT_EQ(Floats(op.floatBase), (std::vector<float>{1.5f, 2.5f, 3.5f, 0.25f}));
  EXPECT_EQ(Floats(op.floatAnim), Floats(op.floatBase));
  // Count is at 0, the four colour components at 1 to 4, and the link at 5: a link's operator id
  // lives among the ints, with 0 for no link.
  EXPECT_EQ(Ints(op.intBase), (std::vector<int>{7, 10, 20, 30, 40, 0}));
  EXPECT_EQ(Ints(op.intAnim), Ints(op.intBase));
  ASSERT_EQ(op.stringValues.count, 1u);
  EXPECT_STREQ(op.stringValues[0], "hello");
  EXPECT_EQ(op.pathValues.count, 0u);

  // Slots address the parameter's first component in both arrays.
  EXPECT_EQ(op.params[0].baseValue, &op.floatBase[0]);
  EXPECT_EQ(op.params[0].animValue, &op.floatAnim[0]);
  EXPECT_EQ(op.params[1].baseValue, &op.intBase[0]);
  EXPECT_EQ(op.params[2].baseValue, &op.intBase[1]);
  EXPECT_EQ(op.params[2].animValue, &op.intAnim[1]);
  EXPECT_EQ(op.params[3].baseValue, &op.intBase[5]);
  EXPECT_EQ(op.params[4].baseValue, &op.floatBase[3]);
  // A string's slot addresses its entry in stringValues, and there is no animated copy, hence the
  // null below.
  EXPECT_EQ(op.params[5].baseValue, &op.stringValues[0]);
  EXPECT_EQ(op.params[5].animValue, nullptr);
  EXPECT_STREQ(op.GetString(5), "hello");
  EXPECT_EQ(op.GetLink(3), 0u);
  // The default text is copied, not referenced.
  EXPECT_NE(op.stringValues[0], d.params[5].defaultValue.s);
}

// Symbols come out with the two constants first, then the floats, then the ints. Scale therefore
// precedes Count here, although it comes later in the descriptor.
TEST_F(OpTest, ScriptSymbolsFollowTheValueLayout) {
  tOpDescriptor d = MakeLayoutDescriptor();
  tOp op(&d);
  tArray<tScriptSymbolDef> symbols;
  op.BuildScriptSymbols(symbols);
  struct Expected {
    const char* name;
    tU8 constant;
    tU32 type;
    tF32 minimum, maximum;
    // A slot holds the component count less one, plus the position times four, all doubled, with
    // the lowest bit set for floats. Position gives (2 + 0) * 2 + 1 = 5, Scale (0 + 12) * 2 + 1 =
    // 25 and Color (3 + 4) * 2 = 14. The two constants carry 0xFFFF and 0xFFFE instead.
    tU16 slot;
  };
  // Position: float position 0, 3 components; Scale: float position 3; Count: int 0;
  // Color: int position 1, 4 components. The link and the string have no symbol.
  const Expected expected[] = {
      {"time", 1, tST_SCALAR, 0.0f, FLT_MAX, 0xFFFF},
      {"instance", 1, tST_SCALAR, 0.0f, FLT_MAX, 0xFFFE},
      {"Position", 0, tST_VECTOR, -10, 10, ((2 | 0 * 4) * 2) | 1},
      {"Scale", 0, tST_SCALAR, 0, 100, 25},
      {"Count", 0, tST_SCALAR, 1, 64, 0},
      {"Color", 0, tST_VECTOR, 0, 255, 14},
  };
  // This has to be an assertion that ends the test, since the loop below indexes expected by the
  // symbol count.
  ASSERT_EQ(symbols.count, sizeof(expected) / sizeof(expected[0]));
  for (tU32 i = 0; i < symbols.count; i++) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(symbols[i].name, expected[i].name);
    EXPECT_EQ(symbols[i].constant, expected[i].constant);
    EXPECT_EQ(symbols[i].type, expected[i].type);
    EXPECT_EQ(symbols[i].minimum, expected[i].minimum);
    EXPECT_EQ(symbols[i].maximum, expected[i].maximum);
    EXPECT_EQ(symbols[i].slot, expected[i].slot);
  }
}

// Each blank in a parameter name becomes an underscore so that a script can spell it, a trailing
// one included: "Color 0 " turns into "Color_0_".
TEST_F(OpTest, ScriptSymbolsOfATableTypeSanitiseNamesAndSkipNonNumeric) {
  // Bitmap "Perlin": Size Int2, Octaves, Frequency, Persistence Float, Amplify Float,
  // "Color 0 " Rgba, "Color 1" Rgba, Seed.
  tOp op(FindOpDescriptor("Bitmap", "Perlin"));
  tArray<tScriptSymbolDef> symbols;
  op.BuildScriptSymbols(symbols);
  std::vector<std::string> names;
  for (const tScriptSymbolDef& s : symbols) names.push_back(s.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"time", "instance", "Persistence", "Amplify", "Size",
                                      "Octaves", "Frequency", "Seed", "Color_0_", "Color_1"}));
  // Every slot reads back the value it names: the colours follow the five int components.
  for (tU32 i = 2; i < symbols.count; i++) {
    tU32 slot = symbols[i].slot;
    tU32 position = tScriptSlotPosition(slot);
    if (tScriptSlotIsFloat(slot)) {
      EXPECT_LT(position, op.floatBase.count) << symbols[i].name;
    } else {
      // The last component has to lie inside the array too, not just the first: a colour at
      // position 9 reaches up to 12.
      EXPECT_LT(position + tScriptSlotComponents(slot) - 1, op.intBase.count) << symbols[i].name;
    }
  }
  // Size takes two ints and Octaves, Frequency and Seed one each, so the first colour starts at 5
  // and the second at 5 + 4 = 9. Symbols 8 and 9 are the colours because the two constants and six
  // numbers come before them.
  EXPECT_EQ(tScriptSlotPosition(symbols[8].slot), 5u);
  EXPECT_EQ(tScriptSlotPosition(symbols[9].slot), 9u);
  EXPECT_EQ(op.intBase[5], 255);  // "Color 0 " red
  EXPECT_EQ(op.intBase[10], 0);   // "Color 1" green

  // Enum, flags, bools and links have no symbol; an Rgb counts three components.
  tOp material(FindOpDescriptor("Misc", "Material"));
  // The same array is passed in again on purpose: the names compared below match only if the call
  // replaces the old symbols instead of appending to them.
  material.BuildScriptSymbols(symbols);
  names.clear();
  for (const tScriptSymbolDef& s : symbols) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"time", "instance", "Emissive_Brightness",
                                             "Reflection_amount", "Density_Inside", "Dispersion",
                                             "Refractive_index", "Render_pass", "Max_2ndary_rays",
                                             "Diffuse_color"}));
  EXPECT_EQ(tScriptSlotComponents(symbols[9].slot), 3u);
}

// An Rgb occupies four ints like an Rgba. Its default supplies three, and the fourth is set to
// 255, as the last colour shows: 128, 128, 128 and then 255.
TEST_F(OpTest, RgbAlphaStartsOpaqueAndRgbCopiesThreeDefaults) {
  // Bitmap "Bump": three Rgb colours first among the colours.
  tOp op(FindOpDescriptor("Bitmap", "Bump"));
  ASSERT_GE(op.intBase.count, 12u);
  EXPECT_EQ(Ints(op.intBase),
            (std::vector<int>{255, 255, 255, 255, 255, 255, 255, 255, 128, 128, 128, 255}));
}

// The width grows with the number of inputs but stays between 4 and 12: no inputs still give 4,
// two give 8, three give 12, and the 64 of Merge give 12 as well.
TEST_F(OpTest, DefaultWidthFollowsTheInputCount) {
  struct Case {
    const char* opClass;
    const char* name;
    tI32 width;
  };
  const Case cases[] = {
      {"Mesh", "Cube", 4},                              // no inputs
      {"Mesh", "Transform", 4}, {"Bitmap", "Bump", 8},  // two
      {"Bitmap", "Mask", 12},                           // three
      {"Mesh", "Merge", 12},                            // 64
  };
  for (const Case& c : cases) {
    tOp op(FindOpDescriptor(c.opClass, c.name));
    EXPECT_EQ(op.size, tPoint(c.width, 1)) << c.name;
    EXPECT_EQ(op.pos, tPoint(0, 0));
    // A new operator has no result yet, so it starts out marked as changed. Tests that watch for
    // marks must clear this first.
    EXPECT_EQ(op.changed, 1);
    EXPECT_EQ(op.usesTime, 1);
    EXPECT_EQ(op.error, tOpError::None);
    EXPECT_EQ(op.result, nullptr);
    EXPECT_EQ(op.page, nullptr);
  }
}

TEST_F(OpTest, PathParametersOwnAFourChannelPath) {
  tOp op(FindOpDescriptor("Misc", "Path"));
  ASSERT_EQ(op.pathValues.count, 1u);
  ASSERT_NE(op.pathValues[0], nullptr);
  // Unlike a string's slot, which addresses the array entry, a path's slot holds the path pointer
  // itself.
  EXPECT_EQ(op.params[0].baseValue, op.pathValues[0]);
  EXPECT_EQ(op.params[0].animValue, nullptr);
  EXPECT_EQ(op.pathValues[0]->channelCount, 4u);
  for (tU32 c = 0; c < tPath::kMaxChannels; c++) {
    EXPECT_EQ(op.pathValues[0]->channels[c].keys.count, 0u);
  }
}

TEST_F(OpTest, StringsCanBeReplaced) {
  tOp op(FindOpDescriptor("Bitmap", "Text"));
  const tU32 font = Param(&op, "Font"), text = Param(&op, "Text");
  EXPECT_STREQ(op.GetString(font), "Arial");
  EXPECT_STREQ(op.GetString(text), "Pellmoor Labs");
  op.SetString(text, "Hello");
  // Null is accepted and stored as an empty text, so GetString still returns a string that can be
  // compared.
  op.SetString(font, nullptr);
  EXPECT_STREQ(op.GetString(text), "Hello");
  EXPECT_STREQ(op.GetString(font), "");
}

// The draw takes a seed and a test for ids already in use, and has to go on drawing until it finds
// a free one. Here 1,000 seeds serve 100 draws each, so equal seeds must still lead to different
// ids.
TEST_F(OpTest, IdsAreNeverZeroAndUniqueAfterManyDraws) {
  // Draws within one millisecond share a seed; a hundred per seed stands for a busy clock.
  std::unordered_set<tU32> taken;
  for (tU32 i = 0; i < 100000; i++) {
    tID id = tDrawUniqueId(1000 + i / 100, [&](tID c) { return taken.count(c) != 0; });
    ASSERT_NE(id, 0u);
    // The upper bound keeps an id within a signed 32-bit int, which
    // CompileScriptReconnectsOnlyWhenReferencesChange relies on when it writes one into a script
    // as tI32.
    ASSERT_LE(id, 0x7FFFFFFEu);
    ASSERT_TRUE(taken.insert(id).second);
  }
  // Operators created back to back (same millisecond) on a page of the document differ.
  std::unordered_set<tU32> ids;
  for (tI32 i = 0; i < 2000; i++) {
    // One-cell operators fill rows of 194, so none overlap: number 193 is at (193, 0), 194 at (0,
    // 1) and the last, 1999, at (59, 10).
    tOp* op = page->AddOp("Mesh", "Cube", tPoint(i % 194, i / 194), tPoint(1, 1));
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(ids.insert(op->id).second);
  }
  // The page keeps its operators in ascending order of id, whatever the order they were added in.
  for (tU32 i = 1; i < page->ops.count; i++) EXPECT_LT(page->ops[i - 1]->id, page->ops[i]->id);
}

// SetChanged does two separate things: with true it copies the base values to the animated ones,
// and it passes the mark on only if the operator was not yet changed.
TEST_F(OpTest, SetChangedCopiesAndStopsAtChangedOperators) {
  tOp* a = Add("Mesh", "Cube", 0, 0);
  tOp* b = Add("Mesh", "Transform", 0, 1);
  g_demoDoc->ConnectPages();
  ClearChanged();
  a->changed = 1;
  const tU32 size = Param(a, "Size");
  a->GetFloatBase(size)[0] = 5.0f;
  a->SetChanged(false);
  EXPECT_EQ(b->changed, 0) << "an already changed operator does not propagate";
  // With false the animated value keeps its earlier content, even though the base value has just
  // been edited.
  EXPECT_NE(a->GetFloatAnim(size)[0], 5.0f);
  a->SetChanged(true);
  EXPECT_EQ(a->GetFloatAnim(size)[0], 5.0f) << "copying happens even when already changed";
  EXPECT_EQ(b->changed, 0);
  a->changed = 0;
  a->SetChanged(false);
  EXPECT_EQ(b->changed, 1);
}

// A change that comes from a material alone travels through Mesh and Model operators without
// marking them, yet still has to reach the Scene and Camera further down.
TEST_F(OpTest, MaterialChangePassesMeshAndModelUnmarked) {
  // Material -> (link) Cube -> Model -> Scene -> Camera.
  tOp* material = Add("Misc", "Material", 0, 20);
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* model = Add("Model", "Model", 0, 1);
  tOp* scene = Add("Misc", "Scene", 0, 2);
  tOp* camera = Add("Effect", "Camera", 0, 3);
  cube->SetLink(Param(cube, "Material"), material->id);
  g_demoDoc->ConnectPages();
  ClearChanged();
  material->SetChanged(false);
  EXPECT_EQ(material->changed, 1);
  EXPECT_EQ(cube->changed, 0);
  EXPECT_EQ(model->changed, 0);
  EXPECT_EQ(scene->changed, 1);
  EXPECT_EQ(camera->changed, 1);
}

// Mesh and Model operators stay unmarked only when the mask is Material and nothing else. An added
// Scene bit or an empty mask marks them, and the other operators here are marked even by Material
// alone.
TEST_F(OpTest, PropagationMaskDecidesForMeshAndModel) {
  struct Case {
    const char* opClass;
    const char* name;
    tU16 mask;
    bool marked;
  };
  const tU16 material = tU16(tOpResultType::Material);
  const Case cases[] = {
      {"Mesh", "Transform", material, false},
      {"Model", "Transform", material, false},
      {"Mesh", "Transform", tU16(material | tU16(tOpResultType::Scene)), true},
      {"Mesh", "Transform", 0, true},
      {"Bitmap", "Blur", material, true},
      {"Misc", "Nop", material, true},
  };
  for (const Case& c : cases) {
    tOp op(FindOpDescriptor(c.opClass, c.name));
    // The constructor leaves changed at 1, which would hide whether the call below marks anything.
    op.changed = 0;
    op.PropagateChanged(c.mask);
    EXPECT_EQ(op.changed, c.marked ? 1 : 0) << c.opClass << " " << c.name << " " << c.mask;
  }
}

TEST_F(OpTest, MaskGrowsWithTheFirstMarkedTypeBelow) {
  // Material -> Cube (unmarked) -> Scene-typed op (marked) -> Mesh below it is marked too,
  // since the mask is no longer pure Material.
  tOp* material = Add("Misc", "Material", 0, 20);
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* scene = Add("Misc", "Scene", 0, 1);
  tOp* mesh = Add("Mesh", "Transform", 0, 2);
  cube->SetLink(Param(cube, "Material"), material->id);
  g_demoDoc->ConnectPages();
  ClearChanged();
  // The cube receives the mask Material and passes it on. The scene is marked and adds its own
  // type, so the Transform receives Material and Scene together, a case
  // PropagationMaskDecidesForMeshAndModel also covers.
  material->SetChanged(false);
  EXPECT_EQ(cube->changed, 0);
  EXPECT_EQ(scene->changed, 1);
  EXPECT_EQ(mesh->changed, 1);
}

TEST_F(OpTest, MaterialChangeThroughALinkCycleEnds) {
  // Material -> Cube -> Model X <-> Cube A (X links A as "Mesh 1", A links X as material):
  // a pure Material change circles through Mesh and Model operators that it never marks.
  tOp* material = Add("Misc", "Material", 0, 20);
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* x = Add("Model", "Model", 0, 1);
  tOp* a = Add("Mesh", "Cube", 20, 0);
  cube->SetLink(Param(cube, "Material"), material->id);
  x->SetLink(Param(x, "Mesh 1"), a->id);
  a->SetLink(Param(a, "Material"), x->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(x->error, tOpError::Cycle);
  EXPECT_EQ(a->error, tOpError::Cycle);
  ClearChanged();
  // The changed flag cannot end this walk, because the operators on the circle are never marked.
  // The separate walkMark has to stop it instead.
  material->SetChanged(false);
  EXPECT_EQ(cube->changed, 0);
  EXPECT_EQ(x->changed, 0);
  EXPECT_EQ(a->changed, 0);
  // The walk's marks are cleared: a second change walks the same way.
  material->changed = 0;
  // The material's flag had to be reset just before, as SetChanged does not propagate from an
  // operator that is already changed. A walkMark left over from the first walk would cut this one
  // short, hence the check for 0.
  material->SetChanged(false);
  for (tOp* o : {cube, x, a}) EXPECT_EQ(o->walkMark, 0);
}

// Each level uses two rows: two Transforms of width 4 side by side, then a Merge of width 8 under
// both. Level 44 ends at row 90, so the Model goes on row 91. That makes 2 to the power of 45
// paths, about 35 million million, so the walk must visit each operator once rather than each
// path.
TEST_F(OpTest, PureMaterialChangeThroughDeepDiamondsIsLinear) {
  // Material -> Cube (8 wide) -> two Transforms -> Merge -> two Transforms -> ... Every level
  // doubles the paths; 45 levels would never finish if each path were walked.
  tOp* material = Add("Misc", "Material", 100, 94);
  tOp* top = Add("Mesh", "Cube", 0, 0, 8);
  top->SetLink(Param(top, "Material"), material->id);
  tOp* last = nullptr;
  for (tI32 level = 0; level < 45; level++) {
    Add("Mesh", "Transform", 0, 1 + 2 * level);
    Add("Mesh", "Transform", 4, 1 + 2 * level);
    last = Add("Mesh", "Merge", 0, 2 + 2 * level, 8);
  }
  tOp* scene = Add("Model", "Model", 0, 91);
  g_demoDoc->ConnectPages();
  // Confirms that the two Transforms really feed the Merge; without that there would be no
  // diamonds and the test would prove nothing.
  ASSERT_EQ(last->stackedInputs.count, 2u);
  ClearChanged();
  material->SetChanged(false);
  EXPECT_EQ(last->changed, 0);
  EXPECT_EQ(scene->changed, 0);
  // A non-Material change marks everything below.
  ClearChanged();
  // The change now starts at a Mesh operator, so the mask is not pure Material and the Mesh and
  // Model operators below are marked.
  top->SetChanged(false);
  EXPECT_EQ(last->changed, 1);
  EXPECT_EQ(scene->changed, 1);
}

// Store and Nop forward to the operator above them, and Load to the one it links to, so load leads
// through store to the cube. A Nop with nothing above resolves to itself, with type Any and no
// result.
TEST_F(OpTest, ResolveForwardsThroughStructureOperators) {
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* store = Add("Misc", "Store", 0, 1);
  tOp* nop = Add("Misc", "Nop", 0, 2);
  tOp* load = Add("Misc", "Load", 20, 0);
  tOp* lonelyNop = Add("Misc", "Nop", 40, 0);
  tOp* directLoad = Add("Misc", "Load", 60, 0);
  load->SetLink(Param(load, "Load"), store->id);
  directLoad->SetLink(Param(directLoad, "Load"), cube->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(directLoad->Resolve(), cube);
  EXPECT_EQ(nop->Resolve(), cube);
  EXPECT_EQ(load->Resolve(), cube);
  EXPECT_EQ(load->GetResultType(), tU16(tOpResultType::Mesh));
  EXPECT_EQ(lonelyNop->Resolve(), lonelyNop);
  EXPECT_EQ(lonelyNop->GetResultType(), tU16(tOpResultType::Any));
  EXPECT_EQ(lonelyNop->GetResult(), nullptr);
  EXPECT_EQ(cube->Resolve(), cube);

  // An empty result is enough, as only the identity of the pointer is compared.
  struct Probe : tIOpResult {};
  cube->result = new Probe;
  EXPECT_EQ(load->GetResult(), cube->result);
  EXPECT_EQ(nop->GetResult(), cube->result);
  // The resolving flag guards against cycles and must be back at 0 after each call, or the next
  // Resolve would take the operator for part of a cycle.
  for (tOp* o : {cube, store, nop, load, lonelyNop}) EXPECT_EQ(o->resolving, 0);
}

// Going from a to b leads back to a, which is already being resolved. The search then gives up,
// and each Load answers with itself rather than null.
TEST_F(OpTest, ResolveEndsOnLoadsThatNameEachOther) {
  tOp* a = Add("Misc", "Load", 0, 0);
  tOp* b = Add("Misc", "Load", 20, 0);
  a->SetLink(Param(a, "Load"), b->id);
  b->SetLink(Param(b, "Load"), a->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(a->Resolve(), a);
  EXPECT_EQ(b->Resolve(), b);
  EXPECT_EQ(a->GetResultType(), tU16(tOpResultType::Any));
  EXPECT_EQ(a->resolving, 0);
  EXPECT_EQ(b->resolving, 0);
  EXPECT_EQ(a->error, tOpError::Cycle);
  EXPECT_EQ(b->error, tOpError::Cycle);
}

// An operator counts as animated if it, or anything reached through its inputs and links, has
// script code. The two Loads name each other so that the search also has to end on a cycle.
TEST_F(OpTest, StackAnimatedLooksThroughTheInputTree) {
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* t = Add("Mesh", "Transform", 0, 1);
  tOp* other = Add("Mesh", "Cube", 20, 0);
  tOp* a = Add("Misc", "Load", 40, 0);
  tOp* b = Add("Misc", "Load", 60, 0);
  a->SetLink(Param(a, "Load"), b->id);
  b->SetLink(Param(b, "Load"), a->id);
  g_demoDoc->ConnectPages();
  EXPECT_FALSE(t->IsStackAnimated());
  EXPECT_FALSE(a->IsStackAnimated()) << "a cycle ends the search";
  // One byte of code is enough, because only the presence of a program matters here and nothing
  // runs it.
  cube->script.code.Append(tU8(0));
  EXPECT_TRUE(t->IsStackAnimated());
  EXPECT_TRUE(cube->IsStackAnimated());
  EXPECT_FALSE(other->IsStackAnimated());
  b->script.code.Append(tU8(0));
  // The code belongs to b, so the search must follow the link out of a before the cycle stops it.
  EXPECT_TRUE(a->IsStackAnimated());
}

// Stands in for the compiler: "ref N" refers to operator id N, anything else compiles to a
// constant program.
void FakeCompile(tOp& op, const tString& source, const tArray<tScriptSymbolDef>& symbols) {
  op.script.source = source;
  // Each operator offers at least "time" and "instance", so fewer than two symbols means that the
  // caller did not build the list before compiling.
  op.script.errors = symbols.count >= 2 ? "" : "no symbols";
  op.script.code.Clear();
  op.script.code.Append(tU8(8));
  op.script.opRefs.Clear();
  const char* text = source.c_str();
  // "ref 12" records operator id 12. The list was cleared above, so any other text leaves the
  // script without references.
  if (!strncmp(text, "ref ", 4)) op.script.opRefs.Append(tU32(tStrToInt(text + 4)));
  if (!strcmp(text, "bad")) op.script.errors = "1: syntax error";
}

// The stale input list serves as the probe: after a move, the stacked input count changes only if
// the pages were connected again. It therefore tells whether CompileScript reconnected, which it
// should do just when the set of references differs from before.
TEST_F(OpTest, CompileScriptReconnectsOnlyWhenReferencesChange) {
  g_opScriptCompile = FakeCompile;
  tOp* path = Add("Misc", "Path", 40, 0);
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  tOp* t = Add("Mesh", "Transform", 0, 1);
  g_demoDoc->ConnectPages();
  ASSERT_EQ(t->stackedInputs.count, 1u);

  // Moving without reconnecting leaves the lists stale until something reconnects.
  tArray<tOp*> group;
  group.Append(cube);
  // The cube is no longer above the Transform, but the Transform's list still holds it until the
  // pages are reconnected.
  ASSERT_TRUE(page->MoveOps(group, tPoint(10, 0)));

  t->changed = 0;
  tString ref = tString("ref ") + tString::FromInt(tI32(path->id));
  EXPECT_EQ(t->CompileScript(ref), tString(""));
  EXPECT_EQ(t->linkInputs.count, 1u) << "the new reference reconnected the pages";
  EXPECT_EQ(t->stackedInputs.count, 0u);
  EXPECT_EQ(t->changed, 1);
  EXPECT_EQ(t->script.source, ref);

  // The cube is back in place, yet the next compile has the same reference, so the count stays at
  // 0.
  ASSERT_TRUE(page->MoveOps(group, tPoint(-10, 0)));
  EXPECT_EQ(t->CompileScript(ref), tString(""));
  EXPECT_EQ(t->stackedInputs.count, 0u) << "same references: no reconnection";
  // This source fails, but it also has no reference, so the list goes from one entry to none. That
  // reconnects the pages, and the cube is found above the Transform again.
  EXPECT_EQ(t->CompileScript(tString("bad")), tString("1: syntax error"));
  EXPECT_EQ(t->linkInputs.count, 0u) << "dropping the reference reconnected";
  EXPECT_EQ(t->stackedInputs.count, 1u);
}

TEST_F(OpTest, CompileScriptCopiesBaseValuesAndWorksWithoutACompiler) {
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  const tU32 size = Param(cube, "Size");
  // Only the base value is edited; the animated one follows when CompileScript copies it.
  cube->GetFloatBase(size)[1] = 4.0f;
  tString errors = cube->CompileScript(tString("a = 1;"));
  EXPECT_EQ(errors, tString(""));
  EXPECT_EQ(cube->GetFloatAnim(size)[1], 4.0f);
  EXPECT_EQ(cube->script.source, tString("a = 1;"));
  // Without a compiler the source is kept and no error is given, but there is no program, so the
  // operator does not count as animated.
  EXPECT_EQ(cube->script.code.count, 0u);
  // Its own source as the argument.
  cube->CompileScript(cube->script.source);
  EXPECT_EQ(cube->script.source, tString("a = 1;"));
}

// The whole text is compared, so any change of wording has to be made here as well. No document is
// needed, hence the plain TEST.
TEST(OpErrorText, EveryCodeHasItsText) {
  EXPECT_STREQ(GetOpErrorText(tOpError::None), "OK");
  EXPECT_STREQ(GetOpErrorText(tOpError::TooManyInputs), "Error: Too many operators above!");
  EXPECT_STREQ(GetOpErrorText(tOpError::TooFewInputs), "Error: Not enough operators above!");
  EXPECT_STREQ(GetOpErrorText(tOpError::InputNotAllowed),
               "Error: An operator above is not allowed!");
  EXPECT_STREQ(GetOpErrorText(tOpError::InputErroneous), "Error: An operator input is erroneous!");
  EXPECT_STREQ(GetOpErrorText(tOpError::Cycle), "Error: There is a cycle in the stack!");
  EXPECT_STREQ(GetOpErrorText(tOpError::LinkMissing), "Error: A required link is not specified!");
}

}  // namespace
