// Mesh selection operators on stock primitives: the cube volume and its modes, random and
// by-normal selection, choosing an input, materials on filtered faces and face deletion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/material.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"

namespace {

using tSlot = std::unique_ptr<tIOpResult>;

// The slot keeps ownership, so the pointer is valid only while the slot lives. The cast is
// unchecked and needs a slot that really holds a mesh result.
tMeshOpResult* Mesh(const tSlot& s) { return static_cast<tMeshOpResult*>(s.get()); }

// A cube of side 1 with 2 segments per side: 26 positions at -0.5, 0 and 0.5, 24 quads.
tSlot UnitCube() {
  tIOpResult* r = nullptr;
  const tF32 size[3] = {1, 1, 1};
  const tI32 seg[3] = {2, 2, 2};
  // The exec gets the address of a null pointer and creates the result there; the slot returned
  // below then owns it.
  tMeshCubeOp_Exec(&r, size, seg, 0, nullptr);
  return tSlot(r);
}

// Runs one operator into an empty pointer, so each call gives a new result and its input stays
// unchanged for later comparison. The exec is called before this returns, which lets callers pass
// lambdas that capture locals by reference.
template <class F>
tSlot Exec(F exec) {
  tIOpResult* r = nullptr;
  exec(&r);
  return tSlot(r);
}

struct tCube {
  tVector3 translate, rotate, scale;
};

// Primitive 0 tests positions, 1 faces with all corners inside, 2 faces with at least one corner
// inside. Modes 0 to 3 are Set, Add, Remove and Toggle.
tSlot SelectCube(tIOpResult* in, const tCube& c, tI32 primitive, tI32 mode, tI32 tag) {
  return Exec([&](tIOpResult** r) {
    // Each vector is passed as the address of its x and read as three floats, so x, y and z must
    // lie next to each other in tVector3.
    tMeshSelectCubeOp_Exec(r, &c.translate.x, &c.rotate.x, &c.scale.x, primitive, mode, tag, in);
  });
}

// Ignores c.rotate, so it predicts hits only for unrotated cubes. The scale is a full side length,
// hence the half, and the small slack counts points on the border as inside. It takes the size of
// a negative scale, whereas the operator lets a mirrored cube hit nothing.
bool InsideAxisBox(const tCube& c, const tVector3& p) {
  for (tU32 a = 0; a < 3; ++a)
    if (tAbs(p[a] - c.translate[a]) > tAbs(c.scale[a]) * 0.5f + 1e-5f) return false;
  return true;
}

// Copies the flags in element order, so the result outlives the mesh and two selections can be
// compared as a whole.
std::vector<tU8> Flags(const tEditMesh& m, bool faces) {
  std::vector<tU8> out;
  if (faces)
    for (const tEditMesh::Face& f : m.faces) out.push_back(f.selected);
  else
    for (const tEditMesh::Position& p : m.positions) out.push_back(p.selected);
  return out;
}

// Over Set, Add, Remove, Toggle and the three primitives: the hit elements get the mode's flag
// and the tag, the others keep theirs (cleared in Set mode); in Add mode faces of another tag
// are left alone.
TEST(MeshSelectCubeTest, ModesOverPrimitives) {
  tSlot cube = UnitCube();
  // Spans x from -0.125 to 1.125 and y and z to 0.625 either way, so it holds the positions at x =
  // 0 and 0.5. That is 17 of 26 positions, 12 faces with all corners inside and 20 with at least
  // one.
  const tCube box{tVector3(0.5f, 0, 0), tVector3(0, 0, 0), tVector3(1.25f, 1.25f, 1.25f)};
  // A first selection with tag 2 everywhere except the faces and positions with z > 0.
  tSlot base =
      SelectCube(cube.get(), {tVector3(0, 0, -1), tVector3(0, 0, 0), tVector3(3, 3, 2)}, 0, 0, 2);
  // Primitive 2 also takes the side quads that only touch z = 0, so 20 faces get tag 3. The four
  // at z = 0.5 keep tag 0, which gives Add mode faces of another tag to skip.
  tSlot prior =
      SelectCube(base.get(), {tVector3(0, 0, -1), tVector3(0, 0, 0), tVector3(3, 3, 2)}, 2, 0, 3);
  const tEditMesh& before = *Mesh(prior);
  for (tI32 primitive = 0; primitive < 3; ++primitive)
    for (tI32 mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(testing::Message() << "primitive " << primitive << " mode " << mode);
      tSlot s = SelectCube(prior.get(), box, primitive, mode, 3);
      const tEditMesh& m = *Mesh(s);
      ASSERT_EQ(m.positions.count, before.positions.count);
      ASSERT_EQ(m.faces.count, before.faces.count);
      tU32 hits = 0;
      // The wanted flag comes from the old flag through ApplySelectionMode, the library's own
      // function. This checks which elements are hit and how tags move, not the flag rule itself.
      // Hits take the tag in every mode, Remove included.
      auto expect = [&](auto& now, auto& was, bool hit) {
        tU8 flag = was.selected;
        if (hit) {
          ++hits;
          ApplySelectionMode(&flag, tU32(mode));
          EXPECT_EQ(now.selected, flag);
          EXPECT_EQ(now.selectionTag, 3);
        } else if (mode == 0) {
          EXPECT_EQ(now.selected, 0);
          EXPECT_EQ(now.selectionTag, 0);
        } else {
          EXPECT_EQ(now.selected, was.selected);
          EXPECT_EQ(now.selectionTag, was.selectionTag);
        }
      };
      if (primitive == 0) {
        for (tU32 i = 0; i < m.positions.count; ++i)
          expect(m.positions[i], before.positions[i],
                 InsideAxisBox(box, before.positions[i].position));
        // Selecting positions must leave the face flags alone, even in Set mode.
        for (tU32 i = 0; i < m.faces.count; ++i)
          EXPECT_EQ(m.faces[i].selected, before.faces[i].selected);
      } else {
        for (tU32 i = 0; i < m.faces.count; ++i) {
          const tEditMesh::Face& f = before.faces[i];
          // Counts the corners inside. A side quad from x = -0.5 to 0 has two of four inside, so
          // it is a miss for primitive 1 and a hit for primitive 2.
          tU32 in = 0;
          for (tU32 k = 0; k < f.cornerCount; ++k)
            in += InsideAxisBox(box, before.positions[f.positions[k]].position);
          bool hit = primitive == 1 ? in == f.cornerCount : in > 0;
          if (mode == 1 && f.selectionTag != 3) {  // Add skips faces of another tag
            EXPECT_EQ(m.faces[i].selected, f.selected);
            EXPECT_EQ(m.faces[i].selectionTag, f.selectionTag);
            continue;
          }
          expect(m.faces[i], f, hit);
        }
        for (tU32 i = 0; i < m.positions.count; ++i)
          EXPECT_EQ(m.positions[i].selected, before.positions[i].selected);
      }
      // Without this a selector and a prediction that both hit nothing would pass.
      EXPECT_GT(hits, 0u);
      // Selectors never move anything.
      for (tU32 i = 0; i < m.positions.count; ++i)
        EXPECT_EQ(m.positions[i].position, before.positions[i].position);
    }
}

TEST(MeshSelectCubeTest, ToggleTwiceRestoresFlagsAndKeepsTheTag) {
  tSlot cube = UnitCube();
  // The half width 0.8 exceeds 0.707, the distance of the cube's upright edges from the z axis, so
  // the turn about z loses no position with z >= 0.
  const tCube box{tVector3(0, 0, 0.5f), tVector3(0, 0, 0.125f), tVector3(1.6f, 1.6f, 1)};
  for (tI32 primitive = 0; primitive < 3; ++primitive) {
    tSlot once = SelectCube(cube.get(), box, primitive, 3, 9);
    tSlot twice = SelectCube(once.get(), box, primitive, 3, 9);
    const bool faces = primitive != 0;
    EXPECT_NE(Flags(*Mesh(once), faces), Flags(*Mesh(cube), faces));
    EXPECT_EQ(Flags(*Mesh(twice), faces), Flags(*Mesh(cube), faces)) << primitive;
    // The second toggle brings the flags back but not the tags, so the tags have to be counted
    // separately.
    tU32 tagged = 0;
    for (const tEditMesh::Face& f : Mesh(twice)->faces) tagged += f.selectionTag == 9;
    for (const tEditMesh::Position& p : Mesh(twice)->positions) tagged += p.selectionTag == 9;
    EXPECT_GT(tagged, 0u) << primitive;
  }
}

// The filter of the deformers reads "Tag" as the selectors write it, clamped to 0..255: a
// stored 300 finds the positions a selector tagged with 300 (so 255), a negative tag is 0.
TEST(MeshPositionFilterTest, TagIsClampedAsTheSelectorsClampIt) {
  tEditMesh::Position p = {};
  p.selectionTag = 255;
  p.selected = 1;
  // Selection 0 takes both states, 1 selected and 2 unselected; 3 matches nothing here. Tag 0
  // matches every tag, which is why -4 passes with selection 0. Tag 256 clamps to 255 and matches,
  // but fails because the position is selected.
  const struct {
    tI32 tag, selection;
    bool passes;
  } cases[] = {{300, 0, true}, {255, 1, true}, {256, 2, false},    {254, 0, false},
               {-4, 0, true},  {-4, 2, false}, {1 << 30, 1, true}, {0, 3, false}};
  for (const auto& c : cases)
    EXPECT_EQ(PassesPositionFilter(p, c.selection, c.tag), c.passes) << c.tag << " " << c.selection;

  // Through the operators: Select cube with Tag 300, then Transform of Tag 300.
  tSlot cube = UnitCube();
  const tCube box{tVector3(0.5f, 0, 0), tVector3(0, 0, 0), tVector3(1.25f, 1.25f, 1.25f)};
  tSlot selected = SelectCube(cube.get(), box, 0, 0, 300);
  const tVector3 move(0, 0, 1), turn(0, 0, 0), one(1, 1, 1);
  tSlot moved = Exec([&](tIOpResult** r) {
    tMeshTransformOp_Exec(r, &move.x, &turn.x, &one.x, 0, 300, selected.get());
  });
  tU32 count = 0;
  for (tU32 i = 0; i < Mesh(cube)->positions.count; ++i) {
    const tVector3 &was = Mesh(cube)->positions[i].position,
                   &now = Mesh(moved)->positions[i].position;
    // The box starts at x = -0.125 and covers the cube in y and z, so the sign of x alone decides.
    const bool inside = was.x >= 0;
    count += inside;
    EXPECT_EQ(now.z, was.z + (inside ? 1.0f : 0.0f)) << i;
  }
  // Nine positions at x = 0.5 and eight at x = 0, where the 3 x 3 grid has no point in the cube's
  // centre.
  EXPECT_EQ(count, 17u);
}

// A mirrored or degenerate cube hits nothing: Set clears, Add leaves the selection.
TEST(MeshSelectCubeTest, InsideOutAndDegenerateCubesHitNothing) {
  tSlot cube = UnitCube();
  tSlot all =
      SelectCube(cube.get(), {tVector3(0, 0, 0), tVector3(0, 0, 0), tVector3(2, 2, 2)}, 0, 0, 1);
  for (const tEditMesh::Position& p : Mesh(all)->positions) ASSERT_EQ(p.selected, 1);
  const tF32 nan = std::nanf("");
  const tVector3 scales[] = {tVector3(-2, 2, 2), tVector3(-2, -2, -2), tVector3(0, 2, 2),
                             tVector3(2, nan, 2)};
  for (const tVector3& s : scales) {
    // Set starts from the full selection, so clearing shows; Add below starts from the unselected
    // cube, so a stray hit shows.
    tSlot set = SelectCube(all.get(), {tVector3(0, 0, 0), tVector3(0, 0, 0), s}, 0, 0, 1);
    for (const tEditMesh::Position& p : Mesh(set)->positions) EXPECT_EQ(p.selected, 0);
    tSlot add = SelectCube(cube.get(), {tVector3(0, 0, 0), tVector3(0, 0, 0), s}, 2, 1, 0);
    for (const tEditMesh::Face& f : Mesh(add)->faces) EXPECT_EQ(f.selected, 0);
  }
  // A null input still gives a result, holding an empty mesh.
  tSlot empty =
      SelectCube(nullptr, {tVector3(0, 0, 0), tVector3(0, 0, 0), tVector3(1, 1, 1)}, 0, 0, 300);
  EXPECT_EQ(Mesh(empty)->positions.count, 0u);
}

TEST(MeshSelectRandomTest, AmountsPrimitivesAndSeeds) {
  tSlot cube = UnitCube();
  auto select = [&](tF32 amount, tI32 primitive, tI32 seed) {
    return Exec([&](tIOpResult** r) {
      tMeshSelectRandomOp_Exec(r, amount, primitive, 0, 4, seed, cube.get());
    });
  };
  for (tI32 primitive = 0; primitive < 3; ++primitive) {
    const bool faces = primitive != 0;
    // Flags returns a copy, which the loop needs: the selected mesh is a temporary destroyed
    // before the first pass.
    for (tU8 f : Flags(*Mesh(select(0, primitive, 1)), faces)) EXPECT_EQ(f, 0);
    for (tU8 f : Flags(*Mesh(select(1, primitive, 1)), faces)) EXPECT_EQ(f, 1);
  }
  // Both face primitives must pick the same faces for one seed.
  EXPECT_EQ(Flags(*Mesh(select(0.5f, 1, 7)), true), Flags(*Mesh(select(0.5f, 2, 7)), true));
  EXPECT_EQ(Flags(*Mesh(select(0.5f, 0, 7)), false), Flags(*Mesh(select(0.5f, 0, 7)), false));
  EXPECT_NE(Flags(*Mesh(select(0.5f, 0, 7)), false), Flags(*Mesh(select(0.5f, 0, 8)), false));
}

TEST(MeshSelectByNormalTest, RangeTwoHitsOneSideOrAll) {
  tSlot cube = UnitCube();
  const tVector3 n(0, 3, 0);  // normalised by the operator
  for (tI32 back = 0; back < 2; ++back) {
    tSlot s = Exec(
        [&](tIOpResult** r) { tMeshSelectByNormalOp_Exec(r, &n.x, 2, back, 1, 0, 6, cube.get()); });
    // Range 2 reaches normals at right angles to n, so the top and the four sides are hit, 20 of
    // 24 faces; with back set the bottom follows.
    for (const tEditMesh::Face& f : Mesh(s)->faces)
      EXPECT_EQ(f.selected, back || f.normal.y >= 0 ? 1 : 0) << back;
  }
  // Range 0.3 per wedge: only the positions of the top side.
  tSlot v = Exec(
      [&](tIOpResult** r) { tMeshSelectByNormalOp_Exec(r, &n.x, 0.3f, 0, 0, 0, 6, cube.get()); });
  // The positions on the top's rim count too, though side faces share them: nine in all.
  for (const tEditMesh::Position& p : Mesh(v)->positions)
    EXPECT_EQ(p.selected, p.position.y > 0.25f ? 1 : 0);
}

TEST(MeshSelectMeshTest, InputIndexIsClamped) {
  tSlot a = UnitCube();
  tSlot b =
      Exec([](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(1, 1), tPoint(1, 1), nullptr); });
  tSlot c =
      Exec([](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(1, 1), tPoint(3, 1), nullptr); });
  // The three inputs differ in position count, 26, 4 and 8, so the count tells which was taken. 7
  // ends at the last of the three, not at a null input, 1.9 truncates to 1, and negative or NaN
  // gives the first.
  struct Case {
    tF32 input;
    tU32 positions;
  } const cases[] = {{7, 8}, {1.9f, 4}, {0, 26}, {-3, 26}, {std::nanf(""), 26}};
  for (const Case& k : cases) {
    tSlot s = Exec([&](tIOpResult** r) {
      tMeshSelectMeshOp_Exec(r, k.input, 3, a.get(), b.get(), c.get(), nullptr, nullptr, nullptr,
                             nullptr, nullptr);
    });
    EXPECT_EQ(Mesh(s)->positions.count, k.positions) << k.input;
  }
}

