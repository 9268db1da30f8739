#pragma once
// The edit meshes a scene's ray-tracing trees were built from, gathered into one mesh: what the
// merged mesh-level build and the mesh converters flatten a scene to. GUI thread only.

#include "engine/raytracekdtree.hpp"

class tEditMesh;

// Merges into mesh the source edit mesh of every mesh-level tree reachable from the entries,
// each under its accumulated transform (an entry's own transform first, then its parents',
// then parent): a child scene's entries before the child scene's own tree, which counts only
// when it was built as one mesh. Trees built from scenes and trees without a source add
// nothing.
void MergeSceneEntryMeshes(tEditMesh& mesh, const tArray<tSceneEntry>& entries,
                           const tMatrix4x4& parent);
