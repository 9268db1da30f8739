// The Misc operators: materials and points of view, textures and render targets made from
// other results, paths, scenes, texts and the demo with its song.

#include "opstacking/miscops.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "math/quat.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "shaders/embedded.hpp"
#include "system/log.hpp"

namespace {

const char kFile[] = "miscops";

// The largest "Size" component of a render target (the parameter's range).
constexpr tI32 kMaxTargetSize = 16384;

tI32 Clamp(tI32 v, tI32 lo, tI32 hi) { return v < lo ? lo : v > hi ? hi : v; }

tVector3 Vec3(const tF32* v) { return tVector3(v[0], v[1], v[2]); }

// Reads a variadic exec's count input results into out (room for kOpMaxInputs); returns how
// many it read.
tU32 ReadInputs(va_list args, tU32 count, tIOpResult** out) {
  if (count > kOpMaxInputs) count = kOpMaxInputs;
  for (tU32 i = 0; i < count; i++) out[i] = va_arg(args, tIOpResult*);
  return count;
}

// ---- point of view -------------------------------------------------------------------------

// The up reference turned by tilt (radians) about the viewing direction dir (unit length): the
// Y axis, or the X axis when dir is (nearly) parallel to Y.
tVector3 TiltedUp(const tVector3& dir, tF32 tilt) {
  tVector3 up(0, 1, 0);
  const tVector3 side = tVector3::Cross(dir, up);
  if (tAbs(side.x) < 1e-5f && tAbs(side.y) < 1e-5f && tAbs(side.z) < 1e-5f) up.Set(1, 0, 0);
  const tF32 h = tilt * 0.5f;
  const tF32 s = tSin(h);
  const tQuat q(dir.x * s, dir.y * s, dir.z * s, tCos(h));
  return q.Rotate(up);
}

// ---- textures ------------------------------------------------------------------------------

// Gives up a texture the result made itself; a borrowed one is only forgotten.
void DropTexture(tTex2dOpResult* r) {
  if (r->ownsTexture && r->texture) g_graphics->RemoveTexture2d(r->texture);
  r->texture = nullptr;
  r->ownsTexture = 0;
}

void Borrow(tTex2dOpResult* r, tTexture2dDx11* texture) {
  if (r->ownsTexture) DropTexture(r);
  r->texture = texture;
  r->ownsTexture = 0;
}

// A mip-mapped RGBA8 copy of source, kept from the last call when it has source's size.
void CopyWithMips(tTex2dOpResult* r, tTexture2dDx11* source) {
  if (!r->ownsTexture) r->texture = nullptr;
  tTexture2dDx11*& t = r->texture;
  if (t && (!t->mipmapped || t->width != source->width || t->height != source->height)) {
    g_graphics->RemoveTexture2d(t);
  }
  if (!t) t = g_graphics->TryAddTexture2d(source->width, source->height, 0, tTexFormat_RGBA8);
  r->ownsTexture = t ? 1 : 0;
  // The copy region regenerates the chain of a mip-mapped target.
  if (t) {
    g_graphics->CopyTextureRegion(t, source->texture, 0, 0, 0, 0, source->width, source->height, 0);
  }
}

}  // namespace

tU32 tMiscSamplerWord(tI32 flags) {
  static const tU32 kAddress[4] = {0x30, 0xC0, 0x300, 0};
  static const tU32 kFilter[4] = {1, 2, 4, 0};
  return kAddress[flags & 3] | kFilter[(flags >> 2) & 3];
}

tU32 tMiscBlendWord(tI32 blending) {
  static const tU32 kWords[7] = {tBlend_Off,      tBlend_Alpha, tBlend_Add,  tBlend_AddSmooth,
                                 tBlend_Subtract, tBlend_Mul,   tBlend_Mul2x};
  return kWords[tOpEnumIndex(blending, 7, 0)];
}

tF32 tMiscLetterBoxAspect(tI32 letterBox) {
  static const tF32 kAspects[4] = {1.3333334f, 1.7777778f, 1.6f, 2.35f};
  return kAspects[tOpEnumIndex(letterBox, 4, 0)];
}

