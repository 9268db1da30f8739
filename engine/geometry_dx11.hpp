#pragma once
// Geometry: a vertex (and optionally index) range of one vertex layout and primitive type,
// sub-allocated from large shared buffers of the device layer. Geometries own no GPU buffer of
// their own, except a dynamic load too large for the shared ring, which gets a buffer of the
// geometry's own (kept for its next loads, freed with the geometry). GUI thread only.
//
// Shared buffers, by position in the device layer's list:
//   0 dynamic vertices (32 MiB ring), 1 dynamic 16-bit indices (8 MiB ring),
//   2 dynamic 32-bit indices (16 MiB ring), 3 the quad index buffer, 4 the instance ring (4 MiB),
//   5.. static vertex or index buffers, appended to once and never reused.

#include "engine/graphics_dx11.hpp"
#include "system/types.hpp"

// Flags of AddGeometry.
enum : tU32 {
  tGeometry_Static = 1,     // no effect: static is the default
  tGeometry_Dynamic = 2,    // refilled every frame through the rings
  tGeometry_Indexed16 = 4,  // 16-bit indices
  tGeometry_Indexed32 = 8,  // 32-bit indices
};

// Primitive types.
enum : tI32 {
  tPrim_TriangleList = 0,
  tPrim_QuadList = 1,  // 4 vertices per quad, drawn through the quad index buffer
  tPrim_LineList = 2,
  tPrim_TriangleStrip = 3,
  tPrim_LineStrip = 4,
};

enum : tU32 {
  tGEOMETRY_DYNAMIC_VERTEX_BYTES = 33554432,
  tGEOMETRY_DYNAMIC_INDEX16_BYTES = 8388608,
  tGEOMETRY_DYNAMIC_INDEX32_BYTES = 16777216,
  tGEOMETRY_QUAD_COUNT = 32768,      // quads in the quad index buffer (6 16-bit indices each)
  tGEOMETRY_QUADS_PER_DRAW = 16384,  // quads one 16-bit draw reaches: 65536 vertices
  tGEOMETRY_INSTANCE_BYTES = 4194304,
  tGEOMETRY_INSTANCE_SIZE = 64,  // one 4 x 4 float matrix, four rows
  tGEOMETRY_INSTANCES_PER_DRAW = tGEOMETRY_INSTANCE_BYTES / tGEOMETRY_INSTANCE_SIZE,
  tGEOMETRY_STATIC_VERTEX_BYTES = 33554432,  // at least, per static vertex buffer
  tGEOMETRY_STATIC_INDEX_BYTES = 8388608,    // at least, per static index buffer
};

class tGeometryBufferDx11 {
 public:
  bool vertex;       // vertex buffer when true, index buffer otherwise
  tU32 size;         // capacity in bytes
  tU32 writeOffset;  // next free byte: ring position (dynamic) or append position (static)
  tGpu::tBuffer* buffer;
  bool dynamic;  // CPU-written ring, mapped no-overwrite or discard
};

class tGeometryDx11 {
 public:
  bool indexed;
  bool dynamic;
  tI32 primitiveType;                      // tPrim_*
  tU32 vertexLayout;                       // 0: 52-byte mesh vertex, 1: 20-byte vertex
  tU32 vertexSize;                         // bytes, from the layout
  tU32 indexSize;                          // 4 with 32-bit indices, else 2
  tU32 reservedVertices, reservedIndices;  // asked for by the last BeginLoad
  tU32 vertexCount, indexCount;            // of the last completed load
  tU32 vertexOffset, indexOffset;          // bytes into the buffers of the last load
  tGeometryFillCallback fillCallback;      // dynamic geometry only; may be null
  void* userData;                          // passed to the callback
  tGeometryBufferDx11* vertexBuffer;       // where the last load went
  tGeometryBufferDx11* indexBuffer;
  // Dynamic loads beyond a shared ring's size go here instead; owned, null until needed.
  tGeometryBufferDx11* ownVertexBuffer;
  tGeometryBufferDx11* ownIndexBuffer;
};
