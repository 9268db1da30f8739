#pragma once
// The mesh operators' exec functions and the helpers they share. Every exec starts with
// tMeshOpResult::GetOrCreate and refills the whole mesh; GUI thread only, inside stack
// processing. Arguments follow the exec calling convention (opexec.hpp); a Material link
// arrives as the linked material result or null, which gives the faces the default material.
// Counts outside their parameter's range (a crafted project file) are brought into it, and
// sizes that are not finite count as 0, so no exec divides by zero or makes a NaN.

#include "math/vector.hpp"
#include "opstacking/opresults.hpp"

class tPolygonTriangulator;

// The result in the slot (tMeshOpResult::GetOrCreate) starting as an exact copy of the input
// mesh (selection included), or empty without one.
tMeshOpResult* CopyMeshInput(tIOpResult** result, tIOpResult* input);

// Appends a grid (tEditMesh::AddGrid) to the mesh of the result in the slot and moves its new
// positions by p x R + translation, R the rotation of the Euler angles (radians, x first).
// Normals and face normals stay (0, 1, 0).
void AddTransformedGrid(tIOpResult** result, const tVector3& rotation, const tVector3& translation,
                        const tVector2& size, tU32 sx, tU32 sy, tMaterial* material);

// The packed pixel at (x, y) of a row-major width x height image; opaque black (alpha 255,
// colour 0) outside it.
tU32 GetPixelOrBlack(const tU32* pixels, tI32 width, tI32 height, tI32 x, tI32 y);

// A hit element's selected flag under a selection mode: 0 Set and 1 Add select, 2 Remove
// deselects, 3 Toggle flips; other modes leave the flag.
void ApplySelectionMode(tU8* selected, tU32 mode);

// The material of a Material link's result; null (the default material) when unset.
tMaterial* GetLinkedMaterial(tIOpResult* materialResult);

// Primitives. Sizes and radii are lengths, "Phase" and "Angle" fractions of a turn.
void tMeshPlaneOp_Exec(tIOpResult** result, tVector2 size, tPoint segments, tIOpResult* material);
void tMeshCubeOp_Exec(tIOpResult** result, const tF32* size, const tI32* segments, tI32 uvMapping,
                      tIOpResult* material);
void tMeshTorusOp_Exec(tIOpResult** result, tF32 radius, tF32 thickness, tF32 phase, tF32 angle,
                       tPoint segments, tIOpResult* material);
void tMeshRingOp_Exec(tIOpResult** result, tF32 radius, tF32 width, tI32 segments, tI32 edges,
                      tIOpResult* material);
void tMeshSphereOp_Exec(tIOpResult** result, tF32 radius, tPoint segments, tIOpResult* material);
void tMeshCylinderOp_Exec(tIOpResult** result, tF32 radius, tF32 height, tF32 constriction,
                          tI32 segments, tI32 edges, tI32 closeness, tIOpResult* material);

// ---- selections (meshselections.cpp) ---------------------------------------------------------
// Each exec copies its input (selection included) and marks what it hits: the flag by "Mode"
// (ApplySelectionMode), the tag from "Tag" (clamped to 0..255); in Set mode what is not hit
// ends unselected with tag 0. Rotations are in turns.

// A position passes when tag (clamped to 0..255) is 0 or its tag, and selection is 0 (all), 1
// (selected, and it is) or 2 (unselected, and it is not); other selections pass nothing.
bool PassesPositionFilter(const tEditMesh::Position& p, tI32 selection, tI32 tag);

// Primitive 0 positions, 1 faces with every corner inside, 2 faces with a corner inside. In
// Add mode faces of another tag are left alone. A Scale component 0 or not finite hits nothing.
void tMeshSelectCubeOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                            const tF32* scale, tI32 primitive, tI32 mode, tI32 tag,
                            tIOpResult* input);
// One draw per element of the kind (primitive 0 positions, 1 and 2 faces), hit at most amount.
void tMeshSelectRandomOp_Exec(tIOpResult** result, tF32 amount, tI32 primitive, tI32 mode, tI32 tag,
                              tI32 seed, tIOpResult* input);
