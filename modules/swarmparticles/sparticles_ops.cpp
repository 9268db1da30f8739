/*
 * Simulates a flock in a compute shader and publishes each particle as a placed model. A restart
 * in Run creates the particles, on an initial mesh or one per renderable of the first input, then
 * samples the habitat and obstacle surfaces and uploads them with their k-d trees. While time
 * advances, an exec reads back the previous pass, may pull particles towards the moving input
 * scene, rebuilds the particle tree and dispatches the next pass. The published scene is therefore
 * one pass behind. The CPU array and particlesA must hold the same flock when a pass starts, since
 * the tree comes from one and the shader reads the other.
 */
#include "modules/swarmparticles/sparticles_ops.hpp"

#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/profiler_queries_dx11.hpp"  // the profiler, as the engine exposes it
#include "engine/render_state.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opgizmo.hpp"
#include "shaders/embedded.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/string.hpp"

namespace {

constexpr tF32 kGridStep = 16385.0f / 268435456.0f;  // the f32 nearest to 1 / 16383
constexpr tU32 kSampleTreeDepth = 31;
constexpr tU32 kSampleTreeLeaf = 16;

tU32 FloatBits(tF32 v) {
  tU32 u;
  memcpy(&u, &v, 4);
  return u;
}

// A structured buffer of at least `count` 16-byte elements: the slot's when it is large
// enough, else a new one in its place.
void EnsureUnitBuffer(tBufferDx11*& buffer, tU32 count) {
  // A larger buffer is kept, so its tail may still hold units of an earlier tree; no link of the
  // new tree leads there.
  if (buffer && buffer->elementCount >= count) return;
  g_graphics->RemoveBuffer(buffer);
  buffer = g_graphics->AddBuffer(tBuffer_Unordered, count ? count : 1, 16);
}

}  // namespace

// Lays the tree out in units of four words. An inner node takes one unit: split with axis, parent,
// left child, right child. A leaf takes a header unit (tag, parent, point count) and then one unit
// per point with its position and source index. Links are unit indices, so byte offset 48 becomes
// 3. Each source element must begin with its position as three floats, and the tree's primitive
// numbers must be the element numbers.
void tSwarmParticleOpResult::PackKdTree(tArray<tU32>& words, const tKdTree& tree,
                                        const tVector4& frame, const void* firstPoint,
                                        tU32 stride) {
  tArray<tKdNodeOffset> layout;
  const tU32 bytes = tree.Flatten(layout);
  words.Resize(bytes / 4);
  if (words.count) memset(words.Data(), 0, tU64(words.count) * 4);
  const tU8* points = static_cast<const tU8*>(firstPoint);
  const tF32 origin[3] = {frame.x, frame.y, frame.z};
  auto unit = [&layout](tU32 node) { return layout[node].offset / 16; };
  for (tU32 i = 0; i < tree.nodes.count; i++) {
    const tKdNode n = tree.nodes[i];
    tU32* w = words.Data() + layout[i].offset / 4;
    const tU32 parent = layout[i].parentOffset;
    // The marker for "no parent" is passed on undivided; divided by 16 it would look like a real
    // link.
    w[1] = parent == 0xFFFFFFFFu ? parent : parent / 16;
    if (!tKdTree::IsLeaf(n)) {
      const tU32 axis = tKdTree::Axis(n);
      // Undoes the unit frame to get the split in world units. With origin 2 and scale 0.25, split
      // 0 gives 2 and split 16383 gives about 1 / 0.25 + 2 = 6.
      const tF32 split = tF32(tKdTree::Split(n)) * kGridStep / frame.w + origin[axis];
      // The axis replaces the two lowest mantissa bits, which moves the split by at most three
      // units in the last place.
      w[0] = (FloatBits(split) & ~3u) | axis;
      w[2] = unit(tKdTree::Left(n));
      w[3] = unit(tKdTree::Right(n));
      continue;
    }
    const tU32 count = tKdTree::LeafCount(n);
    const tU32* list = tree.leafPrims.Data() + tKdTree::LeafFirst(n);
    w[0] = kSwarmKdLeafTag;
    w[2] = count;
    for (tU32 j = 0; j < count; j++) {
      tU32* u = w + 4 * (j + 1);
      memcpy(u, points + tU64(list[j]) * stride, 12);
      u[3] = list[j];
    }
  }
}

