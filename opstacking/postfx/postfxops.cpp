// The Effect operators' exec functions: get the effect, copy the values, wire the inputs.

#include "opstacking/postfx/postfxops.hpp"

#include "engine/effects.hpp"
#include "engine/effects_multipass.hpp"
#include "math/color.hpp"
#include "math/matrix.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opresults.hpp"

namespace {

const char* const kFile = "postfxops";

// An unchecked cast: the result must come from an effect operator. Null stays null, which lets
// callers hand a missing input straight to AttachEffect.
tFxOpResult* Fx(tIOpResult* result) { return static_cast<tFxOpResult*>(result); }

tVector4 Rgba(tU32 packed) { return tColor::FromPacked(packed).ToVector4(); }

// A count from a project value: negative counts are none.
tU32 Count(tI32 value) { return value > 0 ? tU32(value) : 0u; }

// With the range 1 to 32, 40 becomes 32 and -3 becomes 1.
tI32 Clamp(tI32 value, tI32 lo, tI32 hi) { return value < lo ? lo : value > hi ? hi : value; }

// The camera of a linked point of view, or a default one while the link is missing.
const tCamera& CameraOf(tIOpResult* pointOfView) {
  // Static because the function returns a reference, which must outlive the call.
  static const tCamera kDefault(45.0f, 0.1f, 1000.0f);
  return pointOfView ? static_cast<tPovOpResult*>(pointOfView)->camera : kDefault;
}

tEffectViewport ViewportOf(tIOpResult* pointOfView) {
  if (!pointOfView) return tEffectViewport{0, 0, 1, 1};
  const tVector4& v = static_cast<tPovOpResult*>(pointOfView)->viewport;
  return tEffectViewport{v.x, v.y, v.z, v.w};
}

// Sets the only input of e (and its viewport) to the effect of input, when there is one.
void Wire(tIEffect* e, tIEffect* input) {
  // Without the clear, each run would append another input. A null input leaves the effect with
  // none.
  e->ClearInputs();
  if (input) e->AddInput(input);
}

tIEffect* EffectOf(tIOpResult* input) { return input ? Fx(input)->effect : nullptr; }

}  // namespace

// The first run hands camera, scene and viewport to the constructor; later runs assign the same
// three, so a value added to one path belongs in the other too. The scene is kept as a pointer and
// may be null.
void tFxCameraOp_Exec(tIOpResult** result, tIOpResult* pointOfView, tIOpResult* scene) {
  tScene* s = scene ? static_cast<tSceneOpResult*>(scene) : nullptr;
  if (!*result) {
    *result = new (kFile, __LINE__) tFxOpResult(
        new (kFile, __LINE__) tInputEffect(s, CameraOf(pointOfView), ViewportOf(pointOfView)));
    return;
  }
  tInputEffect* e = static_cast<tInputEffect*>(Fx(*result)->effect);
  e->camera = CameraOf(pointOfView);
  e->scene = s;
  e->viewport = ViewportOf(pointOfView);
}

// Both blur effects are created on the first run whatever the direction, so switching direction
// later only rewires them. The effect member is the end of the chain in each mode, which is what
// following operators read through EffectOf. For "Both" the chain runs input, secondEffect
// (horizontal), effect (vertical).
void tFxBlurOp_Exec(tIOpResult** result, tI32 iterations, tPoint distance, tI32 direction,
                    tIOpResult* input) {
  if (!*result) {
    // The first blur made is the horizontal pass of "Both".
    tBlurEffect* first = new (kFile, __LINE__) tBlurEffect();
    tFxOpResult* r = new (kFile, __LINE__) tFxOpResult(new (kFile, __LINE__) tBlurEffect());
    r->secondEffect = first;
    *result = r;
  }
  tFxOpResult* r = Fx(*result);
  tBlurEffect* e = static_cast<tBlurEffect*>(r->effect);
  tBlurEffect* second = static_cast<tBlurEffect*>(r->secondEffect);
  const tU32 passes = Count(iterations);
  enum { kHorizontal, kVertical, kBoth };
  // A stored value past the range is its nearest end, so the chain is always rewired.
  direction = direction < kHorizontal ? kHorizontal : direction > kBoth ? kBoth : direction;
  if (direction == kHorizontal || direction == kBoth) {
    // A horizontal blur alone runs in e, the effect that following operators see; in "Both" it
    // moves to second. A distance of (8, 4) then gives second (8, 0) and e (0, 4).
    tBlurEffect* horizontal = direction == kHorizontal ? e : second;
    horizontal->distance = tVector2(tF32(distance.x), 0);
    horizontal->passCount = passes;
    Wire(horizontal, EffectOf(input));
  }
  if (direction == kVertical || direction == kBoth) {
    e->distance = tVector2(0, tF32(distance.y));
    e->passCount = passes;
    // In "Both" the vertical pass reads the horizontal one, which the block above has just wired
    // to the input.
    Wire(e, direction == kVertical ? EffectOf(input) : second);
  }
}

