// The "Raytrace" effect operator and its effect.
//
//   1. Constants and records    ShaderConsts, the table helpers
//   2. The effect's lifetime    constructor, destructor, ReallocateTasks, EnsureAtlas
//   3. Atlases                  UpdateAtlases
//   4. Run                      the tables, the constants and the two passes
//   5. The exec                 tFxRaytraceOp_Exec and its registration

#include "modules/raytracer/raytrace_ops.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/deferredrenderer.hpp"
#include "engine/gpubitmap.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/profiler_queries_dx11.hpp"  // the profiler, as the engine exposes it
#include "engine/rendertargetpool.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "shaders/embedded.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/string.hpp"

// Ray traces a scene in two compute passes and keeps the tables, constants and texture atlases
// that the shaders read in step with the scene. The exec comes first: it creates the effect on its
// first call, copies in the parameters, picks the tree to trace and has the material textures
// packed again when the tree or the sky has changed. Run then rebuilds the hash table and
// constants from that state, lets the first pass queue tasks and the second consume them. The two
// halves meet in consts, materialRecords, tree and boundTree, so a tree has to be chosen before
// Run can trace anything but an empty scene.
static_assert(offsetof(tRaytraceMaterialRecord, sizes) == 192, "record offsets");
// The 192 bytes from here to colour at 384 hold twelve entries of four floats: one for each of the
// texture slots 0-5 and one for each of the six faces of the cube in slot 6.
static_assert(offsetof(tRaytraceMaterialRecord, colour) == 384, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, reflectionAmount) == 396, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, key) == 400, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, reflectionMode) == 404, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, secondaryRays) == 408, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, presentSlots) == 412, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, densityInside) == 416, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, dispersion) == 420, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, refractiveIndex) == 424, "record offsets");
static_assert(offsetof(tRaytraceMaterialRecord, emissiveBrightness) == 428, "record offsets");
static_assert(offsetof(tRaytraceLightRecord, invRange) == 12, "light offsets");
static_assert(offsetof(tRaytraceLightRecord, diffuse) == 16, "light offsets");
static_assert(offsetof(tRaytraceLightRecord, brightness) == 32, "light offsets");
static_assert(offsetof(tRaytraceLightRecord, shadowBias) == 44, "light offsets");
static_assert(offsetof(tRaytraceLightRecord, ambient) == 48, "light offsets");
typedef tRaytraceEffect::ShaderConsts tRtConsts;
// The constants are copied to the GPU as raw bytes, so a member that moves here must move in the
// shaders' declaration as well; these checks turn a silent mismatch into a build error.
static_assert(offsetof(tRtConsts, projection) == 64, "constant offsets");
static_assert(offsetof(tRtConsts, materials) == 80, "constant offsets");
static_assert(offsetof(tRtConsts, lights) == 13904, "constant offsets");
static_assert(offsetof(tRtConsts, lightCount) == 15952, "constant offsets");
static_assert(offsetof(tRtConsts, rootUnit) == 15956, "constant offsets");
static_assert(offsetof(tRtConsts, cloudIterations) == 15960, "constant offsets");
static_assert(offsetof(tRtConsts, skyIndex) == 15964, "constant offsets");
static_assert(offsetof(tRtConsts, width) == 15968, "constant offsets");
static_assert(offsetof(tRtConsts, height) == 15972, "constant offsets");
static_assert(offsetof(tRtConsts, maxSecondaryRays) == 15976, "constant offsets");
static_assert(offsetof(tRtConsts, raysWithShadow) == 15980, "constant offsets");
static_assert(offsetof(tRtConsts, rootOrigin) == 15984, "constant offsets");
static_assert(offsetof(tRtConsts, rootSide) == 15996, "constant offsets");
static_assert(offsetof(tRtConsts, invRootSide) == 16000, "constant offsets");
static_assert(offsetof(tRtConsts, time) == 16004, "constant offsets");

// ---------------------------------------------------------------------------------------------
// 1. Constants and records
// ---------------------------------------------------------------------------------------------

