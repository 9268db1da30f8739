#pragma once
// The ellipse operators: a ring of "Count" pieces of equal arc length around the ellipse
// x = a cos t, z = b sin t (the ring's 2D point (x, y) is the 3D point (x, 0, y)), filled with
// meshes bent to fit each piece or models turned and placed at it; Ellipse Segment tapers a
// mesh to a ring piece, Extract Ellipse Mesh returns an Ellipse's merged mesh. GUI thread only,
// inside stack processing; arguments follow the exec calling convention (opexec.hpp).

#include "opstacking/modelops.hpp"

// The Ellipse result: the merged mesh of all mesh pieces and, per built piece, its own copy of
// the input mesh (and with "Single Segment Models" its own model). Segments are deleted and
// rebuilt on every run.
class tModelEllipseOpResult : public tModelModelOpResult {
 public:
  struct Segment {
    tModelModelOpResult* model;  // owned; null unless the piece is a model of its own
    tEditMesh* mesh;             // owned; the piece's bent copy of its input
  };
  ~tModelEllipseOpResult() override;  // the segments, then the merged mesh
  void DeleteSegments();              // deletes every model and mesh, empties the array

  tEditMesh mesh;  // every mesh piece merged (empty with "Single Segment Models")
  tArray<Segment> segments;
};

// Sum of |d/dt (a cos t, b sin t)| over 62,832 steps of 0.0001 from t = 0: the perimeter over
// the step, used only as a ratio. 0 for a = b = 0.
tF32 EllipseArcLengthSum(tF32 a, tF32 b);

// Appends exactly n points of the ellipse to points, point k where the arc length from t = 0
// reaches (k + 0.5) / n of the perimeter, in non-decreasing angle. Every threshold a step
// crosses gets its point, so long thin ellipses and counts above the step count get them all;
// thresholds the last step leaves uncrossed take the last step's point. Without a perimeter
// (a = b = 0, or radii that are not finite) all n points lie at the origin.
void SampleEllipse(tArray<tVector2>& points, tF32 a, tF32 b, tU32 n);

// Ellipse. Piece D runs from ring point D - 1 to D; each built piece takes input 0, or with a
// selector path the input its first channel names at (j + 0.5) / n (a value that is not a
// number, below 0 or at or above the input count leaves the piece empty). Radii, thickness and
// displacement that are not finite count as 0, counts are brought into their ranges and every
// piece index is taken modulo n as a non-negative remainder. A mesh input spread over a single
// z is placed at the middle of its piece. Inputs that are neither meshes nor models build
// nothing. The array form reads inputs[0 .. inputCount).
void ModelEllipse(tIOpResult** result, tVector2 radius, tF32 thickness, tF32 centerDisplace,
                  tI32 count, tI32 offset, tI32 stride, tI32 limit, tI32 mirroring,
                  bool singleSegmentModels, bool throwsShadows, tIOpResult* inputSelector,
                  tU32 inputCount, tIOpResult* const* inputs);
void tModelEllipseOp_Exec(tIOpResult** result, tVector2 radius, tF32 thickness, tF32 centerDisplace,
                          tI32 count, tI32 offset, tI32 stride, tI32 limit, tI32 mirroring,
                          tI32 singleSegmentModels, tI32 throwsShadows, tIOpResult* inputSelector,
                          tU32 inputCount, ...);

// Ellipse Segment: a copy of the input whose z shrinks with the radial position x from the
// ratio of the inner to the outer perimeter at x <= a - T to none at x >= a. Without an outer
// perimeter the mesh keeps its length.
void tMeshEllipseSegmentOp_Exec(tIOpResult** result, tVector2 radius, tF32 thickness,
                                tIOpResult* input);

// Extract Ellipse Mesh: the input Ellipse result's merged mesh, welded, with edges, normals and
// box. Any other model gives an empty mesh.
void tMeshExtractEllipseMeshOp_Exec(tIOpResult** result, tIOpResult* input);
