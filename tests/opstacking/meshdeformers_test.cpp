// Mesh deformers on stock primitives: Transform over a cube selection, one table of the other
// deformers' defining cases, and the parameter sets that would divide by zero.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "opstacking/meshops.hpp"

namespace {

using tSlot = std::unique_ptr<tIOpResult>;

tMeshOpResult* Mesh(const tSlot& s) { return static_cast<tMeshOpResult*>(s.get()); }

template <class F>
tSlot Exec(F exec) {
  tIOpResult* r = nullptr;
  exec(&r);
  return tSlot(r);
}

// A cube of side 1 with 2 segments per side: 26 positions at -0.5, 0 and 0.5.
tSlot UnitCube() {
  const tF32 size[3] = {1, 1, 1};
  const tI32 seg[3] = {2, 2, 2};
  return Exec([&](tIOpResult** r) { tMeshCubeOp_Exec(r, size, seg, 0, nullptr); });
}

// A 2 x 2 plane of 4 x 4 quads in y = 0.
tSlot FlatPlane() {
  return Exec([](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(2, 2), tPoint(4, 4), nullptr); });
}

bool Finite(const tVector3& v) { return tIsFinite(v.x) && tIsFinite(v.y) && tIsFinite(v.z); }

void ExpectSamePositions(const tEditMesh& a, const tEditMesh& b, tF32 tolerance) {
  ASSERT_EQ(a.positions.count, b.positions.count);
  for (tU32 i = 0; i < a.positions.count; ++i) {
    const tVector3 &p = a.positions[i].position, &q = b.positions[i].position;
    ASSERT_TRUE(Finite(q)) << i;
    EXPECT_NEAR(p.x, q.x, tolerance) << i;
    EXPECT_NEAR(p.y, q.y, tolerance) << i;
    EXPECT_NEAR(p.z, q.z, tolerance) << i;
  }
}

// Select cube (tag 3) then Transform of the selected positions tagged 3: exactly the inside
// positions move, each once, and their wedge normals are rotated to unit length, never scaled.
TEST(MeshTransformTest, MovesTheSelectionOnceAndRotatesItsNormals) {
  tSlot cube = UnitCube();
  const tVector3 at(0.5f, 0, 0), noTurn(0, 0, 0), box(1.25f, 1.25f, 1.25f);
  tSlot sel = Exec([&](tIOpResult** r) {
    tMeshSelectCubeOp_Exec(r, &at.x, &noTurn.x, &box.x, 0, 0, 3, cube.get());
  });
  const tVector3 move(0, 0, 1), turn(0, 0, 0.25f), scale(2, 1, 0.5f);
  tSlot out = Exec([&](tIOpResult** r) {
    tMeshTransformOp_Exec(r, &move.x, &turn.x, &scale.x, 1, 3, sel.get());
  });
  const tEditMesh &in = *Mesh(sel), &m = *Mesh(out);
  const tQuat q(turn * 6.2831855f);
  tMatrix4x4 mat;
  mat.Transformation(move, q, scale, 0);
  const tMatrix3x3 rot(q);
  ASSERT_EQ(m.positions.count, 26u);
  tU32 moved = 0;
  for (tU32 i = 0; i < m.positions.count; ++i) {
    const tVector3& p = in.positions[i].position;
    const bool inside = p.x >= -0.125f;
    moved += inside;
    const tVector3 want = inside ? p * mat : p;
    EXPECT_NEAR(m.positions[i].position.x, want.x, 1e-6) << i;
    EXPECT_NEAR(m.positions[i].position.y, want.y, 1e-6) << i;
    EXPECT_NEAR(m.positions[i].position.z, want.z, 1e-6) << i;
    EXPECT_EQ(m.positions[i].scratch, inside ? 1u : 0u);
  }
  EXPECT_EQ(moved, 17u);
  for (const tEditMesh::Wedge& w : m.wedges) {
    const tVector3 &n = m.normals[w.normal], &was = in.normals[w.normal];
    const tVector3 want = m.positions[w.position].scratch ? (was * rot).Normalized() : was;
    EXPECT_NEAR(n.Length(), 1, 1e-5);
    EXPECT_NEAR(n.x, want.x, 1e-6);
    EXPECT_NEAR(n.y, want.y, 1e-6);
    EXPECT_NEAR(n.z, want.z, 1e-6);
  }
  EXPECT_NEAR(m.boundingBox.GetMax().z, 0.5f * 0.5f + 1, 1e-6);

  // A tag no position carries: only the face normals are renewed.
  for (tEditMesh::Face& f : Mesh(sel)->faces) f.normal = tVector3(0, 0, 0);
  tSlot none = Exec([&](tIOpResult** r) {
    tMeshTransformOp_Exec(r, &move.x, &turn.x, &scale.x, 0, 9, sel.get());
  });
  ExpectSamePositions(in, *Mesh(none), 0);
  for (tU32 i = 0; i < in.normals.count; ++i) EXPECT_EQ(Mesh(none)->normals[i], in.normals[i]);
  for (const tEditMesh::Face& f : Mesh(none)->faces) EXPECT_NEAR(f.normal.Length(), 1, 1e-5);
}