void tSwarmParticleOpResult::UploadKdTree(tBufferDx11*& nodeBuffer, const tKdTree& tree,
                                          const tVector4& frame, const void* firstPoint,
                                          tU32 stride) {
  tArray<tU32> words;
  PackKdTree(words, tree, frame, firstPoint, stride);
  if (!g_graphics) return;
  const tU32 units = words.count / 4;
  EnsureUnitBuffer(nodeBuffer, units);
  if (units) g_graphics->UpdateBuffer(nodeBuffer, 0, words.Data(), units, 16);
}

// Appends count area-weighted points of the mesh to samples, then uploads the whole array and
// rebuilds tree and frame over all of it. This is how border samples already in the array share
// one buffer and one tree with the obstacle's own. randomState advances three steps per sample, so
// a caller that passes it on continues the sequence.
void tSwarmParticleOpResult::AddSurfaceSamples(const tEditMesh& mesh, tU32 count, tU32& randomState,
                                               tBufferDx11*& sampleBuffer, tBufferDx11*& nodeBuffer,
                                               tArray<tSwarmParticleSample>& samples, tKdTree& tree,
                                               tVector4& frame) {
  if (mesh.faces.count == 0 && count) {
    // The area table would be empty: nowhere to put a sample. What the array holds already is
    // uploaded as ever.
    tWriteLog("SwarmParticles: a surface without faces gives no samples");
    count = 0;
  }
  tArray<tF32> cdf;
  mesh.GetFaceAreaCdf(cdf);
  const tU32 first = samples.count;
  samples.Resize(first + count);
  const tF32 k = 1.0f / 2147483648.0f;
  for (tU32 i = first; i < samples.count; i++) {
    // The separate statements fix the order of the draws, and the first draw is passed last below;
    // changing either gives other samples for the same seed. A state of 1073741824 scales to 0.5.
    const tF32 u1 = tF32(randomState = tParkMillerStep(randomState)) * k;
    const tF32 u2 = tF32(randomState = tParkMillerStep(randomState)) * k;
    const tF32 u3 = tF32(randomState = tParkMillerStep(randomState)) * k;
    tSwarmParticleSample& s = samples[i];
    mesh.GetRandomSurfacePoint(cdf, u3, u2, u1, s.position, s.normal);
    s.pad0 = s.pad1 = 0;
  }

  if (g_graphics) {
    g_graphics->RemoveBuffer(sampleBuffer);
    if (samples.count) {
      sampleBuffer = g_graphics->AddBuffer(tBuffer_Unordered, samples.count, 32);
      g_graphics->UpdateBuffer(sampleBuffer, 0, samples.Data(), samples.count, 32);
    }
  }

  tree.Reset(samples.count);
  if (samples.count) {
    tAABB box;
    box.FromPoints(samples.Data(), sizeof(tSwarmParticleSample), samples.count);
    tKdTree::UnitFrameFromBox(frame, box);
    for (tU32 i = 0; i < samples.count; i++) {
      tVector3 u;
      tKdTree::NormalizePoint(frame, u, samples[i].position);
      tree.SetPrimitive(i, u, u, 1.0f);
    }
    tKdTreeGeneratorSah::Generate(tree, kSampleTreeDepth, kSampleTreeLeaf, nullptr);
  }
  UploadKdTree(nodeBuffer, tree, frame, samples.Data(), sizeof(tSwarmParticleSample));
}

// ---- the operator ---------------------------------------------------------------------------

