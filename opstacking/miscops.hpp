#pragma once
// The exec functions of the Misc operators: materials, points of view, 2D and cube textures,
// render targets, paths, scenes, texts and the demo. Each keeps one result of its class
// (opstacking/miscresults.hpp) for the life of its operator and refills it in place, re-creating
// a texture or target only when its shape changes. GUI thread only, inside stack processing,
// with the device layer open.
//
// Arguments after the result slot follow the exec calling convention (opstacking/opexec.hpp):
// floats, ints (enum item indices, flag masks, bools 0 or 1), colours packed red | green << 8 |
// blue << 16 | alpha << 24, strings, paths, links (results, null when unset), the input count
// where the type asks for it, then the stacked inputs. "Text" and "Demo" take up to 64 inputs
// as a variadic tail of result pointers after their count.

#include "math/vector.hpp"
#include "opstacking/opresult.hpp"

class tPath;
class tTextOpResult;

// The sampler word of a texture flags parameter: address item (bits 0-1: Wrap, Clamp, Mirror)
// -> 0x30, 0xC0, 0x300, else 0; filter item (bits 2-3: Nearest, Bilinear, Trilinear) -> 1, 2,
// 4, else 0. The bits the render engine's sampler keys read.
tU32 tMiscSamplerWord(tI32 flags);
// The blend word of a "Blending" item: Off, Alpha, Add, Add smooth, Subtract, Mul, Mul x2
// (tBlend_*); an index past the items is Off.
tU32 tMiscBlendWord(tI32 blending);
// The letter-box aspect (width / height) of a "Letter box" item: 4:3, 16:9, 16:10, 2.35:1; an
// index past the items is 4:3.
tF32 tMiscLetterBoxAspect(tI32 letterBox);

// For each input in order its text and a line feed, then text; a null input or one without
// text yet counts as empty, and so does a null text. A new string with the positioned
// allocation of this file, owned by the caller (delete[]).
char* JoinInputTexts(const char* text, tTextOpResult* const* inputs, tU32 count);

void tMiscMaterialOp_Exec(tIOpResult** result, tF32 emissiveBrightness, tF32 reflectionAmount,
                          tF32 densityInside, tF32 dispersion, tF32 refractiveIndex,
                          tI32 renderPass, tI32 twoSided, tI32 zBuffer, tI32 blending, tI32 lighted,
                          tI32 diffuseFlags, tI32 bumpFlags, tI32 specularFlags,
                          tI32 roughnessFlags, tI32 metallicFlags, tI32 emissiveFlags,
                          tI32 environmentFlags, tI32 reflection, tI32 maxSecondaryRays,
                          tU32 diffuseColor, tIOpResult* diffuseMap, tIOpResult* bumpMap,
                          tIOpResult* specularMap, tIOpResult* roughnessMap,
                          tIOpResult* metallicMap, tIOpResult* emissiveMap,
                          tIOpResult* environmentMap);
void tMiscPOVOp_Exec(tIOpResult** result, const tF32* viewport, const tF32* orthoSize,
                     tF32 fieldOfViewY, tF32 nearPlane, tF32 farPlane, tF32 tilt,
                     const tF32* position, const tF32* lookAt, const tF32* direction,
                     tI32 projection, tI32 cameraType, tI32 attachToObject, tU32 clearColor,
                     tIOpResult* attach);
void tMiscTexture2DOp_Exec(tIOpResult** result, tI32 mipmaps, tI32 type, tIOpResult* input);
void tMiscTextureCubeOp_Exec(tIOpResult** result, tI32 mipmaps, tIOpResult* leftFace,
                             tIOpResult* rightFace, tIOpResult* topFace, tIOpResult* bottomFace,
                             tIOpResult* frontFace, tIOpResult* backFace);
void tMiscRenderTargetOp_Exec(tIOpResult** result, tPoint size, tI32 format);
void tMiscPathOp_Exec(tIOpResult** result, tPath* path);
void tMiscSceneOp_Exec(tIOpResult** result, tIOpResult* input);
// The inputs: count tTextOpResult pointers.
void tMiscTextOp_Exec(tIOpResult** result, const char* text, tU32 count, ...);
// The inputs: count tSeqOpResult pointers.
void tMiscDemoOp_Exec(tIOpResult** result, tF32 songVolume, tI32 letterBox,
                      const char* productionName, const char* songPath, tU32 count, ...);
