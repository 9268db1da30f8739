#pragma once
// The mesh operators' exec functions and the helpers they share. Every exec starts with
// tMeshOpResult::GetOrCreate and refills the whole mesh; GUI thread only, inside stack
// processing. Arguments follow the exec calling convention (opexec.hpp); a Material link
// arrives as the linked material result or null, which gives the faces the default material.
// Counts outside their parameter's range (a crafted project file) are brought into it, and
// sizes that are not finite count as 0, so no exec divides by zero or makes a NaN.

#include "math/vector.hpp"
#include "opstacking/opresults.hpp"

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