namespace {

constexpr tU32 kParticleTreeDepth = 31;
constexpr tU32 kParticleTreeLeaf = 16;
constexpr tU32 kBorderNeighbours = 64;
constexpr tU32 kThreadsPerGroup = 64;

// The record is 64 bytes, the element size of both particle buffers. RebuildScene logs a particle
// whose positionW no longer reads 1.
tSwarmParticle MakeParticle(const tVector3& position, const tQuat& orientation) {
  tSwarmParticle p;
  p.position = position;
  p.positionW = 1.0f;
  p.velocity.Set(0, 0, 0);
  p.velocityW = 1.0f;
  p.orientation = orientation;
  p.angular.Set(0, 0, 0);
  p.angularW = 1.0f;
  return p;
}

// The input's scene data, or null for a missing or foreign result.
const tSceneData* InputScene(tIOpResult* input) {
  return dynamic_cast<const tModelOpResult*>(input);
}

// Counts by the rule of CollectScene and FollowScene: a renderable counts once and hides the
// entry's child. Run compares the result with the particle count, so the three must change
// together.
tU32 CountInstances(const tSceneData& scene) {
  tU32 n = 0;
  for (const tSceneData::Entry& e : scene.entries)
    n += e.renderable ? 1 : (e.child ? CountInstances(*e.child) : 0);
  return n;
}

tQuat RotationOf(const tMatrix4x4& m) {
  tQuat q;
  q.FromMatrix3x3(m.GetRotation3x3());
  return q;
}

}  // namespace

// The negative lastTime makes the first Run restart.
tSwarmParticleOpResult::tSwarmParticleOpResult()
    : lastTime(-1.0f),
      particlesA(nullptr),
      particlesB(nullptr),
      particleNodes(nullptr),
      obstacleBuffer(nullptr),
      obstacleNodes(nullptr),
      habitatBuffer(nullptr),
      habitatNodes(nullptr),
      passCount(0),
      lastGroups(0),
      m_walkIndex(0),
      m_walkDt(0),
      m_walkWeight(0),
      m_walkVariation(0) {}

tSwarmParticleOpResult::~tSwarmParticleOpResult() {
  if (!g_graphics) return;
  tBufferDx11** all[7] = {&particlesA,    &particlesB,    &particleNodes, &obstacleBuffer,
                          &obstacleNodes, &habitatBuffer, &habitatNodes};
  for (tBufferDx11** b : all) g_graphics->RemoveBuffer(*b);
}

