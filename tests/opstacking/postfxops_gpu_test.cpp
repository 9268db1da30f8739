// The effect operators' exec functions, called through the descriptor table as stack processing
// calls them: the effect each creates, the fields it writes and the graph it wires.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "engine/effects.hpp"
#include "engine/effects_multipass.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "gpu_doc_fixture.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opresults.hpp"

using namespace optest;

namespace {

// The leaf of the tests' graphs: an effect that draws nothing.
class tLeafEffect : public tIEffect {
 public:
  // The tests only compare this effect's address and viewport and never render, so there is no
  // texture to return.
  tTexture2dDx11* Run(tF32, tTexture2dDx11**, tU32, const tI32*) override { return nullptr; }
};

// Creates the effect only when the slot is empty. A repeated call keeps the same object, so
// pointers a test took earlier still compare equal.
void EffectSourceExec(tIOpResult** result) {
  if (!*result) *result = new tFxOpResult(new tLeafEffect());
}
// Source for "Camera", which stacks on a scene and not on an effect.
void SceneSourceExec(tIOpResult** result) { tGetOrCreateOpResult<tSceneOpResult>(result, "t", 1); }
// A C++ array cannot have zero length, so one entry of type None fills the list.
constexpr tParamSpec kNoParams[] = {{tParamType::None, "", tOpParamValue(), 0}};
const tOpDescriptor kEffectSource =
    WithExec(MakeDescriptor(230, tOpResultType::Effect, 0, kNoParams, 0, 0),
             tOpExecAddress<&EffectSourceExec>());
const tOpDescriptor kSceneSource =
    WithExec(MakeDescriptor(231, tOpResultType::Scene, 0, kNoParams, 0, 0),
             tOpExecAddress<&SceneSourceExec>());

// The cast is unchecked: the operator must have run and must hold an effect result. The scene
// source under "Camera" does not qualify.
tFxOpResult* Fx(tOp* op) { return static_cast<tFxOpResult*>(op->result); }

// Animated values as a script would leave them; colours take their four components.
void SetFloats(tOp* op, const char* name, std::initializer_list<tF32> v) {
  // The parameter is found by its name in the operator's descriptor and the values go to
  // consecutive floats from there. Nothing checks the count, so the list must not be longer than
  // the parameter has components.
  tF32* p = op->GetFloatAnim(tOpParamIndex(*op->descriptor, name));
  for (tF32 x : v) *p++ = x;
}
// Works like SetFloats. Colours are given as integers from 0 to 255 per channel, which the execs
// scale to 0..1.
void SetInts(tOp* op, const char* name, std::initializer_list<tI32> v) {
  tI32* p = op->GetIntAnim(tOpParamIndex(*op->descriptor, name));
  for (tI32 x : v) *p++ = x;
}

// Places an operator under prepared sources, then lets a test set animated values, call Execute
// and inspect the effect in the result. The sources and the point of view belong to the document
// that is current when Build runs, so a test that replaces the document must also clear the source
// list before it builds again.
class EffectOpTest : public GpuDocTest {
 protected:
  // An effect operator of the table at (x, 1) over sources in row 0 (one per input, four cells
  // each), linked to a point of view and a render target where it has such links.
  tOp* Build(const char* name, tU32 inputs = 1) {
    // Source i starts at x = 4 * i and the operator is 4 * inputs cells wide, so it touches each
    // of them. With two inputs the sources sit at 0 and 4 under a width of 8, and the input order
    // runs from left to right.
    for (tU32 i = 0; i < inputs; i++) {
      sources.push_back(
          Place(strcmp(name, "Camera") == 0 ? kSceneSource : kEffectSource, tI32(4 * i), 0));
    }
    tOp* op = Add("Effect", name, 0, 1, tI32(4 * inputs));
    // Column 40 is far from the stack, so the point of view can reach the operator only through
    // its link and never as a stacked input.
    pov = Add("Misc", "POV", 40, 0);
    pov->result = new tPovOpResult();  // the POV's own exec is not the subject here
    Connect();
    // The sources must have results before the tests call SourceEffect, which reads them without a
    // null check, and before the operator's exec looks for its inputs.
    for (tOp* s : sources) s->Execute();
    // For an operator without such a link no name matches, and the call only connects again.
    LinkAll(op, "Point-of-view", pov);
    return op;
  }
  // Sets every parameter with this name. The link stores the target's id and not its pointer, so
  // the document is connected again afterwards.
  void LinkAll(tOp* op, const char* link, tOp* target) {
    for (tU32 i = 0; i < op->paramCount; i++) {
      if (!strcmp(op->GetParamDescriptor(i).name, link)) op->SetLink(i, target->id);
    }
    Connect();
  }
  // Valid from Build on, which puts the result in place by hand. Tests change the camera and
  // viewport through it between two calls of an exec.
  tPovOpResult* Pov() { return static_cast<tPovOpResult*>(pov->result); }
  tIEffect* SourceEffect(tU32 i) { return Fx(sources[i])->effect; }