struct tDeformCase {
  const char* name;
  std::function<tSlot()> input;
  std::function<void(tIOpResult**, tIOpResult*)> exec;
  // Checks the output against the input.
  std::function<void(const tEditMesh& in, const tEditMesh& out)> check;
};

const tF32 kThird = 1.0f / 3, kTwoThirds = 2.0f / 3;

void Bend(tIOpResult** r, tIOpResult* in, tVector3 up, tVector3 a0, tVector3 a1, bool keep) {
  const tVector3 c0(0, 0, 0), c1(0, 0, kThird), c2(0, 0, kTwoThirds), c3(0, 0, 1);
  tMeshBendOp_Exec(r, &up.x, &a0.x, &a1.x, &c0.x, &c1.x, &c2.x, &c3.x, keep, in);
}

tSlot Noise(tIOpResult* in, tI32 seed) {
  const tVector3 amount(0.2f, 0.3f, 0.4f);
  return Exec([&](tIOpResult** r) { tMeshVertexNoiseOp_Exec(r, &amount.x, seed, 0, 0, 0, in); });
}

tSlot Attract(tIOpResult* in, tF32 power) {
  const tVector3 at(0.2f, 0.1f, 0);
  return Exec([&](tIOpResult** r) { tMeshAttractorOp_Exec(r, &at.x, 2, power, 7, in); });
}

TEST(MeshDeformersTest, DefiningCases) {
  const tDeformCase cases[] = {
      {"bend thirds keep alignment", UnitCube,
       [](tIOpResult** r, tIOpResult* in) {
         Bend(r, in, tVector3(1, 0, 1), tVector3(-0.3f, -1, 0.2f), tVector3(0.4f, 1, 0.1f), true);
       },
       [](const tEditMesh& in, const tEditMesh& out) { ExpectSamePositions(in, out, 1e-6f); }},
      {"bend thirds default frame", UnitCube,
       [](tIOpResult** r, tIOpResult* in) {
         Bend(r, in, tVector3(0, 0, 1), tVector3(0, 0, 0), tVector3(0, 1, 0), false);
       },
       [](const tEditMesh& in, const tEditMesh& out) { ExpectSamePositions(in, out, 1e-6f); }},
      {"twist ends by the angle", UnitCube,
       [](tIOpResult** r, tIOpResult* in) { tMeshTwistOp_Exec(r, 0.5f, 1, 0, 0, in); },
       [](const tEditMesh& in, const tEditMesh& out) {
         for (tU32 i = 0; i < in.positions.count; ++i) {
           const tVector3& p = in.positions[i].position;
           tVector3 want(p.x, 0, p.z);
           if (p.y != 0) want.Rotate(tVector3(0, 0.5f, 0));  // both ends, one sense
           want.y = p.y;
           EXPECT_NEAR(out.positions[i].position.x, want.x, 1e-6) << i;
           EXPECT_EQ(out.positions[i].position.y, want.y) << i;
           EXPECT_NEAR(out.positions[i].position.z, want.z, 1e-6) << i;
         }
       }},
      {"bulge of a flat extent divides by 1", FlatPlane,
       [](tIOpResult** r, tIOpResult* in) {
         const tVector3 centre(0, 0, 0);
         tMeshBulgeOp_Exec(r, 0.5f, 1, &centre.x, 1, 0, 0, 7, in);
       },
       [](const tEditMesh& in, const tEditMesh& out) {
         for (tU32 i = 0; i < in.positions.count; ++i) {
           const tVector3 &p = in.positions[i].position, &q = out.positions[i].position;
           EXPECT_EQ(q, tVector3(p.x * 0.5f, p.y, p.z * 0.5f)) << i;
         }
       }},
      {"wave of an unknown target", UnitCube,
       [](tIOpResult** r, tIOpResult* in) { tMeshWaveOp_Exec(r, 1, 1, 0.5f, 0.3f, 5, 7, in); },
       [](const tEditMesh& in, const tEditMesh& out) { ExpectSamePositions(in, out, 0); }},
  };
  for (const tDeformCase& c : cases) {
    SCOPED_TRACE(c.name);
    tSlot in = c.input();
    tSlot out = Exec([&](tIOpResult** r) { c.exec(r, in.get()); });
    c.check(*Mesh(in), *Mesh(out));
    for (const tEditMesh::Face& f : Mesh(out)->faces) EXPECT_NEAR(f.normal.Length(), 1, 1e-5);
  }
}

