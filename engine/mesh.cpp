// GPU meshes: sections, direct building (points, lines, circles, wire boxes), building from an
// edit mesh with triangle identifiers, the geometry fill callback, and mesh instances with
// their level-of-detail choice.

#include "engine/mesh.hpp"

#include <cstring>

#include "engine/camera.hpp"
#include "engine/editmesh.hpp"
#include "engine/material.hpp"
#include "engine/renderjob.hpp"
#include "system/random.hpp"

// Collects vertices and primitives into sections keyed by material and primitive type, then turns
// each section into geometry of the device layer. Data comes either from the Add calls or from an
// edit mesh; both paths fill the vertex array and the sections' primitives, and FinishLoading then
// derives the vertex and index lists and registers the fill callback. The callback reads through
// pointers into the vertex array, so that array must stay put once FinishLoading has run. Clear
// starts the next build and recycles the section objects. Mesh instances sit on top: they pick one
// mesh by distance and queue a job for each section in use.
tMesh::tMesh() : usageMode(kStatic) {}

tMesh::~tMesh() {
  for (Section* s : sections) {
    ReleaseGeometry(*s);
    delete s;
  }
}

// The device layer may already be gone at shut-down; the pointer is then just dropped. Nulling it
// makes a second call harmless.
void tMesh::ReleaseGeometry(Section& s) {
  if (s.geometry && g_graphics) g_graphics->RemoveGeometry(s.geometry);
  s.geometry = nullptr;
}

// Vertex lists hold pointers into the vertex array, so they are emptied together with it. The
// section objects stay allocated with inUse false, which is what lets GetSection hand them out
// again.
void tMesh::Clear() {
  vertices.Clear();
  boundingBox.Clear();
  for (Section* s : sections) {
    ReleaseGeometry(*s);
    s->primitives.Clear();
    s->vertexList.Clear();
    s->indexList.Clear();
    s->inUse = false;
  }
}

void tMesh::Reserve(tU32 count) {
  if (count) vertices.Reserve(count);
}

// Materials are compared by address, so null is a key like any other. The array stores pointers,
// so a returned section stays valid when later calls add more sections.
tMesh::Section* tMesh::GetSection(tMaterial* material, tU32 primitiveType) {
  Section* free = nullptr;
  for (Section* s : sections) {
    if (s->inUse && s->material == material && s->primitiveType == primitiveType) return s;
    if (!s->inUse) free = s;
  }
  if (!free) {
    free = new Section();
    sections.Append(free);
  }
  free->primitiveType = primitiveType;
  free->material = material;
  free->geometry = nullptr;
  free->inUse = true;
  return free;
}

tU32 tMesh::AddVertex(const tVector3& position, const tColor& colour) {
  Vertex* v = vertices.Append();
  // Zeroing leaves id, normals and texture coordinates at 0 for vertices that only get a position
  // and a colour.
  memset(static_cast<void*>(v), 0, sizeof *v);
  v->position = position;
  v->colour = colour;
  return vertices.count - 1;
}

// Indices are not checked against the vertex array here; FinishLoading drops primitives that name
// a missing vertex.
void tMesh::AddPrimitive(Section& section, const tU32* indices, tU32 count) {
  if (count < 1 || count > 3) return;
  Primitive* p = section.primitives.Append();
  for (tU32 k = 0; k < 3; ++k) p->index[k] = k < count ? indices[k] : 0;
}

void tMesh::AddPoint(tU32 index, tMaterial* material) {
  AddPrimitive(*GetSection(material, kPoints), &index, 1);
}

void tMesh::AddLine(tU32 index0, tU32 index1, tMaterial* material) {
  const tU32 i[2] = {index0, index1};
  AddPrimitive(*GetSection(material, kLines), i, 2);
}

void tMesh::AddTriangle(tU32 index0, tU32 index1, tU32 index2, tMaterial* material) {
  const tU32 i[3] = {index0, index1, index2};
  AddPrimitive(*GetSection(material, kTriangles), i, 3);
}

void tMesh::AddColoredPoint(const tVector3& position, const tColor& colour, tMaterial* material) {
  AddPoint(AddVertex(position, colour), material);
}

void tMesh::AddColoredLine(const tVector3& p0, const tVector3& p1, const tColor& colour) {
  const tU32 a = AddVertex(p0, colour);
  const tU32 b = AddVertex(p1, colour);
  AddLine(a, b, &g_lineMaterial);
}