  // In input order. Build appends and does not clear.
  std::vector<tOp*> sources;
  tOp* pov = nullptr;
};

// Where a field lies in its effect, for the byte comparison of everything else.
typedef std::function<std::pair<size_t, size_t>(tIEffect*)> tFieldSpan;
// T is the effect's own class and is named by the caller; B, the class that declares the member,
// is deduced and may be a base of T, as with tIEffect::filtered in the "Downsample" row.
template <class T, class B, class M>
tFieldSpan Field(M B::*member) {
  // The offset is measured on a live object, because offsetof is not guaranteed for classes with
  // virtual functions. Both addresses come from the same T, so a member inherited from a base
  // still gets its distance from the start of the whole object.
  return [member](tIEffect* e) {
    T* t = static_cast<T*>(e);
    B* b = t;
    const char* p = reinterpret_cast<const char*>(&(b->*member));
    return std::make_pair(size_t(p - reinterpret_cast<const char*>(t)), sizeof(M));
  };
}

void ExpectVec2(const tVector2& v, tF32 x, tF32 y) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
}

void ExpectVec4(const tVector4& v, tF32 x, tF32 y, tF32 z, tF32 w, const char* what) {
  EXPECT_FLOAT_EQ(v.x, x) << what;
  EXPECT_FLOAT_EQ(v.y, y) << what;
  EXPECT_FLOAT_EQ(v.z, z) << what;
  EXPECT_FLOAT_EQ(v.w, w) << what;
}

// 1/255 rounded to a float: 51 * k255 is about 0.2. The product with 255 may miss 1 by a rounding
// step, which EXPECT_FLOAT_EQ tolerates.
constexpr tF32 k255 = 0.003921569f;

// One row of the table test. Whatever the change makes the second call write must appear in the
// list of fields, or the byte comparison fails.
struct tExecCase {
  const char* name;
  std::function<bool(tIEffect*)> isClass;
  // The comparison walks the whole object through a base pointer, so the size has to be that of
  // the derived class; sizeof(tIEffect) would leave its own fields unseen.
  size_t size;                                      // of the effect class
  std::function<void(tOp*, tPovOpResult*)> change;  // values of the second call
  std::function<void(tIEffect*)> expect;            // the fields the second call wrote
  // An empty list, as for "FXAA", demands that a second call changes no byte at all.
  std::vector<tFieldSpan> fields;                   // those fields
};

// A null effect fails this check too, since dynamic_cast of null gives null.
template <class T>
std::function<bool(tIEffect*)> Is() {
  return [](tIEffect* e) { return dynamic_cast<T*>(e) != nullptr; };
}

// The point of view the second calls see: another camera and viewport.
void MovePov(tPovOpResult* p) {
  // With the rest of the matrices left alone, this moves x by 3 in the view and scales x by 2 in
  // the projection. The cases can therefore tell the two apart.
  p->camera.view.m[12] = 3;
  p->camera.projection.m[0] = 2;
  p->viewport = tVector4(0.25f, 0, 1, 0.5f);
}