TEST(MeshSetMaterialTest, FilteredFacesReferToTheMaterial) {
  tSlot cube = UnitCube();
  const tCube top{tVector3(0, 0.5f, 0), tVector3(0, 0, 0), tVector3(2, 0.5f, 2)};
  // The box spans y from 0.25 to 0.75, so only the four top quads have all corners inside. They
  // are selected with tag 2; the other 20 are unselected with tag 0.
  tSlot sel = SelectCube(cube.get(), top, 1, 0, 2);
  tIOpResult* matSlot = nullptr;
  // The raw matSlot keeps pointing at the result, but mat owns it; the cases below only borrow it.
  tSlot mat(tGetOrCreateOpResult<tMatOpResult>(&matSlot, "test", __LINE__));
  tMaterial* material = GetLinkedMaterial(mat.get());
  struct Case {
    tI32 applyOn, tag;
    tIOpResult* material;
  } const cases[] = {{0, 0, mat.get()}, {1, 0, mat.get()}, {2, 0, mat.get()},
                     {1, 2, mat.get()}, {1, 5, mat.get()}, {0, 0, nullptr}};
  for (const Case& k : cases) {
    tSlot s = Exec([&](tIOpResult** r) {
      tMeshSetMaterialOp_Exec(r, k.applyOn, k.tag, sel.get(), k.material);
    });
    for (const tEditMesh::Face& f : Mesh(s)->faces) {
      // Tag 0 matches every face; applyOn 0 takes all, 1 the selected and 2 the unselected. With
      // {1, 5} no face passes, so all keep the default material.
      const bool pass = (k.tag == 0 || k.tag == f.selectionTag) &&
                        (k.applyOn == 0 || (k.applyOn == 1) == (f.selected != 0));
      const tMaterial* want = !pass        ? &g_defaultMaterial
                              : k.material ? material
                                           : &g_defaultMaterial;
      EXPECT_EQ(f.material, want) << k.applyOn << " " << k.tag;
    }
  }
}