// Hit when (withBackfaces or d >= 0) and 1 - |d| < range, d the dot of the normalised normal
// with the face normal (primitives 1, 2) or with each wedge normal applied to its position.
void tMeshSelectByNormalOp_Exec(tIOpResult** result, const tF32* normal, tF32 range,
                                tI32 withBackfaces, tI32 primitive, tI32 mode, tI32 tag,
                                tIOpResult* input);
// A copy of input min(floor(inputIndex), count - 1); NaN or negative counts as 0.
void tMeshSelectMeshOp_Exec(tIOpResult** result, tF32 inputIndex, tU32 count, tIOpResult* in0,
                            tIOpResult* in1, tIOpResult* in2, tIOpResult* in3, tIOpResult* in4,
                            tIOpResult* in5, tIOpResult* in6, tIOpResult* in7);
// Faces passing the face filter (applyOn 0 all, 1 selected, 2 unselected; tag 0 or theirs)
// refer to the linked material, the default material without one.
void tMeshSetMaterialOp_Exec(tIOpResult** result, tI32 applyOn, tI32 tag, tIOpResult* input,
                             tIOpResult* material);
// Removes the selected faces tagged 0 or tag, then the vertices no face uses; box refreshed.
void tMeshDeleteFacesOp_Exec(tIOpResult** result, tI32 tag, tIOpResult* input);

// ---- deformers (meshdeformers.cpp) ----------------------------------------------------------
// Each exec copies its input and moves positions in place; topology stays. "Transform",
// "Twist", "Bulge", "Vertex noise" and "Displace" move only positions passing
// PassesPositionFilter. Parameter sets that would divide by zero (Twist over a flat extent,
// Bend along a zero axis, Attractor of range 0, Wave of radius 0) leave the positions.

// Minimum and maximum of the passing positions (+-3.4028235e38 reversed when none pass, so the
// centre is not finite); returns the centre.
tVector3 GetSelectionBounds(const tEditMesh& mesh, tI32 selection, tI32 tag, tVector3& min,
                            tVector3& max);
// Transform's move: every passing position that a wedge refers to goes through
// scale-rotate-translate once (its scratch word becomes 1, all others 0), and the normals of
// their wedges are rotated (rotate in turns) and normalised, never scaled.
void TransformPositions(tEditMesh& mesh, const tVector3& translate, const tVector3& rotate,
                        const tVector3& scale, tI32 selection, tI32 tag);
// Bilinear grey level (11 R + 16 G + 5 B) >> 5 of a width x height image (red lowest byte) at
// the texture coordinate (u, v), each clamped to 0..1 with v upward; 0..255.
tF32 SampleGrey(const tU32* pixels, tU32 width, tU32 height, tF32 u, tF32 v);

void tMeshTransformOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                           const tF32* scale, tI32 selection, tI32 tag, tIOpResult* input);
// tEditMesh::Align with the axes bits X 1, Y 2, Z 4 and the modes Min 0, Center 1, Max 2.
void tMeshCenterOp_Exec(tIOpResult** result, tI32 axes, tI32 modeX, tI32 modeY, tI32 modeZ,
                        tIOpResult* input);
// Every position along the cubic Bezier of the four control points, given in the frame of the
// axis (x, y across it in world units, z a fraction of its length).
void tMeshBendOp_Exec(tIOpResult** result, const tF32* up, const tF32* axis0, const tF32* axis1,
                      const tF32* control0, const tF32* control1, const tF32* control2,
                      const tF32* control3, tI32 keepAlignment, tIOpResult* input);
// Angle in radians, reached at both ends of the passing extent; axis 0..2 is x, y, z.
void tMeshTwistOp_Exec(tIOpResult** result, tF32 angle, tI32 axis, tI32 selection, tI32 tag,
                       tIOpResult* input);
void tMeshBulgeOp_Exec(tIOpResult** result, tF32 amount, tF32 slope, const tF32* center, tI32 axis,
                       tI32 selection, tI32 tag, tI32 affects, tIOpResult* input);