// One row for each operator tested with a single input and a single effect. "Blur", "Merge",
// "Camera" and "Save" wire their graphs differently and have their own tests below.
std::vector<tExecCase> Cases() {
  typedef tOp O;
  return {
      {"Noise",
       Is<tNoiseEffect>(),
       sizeof(tNoiseEffect),
       [](O* op, tPovOpResult*) {
         SetInts(op, "Type", {2});
         SetInts(op, "Color", {255, 0, 51, 255});
       },
       [](tIEffect* e) {
         auto* n = static_cast<tNoiseEffect*>(e);
         EXPECT_EQ(n->type, 2u);
         ExpectVec4(n->colour, 1, 0, 51 * k255, 1, "colour");
       },
       {Field<tNoiseEffect>(&tNoiseEffect::type), Field<tNoiseEffect>(&tNoiseEffect::colour)}},
      {"Debug",
       Is<tDebugEffect>(),
       sizeof(tDebugEffect),
       [](O* op, tPovOpResult*) {
         SetFloats(op, "Depth range", {1, 50});
       },
       [](tIEffect* e) { ExpectVec2(static_cast<tDebugEffect*>(e)->depthRange, 1, 50); },
       {Field<tDebugEffect>(&tDebugEffect::depthRange)}},
      {"FXAA",
       Is<tFxaaEffect>(),
       sizeof(tFxaaEffect),
       [](O*, tPovOpResult*) {},
       [](tIEffect*) {},
       {}},
      {"Downsample",
       Is<tDownsampleEffect>(),
       sizeof(tDownsampleEffect),
       [](O* op, tPovOpResult*) {
         SetFloats(op, "Amount", {0.25f, 0.75f});
         SetInts(op, "Filter", {0});
       },
       [](tIEffect* e) {
         ExpectVec2(static_cast<tDownsampleEffect*>(e)->amount, 0.25f, 0.75f);
         // This flag is declared in the base class, so its span is taken with tIEffect as the
         // declaring class.
         EXPECT_EQ(e->filtered, 0);
       },
       {Field<tDownsampleEffect>(&tDownsampleEffect::amount),
        Field<tDownsampleEffect>(&tIEffect::filtered)}},
      {"Fog",
       Is<tFogEffect>(),
       sizeof(tFogEffect),
       [](O* op, tPovOpResult*) {
         SetInts(op, "Type", {1});
         SetFloats(op, "Start", {2});
         SetFloats(op, "End", {20});
         SetFloats(op, "Density", {0.5f});
         SetInts(op, "Color", {0, 255, 0, 255});
       },
       [](tIEffect* e) {
         auto* f = static_cast<tFogEffect*>(e);
         EXPECT_EQ(f->type, 1u);
         EXPECT_EQ(f->start, 2.0f);
         EXPECT_EQ(f->end, 20.0f);
         EXPECT_EQ(f->density, 0.5f);
         ExpectVec4(f->colour, 0, 1, 0, 1, "colour");
       },
       {Field<tFogEffect>(&tFogEffect::type), Field<tFogEffect>(&tFogEffect::start),
        Field<tFogEffect>(&tFogEffect::end), Field<tFogEffect>(&tFogEffect::density),
        Field<tFogEffect>(&tFogEffect::colour)}},
      {"Adjust",
       Is<tAdjustEffect>(),
       sizeof(tAdjustEffect),
       [](O* op, tPovOpResult*) {
         SetFloats(op, "Brightness", {2});
         SetFloats(op, "Contrast", {3});
         SetInts(op, "Color", {255, 128, 0, 255});
         SetInts(op, "Subtract", {10, 20, 30, 255});
         SetInts(op, "Add", {1, 2, 3, 255});
       },
       [](tIEffect* e) {
         auto* a = static_cast<tAdjustEffect*>(e);
         // Brightness multiplies all four components: green is 2 * 128 / 255, about 1.004, and an
         // opaque alpha becomes 2.
         ExpectVec4(a->colourScale, 2, 2 * 128 * k255, 0, 2, "scale, alpha included");
         // The other two colours are scaled to 0..1 but not multiplied by the brightness of 2: 10
         // becomes about 0.039.
         ExpectVec4(a->subtractColour, 10 * k255, 20 * k255, 30 * k255, 1, "subtract");
         ExpectVec4(a->addColour, 1 * k255, 2 * k255, 3 * k255, 1, "add");
         EXPECT_EQ(a->contrast, 3.0f);
       },
       {Field<tAdjustEffect>(&tAdjustEffect::colourScale),
        Field<tAdjustEffect>(&tAdjustEffect::subtractColour),
        Field<tAdjustEffect>(&tAdjustEffect::addColour),
        Field<tAdjustEffect>(&tAdjustEffect::contrast)}},
      {"HDR",
       Is<tHdrEffect>(),
       sizeof(tHdrEffect),
       [](O* op, tPovOpResult*) {
         SetFloats(op, "Eye Adaption Speed", {2});
         SetFloats(op, "Middle Gray", {0.5f});
         SetFloats(op, "White Point", {1.5f});
       },
       [](tIEffect* e) {
         auto* h = static_cast<tHdrEffect*>(e);
         EXPECT_EQ(h->adaptationSpeed, 2.0f);
         EXPECT_EQ(h->middleGray, 0.5f);
         // The effect keeps the square of the parameter: 1.5 * 1.5 = 2.25.
         EXPECT_FLOAT_EQ(h->whitePointSquared, 2.25f);
       },
       {Field<tHdrEffect>(&tHdrEffect::adaptationSpeed), Field<tHdrEffect>(&tHdrEffect::middleGray),
        Field<tHdrEffect>(&tHdrEffect::whitePointSquared)}},
      {"DoF2",
       Is<tDof2Effect>(),
       sizeof(tDof2Effect),
       [](O* op, tPovOpResult*) {
         // The focal distance stays in metres. Lengths in millimetres, the bokeh size and the
         // threshold are divided by 1000, so 35 becomes 0.035, and the angle goes from 90 degrees
         // to pi / 2 radians.
         SetFloats(op, "Focal distance (meters)", {10});
         SetFloats(op, "Focal length (mm)", {35});
         SetFloats(op, "Aperture (mm)", {20});
         SetFloats(op, "Max bokeh(CoC) size", {10});
         SetFloats(op, "Virtual sensor height (mm)", {36});
         SetFloats(op, "Bokeh angle (degrees)", {90});
         SetFloats(op, "Low CoC threshold", {5});
         SetInts(op, "Samples per blur", {40});
         SetInts(op, "Low CoC samples per blur", {0});
       },
       [](tIEffect* e) {
         auto* d = static_cast<tDof2Effect*>(e);
         EXPECT_EQ(d->focalDistance, 10.0f);
         EXPECT_FLOAT_EQ(d->focalLength, 0.035f);
         EXPECT_FLOAT_EQ(d->aperture, 0.02f);
         EXPECT_FLOAT_EQ(d->maxCoc, 0.01f);
         EXPECT_FLOAT_EQ(d->sensorHeight, 0.036f);
         EXPECT_FLOAT_EQ(d->bokehAngle, 1.5707964f);
         EXPECT_FLOAT_EQ(d->lowThreshold, 0.005f);
         EXPECT_EQ(d->samplesPerBlur, 32u) << "40 clamped";
         EXPECT_EQ(d->lowSamplesPerBlur, 1u) << "0 clamped";
       },
       {Field<tDof2Effect>(&tDof2Effect::focalDistance),
        Field<tDof2Effect>(&tDof2Effect::focalLength), Field<tDof2Effect>(&tDof2Effect::aperture),
        Field<tDof2Effect>(&tDof2Effect::maxCoc), Field<tDof2Effect>(&tDof2Effect::sensorHeight),
        Field<tDof2Effect>(&tDof2Effect::bokehAngle),
        Field<tDof2Effect>(&tDof2Effect::lowThreshold),
        Field<tDof2Effect>(&tDof2Effect::samplesPerBlur),
        Field<tDof2Effect>(&tDof2Effect::lowSamplesPerBlur)}},
      {"SSAO2",
       Is<tSsao2Effect>(),
       sizeof(tSsao2Effect),
       [](O* op, tPovOpResult* p) {
         // The camera must follow the point of view. Its viewport moves as well, but the effect's
         // viewport is not among the listed fields, so the exec must keep the one from its input.
         MovePov(p);
         SetFloats(op, "Radius (meter)", {3});
         SetInts(op, "Samples", {16});
         SetFloats(op, "Bias", {0.01f});
         SetFloats(op, "Epsilon", {0.02f});
         SetFloats(op, "Intensity", {4});
         SetFloats(op, "Contrast", {2});
         SetInts(op, "Blurred", {0});
       },
       [](tIEffect* e) {
         auto* s = static_cast<tSsao2Effect*>(e);
         EXPECT_EQ(s->camera.view.m[12], 3.0f);
         EXPECT_EQ(s->camera.projection.m[0], 2.0f);
         EXPECT_EQ(s->radius, 3.0f);
         EXPECT_EQ(s->samples, 16u);
         EXPECT_EQ(s->bias, 0.01f);
         EXPECT_EQ(s->epsilon, 0.02f);
         EXPECT_EQ(s->intensity, 4.0f);
         EXPECT_EQ(s->contrast, 2.0f);
         EXPECT_EQ(s->blurred, 0);
       },
       {Field<tSsao2Effect>(&tSsao2Effect::camera), Field<tSsao2Effect>(&tSsao2Effect::radius),
        Field<tSsao2Effect>(&tSsao2Effect::samples), Field<tSsao2Effect>(&tSsao2Effect::bias),
        Field<tSsao2Effect>(&tSsao2Effect::epsilon), Field<tSsao2Effect>(&tSsao2Effect::intensity),
        Field<tSsao2Effect>(&tSsao2Effect::contrast), Field<tSsao2Effect>(&tSsao2Effect::blurred)}},
      {"Radial blur",
       Is<tRadialBlurEffect>(),
       sizeof(tRadialBlurEffect),
       [](O* op, tPovOpResult* p) {
         MovePov(p);
         SetFloats(op, "World origin", {1, 2, 3});
         SetFloats(op, "Distance", {5});
         SetFloats(op, "Strength", {3});
         SetInts(op, "Steps", {16});
       },
       [](tIEffect* e) {
         auto* r = static_cast<tRadialBlurEffect*>(e);
         // Projection (x scaled by 2) first, then the view (x moved by 3), no division by w.
         EXPECT_FLOAT_EQ(r->origin.x, (1 * 2 + 3 + 1) * 0.5f);
         // Adding 1 and halving maps -1..1 to 0..1. With the origin (1, 2, 3) the results are x =
         // 3, y = 1.5 and z = 2: y is not flipped, z gets the same mapping, and values outside
         // 0..1 are not clamped.
         EXPECT_FLOAT_EQ(r->origin.y, (2 + 1) * 0.5f);
         EXPECT_FLOAT_EQ(r->origin.z, (3 + 1) * 0.5f);
         // A distance of 5 is stored as a thousandth of itself.
         EXPECT_FLOAT_EQ(r->stepLength, 0.005f);
         EXPECT_EQ(r->strength, 3.0f);
         EXPECT_EQ(r->steps, 16u);
       },
       {Field<tRadialBlurEffect>(&tRadialBlurEffect::origin),
        Field<tRadialBlurEffect>(&tRadialBlurEffect::stepLength),
        Field<tRadialBlurEffect>(&tRadialBlurEffect::strength),
        Field<tRadialBlurEffect>(&tRadialBlurEffect::steps)}},
      {"Halo",
       Is<tHaloEffect>(),
       sizeof(tHaloEffect),
       [](O* op, tPovOpResult*) {
         // This point has to be visible, because the exec leaves the fields alone for one that is
         // not; the halo test below covers those.
         SetFloats(op, "Position", {0, 0, 5});
         SetInts(op, "Color", {255, 0, 0, 255});
         SetFloats(op, "Size", {0.2f, 0.3f});
         SetFloats(op, "Power", {4});
         SetInts(op, "Occlusion test", {1});
       },
       [](tIEffect* e) {
         auto* h = static_cast<tHaloEffect*>(e);
         ExpectVec4(h->colour, 1, 0, 0, 1, "colour");
         // Identity view and projection: the centre of the screen, 5 in front, w 1.
         ExpectVec4(h->screenPosition, 0.5f, 0.5f, 5, 1, "screen position");
         ExpectVec2(h->size, 0.2f, 0.3f);
         EXPECT_EQ(h->power, 4.0f);
         EXPECT_EQ(h->occlusionTest, 1u);
       },
       {Field<tHaloEffect>(&tHaloEffect::colour), Field<tHaloEffect>(&tHaloEffect::screenPosition),
        Field<tHaloEffect>(&tHaloEffect::size), Field<tHaloEffect>(&tHaloEffect::power),
        Field<tHaloEffect>(&tHaloEffect::occlusionTest)}},
  };
}

