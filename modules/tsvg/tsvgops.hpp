#pragma once
// The "tSVG" operator: a packed vector-graphics file (shapes of closed outlines of cubic Bezier
// segments, a few bits per control point, borders shared with earlier shapes stored once and
// copied backwards) decoded, subdivided into straight pieces and triangulated shape by shape
// into a flat mesh in the plane z = 0, faces tagged with (shape + 1) mod 256.
//
// The file is untrusted: a stream ending inside a field keeps the shapes completed before it,
// a copy reaching a segment that does not exist ends there, and the points a file yields are
// capped (kSvgMaxPoints) by lowering the detail.

#include "engine/editmesh.hpp"
#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class tIOpResult;

// Points one file may produce; the detail is lowered to stay within it.
constexpr tU32 kSvgMaxPoints = 16777216;

// One cubic segment and the index of the segment before it around its outline (-1: none).
struct tSvgSegment {
  tVector2 p[4];
  tI32 link;
};

// Fields of the expanded bit array (one byte per bit), most significant bit first. A read
// past the end yields 0 and marks the reader as ended; it stays ended.
class tSvgBitReader {
 public:
  tSvgBitReader(const tU8* bits, tU32 count)
      : bits(bits), count(count), position(0), ended(false) {}
  // n = 0..64 bits.
  tU64 Read(tU32 n);

  const tU8* bits;
  tU32 count;
  tU32 position;
  bool ended;
};

// Appends the bits of bytes[0..count) to bits, one byte (0 or 1) per bit, most significant
// first.
void ExpandBits(const tU8* bytes, tU32 count, tArray<tU8>& bits);
// Reads the file at path whole and expands it into one byte (0 or 1) per bit, each byte's bits
// from the most significant; false, bits untouched, when the file cannot be read.
bool LoadBitArray(tArray<tU8>& bits, const char* path);
void FreeBitArray(tArray<tU8>& bits);

// Appends detail + 1 points of the segment (0.5 - x, 0.5 - y, 0), t = i / detail.
void SubdivideSegment(const tVector2* controlPoints, tArray<tVector3>& contour, tU32 detail);

// Decodes the bits and appends each complete shape's triangles to mesh (its normals and box
// are not updated). maxPoints caps the points of all segments: the detail is lowered first
// (one log line) and a file whose segments alone pass it ends at the shape that would.
// Returns the number of shapes completed.
tU32 tSvgImport(const tU8* bits, tU32 count, tU32 detail, tEditMesh& mesh,
                tU32 maxPoints = kSvgMaxPoints);

// The segment records the file makes (at most maxSegments), without subdividing; returns the
// number of shapes completed.
tU32 tSvgReadSegments(const tU8* bits, tU32 count, tArray<tSvgSegment>& segments,
                      tU32 maxSegments = kSvgMaxPoints / 2);

// The exec: input count always 0.
void tMeshSvgOp_Exec(tIOpResult** result, tI32 detail, const char* fileName, tU32 count);

// Registers the exec with the operator table; false (and logged) when it does not match.
bool RegisterTsvgOps();