// Target 0 adds, 1 rotates (degrees), 2 scales; other targets only renew the normals.
void tMeshWaveOp_Exec(tIOpResult** result, tF32 speed, tF32 amount, tF32 radius, tF32 time,
                      tI32 target, tI32 affect, tIOpResult* input);
// Three draws per passing position (z, y, x offsets), mode 1 along the position normal.
void tMeshVertexNoiseOp_Exec(tIOpResult** result, const tF32* amount, tI32 seed, tI32 mode,
                             tI32 selection, tI32 tag, tIOpResult* input);
void tMeshAttractorOp_Exec(tIOpResult** result, const tF32* position, tF32 range, tF32 power,
                           tI32 affects, tIOpResult* input);
// Reads the bitmap back; mode 0 scales each passing position by grey / 255 x range, mode 1
// moves it that far along its position normal. Without a readable bitmap only the normals and
// the box are renewed.
void tMeshDisplaceOp_Exec(tIOpResult** result, tF32 range, tI32 mode, tI32 selection, tI32 tag,
                          tIOpResult* input, tIOpResult* bitmap);

// ---- subdivision and smoothing (meshsubdivide.cpp) ------------------------------------------
// Iterations is the item index (0..5, others count as 0) of 1..6 passes of
// tEditMesh::Subdivide; then the box and full normals.
void tMeshSubdivideOp_Exec(tIOpResult** result, tF32 smoothness, tI32 iterations,
                           tIOpResult* input);
// tEditMesh::Smooth, then full normals and the box; no input leaves the result empty.
void tMeshSmoothOp_Exec(tIOpResult** result, tF32 amount, tIOpResult* input);

// ---- topology and attributes (meshtopology.cpp) ---------------------------------------------
// Each exec copies its input (Merge: all of them in order; missing ones skipped) and rebuilds
// what it changes.

// Segments (1..255) times: the selected faces move by Length / Segments along the average face
// normal (direction 0) or each position's normal (1), then through Scale and Rotate (radians)
// about the origin, compounding. The selection's border gets new positions, one per fan of
// selected faces around a position, and side quads with the face's material; nothing is built
// along the mesh's open borders. A move that would leave the float range leaves the point.
void tMeshExtrudeOp_Exec(tIOpResult** result, tF32 length, const tF32* scale, const tF32* rotate,
                         tI32 segments, tI32 direction, tIOpResult* input);
// Fans every face into triangles, then welds positions within 1e-5 on every axis.
void tMeshTriangulateOp_Exec(tIOpResult** result, tIOpResult* input);
// Every position through the origin to (-x, -y, -z); box and full normals renewed.
void tMeshInsideoutOp_Exec(tIOpResult** result, tIOpResult* input);
// count inputs (at most 64) as tIOpResult* after it.
void tMeshMergeOp_Exec(tIOpResult** result, tU32 count, ...);
// One normal per corner: the face normal blended by smoothness towards the normalised position
// normal of a smoothly shaded copy; 1 gives that copy itself.
void tMeshFlatShadeOp_Exec(tIOpResult** result, tF32 smoothness, tIOpResult* input);
// Every texture coordinate's colour (red in the lowest byte).
void tMeshColorOp_Exec(tIOpResult** result, tU32 color, tIOpResult* input);
// (u, v) x scale + scroll on every texture coordinate a corner of a passing face (selection 0
// all, 1 selected, 2 unselected) uses, each coordinate once.
void tMeshOptionsUVOp_Exec(tIOpResult** result, tVector2 scaleUV, tVector2 scrollUV, tI32 selection,
                           tIOpResult* input);
// tEditMesh::LayoutUV with the parameters.
void tMeshLayoutUVOp_Exec(tIOpResult** result, tVector2 uvScale, tI32 mode, tI32 flipUV,
                          tI32 flipAxis, tI32 nonNormalized, tI32 recalculateNormals,
                          tIOpResult* input);