// The common pattern: the effect of its class on the first call, wired to the input; the
// second call keeps both objects and writes exactly the listed fields.
TEST_F(EffectOpTest, EachExecMakesItsEffectAndWritesOnlyItsFields) {
  for (const tExecCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh document, so its operators do not share cells with those of the row
    // before.
    tDemoDoc::Destroy();
    tDemoDoc::Create();
    page = g_demoDoc->AddPage();
    // Without this, sources[0] would still be an operator of the destroyed document.
    sources.clear();
    tOp* op = Build(c.name);
    // Values that differ from a full viewport, so that an inherited one can be told from a
    // default.
    SourceEffect(0)->viewport = tEffectViewport{0.5f, 0.25f, 1, 1};
    op->Execute();
    ASSERT_NE(op->result, nullptr);
    EXPECT_EQ(op->result->op, op);
    tFxOpResult* r = Fx(op);
    tIEffect* e = r->effect;
    // Must stop the test on failure: the casts and the byte copy below rely on the object being of
    // this class and at least c.size bytes long.
    ASSERT_TRUE(c.isClass(e));
    EXPECT_EQ(r->secondEffect, nullptr);
    ASSERT_EQ(e->inputs.count, 1u);
    EXPECT_EQ(e->inputs[0], SourceEffect(0));
    EXPECT_EQ(e->viewport.x0, 0.5f) << "the input's viewport travels down";
    EXPECT_EQ(e->viewport.y0, 0.25f);

    // Taken after the first call, so only what the second call changes shows up. The copy includes
    // the inputs member, which means rebuilding the wiring has to end in the same bytes.
    std::vector<char> before(reinterpret_cast<const char*>(e),
                             reinterpret_cast<const char*>(e) + c.size);
    c.change(op, Pov());
    op->Execute();
    EXPECT_EQ(op->result, r);
    EXPECT_EQ(r->effect, e);
    c.expect(e);
    // One flag per byte of the effect: a field at offset 16 with size 4 would set flags 16 to 19.
    std::vector<bool> listed(c.size, false);
    for (const tFieldSpan& f : c.fields) {
      const std::pair<size_t, size_t> span = f(e);
      for (size_t i = 0; i < span.second; i++) listed[span.first + i] = true;
    }
    const char* after = reinterpret_cast<const char*>(e);
    size_t changedElsewhere = 0;
    // Adds 1 for each byte that differs and belongs to no listed field. A listed field that failed
    // to change is not counted here; c.expect catches that.
    for (size_t i = 0; i < c.size; i++) changedElsewhere += !listed[i] && before[i] != after[i];
    EXPECT_EQ(changedElsewhere, 0u) << "bytes outside the listed fields changed";
  }
}