// The inputs are wired in two steps: AttachEffect clears the list and adds the first, then the
// second is appended. The order matters, because attaching afterwards would drop the second.
// inputCount decides whether input0 and input1 are looked at. If the first has no effect, the
// second becomes the only input.
void tFxMergeOp_Exec(tIOpResult** result, tVector2 ratios, tI32 mode, tI32 depthTest,
                     tU32 clearColor, tU32 inputCount, tIOpResult* input0, tIOpResult* input1) {
  tMergeEffect* e = tFxOpResult::GetOrCreate<tMergeEffect>(result, kFile, __LINE__);
  e->clearColour = Rgba(clearColor);
  e->mode = tU32(mode);
  e->ratios = ratios;
  e->depthTest = tU32(depthTest);
  tFxOpResult::AttachEffect(Fx(*result), inputCount > 0 ? Fx(input0) : nullptr, e);
  // Further inputs follow in input order; the last one's viewport wins.
  tIEffect* second = inputCount > 1 ? EffectOf(input1) : nullptr;
  if (second) e->AddInput(second);
}

// The effect object survives between runs and only its values are refreshed, so effects further
// down that hold it as their input keep a valid pointer.
void tFxAdjustOp_Exec(tIOpResult** result, tF32 brightness, tF32 contrast, tU32 color,
                      tU32 subtract, tU32 add, tIOpResult* input) {
  tAdjustEffect* e = tFxOpResult::GetOrCreate<tAdjustEffect>(result, kFile, __LINE__);
  const tVector4 c = Rgba(color);
  // Brightness scales the fourth component as well: a color of (1, 0.5, 0, 1) at brightness 2
  // gives (2, 1, 0, 2). The subtract and add colors are not scaled.
  e->colourScale = tVector4(c.x * brightness, c.y * brightness, c.z * brightness, c.w * brightness);
  e->subtractColour = Rgba(subtract);
  e->addColour = Rgba(add);
  e->contrast = contrast;
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

// worldOrigin must point to three floats. Without a point of view the origin is computed with the
// default camera.
void tFxRadialBlurOp_Exec(tIOpResult** result, const tF32* worldOrigin, tF32 distance,
                          tF32 strength, tI32 steps, tIOpResult* pointOfView, tIOpResult* input) {
  tRadialBlurEffect* e = tFxOpResult::GetOrCreate<tRadialBlurEffect>(result, kFile, __LINE__);
  const tCamera& camera = CameraOf(pointOfView);
  // Projection first, then view, and no division by w: the order the effect was tuned with.
  const tVector3 o(worldOrigin[0], worldOrigin[1], worldOrigin[2]);
  const tVector3 a = o * camera.projection;
  const tVector3 b = a * camera.view;
  // Maps the range -1 to 1 onto 0 to 1, so 0 lands at 0.5. Values outside the range are not
  // clamped.
  e->origin = tVector3((b.x + 1) * 0.5f, (b.y + 1) * 0.5f, (b.z + 1) * 0.5f);
  // A distance of 5 becomes a step length of 0.005.
  e->stepLength = distance * 0.001f;
  e->strength = strength;
  e->steps = Count(steps);
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

void tFxNoiseOp_Exec(tIOpResult** result, tI32 type, tU32 color, tIOpResult* input) {
  tNoiseEffect* e = tFxOpResult::GetOrCreate<tNoiseEffect>(result, kFile, __LINE__);
  e->type = tU32(type);
  e->colour = Rgba(color);
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

void tFxFogOp_Exec(tIOpResult** result, tF32 start, tF32 end, tF32 density, tI32 type, tU32 color,
                   tIOpResult* input) {
  tFogEffect* e = tFxOpResult::GetOrCreate<tFogEffect>(result, kFile, __LINE__);
  e->type = tU32(type);
  e->start = start;
  e->end = end;
  e->density = density;
  e->colour = Rgba(color);
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

// The target pointers are borrowed from the render target's result and read anew on each run, so
// replaced targets reach the effect with the next exec.
void tFxSaveOp_Exec(tIOpResult** result, tIOpResult* renderTarget, tIOpResult* input) {
  tSaveEffect* e = tFxOpResult::GetOrCreate<tSaveEffect>(result, kFile, __LINE__);
  // Without a render target the effect still passes its input on, so the chain stays whole.
  const tR2tOpResult* targets = static_cast<const tR2tOpResult*>(renderTarget);
  e->saveTarget = targets ? targets->colorTarget : nullptr;
  e->depthTarget = targets ? targets->depthTarget : nullptr;
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

void tFxDownsampleOp_Exec(tIOpResult** result, tVector2 amount, tI32 filter, tIOpResult* input) {
  tDownsampleEffect* e = tFxOpResult::GetOrCreate<tDownsampleEffect>(result, kFile, __LINE__);
  e->amount = amount;
  // Compared with zero before narrowing: a plain cast to eight bits would turn 256 into 0.
  e->filtered = tU8(filter != 0);
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

// There are no values to copy, but the wiring still has to follow the current input.
void tFxFXAAOp_Exec(tIOpResult** result, tIOpResult* input) {
  tFxaaEffect* e = tFxOpResult::GetOrCreate<tFxaaEffect>(result, kFile, __LINE__);
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

// Projects the world position to the screen and refreshes the halo only when it can be seen. The
// view transform comes first and its result is kept, since v.z serves both the visibility test and
// the effect.
void tFxHaloOp_Exec(tIOpResult** result, const tF32* position, tVector2 size, tF32 power,
                    tI32 occlusionTest, tU32 color, tIOpResult* pointOfView, tIOpResult* input) {
  const tCamera& camera = CameraOf(pointOfView);
  const tVector4 v = tVector4(position[0], position[1], position[2], 1) * camera.view;
  const tVector4 c = v * camera.projection;
  // After the division by w, -1 to 1 becomes 0 to 1. A w of zero gives an infinity or a
  // not-a-number, and both fail the range test below.
  const tF32 sx = (c.x / c.w + 1) * 0.5f;
  // The vertical axis is flipped so that 0 is the top: c.y / c.w of 1 gives 0, and -1 gives 1. The
  // test below widens the screen by the halo's size, so with size.x 0.1 a center at -0.05 still
  // counts as visible, while v.z > 0 rejects points behind the camera.
  const tF32 sy = 1 - (c.y / c.w + 1) * 0.5f;
  // Written so that a not-a-number anywhere counts as not visible.
  const bool visible =
      -size.x < sx && sx < 1 + size.x && -size.y < sy && sy < 1 + size.y && v.z > 0;
  tHaloEffect* e = tFxOpResult::GetOrCreate<tHaloEffect>(result, kFile, __LINE__);
  if (visible) {
    e->colour = Rgba(color);
    // Carries the view depth and the projected w along with the screen position.
    e->screenPosition = tVector4(sx, sy, v.z, c.w);
    e->size = size;
    e->power = power;
    e->occlusionTest = tU32(occlusionTest);
  }
  // An invisible halo keeps the values of its last visible run (the constructor's on a first
  // run), but always follows the current input: a kept input could be a deleted effect.
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

void tFxDebugOp_Exec(tIOpResult** result, tVector2 depthRange, tIOpResult* input) {
  tDebugEffect* e = tFxOpResult::GetOrCreate<tDebugEffect>(result, kFile, __LINE__);
  e->depthRange = depthRange;
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

void tFxHDROp_Exec(tIOpResult** result, tF32 eyeAdaptionSpeed, tF32 middleGray, tF32 whitePoint,
                   tIOpResult* input) {
  tHdrEffect* e = tFxOpResult::GetOrCreate<tHdrEffect>(result, kFile, __LINE__);
  e->adaptationSpeed = eyeAdaptionSpeed;
  e->middleGray = middleGray;
  // Squared once here, so a white point of 4 is stored as 16.
  e->whitePointSquared = whitePoint * whitePoint;
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

// Lengths given in millimeters are stored in meters, so a focal length of 50 becomes 0.05;
// focalDistance is passed on unchanged.
void tFxDoF2Op_Exec(tIOpResult** result, tF32 focalDistance, tF32 focalLengthMm, tF32 apertureMm,
                    tF32 maxCocMm, tF32 sensorHeightMm, tF32 bokehAngleDegrees,
                    tF32 lowCocThreshold, tI32 samples, tI32 lowCocSamples, tIOpResult* input) {
  tDof2Effect* e = tFxOpResult::GetOrCreate<tDof2Effect>(result, kFile, __LINE__);
  e->focalDistance = focalDistance;
  e->focalLength = focalLengthMm * 0.001f;
  e->aperture = apertureMm * 0.001f;
  e->maxCoc = maxCocMm * 0.001f;
  e->sensorHeight = sensorHeightMm * 0.001f;
  // Degrees become a fraction of a full turn, then radians: 90 gives 0.25 and about 1.571.
  e->bokehAngle = bokehAngleDegrees * 0.0027777778f * 6.2831855f;
  // Both sample counts are held between 1 and 32, so zero or a negative value still leaves one
  // sample.
  e->samplesPerBlur = tU32(Clamp(samples, 1, 32));
  e->lowSamplesPerBlur = tU32(Clamp(lowCocSamples, 1, 32));
  e->lowThreshold = lowCocThreshold * 0.001f;
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}

void tFxSSAO2Op_Exec(tIOpResult** result, tF32 radius, tF32 bias, tF32 epsilon, tF32 intensity,
                     tF32 contrast, tI32 samples, tI32 blurred, tIOpResult* pointOfView,
                     tIOpResult* input) {
  tSsao2Effect* e = tFxOpResult::GetOrCreate<tSsao2Effect>(result, kFile, __LINE__);
  // The camera is assigned on each run, so a changed point of view reaches the effect only through
  // another exec.
  e->camera = CameraOf(pointOfView);
  e->radius = radius;
  // Negative counts become 0, and no upper limit is applied here.
  e->samples = Count(samples);
  e->bias = bias;
  e->epsilon = epsilon;
  e->intensity = intensity;
  e->contrast = contrast;
  e->blurred = tU8(blurred != 0);
  tFxOpResult::AttachEffect(Fx(*result), Fx(input), e);
}