// The frame of an axis as the deformers define it: across it perpendicular to "Up", across it
// towards "Up", along it.
struct tAxisFrame {
  tVector3 across, up, along;
  tVector3 ToWorld(const tVector3& l) const { return across * l.x + up * l.y + along * l.z; }
};

tAxisFrame FrameOf(const tVector3& up, const tVector3& axis) {
  tAxisFrame f;
  f.along = axis.Normalized();
  f.across = tVector3::Cross(up, f.along).Normalized();
  f.up = tVector3::Cross(f.along, f.across);
  return f;
}

struct tBendCase {
  const char* name;
  tVector3 up, axis0, axis1;
};

// A 0.2 x 0.15 bar laid along the axis from a quarter of its length before "Axis 0" to a quarter
// beyond "Axis 1", bent into a quarter circle of radius R turning towards the across direction
// (the four control points of the usual cubic quarter-circle, in the axis frame). Points before
// the axis stay; the centre line follows the circle; with "Keep alignment" each cross-section is
// only moved, without it the section turns with the curve, so a point at distance x across the
// axis lies on the circle of radius R - x at its height above the bend plane, and beyond the end
// the bar goes on in the direction the curve ends in.
TEST(MeshBendTest, BendsABarIntoAQuarterCircleAlongAnyAxis) {
  const tBendCase cases[] = {
      {"default axis", tVector3(0, 0, 1), tVector3(0, 0, 0), tVector3(0, 1, 0)},
      {"along x", tVector3(0, 0, 1), tVector3(-1, 0, 0), tVector3(1, 0, 0)},
      {"tilted", tVector3(4, -2, 0), tVector3(0.5f, -1, 0.25f), tVector3(1.5f, 1, 2.25f)},
  };
  const tF32 kCircle = 0.5522847f;  // control distance of a cubic quarter circle
  for (const tBendCase& c : cases)
    for (bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? " keep alignment" : " turning"));
      const tF32 length = (c.axis1 - c.axis0).Length(), radius = 0.8f * length;
      const tAxisFrame frame = FrameOf(c.up, c.axis1 - c.axis0);
      const tF32 size[3] = {0.2f, 0.15f, 1.5f * length};
      const tI32 seg[3] = {1, 1, 12};
      tSlot bar = Exec([&](tIOpResult** r) { tMeshCubeOp_Exec(r, size, seg, 0, nullptr); });
      std::vector<tVector3> local;
      for (tEditMesh::Position& p : Mesh(bar)->positions) {
        local.push_back(p.position + tVector3(0, 0, 0.5f * length));
        p.position = c.axis0 + frame.ToWorld(local.back());
      }
      Mesh(bar)->UpdateBoundingBox();
      const tVector3 c0(0, 0, 0), c1(0, 0, kCircle * radius / length),
          c2(radius * (1 - kCircle), 0, radius / length), c3(radius, 0, radius / length);
      tSlot out = Exec([&](tIOpResult** r) {
        tMeshBendOp_Exec(r, &c.up.x, &c.axis0.x, &c.axis1.x, &c0.x, &c1.x, &c2.x, &c3.x, keep,
                         bar.get());
      });
      const tEditMesh& m = *Mesh(out);
      ASSERT_EQ(m.positions.count, local.size());
      const tVector3 centre = c.axis0 + frame.across * radius;
      const tF32 tolerance = 2e-3f * radius;
      tU32 before = 0, on = 0, beyond = 0;
      std::map<int, tF32> angles;  // by section, eighths of the axis
      for (tU32 i = 0; i < m.positions.count; ++i) {
        SCOPED_TRACE(i);
        const tVector3 &l = local[i], &q = m.positions[i].position;
        const tF32 s = l.z / length;
        tVector3 want;
        if (s <= 1e-6f) {
          ++before;
          want = c.axis0 + frame.ToWorld(l);
        } else if (s >= 1 - 1e-6f) {
          ++beyond;
          const tF32 over = l.z - length;
          want = keep ? centre + frame.ToWorld(tVector3(l.x, l.y, radius + over))
                      : centre + frame.ToWorld(tVector3(over, l.y, radius - l.x));
        } else {
          ++on;
          // Only the distance from the centre and the height above the plane are known.
          const tVector3 d = (keep ? q - frame.across * l.x - frame.up * l.y : q) - centre;
          const tF32 inPlane =
              std::hypot(tVector3::Dot(d, frame.across), tVector3::Dot(d, frame.along));
          EXPECT_NEAR(inPlane, keep ? radius : radius - l.x, tolerance);
          EXPECT_NEAR(tVector3::Dot(d, frame.up), keep ? 0 : l.y, tolerance);
          // On the quarter between start and end, further round for a larger s.
          EXPECT_LT(tVector3::Dot(d, frame.across), tolerance);
          EXPECT_GT(tVector3::Dot(d, frame.along), -tolerance);
          const tF32 angle =
              std::atan2(tVector3::Dot(d, frame.along), -tVector3::Dot(d, frame.across));
          EXPECT_GT(angle, 0);
          EXPECT_LT(angle, 1.5707964f);
          // A whole section at one angle round the centre.
          const int level = int(std::lround(l.z * 8 / length));
          if (!angles.count(level)) angles[level] = angle;
          EXPECT_NEAR(angles[level], angle, tolerance);
          continue;
        }
        EXPECT_NEAR(q.x, want.x, tolerance);
        EXPECT_NEAR(q.y, want.y, tolerance);
        EXPECT_NEAR(q.z, want.z, tolerance);
      }
      EXPECT_EQ(before, 12u);  // the sections before the axis and at its start
      EXPECT_EQ(beyond, 12u);  // at its end and beyond
      EXPECT_EQ(on, 28u);
      ASSERT_EQ(angles.size(), 7u);
      for (auto a = angles.begin(), b = std::next(a); b != angles.end(); ++a, ++b)
        EXPECT_LT(a->second, b->second) << a->first;
    }
}