TEST_F(EffectOpTest, RestackingFogWiresOnlyTheNewInput) {
  tOp* fog = Build("Fog", 1);
  fog->Execute();
  tIEffect* e = Fx(fog)->effect;
  ASSERT_EQ(e->inputs.count, 1u);
  EXPECT_EQ(e->inputs[0], SourceEffect(0));
  // Move the source away and put another above.
  sources[0]->pos = tPoint(60, 10);
  // Takes the cells the first source has left. The stacking follows from positions, so Connect
  // must run before the fog sees its new input.
  tOp* other = Place(kEffectSource, 0, 0);
  Connect();
  other->Execute();
  Fx(other)->effect->viewport = tEffectViewport{0, 0, 0.5f, 0.5f};
  fog->Execute();
  EXPECT_EQ(Fx(fog)->effect, e);
  // A count of 1 shows that the old input was dropped and the new one was not just appended.
  ASSERT_EQ(e->inputs.count, 1u);
  EXPECT_EQ(e->inputs[0], Fx(other)->effect);
  EXPECT_EQ(e->viewport.x1, 0.5f);
}

TEST_F(EffectOpTest, BlurChainsItsTwoPassesByDirection) {
  tOp* blur = Build("Blur");
  SetInts(blur, "Iterations", {4});
  // The first value is the horizontal distance, the second the vertical one.
  SetInts(blur, "Distance", {3, 5});
  // Stored values past the range count as the nearest end: each case follows one of another
  // direction, so wiring left from before shows.
  struct Case {
    tI32 stored;
    const char* what;
    // The direction expected after clamping to 0..2: a stored -2 acts as 0 and a stored 7 as 2.
    tI32 direction;
  } cases[] = {{2, "Both", 2},           {0, "Horizontal", 0},   {1, "Vertical", 1},
               {2, "Both again", 2},     {-2, "below range", 0}, {1, "Vertical again", 1},
               {7, "past the range", 2}, {-1, "just below", 0}};
  tIEffect* first = nullptr;
  tIEffect* second = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetInts(blur, "Direction", {c.stored});
    blur->Execute();
    tFxOpResult* r = Fx(blur);
    ASSERT_NE(dynamic_cast<tBlurEffect*>(r->effect), nullptr);
    ASSERT_NE(dynamic_cast<tBlurEffect*>(r->secondEffect), nullptr);
    // The first round fixes both objects, and the later rounds must reuse them whatever the
    // direction.
    if (!first) first = r->effect, second = r->secondEffect;
    EXPECT_EQ(r->effect, first);
    EXPECT_EQ(r->secondEffect, second);
    tBlurEffect* e = static_cast<tBlurEffect*>(r->effect);
    tBlurEffect* s = static_cast<tBlurEffect*>(r->secondEffect);
    ASSERT_EQ(e->inputs.count, 1u);
    EXPECT_EQ(e->passCount, 4u);
    if (c.direction == 2) {
      // input -> secondEffect (3, 0) -> effect (0, 5)
      EXPECT_EQ(e->inputs[0], s);
      ExpectVec2(e->distance, 0, 5);
      ASSERT_EQ(s->inputs.count, 1u);
      EXPECT_EQ(s->inputs[0], SourceEffect(0));
      ExpectVec2(s->distance, 3, 0);
      EXPECT_EQ(s->passCount, 4u);
    } else {
      // With one direction the second effect still exists but is bypassed: the first reads the
      // source directly, with (3, 0) for horizontal or (0, 5) for vertical. A link left over from
      // a "Both" round would fail here.
      EXPECT_EQ(e->inputs[0], SourceEffect(0));
      ExpectVec2(e->distance, c.direction == 0 ? 3.0f : 0.0f, c.direction == 0 ? 0.0f : 5.0f);
    }
  }
  // The count is compared as unsigned, where a plain conversion of -3 would give 4294967293
  // passes.
  SetInts(blur, "Iterations", {-3});  // a project value out of range: no passes
  blur->Execute();
  EXPECT_EQ(Fx(blur)->effect->passCount, 0u);
}