namespace {

const char* const kFile = "raytrace_ops";

// Maps 0..255 onto 0..1, so 51 becomes 0.2 and 255 becomes 1.
tF32 Unit(tU8 byte) { return tF32(byte) * (1.0f / 255.0f); }

void ColourTo(const tColor& c, tF32* out) {
  out[0] = Unit(c.r);
  out[1] = Unit(c.g);
  out[2] = Unit(c.b);
  out[3] = Unit(c.a);
}

void LogLine(const tString& s) { tWriteLog(s.c_str()); }

// The low 32 bits of an address as the log shows them.
tI32 AddressWord(const void* p) { return tI32(tU32(reinterpret_cast<uintptr_t>(p))); }

// The number of materials a tree can give records: the table keeps its last record for the sky.
tU32 TracedMaterials(const tRaytraceKdTree* tree) {
  // A missing tree counts as no materials, which still leaves the sky its record, then at index 0.
  const tU32 n = tree ? tree->materials.count : 0;
  return n < tRaytraceEffect::kMaxMaterialRecords - 1 ? n
                                                      : tRaytraceEffect::kMaxMaterialRecords - 1;
}

// The texture of slot s that the atlases take: a 2D texture in slots 0-5, a cube with its
// resource in slot 6; null otherwise.
const void* SlotTexture(const tMaterial* m, tU32 s) {
  // The slot number alone decides which type the pointer is cast to. Callers must cast the result
  // back by the same rule, and they also compare it as an identity to see whether a tile still
  // shows the same texture.
  if (!m || !m->textures[s]) return nullptr;
  if (s == tMaterialTex_Environment) {
    const tTextureCubeDx11* cube = static_cast<const tTextureCubeDx11*>(m->textures[s]);
    return cube->texture ? cube : nullptr;
  }
  return static_cast<const tTexture2dDx11*>(m->textures[s])->texture ? m->textures[s] : nullptr;
}

// Whether the shaders can walk a built scene tree from its own buffer: a mesh-level tree, or an
// instance-level one that holds copies of all its subtrees (OneCellKd and CopiedGoodKd builds copy
// them).
bool WalkableInOneBuffer(const tRaytraceKdTree& t) {
  // A tree that is pending or has no words gives the shaders nothing to walk, whatever its level.
  if (t.pending || !t.words.count) return false;
  if (t.instanceLevel == 0) return true;
  // One subtree without a copy is enough to refuse the tree, because a ray reaching it would have
  // to leave the buffer. An instance-level tree without subtrees passes.
  for (const tRaytraceSubtreeRef& r : t.subtrees)
    if (r.copiedFrame == 0) return false;
  return true;
}

// Region copies need formats of one size class: the 8-bit RGBA formats of the atlases.
bool CopiesIntoAtlas(tU32 format) {
  return format == tTexFormat_RGBA8 || format == tTexFormat_RGBA8_SRGB;
}

}  // namespace

// Takes the first free pair in the key's bucket. The mask only works as a modulo while
// kHashBuckets is a power of two. There is no probing into the next bucket: a full one returns
// false and leaves the table as it was. Keys are not compared, so inserting a key twice uses two
// pairs, the earlier one in front.
bool tRaytraceEffect::InsertHashEntry(tU32* words, tU32 table, tU32 key, tU32 value) {
  tU32* bucket = words + table + (tHashInt(key) & (kHashBuckets - 1)) * kBucketEntries * 2;
  for (tU32 j = 0; j < kBucketEntries; j++) {
    if (bucket[2 * j] != kEmptyKey) continue;
    bucket[2 * j] = key;
    bucket[2 * j + 1] = value;
    return true;
  }
  return false;
}

// Clears the whole table, including the material half that starts at word 0, so this must run
// before any material is inserted. With no tree, or one without words, the table stays empty.
void tRaytraceEffect::FillSubtreeTable(const tRaytraceKdTree* tree, tU32* words) {
  memset(words, 0xFF, kHashWords * 4);
  if (!tree || !tree->words.count) return;
  for (const tRaytraceSubtreeRef& r : tree->subtrees) {
    // The offset shifts a subtree's own root unit to its place in the shared buffer: root unit 3
    // with offset 100 is entered as 103. Without a tree pointer the offset already is the root.
    const tU32 root = r.tree ? r.tree->root.rootUnit + r.offset : r.offset;
    if (!InsertHashEntry(words, kSubtreeTable, r.key, root))
      tWriteLog("ERROR: SUB TREE HASH BUCKET IS FULL");
  }
  // The value under this key is a flag and not a root unit: 1 for a mesh-level tree, 0 for an
  // instance-level one.
  InsertHashEntry(words, kSubtreeTable, kRootLevelKey, tree->instanceLevel == 0 ? 1u : 0u);
}