// Finds samples at the rim of the habitat and appends them to out, with normals pointing back
// inwards. Inside the surface a sample has neighbours all round and their weighted centroid stays
// close; at a rim they lie to one side and the sample sticks out from the centroid. tree and frame
// must be the ones built over habitat, because hits are used as indices into it.
void tSwarmParticleOpResult::DetectBorder(const tArray<tSwarmParticleSample>& habitat,
                                          const tKdTree& tree, const tVector4& frame,
                                          tF32 wallDistance, tF32 maxHeightDiff,
                                          tArray<tSwarmParticleSample>& out) {
  // Without a distance scale or a height limit nothing can be told apart: no border.
  if (!(wallDistance > 0) || !(maxHeightDiff > 0)) return;
  const tF32 w2 = wallDistance * wallDistance;
  tArray<tKdNeighbour> found;
  tArray<tU32> kept;
  for (tU32 wi = 0; wi < habitat.count; wi++) {
    const tSwarmParticleSample& w = habitat[wi];
    tVector3 u;
    tKdTree::NormalizePoint(frame, u, w.position);
    tree.FindNearest(found, kBorderNeighbours, u);
    kept.Clear();
    tVector3 normalSum(0, 0, 0), positionSum(0, 0, 0);
    tF32 weightSum = 0;
    for (tU32 j = 0; j < found.count; j++) {
      const tU32 ni = tU32(found[j].prim);
      if (j == 0) {
        kept.Append(ni);  // w itself
        continue;
      }
      const tSwarmParticleSample& n = habitat[ni];
      const tF32 S = (n.position - w.position).LengthSqr() / w2;
      // The weight falls with the cube of distance over wallDistance: 0.5 at one wallDistance (S =
      // 1) and 1/9 at two (S = 4, S * sqrt(S) = 8).
      const tF32 weight = 1.0f / (1.0f + S * tSqrt(S));
      const tF32 h = tAbs(w.position.y - n.position.y) / maxHeightDiff;
      // Neighbours a full maxHeightDiff above or below are left out, so a lower level does not
      // hide the edge of an upper one.
      if (h >= 1) continue;
      kept.Append(ni);
      normalSum += n.normal * weight;
      positionSum += n.position * weight;
      weightSum += weight;
    }
    if (!(weightSum > 0)) continue;  // every neighbour removed: no centroid
    const tVector3 N = normalSum.Normalized();
    const tVector3 A = positionSum * (1.0f / weightSum);
    const tVector3 v = A - w.position;
    const tF32 vl = v.Length();
    if (!(vl > 0)) continue;  // the centroid is the sample itself: no direction
    const tVector3 o = -v * (1.0f / vl);
    // An offset that leans this far along the mean normal comes from a bump or dent, not from
    // neighbours missing on one side.
    if (tAbs(tVector3::Dot(o, N)) > 0.4f) continue;
    const tF32 L = tVector3::Dot(o, w.position - A);
    tF32 largest = 0, smallest = tF32_MAX;
    for (tU32 si : kept) {
      const tSwarmParticleSample& s = habitat[si];
      const tF32 U = (s.position - w.position).LengthSqr() / w2;
      // How far s reaches out along o, damped by its distance from w with the same cubic falloff.
      // For w itself U is 0, so its term is L.
      const tF32 d = tVector3::Dot(o, s.position - A) / (1.0f + U * tSqrt(U));
      if (d > largest) largest = d;
      if (d < smallest) smallest = d;
    }
    if (!(largest > 0)) continue;
    const tF32 ratio = L / largest;
    // Say a neighbour one wallDistance away reaches 1.0, damped to 0.5, and is the largest. A
    // sample with L = 0.1 then has ratio 0.2 and is dropped as interior; with L = 0.3 the ratio is
    // 0.6 and it counts as rim.
    if (!(ratio > 0.4f)) continue;
    tSwarmParticleSample* b = out.Append();
    b->position = w.position;
    b->pad0 = 0;
    b->normal = v * (1.0f / vl);
    b->pad1 = 0;
    tWriteLog((tString("Obstacle at dist ") + tString::FromFloat(w.position.Length()) + " : " +
               w.position.ToString() + " rel " + tString::FromFloat(ratio) + " max_dist " +
               tString::FromFloat(largest) + " mindist " + tString::FromFloat(smallest) +
               " mydist " + tString::FromFloat(L))
                  .c_str());
  }
}

// Walks depth first and creates one particle per renderable, applying the entry's own transform
// before its parent's. FollowScene must visit in the same order, as instances are paired only by
// their place in the walk.
void tSwarmParticleOpResult::CollectScene(const tSceneData& scene, const tMatrix4x4& parent) {
  for (const tSceneData::Entry& e : scene.entries) {
    const tMatrix4x4 world = e.transform * parent;
    if (e.renderable)
      CollectInstance(e.renderable, world);
    else if (e.child)
      CollectScene(*e.child, world);
  }
}

// Appends one element to each of five arrays, so one index names the same instance in all of them.
// Run sets m_walkVariation before the walk.
void tSwarmParticleOpResult::CollectInstance(tIRenderable* renderable, const tMatrix4x4& world) {
  previousMatrices.Append(world);
  renderables.Append(renderable);
  rotationOffsets.Append(tQuat());
  particles.Append(MakeParticle(world.GetTranslation(), RotationOf(world)));
  tSwarmParticleRandom* r = randoms.Append();
  r->value = random.Next();
  r->scale = random.NextGaussian(1.0f, m_walkVariation);
}

void tSwarmParticleOpResult::FollowScene(const tSceneData& scene, const tMatrix4x4& parent) {
  for (const tSceneData::Entry& e : scene.entries) {
    const tMatrix4x4 world = e.transform * parent;
    if (e.renderable)
      FollowInstance(e.renderable, world);
    else if (e.child)
      FollowScene(*e.child, world);
  }
}