TEST_F(EffectOpTest, MergeTakesTheLastInputsViewport) {
  tOp* merge = Build("Merge", 2);
  // The inputs cover the left and right halves, so x0 = 0.5 together with x1 = 1 can only come
  // from the second.
  SourceEffect(0)->viewport = tEffectViewport{0, 0, 0.5f, 1};
  SourceEffect(1)->viewport = tEffectViewport{0.5f, 0, 1, 1};
  SetInts(merge, "Clear color", {255, 0, 0, 255});
  SetInts(merge, "Mode", {3});
  SetFloats(merge, "Ratios", {0.25f, 0.5f});
  SetInts(merge, "Depth test", {1});
  merge->Execute();
  auto* e = dynamic_cast<tMergeEffect*>(Fx(merge)->effect);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->inputs.count, 2u);
  EXPECT_EQ(e->inputs[0], SourceEffect(0));
  EXPECT_EQ(e->inputs[1], SourceEffect(1));
  EXPECT_EQ(e->viewport.x0, 0.5f);
  EXPECT_EQ(e->viewport.x1, 1.0f);
  ExpectVec4(e->clearColour, 1, 0, 0, 1, "clear colour");
  EXPECT_EQ(e->mode, 3u);
  ExpectVec2(e->ratios, 0.25f, 0.5f);
  EXPECT_EQ(e->depthTest, 1u);
  merge->Execute();
  EXPECT_EQ(e->inputs.count, 2u) << "rebuilt, not appended to";
}