// Wave's three targets on the cube: v = Amount sin(|p|^2 / Radius^2 + Speed Time) moves the
// affected components by v, turns the position by v degrees about the affected axis (a rigid
// turn: length and height kept, the angle measured in the turned plane), or scales them by
// 1 - Amount + v.
TEST(MeshDeformersTest, WaveMovesTurnsAndScalesByItsWave) {
  const tF32 speed = 2, radius = 0.9f, time = 0.3f;
  auto wave = [&](const tVector3& p, tF32 amount) {
    return amount * std::sin(double(p.LengthSqr()) / (double(radius) * radius) + speed * time);
  };
  tSlot cube = UnitCube();
  const tEditMesh& in = *Mesh(cube);
  {
    SCOPED_TRACE("Transform, x and z");
    tSlot out = Exec(
        [&](tIOpResult** r) { tMeshWaveOp_Exec(r, speed, 0.7f, radius, time, 0, 5, cube.get()); });
    for (tU32 i = 0; i < in.positions.count; ++i) {
      const tVector3 &p = in.positions[i].position, &q = Mesh(out)->positions[i].position;
      const double v = wave(p, 0.7f);
      EXPECT_NEAR(q.x, p.x + v, 1e-5) << i;
      EXPECT_EQ(q.y, p.y) << i;
      EXPECT_NEAR(q.z, p.z + v, 1e-5) << i;
    }
  }
  {
    SCOPED_TRACE("Rotate about y, in degrees");
    tSlot out = Exec(
        [&](tIOpResult** r) { tMeshWaveOp_Exec(r, speed, 40, radius, time, 1, 2, cube.get()); });
    tU32 turned = 0;
    for (tU32 i = 0; i < in.positions.count; ++i) {
      const tVector3 &p = in.positions[i].position, &q = Mesh(out)->positions[i].position;
      const double w = wave(p, 40) * 3.141592653589793 / 180;
      EXPECT_NEAR(q.y, p.y, 1e-6) << i;
      EXPECT_NEAR(q.Length(), p.Length(), 1e-5) << i;
      const double flat = double(p.x) * p.x + double(p.z) * p.z;
      if (flat == 0) continue;
      ++turned;
      // Right-handed about +y: from z towards x.
      const double sine = (double(p.z) * q.x - double(p.x) * q.z) / flat;
      const double cosine = (double(p.x) * q.x + double(p.z) * q.z) / flat;
      EXPECT_NEAR(std::atan2(sine, cosine), w, 1e-4) << i;
    }
    EXPECT_EQ(turned, 24u);
  }
  {
    SCOPED_TRACE("Scale, x and y");
    tSlot out = Exec(
        [&](tIOpResult** r) { tMeshWaveOp_Exec(r, speed, 0.7f, radius, time, 2, 3, cube.get()); });
    for (tU32 i = 0; i < in.positions.count; ++i) {
      const tVector3 &p = in.positions[i].position, &q = Mesh(out)->positions[i].position;
      const double k = 1 - 0.7 + wave(p, 0.7f);
      EXPECT_NEAR(q.x, p.x * k, 1e-5) << i;
      EXPECT_NEAR(q.y, p.y * k, 1e-5) << i;
      EXPECT_EQ(q.z, p.z) << i;
    }
  }
}