void tSwarmParticleOpResult::FollowInstance(tIRenderable* /*renderable*/, const tMatrix4x4& world) {
  const tU32 k = m_walkIndex++;
  if (k >= particles.count) return;  // the restart test keeps the counts equal
  const tMatrix4x4 delta = previousMatrices[k].GetInverse() * world;
  const tVector3 v = delta.GetTranslation() * (1.0f / m_walkDt);
  const tQuat r = RotationOf(world);
  const tVector3 dir = v.Normalized();
  tQuat target = r;
  // Only a moving instance has a unit direction; one that stands still aims for its own rotation
  // and keeps its offset.
  if (tAbs(dir.Length() - 1) < tEPSILON) {
    tQuat arc;
    arc.FromArc(tVector3(0, 1, 0), dir);
    // The orientation follows the direction of flight, so the offset stores the way back to the
    // input's rotation. RebuildScene combines the orientation's conjugate with it: once the
    // orientation equals arc, the arcs cancel and the conjugate of r remains.
    arc.Multiply(r.GetConjugate(), rotationOffsets[k]);
    rotationOffsets[k].Normalize();
    target = arc;
  }
  tSwarmParticle& p = particles[k];
  const tF32 weight = m_walkWeight;
  p.orientation = p.orientation.Slerp(weight, target);
  p.position += (world.GetTranslation() - p.position) * weight;
  p.velocity += (v - p.velocity) * weight;
  p.angular.Set(0, 0, 0);
  previousMatrices[k] = world;
}