TEST_F(EffectOpTest, CameraRendersTheSceneThroughThePointOfView) {
  tOp* camera = Build("Camera");
  Pov()->viewport = tVector4(0, 0, 0.5f, 1);
  camera->Execute();
  auto* e = dynamic_cast<tInputEffect*>(Fx(camera)->effect);
  ASSERT_NE(e, nullptr);
  // The source's result object is itself the scene. The pointer goes through tSceneOpResult
  // because the address of its tScene part may differ from that of the result.
  EXPECT_EQ(e->scene, static_cast<tScene*>(static_cast<tSceneOpResult*>(sources[0]->result)));
  EXPECT_EQ(e->viewport.x1, 0.5f);
  // The scene is held in its own field and does not count as an input effect.
  EXPECT_EQ(e->inputs.count, 0u);
  MovePov(Pov());
  camera->Execute();
  EXPECT_EQ(Fx(camera)->effect, e);
  EXPECT_EQ(e->camera.view.m[12], 3.0f);
  // The viewport vector is read as x0, y0, x1, y1, so (0.25, 0, 1, 0.5) gives x0 = 0.25 and y1 =
  // 0.5.
  EXPECT_EQ(e->viewport.x0, 0.25f);
  EXPECT_EQ(e->viewport.y1, 0.5f);
}

TEST_F(EffectOpTest, SaveWithoutRenderTargetStillPassesItsInputOn) {
  tOp* save = Build("Save");
  save->Execute();  // the link is unset: null
  auto* e = dynamic_cast<tSaveEffect*>(Fx(save)->effect);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->inputs.count, 1u);
  EXPECT_EQ(e->inputs[0], SourceEffect(0));
  EXPECT_EQ(e->saveTarget, nullptr);
  EXPECT_EQ(e->depthTarget, nullptr);
  tOp* target = Add("Misc", "Render target", 50, 0);
  tR2tOpResult* r2t = new tR2tOpResult();
  r2t->colorTarget = g_renderTargetPool->AcquireTarget(8, 8, tTexFormat_RGBA8, false);
  r2t->depthTarget = g_renderTargetPool->AcquireDepthTarget(8, 8);
  // Set by hand, so the render target's own exec takes no part.
  target->result = r2t;
  LinkAll(save, "Render target", target);
  save->Execute();
  // The pointer e dates from the first run, so this also requires the second run to update the
  // same effect.
  EXPECT_EQ(e->saveTarget, r2t->colorTarget);
  EXPECT_EQ(e->depthTarget, r2t->depthTarget);
}