TEST(MeshDeleteFacesTest, RemovesSelectedFacesOfTheTagOrZero) {
  // Three quads tagged 5, 0 and 7 selected, one unselected, side by side on a plane.
  tSlot plane =
      Exec([](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(4, 1), tPoint(4, 1), nullptr); });
  tEditMesh& m = *Mesh(plane);
  ASSERT_EQ(m.faces.count, 4u);
  const tU8 tags[4] = {5, 0, 7, 5};
  const tU8 selected[4] = {1, 1, 1, 0};
  // The marks are written straight into the plane's own mesh, which the delete operator then reads
  // as input.
  for (tU32 i = 0; i < 4; ++i) m.faces[i].selectionTag = tags[i], m.faces[i].selected = selected[i];
  std::vector<tF32> keptCentres;
  // Faces 2 and 3 must survive: one is selected but tagged 7, the other has tag 5 but is
  // unselected. Their centres are taken now because deletion may renumber faces.
  for (tU32 i = 2; i < 4; ++i) {
    tVector3 c;
    keptCentres.push_back(m.GetFaceCenter(c, i).x);
  }
  tSlot s = Exec([&](tIOpResult** r) { tMeshDeleteFacesOp_Exec(r, 5, plane.get()); });
  const tEditMesh& d = *Mesh(s);
  ASSERT_EQ(d.faces.count, 2u);
  std::vector<tF32> centres;
  for (tU32 i = 0; i < 2; ++i) {
    tVector3 c;
    centres.push_back(d.GetFaceCenter(c, i).x);
    EXPECT_NE(d.faces[i].selectionTag, 0);
  }
  // The order of the remaining faces is not tested, only their places; keptCentres must already be
  // ascending in x.
  std::sort(centres.begin(), centres.end());
  EXPECT_EQ(centres, keptCentres);
  // The 4 x 1 grid has 5 x 2 = 10 positions; two adjoining quads need 3 x 2 = 6.
  EXPECT_EQ(d.positions.count, 6u);  // the two left columns' vertices are gone
  // Each quad is 1 wide, so the box must shrink to half a unit beyond the outer kept centres.
  EXPECT_NEAR(d.boundingBox.GetMin().x, keptCentres[0] - 0.5f, 1e-6);
  EXPECT_NEAR(d.boundingBox.GetMax().x, keptCentres[1] + 0.5f, 1e-6);
}

}  // namespace