// Runs one exec: restart if due, read back, step if time advanced, rebuild the scene. The seed,
// variation, surfaceSamples and habitatMaxHeightDiff are read only in a restart, so changing them
// has no effect until the next one.
void tSwarmParticleOpResult::Run(const tSwarmParticleParams& p, const tEditMesh* initial,
                                 const tEditMesh* obstacle, const tEditMesh* habitatMesh,
                                 tU32 count, tIOpResult* const* inputs) {
  if (!tIsFiniteStrict(p.time)) return;  // no time to step to: the flock stays as shown
  const tSceneData* first = count ? InputScene(inputs[0]) : nullptr;
  tF32 dt = p.time - lastTime;
  // Going from 2.0 to 2.5 moves the flock by 0.1 only; the rest is dropped, as lastTime takes the
  // full time.
  if (dt > 0.1f) dt = 0.1f;
  // Going back from 2.0 to 1.9 restarts here, and the negative dt keeps the step below from
  // running.
  bool restart = lastTime < 0 || dt < 0;
  if (initial && particles.count != tU32(p.particleCount > 0 ? p.particleCount : 0)) restart = true;
  // Instances gained or lost since the collection would pair the follow step wrongly.
  if (!initial && first && CountInstances(*first) != particles.count) restart = true;
  lastTime = p.time;

  if (restart) {
    random.Seed(tU32(p.seed));
    if (initial) {
      particles.Clear();
      randoms.Clear();
      renderables.Clear();
      if (initial->faces.count == 0) {
        tWriteLog("SwarmParticles: an initial location without faces spawns no particles");
      } else {
        tArray<tF32> cdf;
        initial->GetFaceAreaCdf(cdf);
        const tU32 n = tU32(p.particleCount > 0 ? p.particleCount : 0);
        particles.Resize(n);
        randoms.Resize(n);
        for (tU32 i = 0; i < n; i++) {
          randoms[i].value = random.Next();
          randoms[i].scale = random.NextGaussian(1.0f, p.variation);
          const tF32 u1 = random.NextFloat(), u2 = random.NextFloat(), u3 = random.NextFloat();
          tVector3 position, normal;
          initial->GetRandomSurfacePoint(cdf, u3, u2, u1, position, normal);
          tQuat q;
          q.FromArc(normal, tVector3(0, 1, 0));
          particles[i] = MakeParticle(position, q);
        }
      }
    } else if (first) {
      particles.Clear();
      renderables.Clear();
      previousMatrices.Clear();
      rotationOffsets.Clear();
      randoms.Clear();
      m_walkVariation = p.variation;
      CollectScene(*first, tMatrix4x4());
    }
    if (g_graphics) {
      g_graphics->RemoveBuffer(particlesA);
      g_graphics->RemoveBuffer(particlesB);
      if (particles.count) {
        particlesA = g_graphics->AddBuffer(tBuffer_Unordered, particles.count, 64);
        particlesB = g_graphics->AddBuffer(tBuffer_Unordered, particles.count, 64);
        g_graphics->UpdateBuffer(particlesA, 0, particles.Data(), particles.count, 64);
      }
    }
    obstacleSamples.Clear();
    const tU32 samples = tU32(p.surfaceSamples > 0 ? p.surfaceSamples : 0);
    // Both sampling calls advance this copy of the generator's state in turn; it is written back
    // afterwards so that later draws continue the sequence.
    tU32 state = random.state;
    // The habitat comes first because its border samples go into obstacleSamples, where the
    // obstacle's samples are appended and both are uploaded together.
    if (habitatMesh) {
      habitatSamples.Clear();
      tKdTree tree;
      tVector4 frame(0, 0, 0, 1);
      AddSurfaceSamples(*habitatMesh, samples, state, habitatBuffer, habitatNodes, habitatSamples,
                        tree, frame);
      DetectBorder(habitatSamples, tree, frame, p.wallDistance, p.habitatMaxHeightDiff,
                   obstacleSamples);
    }
    if (obstacle || obstacleSamples.count) {
      const tEditMesh none;
      tKdTree tree;
      tVector4 frame(0, 0, 0, 1);
      AddSurfaceSamples(obstacle ? *obstacle : none, obstacle ? samples : 0, state, obstacleBuffer,
                        obstacleNodes, obstacleSamples, tree, frame);
    }
    random.state = state;
    // ReadBack follows in this same call, so the new flock must already be in the staging copy.
    if (g_graphics && particlesA) g_graphics->CopyBufferToStaging(particlesA);
  }

  // Zero particles: no buffer exists, so nothing is read, uploaded or dispatched.
  const bool live = g_graphics && particlesA && particles.count;
  if (live) {
    tScopedLogTimer readback("GPU Readback");
    ReadBack();
  }
  tScopedLogTimer debug("DEBUG");
  if (dt > 0 && live) {
    if (!initial && first && p.inputWeight > 0) {
      m_walkIndex = 0;
      m_walkDt = dt;
      m_walkWeight = p.inputWeight;
      FollowScene(*first, tMatrix4x4());
      // The follow step changed only the CPU array, so the buffer is brought in line before the
      // pass reads it.
      g_graphics->UpdateBuffer(particlesA, 0, particles.Data(), particles.count, 64);
    }
    tKdTree tree;
    tVector4 frame(0, 0, 0, 1);
    {
      tScopedLogTimer kd("KD Compute");
      BuildParticleTree(tree, frame);
      tWriteLog((tString("KD NODES: ") + tString::FromInt(tI32(tree.nodes.count))).c_str());
    }
    tScopedLogTimer roundtrip("GPU Roundtrip");
    consts.dt = dt;
    consts.count = particles.count;
    consts.groupSize = tU32(p.groupSize > 0 ? p.groupSize : 0);
    consts.hasObstacles = obstacleBuffer ? 1 : 0;
    // habitatBuffer can outlast the link to the habitat, so the link is tested too.
    consts.hasHabitat = habitatMesh && habitatBuffer ? 1 : 0;
    consts.perceptionRadius = p.perceptionRadius;
    consts.visionDegrees = p.visionDegrees;
    consts.wallDistance = p.wallDistance;
    consts.entityDistance = p.entityDistance;
    consts.agility = p.agility;
    consts.acceleration = p.acceleration;
    consts.velocityDamp = p.velocityDamp;
    consts.rotationDamp = p.rotationDamp;
    Pass(tree, frame);
  }
  RebuildScene(initial != nullptr, count, inputs);
}