TEST_F(EffectOpTest, HaloKeepsItsLastVisibleDataAndIsAttachedFromTheFirstRun) {
  tOp* halo = Build("Halo");
  // Every comparison with NaN is false, so a visibility check that only rejects values found
  // outside a range would let it through.
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  struct Case {
    const char* what;
    tF32 position[3];
    bool visible;
  } cases[] = {
      {"first run on the camera plane", {0, 0, 0}, false},
      {"in front", {0.2f, 0, 5}, true},
      {"behind the camera", {0, 0, -5}, false},
      {"not a number", {nan, 0, 5}, false},
      {"off screen", {0, 40, 5}, false},
  };
  // A fresh effect supplies the constructor values that a first run with nothing visible must
  // leave in place.
  tHaloEffect defaults;
  // Filled by the visible case, which therefore has to come before the hidden cases that compare
  // with it.
  tVector4 visiblePosition;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFloats(halo, "Position", {c.position[0], c.position[1], c.position[2]});
    halo->Execute();
    ASSERT_NE(halo->result, nullptr);
    auto* e = dynamic_cast<tHaloEffect*>(Fx(halo)->effect);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->inputs.count, 1u) << "the chain stays whole";
    EXPECT_EQ(e->inputs[0], SourceEffect(0));
    if (c.visible) {
      visiblePosition = e->screenPosition;
      // With identity matrices and w = 1, x = 0.2 maps to (0.2 + 1) * 0.5 = 0.6, and the depth of
      // 5 is kept. The off-screen case has y = 40, which maps to 20.5, far outside 0..1.
      EXPECT_FLOAT_EQ(e->screenPosition.x, 0.6f);
      EXPECT_EQ(e->screenPosition.z, 5.0f);
    } else if (c.position[2] == 0) {
      EXPECT_EQ(e->screenPosition.z, defaults.screenPosition.z) << "constructor values";
      ExpectVec2(e->size, defaults.size.x, defaults.size.y);
    } else {
      EXPECT_EQ(e->screenPosition.x, visiblePosition.x) << "kept from the visible run";
      EXPECT_EQ(e->screenPosition.z, visiblePosition.z);
    }
  }
}

// A missing link or input gives defaults and no input, never a crash.
TEST_F(EffectOpTest, MissingLinksAndInputsLeaveADefinedResult) {
  // These operators read a link, an input effect or a scene, so each would meet a null pointer
  // here.
  for (const char* name : {"Camera", "Radial blur", "Halo", "SSAO2", "Save", "Fog", "Merge"}) {
    SCOPED_TRACE(name);
    tOp* op = Add("Effect", name, 0, 40);
    // No links, no stacked inputs: every link and input arrives as null.
    op->Execute();
    ASSERT_NE(op->result, nullptr);
    tIEffect* e = Fx(op)->effect;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->inputs.count, 0u);
    // Clears the cell for the next name, which is placed at the same position.
    page->RemoveOp(op->id);
    Connect();
  }
}

TEST_F(EffectOpTest, DoF2ClampsBothSampleCountsToTheKernelTable) {
  tOp* dof = Build("DoF2");
  // Pairs of stored and expected values. The range is 1 to 32: 40 and -5 go to the nearest end,
  // while 12 and the limit 32 pass unchanged.
  const tI32 cases[][2] = {{0, 1}, {40, 32}, {12, 12}, {-5, 1}, {32, 32}};
  for (const auto& c : cases) {
    // Both parameters get the same value, so one expected number checks the two clamps, which
    // write separate fields.
    SetInts(dof, "Samples per blur", {c[0]});
    SetInts(dof, "Low CoC samples per blur", {c[0]});
    dof->Execute();
    auto* e = static_cast<tDof2Effect*>(Fx(dof)->effect);
    EXPECT_EQ(e->samplesPerBlur, tU32(c[1])) << c[0];
    EXPECT_EQ(e->lowSamplesPerBlur, tU32(c[1])) << c[0];
  }
}

}  // namespace