tRaytraceEffect::ShaderConsts::ShaderConsts() {
  memset(static_cast<void*>(this), 0, sizeof *this);
  // Steps of five walk the diagonal of the 4x4 matrix (elements 0, 5, 10 and 15), making it the
  // identity.
  for (tU32 i = 0; i < 4; i++) inverseView[i * 5] = 1.0f;
  projection[3] = 1.0f;
  for (tRaytraceLightRecord& l : lights) {
    l.invRange = 1.0f;
    l.diffuse[3] = 1.0f;
    l.shadowBias = 1.0f;
    l.ambient[3] = 1.0f;
  }
}

// ---------------------------------------------------------------------------------------------
// 2. The effect's lifetime
// ---------------------------------------------------------------------------------------------

tRaytraceEffect::tRaytraceEffect(tSceneOpResult* s)
    : scene(s),
      taskBuffer(nullptr),
      taskCountBuffer(nullptr),
      sky(&g_defaultMaterial),
      taskCapacity(0),
      atlasFrame(0),
      boundTree(nullptr),
      tree(nullptr),
      camera(45.0f, 0.1f, 1000.0f),
      atlases(),
      hashBuffer(nullptr),
      skyLinked(false),
      loggedMaterialCut(0),
      loggedLightCut(0),
      lastModel(nullptr),
      lastDispatch() {
  // The members start out null because the helpers called below test them: ReallocateTasks removes
  // an existing buffer and EnsureAtlas reuses an existing bitmap.
  m_firstPass = g_graphics->LoadComputeShader(tSHADER(cs_fx_raytrace));
  m_kernel = g_graphics->LoadComputeShader(tSHADER(cs_fx_raytrace_kernel));
  LogLine(tString("Core Raytrace Shader has size: ") +
          tString::FromInt(tI32(g_shader_cs_fx_raytrace_kernel_size)) + " bytes");
  // Gives each slot a small texture from the start. UpdateAtlases leaves a slot alone while no
  // material uses it, so this is what Run binds there until then.
  for (tU32 i = 0; i < 7; i++) EnsureAtlas(i, 16, 16);
  // Receives the number of queued tasks between the passes, for the second pass to read.
  taskCountBuffer = g_graphics->AddBuffer(tBuffer_Unordered | tBuffer_SingleValue, 1, 4);
  hashBuffer = g_graphics->AddBuffer(tBuffer_Unordered, 4096, 16);
  ReallocateTasks(256);
}

// Frees only what the effect created. The scene, the sky material and a tree borrowed from the
// model belong to others.
tRaytraceEffect::~tRaytraceEffect() {
  for (tGpuBitmap*& a : atlases) {
    if (!a) continue;
    g_graphics->RemoveTexture2d(a->texture);
    delete a;
    a = nullptr;
  }
  g_graphics->RemoveBuffer(taskBuffer);
  g_graphics->RemoveBuffer(taskCountBuffer);
  g_graphics->RemoveBuffer(hashBuffer);
  // camera, ownTree, the arrays and constBuffer (which unbinds itself) go with the members.
}

// Replaces the buffer without keeping its contents, which is fine only before the first pass
// queues its tasks. The caller decides whether a new size is needed; no check for an equal size is
// made here.
void tRaytraceEffect::ReallocateTasks(tU32 n) {
  taskCapacity = n;
  if (taskBuffer) g_graphics->RemoveBuffer(taskBuffer);
  tWriteLog("Reallocate pixel tracer tasks buffer");
  taskBuffer = g_graphics->AddBuffer(tBuffer_Unordered | tBuffer_Counter, n, kTaskBytes);
}

void tRaytraceEffect::EnsureAtlas(tU32 slot, tU32 width, tU32 height) {
  if (slot >= 7) return;
  if (!atlases[slot]) atlases[slot] = new (kFile, __LINE__) tGpuBitmap();
  tTexture2dDx11*& t = atlases[slot]->texture;
  // Keeping a texture of the right size also keeps its tile owners, so unchanged tiles need no new
  // copy.
  if (t && t->width == width && t->height == height) return;
  if (t) g_graphics->RemoveTexture2d(t);
  t = g_graphics->AddTexture2d(width, height, 0, tTexFormat_RGBA8);
  // A new texture holds none of the tiles.
  tileOwners[slot].Clear();
}

// ---------------------------------------------------------------------------------------------
// 3. Atlases
// ---------------------------------------------------------------------------------------------