void tSwarmParticleOpResult::ReadBack() {
  g_graphics->ReadBuffer(particlesA, particles.count * 64, particles.Data());
}

void tSwarmParticleOpResult::BuildParticleTree(tKdTree& tree, tVector4& frame) const {
  tAABB box;
  box.FromPoints(particles.Data(), sizeof(tSwarmParticle), particles.count);
  tKdTree::UnitFrameFromBox(frame, box);
  tree.Reset(particles.count);
  for (tU32 i = 0; i < particles.count; i++) {
    tVector3 u;
    tKdTree::NormalizePoint(frame, u, particles[i].position);
    tree.SetPrimitive(i, u, u, 1.0f);
  }
  tKdTreeGeneratorSimple::Generate(tree, kParticleTreeDepth, kParticleTreeLeaf);
}

// The swap makes the current state the input, as particlesB, and the other buffer the output.
// particlesA is thus the newest state afterwards, which ReadBack and the next pass count on.
void tSwarmParticleOpResult::Pass(const tKdTree& tree, const tVector4& frame) {
  UploadKdTree(particleNodes, tree, frame, particles.Data(), sizeof(tSwarmParticle));
  tBufferDx11* t = particlesA;
  particlesA = particlesB;
  particlesB = t;
  tConstBufferDx11<ShaderConsts, tStage_Compute> constBuffer;
  constBuffer.consts = consts;
  tRenderState& s = g_graphics->FreshRenderState();
  s.unorderedViews[0] = particlesA;
  tBufferDx11* const inputsOfPass[6] = {particlesB,    particleNodes, obstacleBuffer,
                                        obstacleNodes, habitatBuffer, habitatNodes};
  for (tU32 i = 0; i < 6; i++) {
    s.textures[i] = inputsOfPass[i];
    s.samplers[i] = 0xC1;
  }
  s.constantBuffers[3] = &constBuffer;
  s.computeShader = g_graphics->LoadComputeShader(tSHADER(cs_sparticles));
  // 100 particles give 2 groups and 128 give 3, the last one without particles; consts.count
  // carries the true number.
  lastGroups = particles.count / kThreadsPerGroup + 1;
  g_graphics->Dispatch(lastGroups, 1);
  passCount++;
  // Read back at the next call, so the CPU never waits for this pass.
  g_graphics->CopyBufferToStaging(particlesA);
  // The state still points at constBuffer, which ends with this method, so it must not stay in
  // use.
  g_graphics->FreshRenderState();
}

// Places models from the CPU array. A spawned flock draws a whole input scene per particle; a
// collected one draws its own renderable, turned by the offset from FollowInstance. The two checks
// only log and the particle is still processed.
void tSwarmParticleOpResult::RebuildScene(bool spawned, tU32 count, tIOpResult* const* inputs) {
  Clear();
  for (tU32 i = 0; i < particles.count; i++) {
    const tSwarmParticle& q = particles[i];
    if (!tIsFiniteStrict(q.angular.x))
      tWriteLog(
          (tString("Angular momentum ") + tString::FromInt(tI32(i)) + ": " + q.angular.ToString())
              .c_str());
    if (q.positionW != 1.0f)
      tWriteLog((tString("Particle ") + tString::FromInt(tI32(i)) + " has problems").c_str());
    const tQuat c = q.orientation.GetConjugate();
    const tF32 scale = i < randoms.count ? randoms[i].scale : 1.0f;
    tMatrix4x4 m;
    if (spawned) {
      m.Transformation(q.position, c, tVector3(scale, scale, scale), 0);
      // The stored random value picks the input: 7 with three inputs gives inputs[1]. Changing
      // their number deals the models anew without a restart, and a particle whose input has no
      // scene is not drawn.
      const tSceneData* scene =
          count && i < randoms.count ? InputScene(inputs[randoms[i].value % count]) : nullptr;
      if (scene) Merge(*scene, m);
    } else if (i < renderables.count) {
      tQuat rotation;
      c.Multiply(rotationOffsets[i], rotation);
      rotation.Normalize();
      m.Transformation(q.position, rotation, tVector3(scale, scale, scale), 0);
      AddRenderable(renderables[i], m);
    }
  }
}