void tMesh::AddCircle(tU32 segments, const tMatrix4x4& m, const tColor& colour) {
  if (segments == 0) return;
  const tF32 step = 2.0f * tPI / tF32(segments);
  const tU32 first = vertices.count;
  for (tU32 i = 0; i < segments; ++i) {
    const tF32 a = tF32(i) * step;
    AddVertex(tVector3(tSin(a), tCos(a), 0) * m, colour);
  }
  // The modulo closes the ring: with 8 segments the last line runs from first + 7 back to first +
  // 0, and the orientation line below joins first to first + 4.
  for (tU32 i = 0; i < segments; ++i)
    AddLine(first + i, first + (i + 1) % segments, &g_lineMaterial);
  AddLine(first, first + segments / 2, &g_lineMaterial);
}

void tMesh::AddWireBox(const tVector3* corners, const tColor& colour) {
  static const tVector3 kUnit[8] = {
      tVector3(-0.5f, -0.5f, -0.5f), tVector3(-0.5f, -0.5f, 0.5f), tVector3(0.5f, -0.5f, 0.5f),
      tVector3(0.5f, -0.5f, -0.5f),  tVector3(-0.5f, 0.5f, -0.5f), tVector3(-0.5f, 0.5f, 0.5f),
      tVector3(0.5f, 0.5f, 0.5f),    tVector3(0.5f, 0.5f, -0.5f),
  };
  // Corners 0-3 form one ring, 4-7 the opposite ring, and corner i + 4 lies across from corner i.
  // Callers passing their own corners must keep this order or the edges cross the box.
  static const tU8 kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  const tVector3* c = corners ? corners : kUnit;
  const tU32 first = vertices.count;
  for (tU32 i = 0; i < 8; ++i) AddVertex(c[i], colour);
  for (const auto& e : kEdges) AddLine(first + e[0], first + e[1], &g_lineMaterial);
}

// ---- from edit meshes -----------------------------------------------------------------------

void tMesh::FromEditMesh(const tEditMesh& editMesh, tU32 mode) {
  if (editMesh.allTriangles) {
    BuildFromEditMesh(editMesh);
  } else {
    // The source is const, so triangulation works on a copy that lives only until the vertices
    // have been built.
    tEditMesh copy(editMesh);
    copy.Triangulate();
    BuildFromEditMesh(copy);
  }
  boundingBox = editMesh.boundingBox;
  FinishLoading(mode, false);
}

void tMesh::BuildFromEditMesh(const tEditMesh& m) {
  Clear();
  vertices.Resize(m.wedges.count);
  boundingBox = m.boundingBox;
  for (tU32 i = 0; i < m.wedges.count; ++i) {
    const tEditMesh::Wedge& w = m.wedges[i];
    Vertex& v = vertices[i];
    memset(static_cast<void*>(&v), 0, sizeof v);
    // An index outside its array leaves the zeros of the memset in place, so a wedge without a
    // normal or texture coordinate still gives a defined vertex.
    if (w.position < m.positions.count) v.position = m.positions[w.position].position;
    if (w.normal < m.normals.count) v.normal = v.faceNormal = m.normals[w.normal];
    if (w.texCoord < m.texCoords.count) {
      v.u = m.texCoords[w.texCoord].u;
      v.v = m.texCoords[w.texCoord].v;
      v.colour = m.texCoords[w.texCoord].colour;
    } else {
      v.colour = tColor();
    }
  }
  // Broken faces and faces that are not triangles are left out.
  auto drawn = [&m](const tEditMesh::Face& f) { return f.cornerCount == 3 && m.IsFaceUsable(f); };
  // Counting pass: the sections in order of first appearance, and the copies second uses of a
  // wedge will need, so the vertex array grows once.
  tU32 extra = 0;
  const tMaterial* previous = nullptr;
  Section* section = nullptr;
  for (const tEditMesh::Face& f : m.faces) {
    if (!drawn(f)) continue;
    // Runs of faces with one material skip the section search. The null test on section is needed
    // because the first face's material may itself be null and so equal the initial previous.
    if (!section || f.material != previous) section = GetSection(f.material, kTriangles);
    previous = f.material;
    for (tU32 k = 0; k < 3; ++k) {
      Vertex& v = vertices[f.wedges[k]];
      // The id field serves as a temporary "already used" mark. A wedge used by three drawn
      // triangles adds 2 to extra: the first keeps the original vertex, the others need copies.
      if (v.id != 0)
        ++extra;
      else
        v.id = 1.0f;
    }
  }
  // The second pass appends exactly extra vertices, each copied from an element of the same array,
  // so the room has to exist before it starts. The marks are then cleared because that pass tests
  // id again.
  Reserve(m.wedges.count + extra);
  for (Vertex& v : vertices) v.id = 0;

  previous = nullptr;
  section = nullptr;
  for (const tEditMesh::Face& f : m.faces) {
    if (!drawn(f)) continue;
    if (!section || f.material != previous) section = GetSection(f.material, kTriangles);
    previous = f.material;
    Primitive* p = section->primitives.Append();
    tU32 h = 0;
    for (tU32 k = 0; k < 3; ++k) {
      p->index[k] = f.wedges[k];
      const tF32* xyz = &vertices[f.wedges[k]].position.x;
      for (tU32 c = 0; c < 3; ++c) {
        tU32 bits;
        memcpy(&bits, xyz + c, sizeof bits);
        // XOR makes the hash independent of corner order, and it depends on positions alone, so
        // the same triangle gets the same identifier on every rebuild.
        h ^= tHashInt(bits);
      }
    }
    // The low 14 bits come from the hash and bit 14 marks a refracting material: hash bits 5 give
    // 5, or 16389 when refracting, stored as 16389.5. The half keeps the stored value from ever
    // being 0, which the test below relies on to mean "unclaimed".
    const tU32 id = (h & 0x3FFF) + (f.material && f.material->reflectionMode == 2 ? 0x4000 : 0);
    const tF32 stored = tF32(id) + 0.5f;
    for (tU32 k = 0; k < 3; ++k) {
      // Identifier and face normal belong to one triangle, so a vertex claimed earlier is
      // duplicated and this corner redirected to the copy.
      if (vertices[p->index[k]].id != 0) {
        vertices.Append(vertices[p->index[k]]);
        p->index[k] = vertices.count - 1;
      }
      Vertex& v = vertices[p->index[k]];
      v.id = stored;
      v.faceNormal = f.normal;
    }
  }
}