// ---- OBJ and sample import (objimport.cpp) --------------------------------------------------
// Reads the file by its name: Wavefront OBJ, or point samples "a b c" taken as (a size, c,
// b size) when the name ends in ".xyz". OBJ models are centred with their longest side size
// long; a sample file becomes a gridX x gridY height grid over the samples' extent (at most
// 16,777,216 points within the memory budget below, else nothing is built); the last grid is
// kept, so that the same samples and grid are not baked again. Materials: the count stacked
// Material results after it, handed out to names in order of appearance. Faces naming positions
// outside the file or not finite are dropped and reported in one log line; every kept triangle
// above area 1e-5 has vertices of its own and the tag group & 0xFF.
void tMeshObjImportOp_Exec(tIOpResult** result, tF32 size, tI32 maxTriangles, tI32 flattenNormals,
                           tI32 gridX, tI32 gridY, const char* fileName, tU32 count, ...);
// Working memory of a sample grid of columns x rows points and the mesh built from it, in
// bytes; grids needing more than 1 GiB are refused with one log line.
tU64 GetObjImportGridBytes(tU32 columns, tU32 rows);
// The median of count direction scores (the middle one, or the mean of the two middle ones);
// 0 for none. Reorders scores.
tF32 GetObjImportMedian(tF32* scores, tU32 count);

// ---- generators (meshgenerators.cpp) --------------------------------------------------------
// Each builds its mesh from a rule, then full normals and the box. Path values and key times
// that are not finite count as 0, so the results stay finite.

// A tube of unit radius along the path, one ring of Edges points per row centred on the path
// at the row's later time, rows up to start + (end - start) x length; positions (C + r) x
// scale. Empty without a path, with |length| < 1e-5 or a path without a time span. The
// material link is accepted and the faces keep the default material.
void tMeshRibbonOp_Exec(tIOpResult** result, const tF32* scale, tF32 length, tI32 segments,
                        tI32 edges, tIOpResult* path, tIOpResult* material);
// The path's first three channels turned about y (revolve on: column j at 2 pi j / sx) or
// mirrored into a closed extrusion (off: the first half at angle 0, the second at pi, with z
// offsets), raised by (1 - t) x size. Rows fall where 2^(|fourth channel| + 1) accumulates
// over the normalised path time; both end rows get a cap. Empty without a path.
void tMeshRevolvedSurfaceOp_Exec(tIOpResult** result, tF32 size, tPoint segments, tI32 revolve,
                                 tIOpResult* path, tIOpResult* material);
// An arch of initialSegments growing segments from (0, 0, 0) to (s t, 0, 0), height s height;
// each iteration keeps finished segments and splits every growing one into three finished and
// one growing moved sideways, writing one "Alpha: ... Sin: ... Cos: ..." log line for it. Each
// final segment is a degenerate triangle (start, end, start).
void tMeshCoralOp_Exec(tIOpResult** result, tF32 s, tF32 t, tF32 height, tI32 iterations,
                       tI32 initialSegments);
// A flat ring logo in y = 0 within -0.49 .. 0.49 in x and -0.41 .. 0.35 in z, facing up: 32
// vertices and 32 triangles from fixed tables.
void tMeshPLLogoOp_Exec(tIOpResult** result, tIOpResult* material);

// ---- text (text3d.cpp) ----------------------------------------------------------------------
// The lines of text in the named face (style bits: 0 relief, 1 bold, 2 italic, 3 underline;
// align Left, Right, Center about x = 0) as outlines in units of a 500-unit cell, y down,
// handed to the triangulator as contours at (x s, -y s, -depth / 2) with s = size x 0.0025.
// Relief adds each line's background rectangle, so the letters become holes in a plate.
// False when no face could be opened (nothing added).
bool AddText3DContours(tPolygonTriangulator& triangulator, const char* font, const char* text,
                       tF32 size, tF32 depth, tI32 style, tI32 align);
// The contours triangulated by the odd rule as the front; with depth > 0 a reversed back copy
// at z = +depth / 2 and side quads on every outline edge. Then the box, full normals, centring
// on the box and LayoutUV (4, 4) in cube mode. An empty text gives an empty mesh. Size and
// depth that are not finite count as 0, and huge ones are held where the mesh stays finite.
void tMeshText3DOp_Exec(tIOpResult** result, tF32 size, tF32 depth, tI32 style, tI32 align,
                        const char* font, const char* text, tIOpResult* material);