void tRaytraceEffect::UpdateAtlases(tMaterial* skyLink) {
  // Works slot by slot in two walks over the records: the first finds the largest texture and the
  // number of tiles, the second places the tiles. Rectangles and slot bits are rewritten on each
  // call, while pixels are copied only where a tile's content may differ. Needs tree to be set
  // already, or null for a sky-only layout.
  const tU32 traced = TracedMaterials(tree);
  const tU32 records = traced + 1;
  // One record more than the traced materials, for the sky. A different count forces all tiles to
  // be copied again below.
  const bool countChanged = records != materialRecords.count;
  const tU32 oldCount = materialRecords.count;
  materialRecords.Resize(records);
  for (tU32 i = oldCount; i < records; i++)
    memset(static_cast<void*>(&materialRecords[i]), 0, sizeof(tRaytraceMaterialRecord));
  sky = skyLink ? skyLink : &g_defaultMaterial;
  skyLinked = skyLink != nullptr;
  consts.skyIndex = skyLinked ? tI32(records - 1) : -1;
  auto materialOf = [&](tU32 i) -> tMaterial* {
    // This test must stay first: without a tree there is just the sky's record, and the next line
    // would dereference a null tree.
    if (i + 1 == records) return sky;
    return tree->materials[i] ? tree->materials[i] : &g_defaultMaterial;
  };
  // Slots that lost their texture keep their old rectangle in the record; the cleared bit is what
  // marks it as not valid.
  for (tRaytraceMaterialRecord& r : materialRecords) r.presentSlots = 0;

  for (tU32 s = 0; s < 7; s++) {
    const tU32 faces = s == tMaterialTex_Environment ? 6 : 1;
    tU32 w = 16, h = 16, n = 0;
    for (tU32 i = 0; i < records; i++) {
      const void* t = SlotTexture(materialOf(i), s);
      if (!t) continue;
      const tU32 tw = faces == 6 ? static_cast<const tTextureCubeDx11*>(t)->size
                                 : static_cast<const tTexture2dDx11*>(t)->width;
      const tU32 th = faces == 6 ? tw : static_cast<const tTexture2dDx11*>(t)->height;
      w = tw > w ? tw : w;
      h = th > h ? th : h;
      n++;
    }
    n *= faces;
    // The grid is square, with enough columns to hold all tiles. Five textures of at most 256x128
    // give ceil(2.24) = 3 columns and a 768x384 atlas, the last row unused. A single 512 cube
    // counts as six tiles and gets 1536x1536.
    const tU32 columns = n ? tU32(std::ceil(std::sqrt(tF32(n)))) : 0;
    const tU32 W = columns * w, H = columns * h;
    tTexture2dDx11* atlas = atlases[s] ? atlases[s]->texture : nullptr;
    // A slot without textures keeps its former atlas. When the size differs, EnsureAtlas empties
    // the slot's owner list, so the walk below copies each tile anew.
    if (n > 0 && (!atlas || atlas->width != W || atlas->height != H)) {
      LogLine(tString("Allocating tex for ") + tString::FromInt(tI32(n)) +
              " tiles: " + tString::FromInt(tI32(W)) + "x" + tString::FromInt(tI32(H)) + " = " +
              tString::FromFloat(tF32(tF64(W) * H * 4 / 1048576.0)) + " MB");
      EnsureAtlas(s, W, H);
      atlas = atlases[s]->texture;
    }
    tArray<TileOwner>& owners = tileOwners[s];
    // Runs on through the records, so a texture added or removed early shifts the tiles after it;
    // the owner comparison notices the shift.
    tU32 tile = 0;
    bool copied = false;
    for (tU32 i = 0; i < records; i++) {
      tMaterial* m = materialOf(i);
      const void* t = SlotTexture(m, s);
      if (!t) continue;
      for (tU32 f = 0; f < faces; f++, tile++) {
        // Slots 0-5 use the entry of their own number; the faces of the cube in slot 6 use entries
        // 6 to 11.
        const tU32 k = s + f;
        tRaytraceMaterialRecord& r = materialRecords[i];
        r.presentSlots |= 1u << s;
        const tU32 column = tile % columns, row = tile / columns;
        const tTexture2dDx11* face = faces == 6 ? &static_cast<const tTextureCubeDx11*>(t)->faces[f]
                                                : static_cast<const tTexture2dDx11*>(t);
        const tU32 tw = faces == 6 ? static_cast<const tTextureCubeDx11*>(t)->size : face->width;
        const tU32 th = faces == 6 ? tw : face->height;
        // Offset and extent as fractions of the atlas. In a 768x384 atlas of 256x128 cells, tile 4
        // lies in column 1, row 1, so its offset is (1/3, 1/3); a 128x64 texture there has the
        // extent (1/6, 1/6), as it keeps its own size within the cell.
        const tF32 rect[4] = {tF32(column * w) / tF32(W), tF32(row * h) / tF32(H),
                              tF32(tw) / tF32(W), tF32(th) / tF32(H)};
        // The tile's size in texels, then the size of one atlas texel in the same fractions as the
        // rectangle.
        const tF32 size[4] = {tF32(tw), tF32(th), 1.0f / tF32(W), 1.0f / tF32(H)};
        memcpy(r.rects[k], rect, sizeof rect);
        memcpy(r.sizes[k], size, sizeof size);
        while (owners.count <= tile) owners.Append(TileOwner{nullptr, nullptr, 0});
        // The reference is taken after the list has grown, since appending may move its elements.
        TileOwner& owner = owners[tile];
        const bool sameOwner = owner.material == m && owner.texture == t && owner.face == f;
        // The material's changed flag covers new pixels behind the same texture pointer, which the
        // owner comparison can't detect.
        if (!(m->changed || countChanged || !sameOwner)) continue;
        tU32 format, mips;
        tGpu::tResource* source;
        if (faces == 6) {
          const tTextureCubeDx11* cube = static_cast<const tTextureCubeDx11*>(t);
          format = cube->format;
          mips = cube->mipCount ? cube->mipCount : 1;
          source = cube->texture;
        } else {
          format = face->format;
          mips = 1;
          source = face->texture;
        }
        if (!CopiesIntoAtlas(format)) {
          LogLine(tString("Raytrace: a texture of format ") + tString::FromInt(tI32(format)) +
                  " is not packed into the atlas");
          // Recording the owner here too keeps the message from being logged again on each update
          // while nothing about the tile changes.
          owner = TileOwner{m, t, f};
          continue;
        }
        // The last argument is the subresource of the face's top mip, as Direct3D 11 numbers them:
        // face 2 of a cube with 5 mips is 2 * 5 = 10.
        g_graphics->CopyTextureRegion(atlas, source, column * w, row * h, 0, 0, tw, th, f * mips);
        owner = TileOwner{m, t, f};
        copied = true;
      }
    }
    // Once per slot, after its last copy, since the lower mips are derived from the whole top
    // level.
    if (copied && atlas && atlas->mipmapped) g_graphics->GenerateMips(atlas);
  }
  // Cleared only after all seven slots, because one material can own tiles in several of them and
  // each has to see the flag.
  for (tU32 i = 0; i < records; i++) materialOf(i)->changed = 0;
}

