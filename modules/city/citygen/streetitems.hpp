#pragma once
// Copies of small models along the streets of a city: every street side and every junction
// corner becomes a path of six linear channels (Position X, Y, Z on the curb line, Target X, Y,
// Z on the outer sidewalk edge; points (x, height, y), key times are distances along the
// side), and models are merged into a scene at regular distances along it. "Street Items"
// lines both sides of every street with lamps, mailboxes, benches and traffic lights. GUI
// thread.

#include "engine/path.hpp"
#include "modules/city/streetgen/streetgen.hpp"

class tIOpResult;
class tSceneData;
class tModelOpResult;
class tCityOpResult;
class tMatOpResult;

// Merges per run are capped: a distance at its minimum over a large city would otherwise merge
// millions of copies (each a scene entry drawn every frame).
constexpr tU32 kMaxStreetPlacements = 1u << 20;

// The placements a run has left; a placement past them is refused and remembered.
struct tPlacementBudget {
  tU32 left = kMaxStreetPlacements;
  bool refused = false;
  // One log line naming the operator when something was refused.
  void Report(const char* op) const;
};

// The settings of one placement run along a path.
struct tPlacement {
  tF32 lateral = 0;  // 0 on the path's position (curb line), 1 on its target (outer edge)
  tF32 scale = 1;    // uniform
  tF32 start = 0;    // distance of the first item
  tF32 spacing = 0;  // distance between items; 0: one item at each end
  bool skipFirst = false;
  bool tilt = false;                   // follow the path's slope; otherwise upright
  tPlacementBudget* budget = nullptr;  // shared by the run's placements; null: a cap of its own
};

// Fills the six channels (no wrapping) from vertices first .. first + count - 1 of list (cut to
// the list), heights raised by heightOffset.
void BuildStreetSidePath(tPath& path, const tArray<tStreetVertex*>& list, tF32 heightOffset,
                         tU32 first, tU32 count);
// Merges model into scene along path; returns the number merged. A path of fewer than two keys
// has no length and places nothing, as do a count that is not finite and no model.
tU32 PlaceAlongPath(tSceneData& scene, const tSceneData* model, const tPath& path,
                    const tPlacement& placement);
// PlaceAlongPath along both paths with the same settings.
tU32 PlaceAlongBothPaths(tSceneData& scene, const tSceneData* model, const tPath& first,
                         const tPath& second, const tPlacement& placement);
// Every channel's key times t become last - (t - first) within that channel, re-sorted: the
// path runs the other way.
void MirrorPathKeys(tPath& path);

void tModelStreetItemsOp_Exec(tIOpResult** result, tF32 scale, tF32 lampDistance,
                              tF32 mailboxDistance, tF32 mailboxLikelihood, tF32 benchDistance,
                              tF32 benchLikelihood, tModelOpResult* trafficLight,
                              tModelOpResult* lamp, tModelOpResult* mailbox, tModelOpResult* bench,
                              tCityOpResult* input);

// The street meshes with their materials, one mesh record per street and per junction, and
// corner stones along both sides of every street, junction corner stones and posts round every
// junction corner. Defined in streets.cpp.
void tModelStreetsOp_Exec(tIOpResult** result, tF32 cornerStoneDistance,
                          tF32 junctionCornerStoneDistance, tF32 junctionPostDistance,
                          tVector2 streetUv, tVector2 curbUv, tMatOpResult* streetMaterial,
                          tMatOpResult* curbMaterial, tMatOpResult* marksMaterial,
                          tModelOpResult* cornerStone, tModelOpResult* junctionCornerStone,
                          tModelOpResult* junctionPost, tCityOpResult* input);