void tMesh::FinishLoading(tU32 mode, bool recomputeBox) {
  if (recomputeBox) {
    if (vertices.count)
      boundingBox.FromPoints(vertices.Data(), sizeof(Vertex), vertices.count);
    else
      boundingBox.Clear();
  }
  usageMode = mode;
  tArray<tI32> remap;
  remap.Resize(vertices.count);
  for (Section* s : sections) {
    if (!s->inUse) continue;
    // Bytes of 0xFF make every entry -1, meaning not yet in this section's list. The reset is per
    // section because each one numbers its vertices from 0.
    if (remap.count) memset(remap.Data(), 0xFF, remap.count * sizeof(tI32));
    const tU32 corners = s->primitiveType < 3 ? s->primitiveType + 1 : 3;
    s->vertexList.Clear();
    s->indexList.Clear();
    if (s->primitives.count) {
      s->vertexList.Reserve(corners * s->primitives.count);
      s->indexList.Reserve(corners * s->primitives.count);
    }
    for (const Primitive& p : s->primitives) {
      // A primitive naming a vertex that does not exist is left out whole.
      bool valid = true;
      for (tU32 k = 0; k < corners; ++k) valid = valid && p.index[k] < vertices.count;
      if (!valid) continue;
      for (tU32 k = 0; k < corners; ++k) {
        const tU32 d = p.index[k];
        // First use assigns the next list position. Triangles (4, 9, 2) and (9, 4, 5) give the
        // vertex list 4, 9, 2, 5 and the indices 0, 1, 2, 1, 0, 3.
        if (remap[d] < 0) {
          remap[d] = tI32(s->vertexList.count);
          s->vertexList.Append(&vertices[d]);
        }
        s->indexList.Append(tU32(remap[d]));
      }
    }
    ReleaseGeometry(*s);
    // A section with nothing to draw gets no geometry, so it adds no jobs.
    if (s->vertexList.count == 0) continue;
    const bool points = s->primitiveType == kPoints;
    // Points are dynamic even in a static mesh, since their quads depend on the camera. They also
    // carry no indices: the fill writes four vertices per point in quad order.
    tU32 flags = (mode == kDynamic || points) ? tGeometry_Dynamic : tGeometry_Static;
    if (!points) flags |= tGeometry_Indexed32;
    const tI32 type = points                       ? tPrim_QuadList
                      : s->primitiveType == kLines ? tPrim_LineList
                                                   : tPrim_TriangleList;
    // The section is the callback's user data, so its geometry must be removed before the section
    // is deleted, as the destructor does.
    s->geometry = g_graphics->AddGeometry(flags, 0, type, &tMesh::FillGeometry, s);
  }
  if (mode == kStatic)
    for (Section* s : sections)
      if (s->inUse && s->geometry) FillGeometry(s->geometry, s);
}