// ---------------------------------------------------------------------------------------------
// 4. Run
// ---------------------------------------------------------------------------------------------

tTexture2dDx11* tRaytraceEffect::Run(tF32, tTexture2dDx11** inputs, tU32 inputCount,
                                     const tI32* targetSize) {
  tPROFILE_CPU("tRaytraceEffect::Run");
  tPROFILE_GPU("tRaytraceEffect::Run");
  tTexture2dDx11* input = inputCount && inputs ? inputs[0] : nullptr;
  // Leaves before any target is acquired, so there is nothing to give back on this path.
  if (!input) return nullptr;
  const tU32 iw = input->width, ih = input->height;
  // Negative or zero sizes count as 0, which leaves the input's size to decide the task count.
  const tU64 tw = targetSize && targetSize[0] > 0 ? tU64(targetSize[0]) : 0;
  const tU64 th = targetSize && targetSize[1] > 0 ? tU64(targetSize[1]) : 0;
  // This target is the result and stays acquired for the caller; the second one only carries data
  // between the passes and is released before returning.
  tTexture2dDx11* a = g_renderTargetPool->AcquireTarget(iw, ih, tTexFormat_RGBA32F, false);
  tTexture2dDx11* b = g_renderTargetPool->AcquireTarget(iw, ih, tTexFormat_RGBA32F, false);

  // Pass 1 queues a task per input pixel and pass 2 runs one thread per target pixel: both
  // take the larger count.
  tU64 need = tw * th > tU64(iw) * ih ? tw * th : tU64(iw) * ih;
  // Keeps the buffer's size in bytes within 32 bits. The products above are formed in 64 bits, so
  // they can't wrap before this limit applies.
  if (need > 0xFFFFFFFFu / kTaskBytes) need = 0xFFFFFFFFu / kTaskBytes;
  // The buffer only grows; a smaller image goes on using the larger one.
  if (need > taskCapacity) ReallocateTasks(tU32(need));

  // The tables: the subtrees, then the materials in record order.
  static tU32 table[kHashWords];
  // The table is static and shared by all instances of the effect, so it has to be rebuilt
  // completely on each run, and two runs must not overlap.
  FillSubtreeTable(tree, table);
  const bool hasWords = tree && tree->words.count;
  const tU32 traced = TracedMaterials(tree);
  // Remembering the count limits this to one line per new count instead of one per frame.
  if (tree && tree->materials.count > traced && loggedMaterialCut != tree->materials.count) {
    LogLine(tString("Raytrace: only ") + tString::FromInt(tI32(traced)) + " of " +
            tString::FromInt(tI32(tree->materials.count)) + " materials are traced");
    loggedMaterialCut = tree->materials.count;
  }
  tMaterial* skyMaterial = sky ? sky : &g_defaultMaterial;
  for (tU32 i = 0; i <= traced; i++) {
    tMaterial* m = i < traced ? tree->materials[i] : skyMaterial;
    // The key is formed before a null entry is replaced by the default material, so the entry
    // stays under the key that belongs to null.
    const tU32 key = tRaytraceKdTree::MaterialKey(m);
    if (!m) m = &g_defaultMaterial;
    tRaytraceMaterialRecord& r = consts.materials[i];
    // The sky keeps the last record however many materials the atlases laid out.
    const tU32 from = i < traced ? i : materialRecords.count - 1;
    // Falls back to a zeroed record, with no slots present, when the atlases have not laid this
    // one out. With no records at all, count - 1 wraps to 0xFFFFFFFF and this same test rejects
    // it.
    if (from < materialRecords.count)
      r = materialRecords[from];
    else
      memset(static_cast<void*>(&r), 0, sizeof r);
    // From here on the values come straight from the material on each run, so editing a colour or
    // a refraction value takes effect without a new atlas layout.
    r.colour[0] = Unit(m->colour.r);
    r.colour[1] = Unit(m->colour.g);
    r.colour[2] = Unit(m->colour.b);
    // A reflection mode of 0 overrides whatever amount the material still holds.
    r.reflectionAmount = m->reflectionMode != 0 ? m->reflectionAmount : 0.0f;
    r.key = key;
    r.reflectionMode = m->reflectionMode;
    r.secondaryRays = tI32(m->maxSecondaryRays);
    r.densityInside = m->densityInside;
    r.dispersion = m->dispersion;
    r.refractiveIndex = m->refractiveIndex;
    r.emissiveBrightness = m->emissiveBrightness;
    // Maps the key to the record's index. If the bucket is full the record is still filled, but
    // the key can't be looked up.
    if (!InsertHashEntry(table, 0, key, i)) tWriteLog("ERROR: MATERIAL HASH BUCKET IS FULL");
  }
  // Set again here because the number of traced materials may differ from the one UpdateAtlases
  // saw; the index must match the record written last in the loop above.
  consts.skyIndex = skyLinked ? tI32(traced) : -1;
  // Uploads 4096 elements of 16 bytes, 65536 bytes in all, matching the size the constructor gave
  // the buffer.
  g_graphics->UpdateBuffer(hashBuffer, 0, table, 4096, 16);

  if (hasWords) {
    consts.rootUnit = tree->root.rootUnit;
    memcpy(consts.rootOrigin, &tree->root.origin.x, sizeof consts.rootOrigin);
    consts.rootSide = tree->root.side;
  } else {
    // Without a tree the root is a unit cube at the origin, so the reciprocal below stays finite.
    consts.rootUnit = 0;
    memset(consts.rootOrigin, 0, sizeof consts.rootOrigin);
    consts.rootSide = 1.0f;
  }
  consts.invRootSide = consts.rootSide != 0.0f ? 1.0f / consts.rootSide : 0.0f;

  // A scene without scene data has no lights.
  const tSceneData* lit = scene ? scene->root : nullptr;
  const tU32 lightTotal = lit ? lit->lights.count : 0;
  const tU32 lights = lightTotal < kMaxLights ? lightTotal : kMaxLights;
  if (lightTotal > kMaxLights && loggedLightCut != lightTotal) {
    LogLine(tString("Raytrace: only ") + tString::FromInt(tI32(kMaxLights)) + " of " +
            tString::FromInt(tI32(lightTotal)) + " lights are traced");
    loggedLightCut = lightTotal;
  }
  for (tU32 i = 0; i < lights; i++) {
    const tLight& l = *lit->lights[i];
    tRaytraceLightRecord& r = consts.lights[i];
    memcpy(r.position, &l.position.x, sizeof r.position);
    r.invRange = 1.0f / l.range;
    ColourTo(l.diffuse, r.diffuse);
    r.brightness = l.brightness;
    r.zero[0] = r.zero[1] = 0.0f;
    r.shadowBias = l.shadowBias;
    ColourTo(l.ambient, r.ambient);
  }
  consts.lightCount = lights;

  // These are the input's dimensions; the target size only influences how many tasks are provided
  // for.
  consts.width = iw;
  consts.height = ih;
  // Has to come before the lines below, which read the matrix and aspect ratio for this image
  // size.
  camera.Update(iw, ih);
  memcpy(consts.inverseView, camera.inverseView.m, sizeof consts.inverseView);
  consts.projection[0] = camera.aspect;
  consts.projection[1] = -1.0f;
  // The cotangent of half the vertical field of view, converted from degrees: 45 gives 1 /
  // tan(0.3927), about 2.414.
  consts.projection[2] = 1.0f / std::tan(camera.fovY * (1.0f / 360.0f) * 6.2831855f * 0.5f);
  consts.projection[3] = 1.0f;

  tDeferredRenderer* renderer = g_deferredRenderer;
  tBufferDx11* nodes = boundTree ? boundTree->buffer : nullptr;
  // What both passes bind alike: A, the hash buffer, the atlases with their bilinear samplers
  // (resource slots 6-12), point samplers below them, and the constants.
  auto freshPassState = [&](tShaderDx11* shader) -> tRenderState& {
    tRenderState& s = g_graphics->FreshRenderState();
    s.unorderedViews[0] = a;
    s.textures[4] = hashBuffer;
    for (tU32 i = 0; i < 7; i++) {
      s.textures[6 + i] = atlases[i] ? atlases[i]->texture : nullptr;
      s.samplers[6 + i] = 0xC2;
    }
    for (tU32 i = 0; i < 6; i++) s.samplers[i] = 0xC1;
    // A snapshot: changes made to consts after this point don't reach the pass being set up.
    constBuffer.consts = consts;
    s.constantBuffers[3] = &constBuffer;
    s.computeShader = shader;
    return s;
  };
  {
    tRenderState& s = freshPassState(m_firstPass);
    taskBuffer->elementCount = 0;  // the append counter starts at 0
    s.unorderedViews[1] = taskBuffer;
    s.unorderedViews[2] = b;
    s.textures[0] = input;
    s.textures[1] = nodes;
    // Without a deferred renderer these slots are bound as null, and the passes are dispatched all
    // the same.
    s.textures[2] = renderer ? renderer->GetPositionTarget() : nullptr;
    s.textures[3] = renderer ? renderer->GetNormalTarget() : nullptr;
    s.textures[5] = renderer ? renderer->GetFaceNormalTarget() : nullptr;
    // Rounds up to whole groups of 8 pixels: a width of 1366 gives 171 groups, the last one partly
    // outside the image.
    lastDispatch.pass1X = (iw + 7) / 8;
    lastDispatch.pass1Y = (ih + 7) / 8;
    g_graphics->Dispatch(lastDispatch.pass1X, lastDispatch.pass1Y);
  }
  // Must sit between the two dispatches: the first pass has to finish appending before the count
  // means anything, and the second reads it from taskCountBuffer.
  g_graphics->CopyStructureCount(taskCountBuffer->buffer, taskBuffer);
  taskBuffer->elementCount = 0xFFFFFFFFu;  // from now on the counter is kept
  {
    tRenderState& s = freshPassState(m_kernel);
    // The second target was written through this slot in the first pass and is read as a texture
    // below. Starting from a fresh state matters here, because Direct3D 11 does not let a resource
    // be bound for writing and reading at once.
    s.unorderedViews[2] = taskBuffer;
    s.textures[0] = nodes;
    s.textures[1] = taskCountBuffer;
    s.textures[2] = input;
    s.textures[3] = b;
    s.textures[5] = renderer ? renderer->GetDistanceAtlas() : nullptr;
    // Replaces the point sampler that freshPassState put in this slot, so it must come after that
    // call.
    s.samplers[5] = 8;  // comparison, for the light-distance atlas
    // The added group covers the remainder of the division: 1920x1080 is 2073600 tasks, or 32400
    // groups of 64, and 32401 are dispatched.
    lastDispatch.pass2X = tU32(need / 64 + 1);
    g_graphics->Dispatch(lastDispatch.pass2X, 1);
  }
  // Drops the kernel pass's bindings before the second target goes back to the pool for others to
  // use.
  g_graphics->FreshRenderState();
  g_renderTargetPool->Release(b);
  return a;
}