// Bulge about y over the cube's real extent, its centre moved by "Center" (0.2, 0.1, -0.1):
// the reach f is half the extent plus 0.1, so the bottom layer (0.6 below the centre) stays,
// and the others scale about the centre line by Amount towards 1 as (g / f)^(2 Slope); only x is
// affected.
TEST(MeshDeformersTest, BulgeScalesByDistanceFromItsCentre) {
  tSlot cube = UnitCube();
  const tEditMesh& in = *Mesh(cube);
  const tVector3 centre(0.2f, 0.1f, -0.1f);
  for (tF32 slope : {1.0f, 0.5f}) {
    SCOPED_TRACE(slope);
    tSlot out = Exec([&](tIOpResult** r) {
      tMeshBulgeOp_Exec(r, 1.5f, slope, &centre.x, 1, 0, 0, 1, cube.get());
    });
    for (tU32 i = 0; i < in.positions.count; ++i) {
      const tVector3 &p = in.positions[i].position, &q = Mesh(out)->positions[i].position;
      const double g = std::fabs(p.y - 0.1) / 0.6;
      const double k = 1.5 - 0.5 * std::pow(g, 2 * slope);
      if (p.y == -0.5f) {
        EXPECT_NEAR(q.x, p.x, 1e-6) << "at the reach, " << i;
      }
      EXPECT_NEAR(q.x, 0.2 + (p.x - 0.2) * k, 1e-5) << i;
      EXPECT_EQ(q.y, p.y) << i;
      EXPECT_EQ(q.z, p.z) << i;
    }
  }
}

TEST(MeshDeformersTest, AttractorPowerZeroAndNoiseSeeds) {
  tSlot cube = UnitCube();
  tSlot zero = Attract(cube.get(), 0), small = Attract(cube.get(), 0.01f);
  tSlot two = Attract(cube.get(), 2);
  ExpectSamePositions(*Mesh(small), *Mesh(zero), 0);
  EXPECT_NE(Mesh(zero)->positions[0].position, Mesh(two)->positions[0].position);
  EXPECT_NE(Mesh(zero)->positions[0].position, Mesh(cube)->positions[0].position);

  tSlot a = Noise(cube.get(), 11), b = Noise(cube.get(), 11), c = Noise(cube.get(), 12);
  ExpectSamePositions(*Mesh(a), *Mesh(b), 0);
  EXPECT_NE(Mesh(a)->positions[0].position, Mesh(c)->positions[0].position);
  for (tU32 i = 0; i < Mesh(a)->positions.count; ++i) {
    const tVector3 d = Mesh(a)->positions[i].position - Mesh(cube)->positions[i].position;
    EXPECT_LE(tAbs(d.x), 0.1f);
    EXPECT_LE(tAbs(d.y), 0.15f);
    EXPECT_LE(tAbs(d.z), 0.2f);
  }
}

TEST(MeshDeformersTest, CenterPutsTheChosenBoxPointAtTheOrigin) {
  const tF32 size[3] = {2, 4, 6};
  const tI32 seg[3] = {1, 1, 1};
  tSlot box = Exec([&](tIOpResult** r) { tMeshCubeOp_Exec(r, size, seg, 0, nullptr); });
  const tVector3 off(1, 2, 3);
  const tVector3 one(1, 1, 1), noTurn(0, 0, 0);
  tSlot moved = Exec([&](tIOpResult** r) {
    tMeshTransformOp_Exec(r, &off.x, &noTurn.x, &one.x, 0, 0, box.get());
  });
  for (tI32 mode = 0; mode < 3; ++mode) {
    tSlot c =
        Exec([&](tIOpResult** r) { tMeshCenterOp_Exec(r, 5, mode, mode, mode, moved.get()); });
    tEditMesh& m = *Mesh(c);
    m.UpdateBoundingBox();
    const tVector3 point = mode == 0   ? m.boundingBox.GetMin()
                           : mode == 1 ? m.boundingBox.centre
                                       : m.boundingBox.GetMax();
    EXPECT_NEAR(point.x, 0, 1e-6) << mode;
    EXPECT_NEAR(m.boundingBox.centre.y, 2, 1e-6) << mode;  // Y not among the axes
    EXPECT_NEAR(point.z, 0, 1e-6) << mode;
  }
}