char* JoinInputTexts(const char* text, tTextOpResult* const* inputs, tU32 count) {
  if (!text) text = "";
  size_t length = strlen(text) + 1;
  for (tU32 i = 0; i < count; i++) {
    if (inputs[i] && inputs[i]->text) length += strlen(inputs[i]->text);
    length++;
  }
  char* joined = new (kFile, __LINE__) char[length];
  char* p = joined;
  for (tU32 i = 0; i < count; i++) {
    if (inputs[i] && inputs[i]->text) {
      const size_t n = strlen(inputs[i]->text);
      memcpy(p, inputs[i]->text, n);
      p += n;
    }
    *p++ = '\n';
  }
  memcpy(p, text, strlen(text) + 1);
  return joined;
}

void tMiscMaterialOp_Exec(tIOpResult** result, tF32 emissiveBrightness, tF32 reflectionAmount,
                          tF32 densityInside, tF32 dispersion, tF32 refractiveIndex,
                          tI32 /*renderPass*/, tI32 twoSided, tI32 zBuffer, tI32 blending,
                          tI32 lighted, tI32 diffuseFlags, tI32 bumpFlags, tI32 specularFlags,
                          tI32 roughnessFlags, tI32 metallicFlags, tI32 emissiveFlags,
                          tI32 environmentFlags, tI32 reflection, tI32 maxSecondaryRays,
                          tU32 diffuseColor, tIOpResult* diffuseMap, tIOpResult* bumpMap,
                          tIOpResult* specularMap, tIOpResult* roughnessMap,
                          tIOpResult* metallicMap, tIOpResult* emissiveMap,
                          tIOpResult* environmentMap) {
  tMatOpResult* r = tGetOrCreateOpResult<tMatOpResult>(result, kFile, __LINE__);
  // By name on every call: the device keeps one record per shader and reloads edited sources.
  tShaderDx11* forward = g_graphics->LoadPixelShader(tSHADER(ps_forward_alpha));
  tShaderDx11* deferred = g_graphics->LoadPixelShader(tSHADER(ps_deferred_geo));
  tShaderDx11* vertex = g_graphics->LoadVertexShader(tSHADER(vs_instanced_geo));

  tIOpResult* const maps[tMaterialTex_Environment] = {diffuseMap,   bumpMap,     specularMap,
                                                      roughnessMap, metallicMap, emissiveMap};
  const tI32 flags[tMaterialTex_Count] = {diffuseFlags,    bumpFlags,     specularFlags,
                                          roughnessFlags,  metallicFlags, emissiveFlags,
                                          environmentFlags};
  for (tU32 i = 0; i < tMaterialTex_Count; i++) {
    if (i < tMaterialTex_Environment) {
      r->textures[i] = maps[i] ? static_cast<tTex2dOpResult*>(maps[i])->texture : nullptr;
    } else {
      r->textures[i] =
          environmentMap ? static_cast<tTexCubeOpResult*>(environmentMap)->texture : nullptr;
    }
    r->samplers[i] = tMiscSamplerWord(flags[i]);
  }
  r->cullWord = twoSided ? 0 : 2;
  r->blendWord = tMiscBlendWord(blending);
  r->alphaBlendWord = 0xFFFF;
  // "Z-Buffer": On, Readonly (for blending), Off.
  const tI32 z = tOpEnumIndex(zBuffer, 3, 0);
  r->depthTest = z != 2;
  r->depthWrite = z != 1;
  r->pixelShader = r->blendWord != 0 ? forward : deferred;
  r->vertexShader = vertex;
  r->lighted = lighted != 0;
  r->colour = tColor::FromPacked(diffuseColor);
  r->emissiveBrightness = emissiveBrightness;
  r->reflectionMode = tU32(tOpEnumIndex(reflection, 3, 0));
  r->reflectionAmount = reflectionAmount;
  r->refractiveIndex = refractiveIndex;
  r->maxSecondaryRays = tU32(maxSecondaryRays);
  r->densityInside = densityInside;
  r->dispersion = dispersion;
  // Last, so that a reader never sees the flag before the values.
  r->changed = 1;
}

