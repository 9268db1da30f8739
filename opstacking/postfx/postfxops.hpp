#pragma once
// The exec functions of the Effect operators. Each keeps one tFxOpResult per operator whose
// effect objects keep their identity from the first call on (other effects point at them); a
// call copies the operator's values into the effect's fields and rebuilds its input list from
// the current stacked inputs. GUI thread only, inside stack processing, with the device layer
// open (effects load their shaders when made).
//
// Arguments after the result slot follow the exec calling convention (opstacking/opexec.hpp):
// floats, ints, colours (packed red | green << 8 | blue << 16 | alpha << 24), links, the input
// count where the type asks for it, then the stacked inputs. Links and inputs arrive as results
// (null when missing); every exec leaves a result in the slot, also then.

#include "math/vector.hpp"
#include "opstacking/opresult.hpp"

void tFxCameraOp_Exec(tIOpResult** result, tIOpResult* pointOfView, tIOpResult* scene);
void tFxBlurOp_Exec(tIOpResult** result, tI32 iterations, tPoint distance, tI32 direction,
                    tIOpResult* input);
void tFxMergeOp_Exec(tIOpResult** result, tVector2 ratios, tI32 mode, tI32 depthTest,
                     tU32 clearColor, tU32 inputCount, tIOpResult* input0, tIOpResult* input1);
void tFxAdjustOp_Exec(tIOpResult** result, tF32 brightness, tF32 contrast, tU32 color,
                      tU32 subtract, tU32 add, tIOpResult* input);
void tFxRadialBlurOp_Exec(tIOpResult** result, const tF32* worldOrigin, tF32 distance,
                          tF32 strength, tI32 steps, tIOpResult* pointOfView, tIOpResult* input);
void tFxNoiseOp_Exec(tIOpResult** result, tI32 type, tU32 color, tIOpResult* input);
void tFxFogOp_Exec(tIOpResult** result, tF32 start, tF32 end, tF32 density, tI32 type, tU32 color,
                   tIOpResult* input);
void tFxSaveOp_Exec(tIOpResult** result, tIOpResult* renderTarget, tIOpResult* input);
void tFxDownsampleOp_Exec(tIOpResult** result, tVector2 amount, tI32 filter, tIOpResult* input);
void tFxFXAAOp_Exec(tIOpResult** result, tIOpResult* input);
void tFxHaloOp_Exec(tIOpResult** result, const tF32* position, tVector2 size, tF32 power,
                    tI32 occlusionTest, tU32 color, tIOpResult* pointOfView, tIOpResult* input);
void tFxDebugOp_Exec(tIOpResult** result, tVector2 depthRange, tIOpResult* input);
void tFxHDROp_Exec(tIOpResult** result, tF32 eyeAdaptionSpeed, tF32 middleGray, tF32 whitePoint,
                   tIOpResult* input);
void tFxDoF2Op_Exec(tIOpResult** result, tF32 focalDistance, tF32 focalLengthMm, tF32 apertureMm,
                    tF32 maxCocMm, tF32 sensorHeightMm, tF32 bokehAngleDegrees,
                    tF32 lowCocThreshold, tI32 samples, tI32 lowCocSamples, tIOpResult* input);
void tFxSSAO2Op_Exec(tIOpResult** result, tF32 radius, tF32 bias, tF32 epsilon, tF32 intensity,
                     tF32 contrast, tI32 samples, tI32 blurred, tIOpResult* pointOfView,
                     tIOpResult* input);