void tSwarmParticleOpResult_Exec(tIOpResult** result, tF32 time, tF32 inputWeight,
                                 tF32 perceptionRadius, tF32 visionDegrees, tF32 wallDistance,
                                 tF32 entityDistance, tF32 agility, tF32 acceleration,
                                 tF32 velocityDamp, tF32 rotationDamp, tF32 habitatMaxHeightDiff,
                                 tF32 variation, tI32 particleCount, tI32 groupSize, tI32 seed,
                                 tI32 surfaceSamples, tIOpResult* initialLocation,
                                 tIOpResult* obstacleSurface, tIOpResult* habitatSurface,
                                 tU32 count, tIOpResult* in0, tIOpResult* in1, tIOpResult* in2,
                                 tIOpResult* in3, tIOpResult* in4, tIOpResult* in5, tIOpResult* in6,
                                 tIOpResult* in7) {
  tPROFILE_CPU("tSwarmParticleOpResult::tSwarmParticleOpResult_Exec");
  tScopedLogTimer total("TOTAL SWARM OP");  // ends before the zone, as it started after it
  tSwarmParticleOpResult* r =
      tGetOrCreateOpResult<tSwarmParticleOpResult>(result, "sparticles_ops", __LINE__);
  // Filled by position, so the order must match the struct's members; swapping two of the same
  // type would compile unnoticed.
  const tSwarmParticleParams p = {time,
                                  inputWeight,
                                  perceptionRadius,
                                  visionDegrees,
                                  wallDistance,
                                  entityDistance,
                                  agility,
                                  acceleration,
                                  velocityDamp,
                                  rotationDamp,
                                  habitatMaxHeightDiff,
                                  variation,
                                  particleCount,
                                  groupSize,
                                  seed,
                                  surfaceSamples};
  tIOpResult* const inputs[8] = {in0, in1, in2, in3, in4, in5, in6, in7};
  // A missing or non-mesh result becomes null, which Run treats as not linked.
  r->Run(p, dynamic_cast<const tMeshOpResult*>(initialLocation),
         dynamic_cast<const tMeshOpResult*>(obstacleSurface),
         dynamic_cast<const tMeshOpResult*>(habitatSurface), count < 8 ? count : 8, inputs);
}

// Draws each sample as a point with a line along its normal; for a border sample the red line
// points into the habitat. Without a result the mesh is still finished, with nothing added.
void tModelSwarmParticlesOp_Gizmo(tSwarmParticleOpResult* result, tOpGizmoContext* context) {
  tMesh& aux = context->auxMesh;
  if (result) {
    struct Kind {
      const tArray<tSwarmParticleSample>* samples;
      tColor colour;
      tF32 length;
    } const kinds[2] = {{&result->obstacleSamples, tColor(255, 0, 0, 255), 0.5f},
                        {&result->habitatSamples, tColor(0, 255, 0, 255), 0.2f}};
    for (const Kind& k : kinds) {
      for (const tSwarmParticleSample& s : *k.samples) {
        aux.AddPoint(aux.AddVertex(s.position, k.colour), &g_defaultMaterial);
        const tU32 a = aux.AddVertex(s.position, k.colour);
        const tU32 b = aux.AddVertex(s.position + s.normal * k.length, k.colour);
        aux.AddLine(a, b, &g_defaultMaterial);
      }
    }
  }
  aux.FinishLoading(tMesh::kDynamic, true);
}

bool RegisterSwarmParticleOps() {
  bool ok = tRegisterOpExec<&tSwarmParticleOpResult_Exec>("tSwarmParticleOpResult_Exec");
  // Calling before testing ok makes the second registration run even when the first failed.
  return tRegisterOpGizmo<&tModelSwarmParticlesOp_Gizmo>("tModelSwarmParticlesOp_Gizmo") && ok;
}