// ---------------------------------------------------------------------------------------------
// 5. The exec
// ---------------------------------------------------------------------------------------------

void tFxRaytraceOp_Exec(tIOpResult** result, tF32 time, tI32 cloudIterations, tI32 maxSecondaryRays,
                        tI32 raysWithShadow, tIOpResult* pointOfView, tIOpResult* scene,
                        tIOpResult* sky, tIOpResult* effectInput, tIOpResult* modelInput) {
  tPROFILE_CPU("tFxRaytraceOp_Exec");
  tPROFILE_GPU("tFxRaytraceOp_Exec");
  tSceneOpResult* sceneResult = static_cast<tSceneOpResult*>(scene);
  // An empty result slot means the first execution; later ones reuse the effect stored there, with
  // its atlases and buffers.
  const bool isNew = !*result;
  if (isNew) {
    *result = new (kFile, __LINE__) tFxOpResult(new (kFile, __LINE__) tRaytraceEffect(sceneResult));
    LogLine(tString("Force refresh: ") + "   @" + tString::FromInt(AddressWord(result)));
  }
  tFxOpResult* fx = static_cast<tFxOpResult*>(*result);
  tRaytraceEffect* e = static_cast<tRaytraceEffect*>(fx->effect);
  // A relinked Scene would leave the constructor's pointer dangling.
  e->scene = sceneResult;
  // Without a point of view the camera keeps its last value, at first the constructor's 45 degrees
  // with planes at 0.1 and 1000.
  if (pointOfView) e->camera = static_cast<tPovOpResult*>(pointOfView)->camera;
  e->consts.time = time;
  e->consts.cloudIterations = cloudIterations;
  e->consts.maxSecondaryRays = maxSecondaryRays;
  e->consts.raysWithShadow = raysWithShadow;
  tFxOpResult::AttachEffect(fx, static_cast<tFxOpResult*>(effectInput), e);

  tModelOpResult* model = static_cast<tModelOpResult*>(modelInput);
  tMaterial* skyLink = sky ? static_cast<tMatOpResult*>(sky) : nullptr;
  // Another Model input (or none) is a change too: the tree of the old one may be gone.
  const bool changed = isNew || model != e->lastModel || (model && model->op && model->op->changed);
  if (changed) {
    e->lastModel = model;
    // A pending tree has no words yet, and one built in a mode that copies nothing keeps its
    // subtrees in their own buffers, which the shaders cannot reach: trace a tree of our own.
    // Its upper nodes come from the surface-area builder: one cell would make every ray test
    // every instance, and refuses more instances than a leaf holds.
    if (!model || !WalkableInOneBuffer(model->raytraceData)) {
      // Invalidated even without a model, so that the effect then traces an empty tree instead of
      // the last one built.
      e->ownTree.Invalidate();
      if (model) e->ownTree.BuildFromScene(model->entries, false, CopiedGoodKd);
      e->tree = &e->ownTree;
    } else {
      // Borrowed from the model and not copied, which is why a different model pointer counts as a
      // change above.
      e->tree = &model->raytraceData;
    }
    tRaytraceKdTree* t = e->tree;
    LogLine(tString("Final KD Upload: ") +
            tString::FromFloat(tF32(tF64(t->words.count) * 4 / 1048576.0)) + "MB   @" +
            tString::FromInt(AddressWord(result)));
    LogLine(tString("No of Used Materials: ") + tString::FromInt(tI32(t->materials.count)));
    // Run takes the node buffer from boundTree and the root and materials from tree, so the two
    // must name the same tree.
    e->boundTree = t;
    // The layout is current while the tree was built before atlasFrame. A tree of frame 7 sets it
    // to 8, so 7 < 8 holds until a build in frame 8 or later. As atlasFrame starts at 0, the first
    // check fails and the atlases get laid out.
    const bool upToDate =
        TracedMaterials(t) + 1 == e->materialRecords.count && t->buildFrame < e->atlasFrame;
    // An unlinked sky is stored as the default material, so skyLinked has to turn it back into
    // null before the comparison; otherwise having no sky would look like a change each time.
    if (!upToDate || skyLink != (e->skyLinked ? e->sky : nullptr)) {
      e->atlasFrame = t->buildFrame + 1;
      e->UpdateAtlases(skyLink);
    }
  } else if (skyLink != (e->skyLinked ? e->sky : nullptr)) {
    // The sky's record comes from its material: a relinked sky is laid out again.
    e->UpdateAtlases(skyLink);
  }
  // Advances on each call, changed or not; the counter is static and so shared by all trees.
  tRaytraceKdTree::frameCounter += 1;
}

bool RegisterRaytraceOps() { return tRegisterOpExec<&tFxRaytraceOp_Exec>("tFxRaytraceOp_Exec"); }
