/*
 * Checks grammar commands at two stages: the records or error messages the parser makes from a
 * text, and what one application of a rule does to a shape. Most execute tests use RuleRun, which
 * compiles a rule, applies it once to a shape of known scope and keeps both, so the shape's scope
 * and its direct children can be compared with numbers worked out by hand. No full derivation runs
 * here, so the children stay unexpanded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "opstacking/opresult.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

void ExpectNear(const tVector3& v, tF32 x, tF32 y, tF32 z, const std::string& what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// Compiles 'A(p):NULL-><commands>' with the given head and runs the rule on a shape of the
// given scope; the grammar and shape stay for inspection.
struct RuleRun {
  // The head is simply joined to the commands, so it may carry a var section in front of the rule
  // name. The default size 3, 5, 7 differs on each axis, which makes mixed up axes show.
  explicit RuleRun(const std::string& commands, const CgaScope& scope = ScopeAt(0, 0, 0, 3, 5, 7),
                   const std::string& head = "A", tIOpResult* const* inputs = nullptr,
                   tU32 inputCount = 0) {
    compiled = g.Compile((head + ":NULL->" + commands).c_str(), inputs, inputCount);
    shape.scope = scope;
    shape.uvScope = scope;
    tStrCopy(shape.name, "A");
    // After a failed compile nothing is applied and the shape has no children, so check compiled
    // before calling Child.
    if (compiled) g.rules[0]->Apply(g, &shape);
  }
  std::string Message() const { return g.errors.count ? g.errors[0].message : ""; }
  const CgaShape& Child(tU32 i) const { return *shape.children[i]; }

  tBuildingGrammar g;
  CgaShape shape;
  bool compiled;
};

TEST(ParseCommands, FormsInTableOrder) {
  // The table fixes how text picks a command: RepeatX is recognised even inside MyRepeatX, while
  // Sa, Ix, Pushy and a bare S without brackets become symbols. Symbols with no rule of their own
  // still compile.
  struct Case {
    const char* text;
    const std::type_info& type;
  } cases[] = {
      {"S(1,2,3)", typeid(CgaCmdScope)},
      {"Sx(1)", typeid(CgaCmdScope)},
      {"Rz(1)", typeid(CgaCmdScope)},
      {"T(1,2,3)", typeid(CgaCmdScope)},
      {"I(0)", typeid(CgaCmdInst)},
      {"RepeatX(1){B}", typeid(CgaCmdRepeat)},
      {"MyRepeatX(2){B}", typeid(CgaCmdRepeat)},
      {"SubdivZ(1){B}", typeid(CgaCmdSubdiv)},
      {"ExtractFacades(){B}", typeid(CgaCmdComp)},
      {"ExtractRoof(){B}", typeid(CgaCmdComp)},
      {"SetupUV(1,2)", typeid(CgaCmdSetupUv)},
      {"RemapUV(2)", typeid(CgaCmdRemapUv)},
      {"Tile(2)", typeid(CgaCmdSymbol)},
      {"Roof", typeid(CgaCmdSymbol)},
      {"Sa(1)", typeid(CgaCmdSymbol)},
      {"S", typeid(CgaCmdSymbol)},
      {"Pushy", typeid(CgaCmdSymbol)},
      {"Ix(1)", typeid(CgaCmdSymbol)},
  };
  for (const Case& c : cases) {
    tBuildingGrammar g;
    ASSERT_TRUE(g.Compile((std::string("A:NULL->") + c.text).c_str(), nullptr, 0)) << c.text;
    ASSERT_EQ(g.rules[0]->commands.count, 1u) << c.text;
    const CgaCommand& cmd = *g.rules[0]->commands[0];
    EXPECT_EQ(std::string(typeid(cmd).name()), c.type.name()) << c.text;
  }
}

TEST(ParseCommands, Records) {
  tBuildingGrammar g;
  ASSERT_TRUE(
      g.Compile("var:h=2;\nA(p):NULL->Ty(2);R(1,2,3);RepeatZ(p){B(index,h,Win)};"
                "SubdivY(1,2r){C,D};ExtractRoof(){E};RemapUV(2,3.5);Push;Pop;;F(p)",
                nullptr, 0));
  const tArray<CgaCommand*>& c = g.rules[0]->commands;
  // Nine, because the empty statement between the two semicolons after Pop adds no command.
  ASSERT_EQ(c.count, 9u);
  const CgaCmdScope& ty = static_cast<const CgaCmdScope&>(*c[0]);
  EXPECT_EQ(ty.hasAxis, 1);
  // Scope commands keep the axis as a letter, while repeat and subdivision keep a number: RepeatZ
  // has 2 and SubdivY has 1 below.
  EXPECT_EQ(ty.axis, 'y');
  EXPECT_EQ(ty.mode, 2);
  EXPECT_EQ(ty.x.tokens.count, 0u);
  EXPECT_EQ(ty.y.tokens.count, 1u);
  const CgaCmdScope& r = static_cast<const CgaCmdScope&>(*c[1]);
  EXPECT_EQ(r.hasAxis, 0);
  EXPECT_EQ(r.mode, 1);
  const CgaCmdRepeat& rep = static_cast<const CgaCmdRepeat&>(*c[2]);
  EXPECT_EQ(rep.axis, 2);
  ASSERT_EQ(rep.successors.count, 1u);
  const CgaCmdSymbol& b = *rep.successors[0];
  EXPECT_EQ(std::string(b.name.c_str()), "B");
  ASSERT_EQ(b.arguments.count, 3u);
  EXPECT_EQ(b.arguments[0].expression, 0);  // "index" is an expression in a successor list
  EXPECT_EQ(b.arguments[1].expression, 1);
  // Win is neither a variable nor a parameter, so it is kept as a name, and -1 says it has no
  // expression.
  EXPECT_EQ(b.arguments[2].expression, -1);
  EXPECT_EQ(std::string(b.arguments[2].name), "Win");
  const CgaCmdSubdiv& sub = static_cast<const CgaCmdSubdiv&>(*c[3]);
  EXPECT_EQ(sub.axis, 1);
  ASSERT_EQ(sub.sizes.count, 2u);
  EXPECT_EQ(sub.sizes[0]->relative, 0);
  EXPECT_EQ(sub.sizes[1]->relative, 1);
  EXPECT_EQ(static_cast<const CgaCmdComp&>(*c[4]).mode, 1);
  const CgaCmdRemapUv& uv = static_cast<const CgaCmdRemapUv&>(*c[5]);
  EXPECT_FLOAT_EQ(uv.scaleU, 2);
  EXPECT_FLOAT_EQ(uv.scaleV, 3.5f);
  EXPECT_FLOAT_EQ(uv.offsetU, 0);
  EXPECT_FLOAT_EQ(uv.offsetV, 0);
  EXPECT_NE(dynamic_cast<const CgaCmdScopePush*>(c[6]), nullptr);
  EXPECT_NE(dynamic_cast<const CgaCmdScopePop*>(c[7]), nullptr);
  // A symbol named like a rule parameter takes its name from that argument.
  const CgaCmdSymbol& f = static_cast<const CgaCmdSymbol&>(*c[8]);
  EXPECT_EQ(f.parameterIndex, -1);
  EXPECT_EQ(f.arguments.count, 1u);
}

TEST(ParseCommands, ParameterIndexIsTheLastEqualName) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("A(x,w,w):NULL->w;RepeatX(1){x}", nullptr, 0));
  // The parameters sit at 0, 1 and 2. Of the two called w the later one wins, giving 2; x inside
  // the successor list finds 0.
  EXPECT_EQ(static_cast<const CgaCmdSymbol&>(*g.rules[0]->commands[0]).parameterIndex, 2);
  EXPECT_EQ(
      static_cast<const CgaCmdRepeat&>(*g.rules[0]->commands[1]).successors[0]->parameterIndex, 0);
}

TEST(ParseCommands, Messages) {
  // An empty message marks a text that must compile. The name q is an error inside S, which needs
  // a number, but passes as a successor argument, where it can be a name.
  struct Case {
    const char* commands;
    const char* message;
  } cases[] = {
      {"S(1,2)", "Invalid number of parameters."},
      {"Sx(1,2)", "Invalid number of parameters."},
      {"Tz()", "Invalid number of parameters."},
      {"R(1,,2)", "Empty parameter, arithmetic expression expected"},
      {"I()", "Parameter expected."},
      {"I(1,2)", "Parameter expected."},
      {"RepeatX(){A}", "Wrong number of parameters, expected one."},
      {"RepeatX(1,2){A}", "Wrong number of parameters, expected one."},
      {"RepeatX(1)", "No successor rule specified"},
      {"SubdivY(){A}", "Expected at least one parameter"},
      {"SubdivY(2,3){A}", "Number of sizes different from number of successors"},
      {"ExtractFacades(1){A}", "Expected zero parameters for component split"},
      {"ExtractRoof()", "Expected at least one successor for component split"},
      {"RepeatX(1){(2)}", "Expected an identifier."},
      {"Push", "No matching \"Pop\" found"},
      {"Push;Push;Pop", "No matching \"Pop\" found"},
      {"Pop", "No matching \"Push\" found"},
      {"S(1,2,q)", "Unknown variable 'q'"},
      {"RepeatX(1){A(q)}", ""},  // an unknown name is a symbol name
  };
  for (const Case& c : cases) {
    tBuildingGrammar g;
    const bool ok = g.Compile((std::string("A:NULL->") + c.commands).c_str(), nullptr, 0);
    EXPECT_EQ(ok, !c.message[0]) << c.commands;
    EXPECT_EQ(g.errors.count ? std::string(g.errors[0].message) : "", c.message) << c.commands;
  }
}

TEST(ParseCommands, PushPopBalancePassesInEitherOrder) {
  tBuildingGrammar g;
  // The numbers of Push and Pop have to agree, not their order; at run time a Pop on an empty
  // stack changes nothing.
  EXPECT_TRUE(g.Compile("A:NULL->Pop;Push", nullptr, 0));
  EXPECT_TRUE(g.Compile("A:NULL->Push;Pop;Push;Pop", nullptr, 0));
}

TEST(Execute, ScaleSetsAbsoluteSizesAxisByAxis) {
  // Sizes are set in the order x, y, z, and later expressions see the new values. From size (3, 5,
  // 7), S(4,S.X*2,1) gives y = 4 * 2 = 8, and S(S.Y,S.X,S.X) gives 5 on all axes.
  struct Case {
    const char* commands;
    tF32 x, y, z;
  } cases[] = {{"S(4,S.X*2,1)", 4, 8, 1},
               {"Sy(10)", 3, 10, 7},
               {"Sx(S.Z)", 7, 5, 7},
               {"S(S.Y,S.X,S.X)", 5, 5, 5}};
  for (const Case& c : cases) {
    RuleRun r(c.commands);
    ASSERT_TRUE(r.compiled) << r.Message();
    ExpectNear(r.shape.scope.size, c.x, c.y, c.z, c.commands);
    ExpectNear(r.shape.scope.centre, c.x / 2, c.y / 2, c.z / 2, c.commands);
  }
}

TEST(Execute, TranslateAlongOwnAxes) {
  // The move follows the turned axes: after a quarter turn about y the scope's x axis is (0, 0,
  // -1), so Tx(2) takes (1, 2, 0) to (1, 2, -2).
  struct Case {
    const char* commands;
    tF32 x, y, z;
  } cases[] = {{"Ty(2)", 1, 4, 0}, {"T(1,2,3)", 2, 4, 3}, {"Ry(1.5707964);Tx(2)", 1, 2, -2}};
  for (const Case& c : cases) {
    RuleRun r(c.commands, ScopeAt(1, 2, 0, 3, 5, 7));
    ASSERT_TRUE(r.compiled);
    ExpectNear(r.shape.scope.position, c.x, c.y, c.z, c.commands);
  }
}

TEST(Execute, RotateTurnsAllAxesByOneRotation) {
  // In the combined case the x turn acts before the y turn, both about fixed axes: Y goes from (0,
  // 1, 0) to (0, 0, 1) and then to (1, 0, 0).
  struct Case {
    const char* commands;
    tVector3 x, y, z;
  } cases[] = {
      {"Ry(1.5707964)", tVector3(0, 0, -1), tVector3(0, 1, 0), tVector3(1, 0, 0)},
      {"Rx(1.5707964)", tVector3(1, 0, 0), tVector3(0, 0, 1), tVector3(0, -1, 0)},
      {"Rz(1.5707964)", tVector3(0, 1, 0), tVector3(-1, 0, 0), tVector3(0, 0, 1)},
      {"R(1.5707964,1.5707964,0)", tVector3(0, 0, -1), tVector3(1, 0, 0), tVector3(0, -1, 0)},
  };
  for (const Case& c : cases) {
    RuleRun r(c.commands, ScopeAt(1, 2, 3, 3, 5, 7));
    ASSERT_TRUE(r.compiled);
    const CgaScope& s = r.shape.scope;
    ExpectNear(s.axisX, c.x.x, c.x.y, c.x.z, std::string(c.commands) + " X");
    ExpectNear(s.axisY, c.y.x, c.y.y, c.y.z, std::string(c.commands) + " Y");
    ExpectNear(s.axisZ, c.z.x, c.z.y, c.z.z, std::string(c.commands) + " Z");
    ExpectNear(s.position, 1, 2, 3, c.commands);
    // The turn is about the scope's corner, not its middle: the position stays and the centre is
    // found again from the new axes.
    const tVector3 centre = s.position + (s.axisX * 3 + s.axisY * 5 + s.axisZ * 7) * 0.5f;
    ExpectNear(s.centre, centre.x, centre.y, centre.z, c.commands);
  }
}

TEST(Execute, RepeatPieces) {
  // The argument is the wanted width on a scope 10 wide, and the pieces are fitted to fill it: 3
  // gives three of 10 / 3, 20 gives one of 10. Zero, or a size using index, gives none, and -4
  // gives two of 5. Of two successors the first is used.
  struct Case {
    const char* commands;
    tU32 count;
    tF32 width;
  } cases[] = {{"RepeatX(3){A}", 3, 10.0f / 3}, {"RepeatX(20){A}", 1, 10},
               {"RepeatX(index+1){A}", 0, 0},   {"RepeatX(0){A}", 0, 0},
               {"RepeatX(-4){A}", 2, 5},        {"RepeatX(3){A,B}", 3, 10.0f / 3}};
  for (const Case& c : cases) {
    RuleRun r(c.commands, ScopeAt(0, 0, 0, 10, 5, 7));
    ASSERT_TRUE(r.compiled);
    ASSERT_EQ(r.shape.children.count, c.count) << c.commands;
    for (tU32 i = 0; i < c.count; i++) {
      const CgaShape& child = r.Child(i);
      EXPECT_STREQ(child.name, "A") << c.commands;
      EXPECT_NEAR(child.scope.size.x, c.width, 1e-5f) << c.commands;
      EXPECT_NEAR(child.scope.position.x, c.width * tF32(i), 1e-4f) << c.commands;
      EXPECT_NEAR(child.scope.centre.x, c.width * (tF32(i) + 0.5f), 1e-4f) << c.commands;
    }
    EXPECT_EQ(r.shape.arguments.count, 0u) << "the index argument is removed again";
  }
}

TEST(Execute, RepeatPassesTheIndexToSuccessorArguments) {
  RuleRun two("RepeatX(2){A(index*2)}", ScopeAt(0, 0, 0, 4, 5, 7));
  ASSERT_TRUE(two.compiled);
  ASSERT_EQ(two.shape.children.count, 2u);
  EXPECT_FLOAT_EQ(two.Child(0).arguments[0].value, 0);
  EXPECT_FLOAT_EQ(two.Child(1).arguments[0].value, 2);
}

TEST(Execute, SubdivisionWithoutClamping) {
  // On a height of 10, fixed sizes are taken as written and r sizes share the rest: (10 - 2) / 2 =
  // 4 each in the first case. Without clamping, 6 and 8 leave the middle piece 10 - 14 = -4, so
  // the next one starts back at 2.
  struct Case {
    const char* commands;
    std::vector<tF32> heights;
  } cases[] = {{"SubdivY(2,1r,1r){A,B,C}", {2, 4, 4}},
               {"SubdivY(2,3){A,B}", {2, 3}},
               {"SubdivY(6,1r,8){A,B,C}", {6, -4, 8}},
               {"SubdivY(1r,3r){A,B}", {2.5f, 7.5f}}};
  for (const Case& c : cases) {
    RuleRun r(c.commands, ScopeAt(0, 0, 0, 3, 10, 7));
    ASSERT_TRUE(r.compiled);
    ASSERT_EQ(r.shape.children.count, c.heights.size()) << c.commands;
    tF32 bottom = 0;
    for (tU32 i = 0; i < c.heights.size(); i++) {
      EXPECT_NEAR(r.Child(i).scope.size.y, c.heights[i], 1e-5f) << c.commands;
      EXPECT_NEAR(r.Child(i).scope.position.y, bottom, 1e-5f) << c.commands;
      EXPECT_EQ(r.Child(i).name[0], char('A' + i)) << c.commands;
      bottom += c.heights[i];
    }
  }
}

TEST(Execute, ComponentFaces) {
  RuleRun r("ExtractFacades(){W,D}", ScopeAt(1, 2, 3, 3, 5, 7));
  ASSERT_TRUE(r.compiled);
  ASSERT_EQ(r.shape.children.count, 8u);
  // The faces come in the order z = 3, x = 4, x = 1, z = 10. Each has no depth, a corner where its
  // own x axis starts, and a z axis pointing into the box.
  struct Face {
    tVector3 size, position, x, z;
  } faces[] = {
      {tVector3(3, 5, 0), tVector3(1, 2, 3), tVector3(1, 0, 0), tVector3(0, 0, 1)},
      {tVector3(7, 5, 0), tVector3(4, 2, 3), tVector3(0, 0, 1), tVector3(-1, 0, 0)},
      {tVector3(7, 5, 0), tVector3(1, 2, 10), tVector3(0, 0, -1), tVector3(1, 0, 0)},
      {tVector3(3, 5, 0), tVector3(4, 2, 10), tVector3(-1, 0, 0), tVector3(0, 0, -1)},
  };
  for (tU32 f = 0; f < 4; f++)
    for (tU32 s = 0; s < 2; s++) {
      // Children are grouped by face: both successors of one face come before the next face, so
      // face 1 owns children 2 and 3.
      const CgaShape& c = r.Child(f * 2 + s);
      const std::string what = "face " + std::to_string(f);
      EXPECT_EQ(c.name[0], s ? 'D' : 'W');
      ExpectNear(c.scope.size, faces[f].size.x, faces[f].size.y, 0, what);
      ExpectNear(c.scope.position, faces[f].position.x, faces[f].position.y, faces[f].position.z,
                 what);
      ExpectNear(c.scope.axisX, faces[f].x.x, faces[f].x.y, faces[f].x.z, what);
      ExpectNear(c.scope.axisZ, faces[f].z.x, faces[f].z.y, faces[f].z.z, what);
      const tVector3 centre = faces[f].position + faces[f].x * (faces[f].size.x / 2) +
                              tVector3(0, faces[f].size.y / 2, 0);
      ExpectNear(c.scope.centre, centre.x, centre.y, centre.z, what);
    }
  RuleRun roof("ExtractRoof(){R}", ScopeAt(1, 2, 3, 3, 5, 7));
  ASSERT_EQ(roof.shape.children.count, 1u);
  const CgaScope& top = roof.Child(0).scope;
  ExpectNear(top.size, 3, 7, 0, "roof");
  // The roof lies at y = 2 + 5 = 7. Its y axis runs along the box's z, so its second size is the
  // depth 7, and its z axis points down into the box.
  ExpectNear(top.position, 1, 7, 3, "roof");
  ExpectNear(top.axisY, 0, 0, 1, "roof");
  ExpectNear(top.axisZ, 0, -1, 0, "roof");
}

TEST(Execute, IndexArgumentsOfFaces) {
  RuleRun r("ExtractFacades(){W(index)}");
  ASSERT_EQ(r.shape.children.count, 4u);
  for (tU32 i = 0; i < 4; i++) EXPECT_FLOAT_EQ(r.Child(i).arguments[0].value, tF32(i));
}

TEST(Execute, InstanceRoundsTheIndex) {
  tIOpResult in0, in1;
  tIOpResult* slots[3] = {&in0, &in1, nullptr};
  // The index is rounded, so 0.6 picks slot 1 and 0.4 slot 0; -0.6 and divisions by zero end at
  // slot 0. The empty slot 2 and the index 7, past the end, still give a child, but one without
  // input or uv remap.
  struct Case {
    const char* commands;
    tIOpResult* input;
  } cases[] = {{"I(0)", &in0},    {"I(0.6)", &in1},  {"I(0.4)", &in0}, {"I(2)", nullptr},
               {"I(7)", nullptr}, {"I(-0.6)", &in0}, {"I(1/0)", &in0}, {"I(-1/0)", &in0}};
  for (const Case& c : cases) {
    RuleRun r(std::string("RemapUV(2,3,4,5);") + c.commands, ScopeAt(0, 0, 0), "A", slots, 3);
    ASSERT_TRUE(r.compiled) << r.Message();
    ASSERT_EQ(r.shape.children.count, 1u);
    const CgaShape& child = r.Child(0);
    EXPECT_EQ(child.name[0], 0);
    EXPECT_EQ(child.input ? child.input->editMesh : nullptr, c.input) << c.commands;
    EXPECT_EQ(child.uvRemapFlag, c.input ? 1 : 0) << c.commands;
    EXPECT_FLOAT_EQ(child.uvRemap[3], c.input ? 5 : 0);
  }
}

TEST(Execute, UvScopeAndPushPop) {
  // The first Pop finds the stack empty and changes nothing.
  RuleRun r("Pop;Push;S(1,1,1);T(5,0,0);SetupUV();Pop;A;Push", ScopeAt(0, 0, 0, 3, 5, 7));
  ASSERT_TRUE(r.compiled);
  ExpectNear(r.shape.scope.size, 3, 5, 7, "restored");
  ExpectNear(r.shape.scope.position, 0, 0, 0, "restored");
  // Pop brings back the scope but not the uv scope, so what SetupUV stored between Push and Pop
  // lasts and passes to the child made afterwards.
  ExpectNear(r.shape.uvScope.size, 1, 1, 1, "uv scope");
  ExpectNear(r.shape.uvScope.position, 5, 0, 0, "uv scope");
  ASSERT_EQ(r.shape.children.count, 1u);
  ExpectNear(r.Child(0).uvScope.position, 5, 0, 0, "inherited");
  // The last Push has no Pop after it, so its entry stays; the leading Pop is what balances it for
  // the compile.
  EXPECT_EQ(r.g.scopeStack.count, 1u);
}

TEST(Execute, SymbolArguments) {
  RuleRun r("B(h,Window,2,S.X);q;p", ScopeAt(0, 0, 0, 3, 5, 7), "var:h=4;\nA(p,q)");
  ASSERT_TRUE(r.compiled) << r.Message();
  // The shape carries no arguments: the parameter-named symbols keep their own names.
  ASSERT_EQ(r.shape.children.count, 3u);
  // Arguments are worked out as the child is made: h is 4, S.X is the width 3, and the unknown
  // Window is passed as a name.
  const CgaShape& b = r.Child(0);
  ASSERT_EQ(b.arguments.count, 4u);
  EXPECT_FLOAT_EQ(b.arguments[0].value, 4);
  EXPECT_STREQ(b.arguments[1].name, "Window");
  EXPECT_FLOAT_EQ(b.arguments[2].value, 2);
  EXPECT_FLOAT_EQ(b.arguments[3].value, 3);
  EXPECT_STREQ(r.Child(1).name, "q");

  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("A(p,q):NULL->q;p", nullptr, 0));
  CgaShape s;
  // The arguments stand in the order p, q: first a name, then a number. The rule uses q before p,
  // so the first child is named from argument 1 and the second from argument 0.
  CgaShapeArg* a = s.arguments.Append();
  a->value = 0;
  tStrCopy(a->name, "Door");
  a = s.arguments.Append();
  a->value = 3;
  a->name[0] = 0;
  g.rules[0]->Apply(g, &s);
  ASSERT_EQ(s.children.count, 2u);
  EXPECT_STREQ(s.children[0]->name, "") << "a number argument gives the empty name";
  EXPECT_STREQ(s.children[1]->name, "Door");
}

}  // namespace
