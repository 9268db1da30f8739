#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/editmesh.hpp"
#include "engine/material.hpp"
#include "modules/city/citygen/citygen.hpp"
#include "modules/city/citygen/citymesh.hpp"
#include "modules/city/citygen/streetitems.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "tests/modules/city/grammar_fixture.hpp"
#include "tests/modules/city/street_fixture.hpp"

namespace {

tStreetVertex Vertex(tF32 x, tF32 h, tF32 y, tF32 outerY) {
  tStreetVertex v;
  v.inner = tVector3(x, h, y);
  v.outer = tVector3(x, h, outerY);
  return v;
}

tVector3 CornerPosition(const tEditMesh& m, tU32 face, tU32 k) {
  return m.positions[m.faces[face].positions[k]].position;
}
tVector2 CornerUv(const tEditMesh& m, tU32 face, tU32 k) {
  const tEditMesh::TexCoord& t = m.texCoords[m.wedges[m.faces[face].wedges[k]].texCoord];
  return tVector2(t.u, t.v);
}

void ExpectNear3(const tVector3& a, const tVector3& b, tF32 tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// One segment from x = 0 to 10: side A on the curb line y = -4.5 (sidewalk out to -7.5), side
// B at +4.5 (+7.5), sidewalk level 1, curb 0.1.
struct Segment {
  tStreetVertex a0 = Vertex(0, 1, -4.5f, -7.5f), b0 = Vertex(0, 1, 4.5f, 7.5f);
  tStreetVertex a1 = Vertex(10, 1, -4.5f, -7.5f), b1 = Vertex(10, 1, 4.5f, 7.5f);
  tMaterial street, curb, marks;
  tEditMesh mesh;
  void Build(const tStreetMeshParts& parts, bool withMarks = true) {
    BuildStreetSegment(a0, b0, a1, b1, tVector2(2, 3), tVector2(0.5f, 4), tVector3(0, 0.1f, 0),
                       mesh, &street, &curb, withMarks ? &marks : nullptr, parts);
  }
};

tStreetMeshParts Parts(bool street, bool sidewalk, bool curb, bool marks) {
  tStreetMeshParts p;
  p.street = street, p.sidewalk = sidewalk, p.curb = curb, p.marks = marks;
  return p;
}

TEST(StreetSegment, EachPartAddsItsFacesInOrder) {
  const struct {
    tStreetMeshParts parts;
    bool marksMaterial;
    tU32 faces;
  } cases[] = {
      {Parts(true, false, false, false), true, 1},  {Parts(false, true, false, false), true, 2},
      {Parts(false, false, true, false), true, 2},  {Parts(false, false, false, true), true, 1},
      {Parts(false, false, false, true), false, 0}, {Parts(true, true, true, true), true, 6},
      {Parts(true, true, true, true), false, 5},    {Parts(false, false, false, false), true, 0},
  };
  for (const auto& c : cases) {
    Segment s;
    s.Build(c.parts, c.marksMaterial);
    ASSERT_EQ(s.mesh.faces.count, c.faces);
    // Every corner is a vertex of its own, white, with a zero normal.
    EXPECT_EQ(s.mesh.positions.count, 4 * c.faces);
    EXPECT_EQ(s.mesh.wedges.count, 4 * c.faces);
    for (const tEditMesh::TexCoord& t : s.mesh.texCoords)
      EXPECT_EQ(t.colour.GetPacked(), 0xFFFFFFFFu);
    for (const tVector3& n : s.mesh.normals) EXPECT_EQ(n.Length(), 0);
  }
  Segment s;
  s.Build(Parts(true, true, true, true));
  const tMaterial* expected[] = {&s.street, &s.marks, &s.curb, &s.curb, &s.curb, &s.curb};
  for (tU32 f = 0; f < 6; f++) EXPECT_EQ(s.mesh.faces[f].material, expected[f]) << f;
}

TEST(StreetSegment, RoadAndMarksLieBelowTheSidewalk) {
  Segment s;
  s.Build(Parts(true, false, false, true));
  ASSERT_EQ(s.mesh.faces.count, 2u);
  // Road: B0, B1, A1, A0 one curb below, coordinates (2x, 3y).
  const tVector3 road[] = {{0, 0.9f, 4.5f}, {10, 0.9f, 4.5f}, {10, 0.9f, -4.5f}, {0, 0.9f, -4.5f}};
  for (tU32 k = 0; k < 4; k++) {
    ExpectNear3(CornerPosition(s.mesh, 0, k), road[k]);
    EXPECT_FLOAT_EQ(CornerUv(s.mesh, 0, k).x, 2 * road[k].x);
    EXPECT_FLOAT_EQ(CornerUv(s.mesh, 0, k).y, 3 * road[k].z);
  }
  // Marks 30 % of the curb above the road; v runs to the diagonal over the width.
  const tF32 f = std::sqrt(10.0f * 10 + 9 * 9) / 9;
  const tVector2 uv[] = {{0, 0}, {0, f}, {1, f}, {1, 0}};
  for (tU32 k = 0; k < 4; k++) {
    EXPECT_NEAR(CornerPosition(s.mesh, 1, k).y, 0.93f, 1e-6);
    EXPECT_NEAR(CornerUv(s.mesh, 1, k).x, uv[k].x, 1e-6);
    EXPECT_NEAR(CornerUv(s.mesh, 1, k).y, uv[k].y, 1e-6);
  }
}

TEST(StreetSegment, CurbsStepFromRoadToSidewalk) {
  Segment s;
  s.Build(Parts(false, false, true, false));
  ASSERT_EQ(s.mesh.faces.count, 2u);
  // Side B is not scaled by the curb coordinates, side A is.
  const tVector3 b[] = {{10, 1, 4.5f}, {10, 0.9f, 4.5f}, {0, 0.9f, 4.5f}, {0, 1, 4.5f}};
  const tVector2 buv[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const tVector3 a[] = {{0, 1, -4.5f}, {0, 0.9f, -4.5f}, {10, 0.9f, -4.5f}, {10, 1, -4.5f}};
  const tVector2 auv[] = {{0, 0}, {0, 4}, {0.5f, 0}, {0.5f, 4}};
  for (tU32 k = 0; k < 4; k++) {
    ExpectNear3(CornerPosition(s.mesh, 0, k), b[k]);
    EXPECT_FLOAT_EQ(CornerUv(s.mesh, 0, k).x, buv[k].x);
    EXPECT_FLOAT_EQ(CornerUv(s.mesh, 0, k).y, buv[k].y);
    ExpectNear3(CornerPosition(s.mesh, 1, k), a[k]);
    EXPECT_FLOAT_EQ(CornerUv(s.mesh, 1, k).x, auv[k].x);
    EXPECT_FLOAT_EQ(CornerUv(s.mesh, 1, k).y, auv[k].y);
  }
}

TEST(StreetSegment, RoadAndSidewalksFaceUp) {
  Segment s;
  s.Build(Parts(true, true, false, false));
  s.mesh.UpdateNormals(true);
  ASSERT_EQ(s.mesh.faces.count, 3u);
  for (const tEditMesh::Face& f : s.mesh.faces) ExpectNear3(f.normal, tVector3(0, 1, 0));
  // Sidewalk B: B1 inner, B0 inner, B0 outer, B1 outer, coordinates (0.5x, 4y).
  ExpectNear3(CornerPosition(s.mesh, 1, 2), tVector3(0, 1, 7.5f));
  EXPECT_FLOAT_EQ(CornerUv(s.mesh, 1, 2).y, 30);
  ExpectNear3(CornerPosition(s.mesh, 2, 2), tVector3(10, 1, -7.5f));
  EXPECT_FLOAT_EQ(CornerUv(s.mesh, 2, 2).x, 5);
}

// ---- networks --------------------------------------------------------------------------------

// A hand-made network on flat ground: a junction o with streets to the east, north and west,
// and one more street from the east end to the north-east.
struct Network {
  std::unique_ptr<tStreetGenerator> g;
  tStreetNode* o;
  explicit Network(tI32 segments = 6) {
    StreetParams p;
    p.segments = segments;
    g = NewStreets(p);
    o = Node(*g, 0, 0);
    tStreetNode* east = Node(*g, 100, 0);
    Lay(*g, o, east);
    Lay(*g, o, Node(*g, 0, 100));
    Lay(*g, o, Node(*g, -100, 0));
    Lay(*g, east, Node(*g, 180, 60));
    g->BuildGeometry();
  }
  tU32 Sections() const {
    tU32 n = 0;
    for (const tStreetEdge* e : g->edges)
      n += e->sideAVertices.count ? e->sideAVertices.count - 1 : 0;
    return n;
  }
  tU32 Corners() const {
    tU32 n = 0;
    for (const tStreetNode* node : g->nodes) n += node->corners.count;
    return n;
  }
  // Ring edges of the nodes between the two corners of one street: one per street end, and
  // at a dead end the way round its back too.
  tU32 Mouths() const {
    tU32 deadEnds = 0;
    for (const tStreetNode* node : g->nodes) deadEnds += node->edges.count == 1;
    return 2 * g->edges.count + deadEnds;
  }
};

// Whether corner c and the next one round the node are the two corners of one street.
bool IsMouth(const tStreetCorner* c, const tStreetCorner* d) {
  return c->edge && c->edge == d->edge;
}

TEST(JunctionMesh, StreetMouthsGetNoCurbOrSidewalk) {
  for (tI32 segments : {1, 6}) {
    Network net(segments);
    const tStreetNode* o = net.o;
    const tU32 m = o->corners.count;
    // Each of the three streets has its Right and Left corner next to each other.
    tU32 mouths = 0, curveRuns = 0, curveCurve = 0;
    for (tU32 i = 0; i < m; i++) {
      const tStreetCorner *c = o->corners[i], *d = o->corners[(i + 1) % m];
      mouths += IsMouth(c, d);
      curveRuns += (c->kind == tStreetCornerKind::Curve) != (d->kind == tStreetCornerKind::Curve);
      curveCurve += c->kind == tStreetCornerKind::Curve && d->kind == tStreetCornerKind::Curve;
    }
    ASSERT_EQ(mouths, 3u);
    if (segments == 6) {
      EXPECT_GT(curveRuns, 0u);
      EXPECT_GT(curveCurve, 0u);
    }
    tMaterial street, curb;
    for (int part = 0; part < 3; part++) {
      tEditMesh mesh;
      o->BuildMesh(*net.g, mesh, tVector2(1, 1), tVector2(1, 1), &street, &curb, part == 0,
                   part == 1, part == 2);
      EXPECT_EQ(mesh.faces.count, part == 0 ? m : m - mouths) << segments << " " << part;
      for (const tEditMesh::Face& f : mesh.faces) EXPECT_EQ(f.material, part ? &curb : &street);
      EXPECT_FALSE(mesh.boundingBox.IsEmpty());
    }
    // The sidewalk quads begin at D's inner point then Ci's: never the two corners of a mouth.
    tEditMesh mesh;
    o->BuildMesh(*net.g, mesh, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, false, true,
                 false);
    tU32 f = 0;
    for (tU32 i = 0; i < m; i++) {
      const tStreetCorner *c = o->corners[i], *d = o->corners[(i + 1) % m];
      if (IsMouth(c, d)) continue;
      ASSERT_LT(f, mesh.faces.count);
      ExpectNear3(CornerPosition(mesh, f, 0), tVector3(d->inner.x, 0, d->inner.y));
      ExpectNear3(CornerPosition(mesh, f, 2), tVector3(c->outer.x, 0, c->outer.y));
      ExpectNear3(mesh.faces[f].normal, tVector3(0, 1, 0));
      f++;
    }
  }
}

TEST(JunctionMesh, RoadFanAndCurbHeights) {
  Network net;
  net.o->height = 2;
  tEditMesh mesh;
  net.o->BuildMesh(*net.g, mesh, tVector2(3, 5), tVector2(2, 7), nullptr, nullptr, true, false,
                   true);
  const tU32 m = net.o->corners.count;
  ASSERT_EQ(mesh.faces.count, m + m - 3);
  // The first triangle: centre, C1, C0 one curb below the node (the ring runs
  // counter-clockwise; its faces are wound to face up like the streets').
  ExpectNear3(CornerPosition(mesh, 0, 0), tVector3(0, 1.9f, 0));
  const tStreetCorner* c0 = net.o->corners[0];
  ExpectNear3(CornerPosition(mesh, 0, 2), tVector3(c0->inner.x, 1.9f, c0->inner.y));
  EXPECT_FLOAT_EQ(CornerUv(mesh, 0, 2).x, 3 * c0->inner.x);
  EXPECT_FLOAT_EQ(CornerUv(mesh, 0, 2).y, 5 * c0->inner.y);
  for (const tEditMesh::Face& f : mesh.faces)
    if (f.cornerCount == 3) ExpectNear3(f.normal, tVector3(0, 1, 0));
  // Every curb quad spans road to sidewalk with v up to curb UV.y x curb, and faces the road.
  tU32 curbs = 0;
  mesh.UpdateNormals(false);
  for (tU32 f = 0; f < mesh.faces.count; f++) {
    if (mesh.faces[f].cornerCount != 4) continue;
    curbs++;
    EXPECT_NEAR(CornerPosition(mesh, f, 0).y, 1.9f, 1e-5);  // D at the road
    EXPECT_NEAR(CornerPosition(mesh, f, 1).y, 2, 1e-5);     // D at the sidewalk
    EXPECT_NEAR(CornerUv(mesh, f, 1).x, 2, 1e-6);
    EXPECT_NEAR(CornerUv(mesh, f, 1).y, 0.7f, 1e-6);
    const tVector3 n = mesh.faces[f].normal, at = CornerPosition(mesh, f, 0);
    EXPECT_LT(n.x * at.x + n.z * at.z, 0) << f;  // towards the node at the origin
  }
  EXPECT_EQ(curbs, m - 3);
}

TEST(StreetMesh, OneSegmentPerPairOfSectionsAndNoneWithoutSections) {
  Network net;
  tMaterial marks;
  const tStreetEdge* e = net.g->edges[0];
  ASSERT_GE(e->sideAVertices.count, 3u);
  ASSERT_EQ(e->sideAVertices.count, e->sideBVertices.count);
  tEditMesh mesh;
  e->BuildMesh(*net.g, mesh, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, &marks,
               Parts(true, true, true, true));
  EXPECT_EQ(mesh.faces.count, 6 * (e->sideAVertices.count - 1));
  EXPECT_FALSE(mesh.boundingBox.IsEmpty());
  // Street and sidewalk faces face up.
  for (tU32 f = 0; f < mesh.faces.count; f += 6) {
    ExpectNear3(mesh.faces[f].normal, tVector3(0, 1, 0), 1e-4f);
    ExpectNear3(mesh.faces[f + 4].normal, tVector3(0, 1, 0), 1e-4f);
    ExpectNear3(mesh.faces[f + 5].normal, tVector3(0, 1, 0), 1e-4f);
  }

  // A street left out of the junctions (Deferred) has no cross-sections.
  tStreetEdge* deferred = Lay(*net.g, net.g->nodes[1], Node(*net.g, 100, -100));
  deferred->state = tStreetEdgeState::Deferred;
  net.g->BuildGeometry();
  EXPECT_EQ(deferred->sideAVertices.count, 0u);
  tEditMesh none;
  deferred->BuildMesh(*net.g, none, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, &marks,
                      Parts(true, true, true, true));
  EXPECT_EQ(none.faces.count, 0u);
  EXPECT_TRUE(none.boundingBox.IsEmpty());
}

// ---- the City mesh operator -------------------------------------------------------------------

struct CityInput {
  tCityOpResult city;
  explicit CityInput(std::unique_ptr<tStreetGenerator> g) { city.generator = g.release(); }
  ~CityInput() = default;
};

TEST(CityMeshOp, SidewalkModeGivesSidewalksAndStreetModeRoads) {
  Network net;
  const tU32 sections = net.Sections(), corners = net.Corners(), mouths = net.Mouths();
  const tF32 curb = net.g->curbHeight;
  CityInput in(std::move(net.g));
  const struct {
    tI32 mode;
    tF32 height;  // every corner's height on flat ground
    tU32 faces;
  } cases[] = {
      {0, 0, 2 * sections + corners - mouths},
      {1, -curb, sections + corners},
      {7, 0, 2 * sections + corners - mouths},  // not an item: the default, Sidewalk
  };
  tIOpResult* slot = nullptr;
  for (const auto& c : cases) {
    for (int run = 0; run < 2; run++) {  // a second run refills the same result
      tMeshCityMeshOp_Exec(&slot, c.mode, &in.city);
      tMeshOpResult* r = static_cast<tMeshOpResult*>(slot);
      ASSERT_EQ(r->faces.count, c.faces) << c.mode;
      for (const tEditMesh::Position& p : r->positions) ASSERT_NEAR(p.position.y, c.height, 1e-6);
      // Every face with an area faces up (a dead end's road fan has none: its centre lies
      // between its two corners).
      tU32 flat = 0;
      for (tU32 f = 0; f < r->faces.count; f++) {
        if (r->GetFaceArea(f) > 1e-6f) {
          EXPECT_NEAR(r->faces[f].normal.y, 1, 1e-4) << f;
        } else {
          flat++;
        }
      }
      EXPECT_EQ(flat, c.mode == 1 ? 6u : 0u);
      EXPECT_NEAR(r->boundingBox.centre.y, c.height, 1e-6);
    }
  }
  // Without a network the mesh is empty.
  tCityOpResult empty;
  tMeshCityMeshOp_Exec(&slot, 0, &empty);
  EXPECT_EQ(static_cast<tMeshOpResult*>(slot)->faces.count, 0u);
  tMeshCityMeshOp_Exec(&slot, 1, nullptr);
  EXPECT_EQ(static_cast<tMeshOpResult*>(slot)->faces.count, 0u);
  EXPECT_TRUE(static_cast<tMeshOpResult*>(slot)->boundingBox.IsEmpty());
  delete slot;
}

TEST(CityMeshOp, OneNormalPassEqualsOnePerStreet) {
  Network net;
  tEditMesh byParts;
  tStreetMeshParts parts = Parts(true, false, false, false);
  for (const tStreetEdge* e : net.g->edges)
    e->BuildMesh(*net.g, byParts, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, nullptr, parts);
  for (const tStreetNode* n : net.g->nodes)
    n->BuildMesh(*net.g, byParts, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, true, false,
                 false);
  CityInput in(std::move(net.g));
  tIOpResult* slot = nullptr;
  tMeshCityMeshOp_Exec(&slot, 1, &in.city);
  tMeshOpResult* r = static_cast<tMeshOpResult*>(slot);
  ASSERT_EQ(r->faces.count, byParts.faces.count);
  ASSERT_EQ(r->normals.count, byParts.normals.count);
  ASSERT_EQ(r->wedges.count, byParts.wedges.count);
  for (tU32 i = 0; i < r->normals.count; i++) ExpectNear3(r->normals[i], byParts.normals[i], 0);
  for (tU32 i = 0; i < r->wedges.count; i++) {
    EXPECT_EQ(r->wedges[i].position, byParts.wedges[i].position);
    EXPECT_EQ(r->wedges[i].normal, byParts.wedges[i].normal);
  }
  delete slot;
}

// Whether the cross-sections of both sides advance along the street: between junctions too
// close for their retractions they would overlap, and their faces turn over with them.
bool SectionsAdvance(const tStreetEdge& e) {
  const tVector2 d(e.end->x - e.start->x, e.end->y - e.start->y);
  for (const tArray<tStreetVertex*>* side : {&e.sideAVertices, &e.sideBVertices})
    for (tU32 i = 0; i + 1 < side->count; i++) {
      const tVector3 step = (*side)[i + 1]->inner - (*side)[i]->inner;
      if (!(step.x * d.x + step.z * d.y > 0)) return false;
    }
  return true;
}

// Whether every triangle of the face, cut either way when it is a quad, has an area above
// minArea and a normal whose component along toward (unit) exceeds least.
bool TrianglesFace(const tEditMesh& m, tU32 face, const tVector3& toward, tF32 least = 0,
                   tF32 minArea = 1e-4f) {
  const tEditMesh::Face& f = m.faces[face];
  auto at = [&](tU32 k) { return m.positions[f.positions[k % f.cornerCount]].position; };
  for (tU32 first = 0; first < (f.cornerCount == 4 ? 2u : 1u); first++)
    for (tU32 k = 2; k < f.cornerCount; k++) {
      const tVector3 p0 = at(first),
                     n = tVector3::Cross(at(first + k - 1) - p0, at(first + k) - p0);
      const tF32 length = n.Length();
      if (!(0.5f * length > minArea) || !(tVector3::Dot(n, toward) > least * length)) return false;
    }
  return true;
}

// How far the corners of a street's junction at its start (or end) reach into the street.
tF32 CornerReach(const tStreetEdge& e, bool atStart) {
  const tStreetNode* n = atStart ? e.start : e.end;
  const tStreetNode* o = atStart ? e.end : e.start;
  const tVector2 origin(n->x, n->y), u = tVector2(o->x - n->x, o->y - n->y).Normalized();
  tF32 most = -1e30f;
  for (const tStreetCorner* c :
       {atStart ? e.startRight : e.endRight, atStart ? e.startLeft : e.endLeft})
    for (const tVector2& p : {c->inner, c->outer}) {
      const tF32 d = tVector2::Dot(p - origin, u);
      most = d > most ? d : most;
    }
  return most;
}

// Every face of the street (road, sidewalks and marks facing up, curbs facing the road) has
// triangles that are neither flat nor turned over.
void ExpectStreetFaces(const tStreetGenerator& g, const tStreetEdge& e) {
  tMaterial marks;
  tEditMesh up, curbs;
  e.BuildMesh(g, up, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, &marks,
              Parts(true, true, false, true));
  e.BuildMesh(g, curbs, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, nullptr,
              Parts(false, false, true, false));
  for (tU32 f = 0; f < up.faces.count; f++)
    EXPECT_TRUE(TrianglesFace(up, f, tVector3(0, 1, 0), 0.5f)) << f;
  const tVector2 a(e.start->x, e.start->y),
      u = tVector2(e.end->x - a.x, e.end->y - a.y).Normalized();
  for (tU32 f = 0; f < curbs.faces.count; f++) {
    tVector3 centre;
    for (tU32 k = 0; k < 4; k++) centre += CornerPosition(curbs, f, k) * 0.25f;
    // From the face to the street's axis.
    const tVector2 v = tVector2(centre.x, centre.z) - a, side = v - u * tVector2::Dot(v, u);
    EXPECT_TRUE(TrianglesFace(curbs, f, tVector3(-side.x, 0, -side.y).Normalized(), 0.5f)) << f;
  }
}

TEST(StreetMesh, JunctionsTooCloseForTheirRetractionsLeaveNoFaceTurnedOver) {
  // Two T-junctions at (0, 0) and (L, 0) joined by a street of length L; a second street of
  // that length joins the north ends. Each junction's corners reach 7.5 + 3 / sin(45 degrees)
  // into the street, its sections 3 / sin(45 degrees) farther: 15.99 from each end.
  const tF32 reach = 7.5f + 3 / std::sin(0.785398f), margin = 3 / std::sin(0.785398f);
  const struct {
    tF32 length;
    tU32 vertices;  // per side
    tF32 firstSection;
  } cases[] = {
      {100, 4, reach + margin},  // long enough: sections at the full reach
      // Sections squeezed between the corners, the middle keeping half the room.
      {28, 4, reach + (28 - 2 * reach) / 4},
      {24, 4, reach + (24 - 2 * reach) / 4},
      // Corners that meet or pass each other: the junctions cover the street.
      {2 * reach, 0, 0},
      {20, 0, 0},
      {3, 0, 0},
  };
  for (const auto& c : cases) {
    LogLines log;
    auto g = NewStreets();
    tStreetNode* a = Node(*g, 0, 0);
    tStreetNode* b = Node(*g, c.length, 0);
    tStreetNode* na = Node(*g, 0, 100);
    tStreetNode* nb = Node(*g, c.length, 100);
    tStreetEdge* streets[] = {Lay(*g, a, b), Lay(*g, na, nb)};
    Lay(*g, a, na);
    Lay(*g, b, nb);
    Lay(*g, a, Node(*g, 0, -100));
    Lay(*g, b, Node(*g, c.length, -100));
    g->BuildGeometry();
    g->ExtractBlocks();
    for (const tStreetEdge* e : streets) {
      EXPECT_NEAR(CornerReach(*e, true), reach, 1e-4) << c.length;
      ASSERT_EQ(e->sideAVertices.count, c.vertices) << c.length;
      ASSERT_EQ(e->sideBVertices.count, c.vertices);
      ASSERT_EQ(e->sideACorners.count, c.vertices);
      if (c.vertices) {
        EXPECT_TRUE(SectionsAdvance(*e)) << c.length;
        const tF32 x0 = e->start->x;
        EXPECT_NEAR(e->sideAVertices[1]->inner.x - x0, c.firstSection, 1e-4) << c.length;
        EXPECT_NEAR(e->sideBVertices[c.vertices - 2]->outer.x - x0, c.length - c.firstSection,
                    1e-4);
        // The sides still end at the junctions' corners, so the junctions join them.
        EXPECT_EQ(e->sideAVertices[0]->inner,
                  tVector3(e->startRight->inner.x, e->start->height, e->startRight->inner.y));
        EXPECT_EQ(e->sideAVertices[c.vertices - 1]->outer,
                  tVector3(e->endLeft->outer.x, e->end->height, e->endLeft->outer.y));
        EXPECT_EQ(e->sideBCorners[c.vertices - 1], e->endRight);
      }
      ExpectStreetFaces(*g, *e);
    }
    // A covered street is no failure: nothing is logged, and the block between the two
    // streets is still traced (its outline turns over only once the block is narrower than
    // the sidewalks either side of it).
    EXPECT_TRUE(log.lines.empty()) << c.length;
    ASSERT_EQ(g->blocks.count, 1u) << c.length;
    if (c.length > 2 * 7.5f) {
      EXPECT_GT(g->blocks[0]->area, 0) << c.length;
    }
    CityInput in(std::move(g));
    tIOpResult* slot = nullptr;
    for (tI32 mode : {0, 1}) {
      tMeshCityMeshOp_Exec(&slot, mode, &in.city);
      const tMeshOpResult* r = static_cast<tMeshOpResult*>(slot);
      for (tU32 f = 0; f < r->faces.count; f++) {
        if (r->GetFaceArea(f) > 1e-6f) {
          EXPECT_GT(r->faces[f].normal.y, 0.99f) << c.length;
        }
      }
    }
    delete slot;
  }
}

TEST(CityMeshOp, AGrownCityFacesUp) {
  // A network grown on a height map and pruned as the City operator does.
  StreetParams p;
  p.radius = 1000;
  auto g = NewStreets(p);
  SetMap(
      *g, true, 16, 16, [](tU32 x, tU32 y) { return tU8(100 + 5 * x + 3 * y); }, 20);
  g->Start(tVector2(0, 0), tVector2(0, 100));
  tGrowStreetNetwork(*g, 0);
  g->CollectNodes();
  g->RemoveDeadEnds();
  g->BuildGeometry();
  ASSERT_GT(g->nodes.count, 100u);
  // The city holds streets too short for their junctions: some whose corners leave room for
  // squeezed sections, some whose corners pass each other.
  tU32 squeezed = 0, covered = 0;
  for (const tStreetEdge* e : g->edges) {
    const tF32 corners = CornerReach(*e, true) + CornerReach(*e, false);
    const bool sections = e->sideAVertices.count > 0;
    covered += corners >= e->Length() && !sections;
    squeezed += corners < e->Length() && corners + 6 > e->Length() && sections;
    if (sections) {
      EXPECT_TRUE(SectionsAdvance(*e));
      ExpectStreetFaces(*g, *e);
    }
  }
  EXPECT_GT(squeezed, 0u);
  EXPECT_GT(covered, 0u);
  for (int mode = 0; mode < 2; mode++) {
    const tStreetMeshParts parts = Parts(mode == 1, mode == 0, false, false);
    tU32 streetFaces = 0, streetDown = 0, junctionFaces = 0, junctionDown = 0;
    auto down = [](const tEditMesh& m, tU32 f) {
      return m.GetFaceArea(f) > 1e-4f && !(m.faces[f].normal.y > 0.5f);
    };
    for (const tStreetEdge* e : g->edges) {
      tEditMesh m;
      e->BuildMesh(*g, m, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, nullptr, parts);
      for (tU32 f = 0; f < m.faces.count; f++)
        streetDown += !TrianglesFace(m, f, tVector3(0, 1, 0), 0.5f);
      streetFaces += m.faces.count;
    }
    for (const tStreetNode* n : g->nodes) {
      tEditMesh m;
      n->BuildMesh(*g, m, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, parts.street,
                   parts.sidewalk, false);
      for (tU32 f = 0; f < m.faces.count; f++) junctionDown += down(m, f);
      junctionFaces += m.faces.count;
    }
    EXPECT_GT(streetFaces, 500u);
    EXPECT_EQ(streetDown, 0u) << mode;
    // Corners fold only where junctions crowd each other.
    EXPECT_LE(junctionDown * 100, junctionFaces) << mode;
  }
}

TEST(CityMeshOp, BrokenNetworksFinish) {
  // A zero-length street, a node whose height is not a number, a lone node, a street whose
  // ends lie at the largest float.
  auto g = NewStreets();
  tStreetNode* a = Node(*g, 0, 0);
  Lay(*g, a, Node(*g, 0, 0));
  tStreetNode* b = Node(*g, 50, 0);
  Lay(*g, a, b);
  Node(*g, 10, 10);
  Lay(*g, Node(*g, 3.4e38f, 0), Node(*g, -3.4e38f, 1));
  g->BuildGeometry();
  b->height = std::nanf("");
  CityInput in(std::move(g));
  tIOpResult* slot = nullptr;
  for (tI32 mode : {0, 1, -1}) tMeshCityMeshOp_Exec(&slot, mode, &in.city);
  EXPECT_NE(slot, nullptr);
  delete slot;
}

TEST(CityStreetOps, RegisterByName) {
  LogLines log;
  EXPECT_TRUE(RegisterCityStreetOps());
  const struct {
    const char* opClass;
    const char* name;
    const tOpExecFunc* exec;
  } cases[] = {
      {"Mesh", "City mesh", tOpExecAddress<&tMeshCityMeshOp_Exec>()},
      {"Model", "Street Items", tOpExecAddress<&tModelStreetItemsOp_Exec>()},
      {"Model", "Streets", tOpExecAddress<&tModelStreetsOp_Exec>()},
  };
  for (const auto& c : cases) {
    const tOpDescriptor* d = FindOpDescriptor(c.opClass, c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(GetOpExecFunc(d), c.exec) << c.name;
  }
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