void tMesh::FillGeometry(tGeometryDx11* geometry, void* user) {
  const Section& s = *static_cast<const Section*>(user);
  const tU32 n = s.vertexList.count;
  void *v = nullptr, *i = nullptr;
  if (s.primitiveType != kPoints) {
    g_graphics->BeginLoadGeometry(geometry, n, &v, s.indexList.count, &i);
    Vertex* out = static_cast<Vertex*>(v);
    for (tU32 k = 0; k < n; ++k) out[k] = *s.vertexList[k];
    if (s.indexList.count) memcpy(i, s.indexList.Data(), s.indexList.count * sizeof(tU32));
    g_graphics->EndLoadGeometry(geometry, tI32(n));
    return;
  }
  tVector3 right, up;
  tCamera::GetBillboardAxes(right, up);
  const tVector3 normal = tVector3::Cross(right, up);
  const tF32 size = s.material ? s.material->pointSize : 0.1f;
  // The axes are scaled only after the cross product, so the normal does not depend on the point
  // size. The size is a half extent: 0.1 gives a quad reaching 0.1 to each side of the point.
  right *= size;
  up *= size;
  g_graphics->BeginLoadGeometry(geometry, 4 * n, &v, 0, &i);
  Vertex* out = static_cast<Vertex*>(v);
  static const tF32 kUv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (tU32 k = 0; k < n; ++k) {
    const Vertex& p = *s.vertexList[k];
    const tVector3 corner[4] = {p.position - right - up, p.position - right + up,
                                p.position + right + up, p.position + right - up};
    for (tU32 c = 0; c < 4; ++c) {
      Vertex& q = out[4 * k + c];
      q.position = corner[c];
      q.id = 1.0f;
      q.normal = normal;
      q.u = kUv[c][0];
      q.v = kUv[c][1];
      q.colour = p.colour;
      q.faceNormal = normal;
    }
  }
  g_graphics->EndLoadGeometry(geometry, tI32(4 * n));
}

// ---- instances ------------------------------------------------------------------------------

tMeshInst::tMeshInst(const Lod* levels, tU32 n, bool shadow, bool raytrace,
                     const tEditMesh* editMesh) {
  Init(levels, n, shadow, raytrace, editMesh);
}

tMeshInst::tMeshInst(tMesh* mesh, bool shadow, bool raytrace, const tEditMesh* editMesh) {
  const Lod one = {mesh, 0.0f};
  Init(&one, 1, shadow, raytrace, editMesh);
}

void tMeshInst::Init(const Lod* levels, tU32 n, bool shadow, bool raytrace,
                     const tEditMesh* editMesh) {
  // A count of 0 becomes 1 and 7 becomes 5, dropping the levels past the fifth. Without levels the
  // single entry keeps a null mesh, which draws nothing.
  count = n < 1 ? 1 : n > kMaxLods ? kMaxLods : n;
  for (tU32 i = 0; i < kMaxLods; ++i) lods[i] = Lod{nullptr, 0.0f};
  if (levels && n)
    for (tU32 i = 0; i < count; ++i) lods[i] = levels[i];
  castsShadow = shadow;
  if (raytrace) {
    raytraceData = new tRaytraceKdTree();
    raytraceData->BuildFromMesh(lods[0].mesh, editMesh);
  }
}

// The last level whose distance has been reached wins, so levels belong in ascending order. With
// 0, 10 and 50, a distance of 20 gives level 1; a distance below all of them gives level 0.
tU32 tMeshInst::ChooseLod(tF32 distance) const {
  tU32 chosen = 0;
  tF32 best = 0;
  for (tU32 i = 0; i < count; ++i)
    if (distance >= best && distance >= lods[i].distance) {
      chosen = i;
      best = lods[i].distance;
    }
  return chosen;
}

void tMeshInst::GetRenderJobs(const tMatrix4x4& world, tF32 distance, tRenderJobQueue& queue) {
  const tMesh* mesh = lods[ChooseLod(distance)].mesh;
  if (!mesh) return;
  for (const tMesh::Section* s : mesh->sections)
    if (s->inUse) queue.Add(s->geometry, s->material, world, castsShadow);
}

// Merging every level keeps the box the same whichever level is drawn. It is in the mesh's own
// space, before the world matrix.
tAABB tMeshInst::GetBoundingBox() {
  tAABB box;
  for (tU32 i = 0; i < count; ++i)
    if (lods[i].mesh) box.Merge(lods[i].mesh->boundingBox);
  return box;
}