void tMiscPOVOp_Exec(tIOpResult** result, const tF32* viewport, const tF32* orthoSize,
                     tF32 fieldOfViewY, tF32 nearPlane, tF32 farPlane, tF32 tilt,
                     const tF32* position, const tF32* lookAt, const tF32* direction,
                     tI32 projection, tI32 cameraType, tI32 attachToObject, tU32 clearColor,
                     tIOpResult* attach) {
  tPovOpResult* r = tGetOrCreateOpResult<tPovOpResult>(result, kFile, __LINE__);
  // The assignment keeps the result camera's own constant buffer and leaves the identity view.
  if (tOpEnumIndex(projection, 2, 0) == 1) {
    const tF32 hx = orthoSize[0] * 0.5f, hy = orthoSize[1] * 0.5f, hz = orthoSize[2] * 0.5f;
    r->camera = tCamera(-hx, hx, hy, -hy, -hz, hz);
  } else {
    r->camera = tCamera(fieldOfViewY, nearPlane, farPlane);
  }
  r->camera.clearColour = tColor::FromPacked(clearColor);
  r->viewport = tVector4(viewport[0], viewport[1], viewport[2], viewport[3]);

  const tVector3 eye = Vec3(position);
  switch (tOpEnumIndex(cameraType, 3, 1)) {
    case 0: {
      const tVector3 target = Vec3(lookAt);
      tVector3 dir = target - eye;
      if (tAbs(dir.x) < 1e-5f && tAbs(dir.y) < 1e-5f && tAbs(dir.z) < 1e-5f) break;
      dir.Normalize();  // unchanged at length 0
      r->camera.view.LookAt(eye, target, TiltedUp(dir, tilt));
      break;
    }
    case 1: {
      const tVector3 d = Vec3(direction);
      if (d.LengthSqr() < 1e-5f) break;
      tVector3 dir = d;
      dir.Normalize();
      r->camera.view.LookAt(eye, eye + d, TiltedUp(dir, tilt));
      break;
    }
    case 2: {
      const tSceneData* scene = static_cast<tModelOpResult*>(attach);
      if (!attach || scene->entries.count == 0) break;
      tMatrix4x4 local(tQuat(Vec3(direction)));
      local.Translate(eye);
      const tI32 last = tI32(scene->entries.count - 1);
      tMatrix4x4 entry = scene->entries[tU32(Clamp(attachToObject, 0, last))].transform;
      entry.Invert();
      entry.Multiply(local, r->camera.view);
      break;
    }
  }
}

void tMiscTexture2DOp_Exec(tIOpResult** result, tI32 mipmaps, tI32 /*type*/, tIOpResult* input) {
  tTex2dOpResult* r = tGetOrCreateOpResult<tTex2dOpResult>(result, kFile, __LINE__);
  // Only a direct call can hand over no input, or one that never ran through its operator.
  const tU16 type = input && input->op ? input->op->GetResultType() : 0xFFFF;
  if (type == tU16(tOpResultType::Bitmap)) {
    tTexture2dDx11* source = static_cast<tBmpOpResult*>(input)->texture;
    if (mipmaps && source) {
      CopyWithMips(r, source);
    } else {
      // A bitmap without texture (one the device could not make) leaves none here either.
      Borrow(r, source);
    }
  } else if (type == tU16(tOpResultType::RenderTarget)) {
    Borrow(r, static_cast<tR2tOpResult*>(input)->colorTarget);
  } else {
    DropTexture(r);
  }
}

void tMiscTextureCubeOp_Exec(tIOpResult** result, tI32 mipmaps, tIOpResult* leftFace,
                             tIOpResult* rightFace, tIOpResult* topFace, tIOpResult* bottomFace,
                             tIOpResult* frontFace, tIOpResult* backFace) {
  tTexCubeOpResult* r = tGetOrCreateOpResult<tTexCubeOpResult>(result, kFile, __LINE__);
  // Cube order: +X right, -X left, +Y top, -Y bottom, +Z back, -Z front.
  tIOpResult* const links[6] = {rightFace, leftFace, topFace, bottomFace, backFace, frontFace};
  tTexture2dDx11* faces[6];
  tU32 size = 0xFFFFFFFFu;
  for (tU32 i = 0; i < 6; i++) {
    faces[i] = links[i] ? static_cast<tBmpOpResult*>(links[i])->texture : nullptr;
    if (!faces[i]) continue;
    const tU32 m = faces[i]->width < faces[i]->height ? faces[i]->width : faces[i]->height;
    if (m < size) size = m;
  }
  const bool mipped = mipmaps != 0;
  tTextureCubeDx11*& cube = r->texture;
  if (cube && (size == 0xFFFFFFFFu || cube->size != size || cube->mipmapped != mipped)) {
    g_graphics->RemoveTextureCube(cube);
  }
  // Faces that have no texture (bitmaps the device could not make) give no size and no cube.
  if (size == 0xFFFFFFFFu) return;
  if (!cube) {
    cube =
        g_graphics->TryAddTextureCube(size, mipped ? 0u : tU32(tTexture_NoMips), tTexFormat_RGBA8);
    if (!cube) {
      char line[96];
      snprintf(line, sizeof line, "Texture cube: the device cannot create a %u cube", size);
      tWriteLog(line);
      return;
    }
  }
  for (tU32 i = 0; i < 6; i++) {
    if (faces[i]) g_graphics->CopyToCubeFace(cube, faces[i], i);
  }
}