// Twist over a flat extent, Bend along a zero axis, Attractor of range 0 with a position on
// it and Wave of radius 0 leave every position as it was.
TEST(MeshDeformersTest, ZeroDivisionsLeaveThePositions) {
  const std::function<void(tIOpResult**, tIOpResult*)> execs[] = {
      [](tIOpResult** r, tIOpResult* in) { tMeshTwistOp_Exec(r, 0.7f, 1, 0, 0, in); },
      [](tIOpResult** r, tIOpResult* in) {
        Bend(r, in, tVector3(0, 0, 1), tVector3(1, 0, 1), tVector3(1, 0, 1), false);
      },
      [](tIOpResult** r, tIOpResult* in) {
        const tVector3 at(1, 0, 1);  // a corner of the plane
        tMeshAttractorOp_Exec(r, &at.x, 0, 2, 7, in);
      },
      [](tIOpResult** r, tIOpResult* in) { tMeshWaveOp_Exec(r, 1, 1, 0, 0.5f, 0, 7, in); },
  };
  tSlot plane = FlatPlane();
  for (const auto& exec : execs) {
    tSlot out = Exec([&](tIOpResult** r) { exec(r, plane.get()); });
    ExpectSamePositions(*Mesh(plane), *Mesh(out), 0);
  }
}

TEST(MeshDeformersTest, MissingInputGivesAnEmptyMesh) {
  tSlot out = Exec([](tIOpResult** r) { tMeshTwistOp_Exec(r, 0.7f, 1, 0, 0, nullptr); });
  EXPECT_EQ(Mesh(out)->positions.count, 0u);
  EXPECT_TRUE(Mesh(out)->boundingBox.IsEmpty());
}

}  // namespace

// Transform's passes run in parts on a large mesh: with a filter passing only some positions,
// positions no wedge names and normals shared by moved and unmoved positions, the parts give
// what one thread gives.
TEST(MeshDeformersTest, TransformOnManyThreadsMatchesOne) {
  tEditMesh m;
  m.AddGrid(320, 320, tVector2(4, 4), nullptr);
  for (tU32 i = 0; i < m.positions.count; ++i) {
    m.positions[i].selected = tU8(i % 3 == 0);
    m.positions[i].scratch = 7;
  }
  for (tU32 i = 0; i < 1000; ++i) m.AddPosition(tVector3(tF32(i), 1, 2));  // named by no wedge
  for (tU32 i = 0; i + 1 < m.wedges.count; i += 2) m.wedges[i + 1].normal = m.wedges[i].normal;
  for (tU32 i = 0; i < m.normals.count; ++i) m.normals[i] = tVector3(0.1f * tF32(i % 7), 1, 0.5f);
  const tVector3 move(1, -2, 3), turn(0.1f, 0.2f, 0.3f), scale(2, 1, 0.5f);
  for (const tI32 selection : {0, 1, 2}) {
    SCOPED_TRACE(selection);
    tEditMesh one(m), many(m);
    tEditMesh::SetThreadLimit(1);
    TransformPositions(one, move, turn, scale, selection, 0);
    tEditMesh::SetThreadLimit(5);
    TransformPositions(many, move, turn, scale, selection, 0);
    tEditMesh::SetThreadLimit(0);
    EXPECT_EQ(one.positions, many.positions);
    EXPECT_EQ(one.normals, many.normals);
    tU32 moved = 0;
    for (tU32 i = 0; i < many.positions.count; ++i) {
      const bool named = i < m.positions.count - 1000;
      const bool passes = selection == 0 || (selection == 1) == (m.positions[i].selected != 0);
      EXPECT_EQ(many.positions[i].scratch, named && passes ? 1u : 0u) << i;
      moved += many.positions[i].scratch;
    }
    EXPECT_GT(moved, 30000u);
  }
}