void tMiscRenderTargetOp_Exec(tIOpResult** result, tPoint size, tI32 format) {
  tR2tOpResult* r = tGetOrCreateOpResult<tR2tOpResult>(result, kFile, __LINE__);
  const tU32 width = tU32(Clamp(size.x, 1, kMaxTargetSize));
  const tU32 height = tU32(Clamp(size.y, 1, kMaxTargetSize));
  const tU32 texFormat =
      tOpEnumIndex(format, 2, 1) == 1 ? tU32(tTexFormat_RGBA16F) : tU32(tTexFormat_RGBA8);
  tTexture2dDx11* c = r->colorTarget;
  if (c && c->width == width && c->height == height && c->format == texFormat) return;
  if (r->colorTarget) g_renderTargetPool->Release(r->colorTarget);
  if (r->depthTarget) g_renderTargetPool->Release(r->depthTarget);
  r->colorTarget = g_renderTargetPool->TryAcquireTarget(width, height, texFormat, false);
  r->depthTarget =
      r->colorTarget ? g_renderTargetPool->TryAcquireTarget(width, height, tTexFormat_Depth, false)
                     : nullptr;
  // A size the device refuses leaves no targets; the next run with any size tries again.
  if (!r->depthTarget) {
    if (r->colorTarget) g_renderTargetPool->Release(r->colorTarget);
    r->colorTarget = nullptr;
    char line[112];
    snprintf(line, sizeof line, "Render target: the device cannot create a %u x %u target", width,
             height);
    tWriteLog(line);
  }
}

void tMiscPathOp_Exec(tIOpResult** result, tPath* path) {
  tPathOpResult* r = tGetOrCreateOpResult<tPathOpResult>(result, kFile, __LINE__);
  if (path) static_cast<tPath&>(*r) = *path;
}

void tMiscSceneOp_Exec(tIOpResult** result, tIOpResult* input) {
  tSceneOpResult* r = tGetOrCreateOpResult<tSceneOpResult>(result, kFile, __LINE__);
  // Null forgets the flat list too: it would point into a scene data that may be gone.
  r->SetSceneData(input ? static_cast<tModelOpResult*>(input) : nullptr);
}

void tMiscTextOp_Exec(tIOpResult** result, const char* text, tU32 count, ...) {
  tTextOpResult* r = tGetOrCreateOpResult<tTextOpResult>(result, kFile, __LINE__);
  tIOpResult* inputs[kOpMaxInputs];
  va_list args;
  va_start(args, count);
  count = ReadInputs(args, count, inputs);
  va_end(args);
  tTextOpResult* texts[kOpMaxInputs];
  for (tU32 i = 0; i < count; i++) texts[i] = static_cast<tTextOpResult*>(inputs[i]);
  char* joined = JoinInputTexts(text, texts, count);
  delete[] r->text;
  r->text = joined;
}

void tMiscDemoOp_Exec(tIOpResult** result, tF32 songVolume, tI32 letterBox,
                      const char* /*productionName*/, const char* songPath, tU32 count, ...) {
  tDemoOpResult* r = tGetOrCreateOpResult<tDemoOpResult>(result, kFile, __LINE__);
  r->aspect = tMiscLetterBoxAspect(letterBox);
  tIOpResult* inputs[kOpMaxInputs];
  va_list args;
  va_start(args, count);
  count = ReadInputs(args, count, inputs);
  va_end(args);
  r->Clear();
  for (tU32 i = 0; i < count; i++) {
    if (inputs[i]) r->Merge(*static_cast<tSeqOpResult*>(inputs[i]));
  }
  // Reads the song only when the path changed; a failed read leaves the demo silent and the
  // next call tries the file again. The player's lock guards the audio thread.
  r->song.Update(songPath, songVolume);
}
