// The "Raytrace" effect operator on llvmpipe, headless: its constant data, the atlases, the
// exec's rebuild rule and log lines, the task buffer and dispatch sizes, the cut tables, and
// traced images of small scenes made here (a mirror before a red box).

#include "modules/raytracer/raytrace_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "modules/city/buildingops/buildingops.hpp"
#include "opstacking/opexec.hpp"
#include "tests/modules/raytracer/raytrace_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// The lookup goes from the exec name to the descriptor and from there to the function, so it needs
// both the table entry and the registration. The null check has to stop the test, since the
// descriptor is used on the next line.
TEST_F(RaytraceOpsTest, RegistersItsExecUnderTheTablesName) {
  EXPECT_TRUE(RegisterRaytraceOps());
  const tOpDescriptor* d = FindOpDescriptorByExecName("tFxRaytraceOp_Exec");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(GetOpExecFunc(d), nullptr);
}

// Fields are read by byte offset, not by member name, so the test pins the layout itself: a member
// that is moved or resized still compiles but fails here. The first half checks a freshly
// constructed block, the second the block after Exec and Trace have filled it.
TEST_F(RaytraceOpsTest, ConstantDataDefaultsAndFieldsAfterARun) {
  tRaytraceEffect::ShaderConsts c;
  // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so the default is the identity.
  for (int i = 0; i < 16; i++) EXPECT_EQ(At<float>(c, i * 4), i % 5 == 0 ? 1.0f : 0.0f) << i;
  EXPECT_EQ(At<float>(c, 64 + 12), 1.0f);
  // The 32 material records of 432 bytes run from 80 to 13904, where the lights begin. Bytes 396
  // to 431 of each record (the amount, the key and mode words and the optics) are skipped because
  // they are not covered by the all-zero check.
  for (size_t b = 80; b < 80 + 32 * 432; b++) {
    if ((b - 80) % 432 >= 396) continue;
    ASSERT_EQ(At<tU8>(c, b), 0) << b;
  }
  // Light records are 64 bytes each, so the table ends at 13904 + 32 * 64 = 15952, the offset of
  // the light count checked further down.
  for (int l = 0; l < 32; l++) {
    const size_t o = 13904 + l * 64;
    EXPECT_EQ(At<float>(c, o + 12), 1.0f);  // 1 / range
    EXPECT_EQ(At<float>(c, o + 28), 1.0f);  // diffuse alpha
    EXPECT_EQ(At<float>(c, o + 32), 0.0f);  // brightness
    EXPECT_EQ(At<float>(c, o + 44), 1.0f);  // shadow bias
    EXPECT_EQ(At<float>(c, o + 60), 1.0f);  // ambient alpha
  }

  tMesh* box = NewMesh();
  BuildBox(*box, NewMaterial(tColor(255, 0, 0, 255)), 1.0f);
  Add(box, Placed(tVector3(0, 0, 5)));
  model.raytraceData.BuildFromScene(model.entries, false, GoodKd);
  tLight* l = NewLight(tVector3(1, 2, 3));
  l->range = 4.0f;
  model.lights.Append(l);
  sceneResult.SetSceneData(&model);
  Exec();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  Trace(Image(40, 30, grey));
  const tRaytraceEffect::ShaderConsts& k = Effect()->constBuffer.consts;
  // A GoodKd scene tree keeps its subtrees in their own buffers: the effect traces its own.
  ASSERT_EQ(Effect()->tree, &Effect()->ownTree);
  const tRaytraceKdTree& t = Effect()->ownTree;
  EXPECT_EQ(At<tU32>(k, 15952), 1u);
  EXPECT_EQ(At<tU32>(k, 15956), t.root.rootUnit);
  EXPECT_EQ(At<tI32>(k, 15960), 7);
  EXPECT_EQ(At<tI32>(k, 15964), -1);  // no "Sky"
  EXPECT_EQ(At<tU32>(k, 15968), 40u);
  EXPECT_EQ(At<tU32>(k, 15972), 30u);
  EXPECT_EQ(At<tI32>(k, 15976), 3);
  EXPECT_EQ(At<tI32>(k, 15980), 2);
  EXPECT_EQ(At<float>(k, 15984), t.root.origin.x);
  EXPECT_EQ(At<float>(k, 15992), t.root.origin.z);
  EXPECT_EQ(At<float>(k, 15996), t.root.side);
  EXPECT_FLOAT_EQ(At<float>(k, 16000), 1.0f / t.root.side);
  EXPECT_EQ(At<float>(k, 16004), 0.5f);
  // The aspect ratio comes from the 40x30 image handed to Trace, so these view fields are only
  // right after a Trace, not after Exec alone.
  EXPECT_FLOAT_EQ(At<float>(k, 64), 40.0f / 30.0f);
  EXPECT_FLOAT_EQ(At<float>(k, 72), 1.0f / std::tan(30.0f * 3.14159265f / 180.0f));
  // The range of 4 set above is stored as its reciprocal, 1 / 4 = 0.25, and the float at byte 4 is
  // the y of the light's position (1, 2, 3).
  EXPECT_EQ(At<float>(k, 13904 + 12), 0.25f);
  EXPECT_EQ(At<float>(k, 13904 + 4), 2.0f);
  // The material's record with its key, and the sky's after it.
  EXPECT_EQ(At<tU32>(k, 80 + 400), materials[0]->raytraceKey);
  EXPECT_EQ(At<float>(k, 80 + 384), 1.0f);
  // No sky was passed, so record 1, right after the single scene material, carries the default
  // material's key while the sky index stays at -1.
  EXPECT_EQ(At<tU32>(k, 80 + 432 + 400), g_defaultMaterial.raytraceKey);
}

// Three materials on one mesh become records 0, 1 and 2 in that order, and a fourth record follows
// them. The test first checks the packing for a mix of tile sizes, then that a swapped texture
// reaches the atlas.
TEST_F(RaytraceOpsTest, AtlasTilesRectsAndCopies) {
  tMaterial* small = NewMaterial(tColor(255, 255, 255, 255));
  tMaterial* wide = NewMaterial(tColor(255, 255, 255, 255));
  tMaterial* env = NewMaterial(tColor(255, 255, 255, 255));
  // Colour words have red in the lowest byte: 0xFF0000FF is opaque red, 0xFF00FF00 green and
  // 0xFFFF0000 blue. The channel checks on the atlas pixels below depend on this order.
  small->textures[0] = Bitmap(64, 64, 0xFF0000FFu);
  wide->textures[0] = Bitmap(256, 128, 0xFF00FF00u);
  cubes.push_back(g_graphics->AddTextureCube(128, tTexture_NoMips, tTexFormat_RGBA8));
  env->textures[6] = cubes.back();
  Add(Triangles({small, wide, env}), tMatrix4x4());
  model.raytraceData.BuildFromScene(model.entries, false, OneCellKd);
  ASSERT_EQ(model.raytraceData.materials.count, 3u);
  tLogCapture log;
  Exec();
  tRaytraceEffect* e = Effect();
  // Both tiles get a cell as large as the bigger one, 256x256, side by side: 512 * 256 * 4 bytes =
  // 0.5 MB. The cube's six faces of 128x128 lie in a 3x3 grid, 384 * 384 * 4 bytes = 0.5625 MB.
  EXPECT_EQ(log.Count("Allocating tex for 2 tiles: 512x256 = 0.5 MB"), 1) << log.Text();
  EXPECT_EQ(log.Count("Allocating tex for 6 tiles: 384x384 = 0.5625 MB"), 1) << log.Text();
  ASSERT_EQ(e->materialRecords.count, 4u);
  // Each entry is x, y, width and height as fractions of the atlas. The small tile covers 64 / 512
  // = 0.125 by 64 / 256 = 0.25 of it, and the wide one starts at 256 / 512 = 0.5. Slot 11 is the
  // sixth cube face, index 5, so with three columns it sits in column 2, row 1.
  struct Rect {
    tU32 record, slot;
    float r[4];
  } const rects[] = {{0, 0, {0, 0, 0.125f, 0.25f}},
                     {1, 0, {0.5f, 0, 0.5f, 0.5f}},
                     {2, 6, {0, 0, 1.0f / 3, 1.0f / 3}},
                     {2, 11, {2.0f / 3, 1.0f / 3, 1.0f / 3, 1.0f / 3}}};
  for (const Rect& c : rects)
    for (int i = 0; i < 4; i++)
      EXPECT_FLOAT_EQ(e->materialRecords[c.record].rects[c.slot][i], c.r[i])
          << c.record << " slot " << c.slot;
  EXPECT_EQ(e->materialRecords[0].presentSlots, 1u);
  // A cube map sets only the bit of its first slot, 6, although all six faces from 6 to 11 take a
  // tile.
  EXPECT_EQ(e->materialRecords[2].presentSlots, 1u << 6);
  EXPECT_EQ(e->materialRecords[1].sizes[0][0], 256.0f);
  EXPECT_EQ(e->materialRecords[1].sizes[0][3], 1.0f / 256);
  EXPECT_EQ(e->atlases[0]->texture->width, 512u);
  EXPECT_EQ(e->atlases[6]->texture->height, 384u);
  // No material here is given a texture in slots 1 to 5, yet their atlases still exist, at 16
  // texels wide.
  for (tU32 s = 1; s < 6; s++) EXPECT_EQ(e->atlases[s]->texture->width, 16u) << s;
  const std::vector<float> before = tTestRead::Pixels(e->atlases[0]->texture);
  // Pixels are four floats each, indexed as (y * width + x) * 4 + channel. Texel (300, 10) lies in
  // the wide tile, which starts at x = 256, and channel 1 is green.
  EXPECT_EQ(before[(10 * 512 + 300) * 4 + 1], 1.0f);  // the wide tile is green

  // The wide material replaced by another of the same size and the same material count: the
  // tile is copied again although no material is marked changed.
  tMaterial* blue = NewMaterial(tColor(255, 255, 255, 255));
  blue->textures[0] = Bitmap(256, 128, 0xFFFF0000u);
  blue->changed = 0;
  // The model points at instances that insts owns, so it is emptied before they are destroyed.
  model.Clear();
  insts.clear();
  Add(Triangles({small, blue, env}), tMatrix4x4());
  model.raytraceData.BuildFromScene(model.entries, false, OneCellKd);
  MarkModelChanged();
  Exec();
  // The scene tree built with OneCellKd can be traced as it is, so the effect uses the model's
  // tree here and not its own.
  EXPECT_EQ(e->tree, &model.raytraceData);
  const std::vector<float> after = tTestRead::Pixels(e->atlases[0]->texture);
  EXPECT_EQ(after[(10 * 512 + 300) * 4 + 1], 0.0f);
  EXPECT_EQ(after[(10 * 512 + 300) * 4 + 2], 1.0f);
  EXPECT_EQ(after[(10 * 512 + 10) * 4 + 0], 1.0f);  // the small tile stays red
}

// The first Exec must build and log, the second must do neither. The frame counter moves on both,
// so the rebuild is judged by the tree's upload stamp and by the log text.
TEST_F(RaytraceOpsTest, NewResultLogsAndUnchangedExecBuildsNothing) {
  tMesh* m = Triangles({NewMaterial(tColor(255, 0, 0, 255)), NewMaterial(tColor(0, 255, 0, 255))});
  Add(m, tMatrix4x4());
  model.raytraceData.BuildFromScene(model.entries, true, GoodKd);  // pending: the effect builds
  tLogCapture log;
  const tU32 frame0 = tRaytraceKdTree::frameCounter;
  Exec();
  tRaytraceEffect* e = Effect();
  // The log prints the result's address cut to 32 bits and read as signed, so it may be negative.
  // The same two casts are repeated here to get matching text.
  const std::string at = "   @" + std::to_string(tI32(tU32(reinterpret_cast<uintptr_t>(&result))));
  EXPECT_EQ(log.Count("Force refresh: " + at), 1) << log.Text();
  EXPECT_TRUE(log.Contains("Final KD Upload: ")) << log.Text();
  EXPECT_TRUE(log.Contains("MB" + at)) << log.Text();
  EXPECT_EQ(log.Count("No of Used Materials: 2"), 1) << log.Text();
  EXPECT_TRUE(log.Contains("Core Raytrace Shader has size: ")) << log.Text();
  EXPECT_EQ(e->tree, &e->ownTree);
  EXPECT_EQ(e->boundTree, &e->ownTree);
  EXPECT_EQ(e->ownTree.triangleCount, 2u);
  EXPECT_EQ(tRaytraceKdTree::frameCounter, frame0 + 1);
  const tU32 built = e->ownTree.uploadFrame;

  // Emptying the captured lines makes the checks below see only what the second Exec logs.
  log.lines.clear();
  Exec();
  EXPECT_EQ(Effect(), e);
  EXPECT_FALSE(log.Contains("Final KD Upload")) << log.Text();
  EXPECT_FALSE(log.Contains("Force refresh")) << log.Text();
  // The stamp still has the value from the first build while the counter has advanced once more,
  // which shows that the tree was kept and not rebuilt with the same contents.
  EXPECT_EQ(e->ownTree.uploadFrame, built);
  EXPECT_EQ(tRaytraceKdTree::frameCounter, frame0 + 2);
}

// The task buffer must hold one task for each pixel of the larger of input and target, and pass 2
// is dispatched in groups of 64 tasks. Exec alone leaves a starting capacity of 256.
TEST_F(RaytraceOpsTest, TaskBufferAndDispatchFollowTheLargerSize) {
  Exec();
  tRaytraceEffect* e = Effect();
  EXPECT_EQ(e->taskCapacity, 256u);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  tLogCapture log;
  Trace(Image(100, 100, grey), 100, 100);
  // 100 * 100 = 10000 tasks; 10000 / 64 is 156 in integers, and one more group takes the remaining
  // 16.
  EXPECT_EQ(e->lastDispatch.pass2X, 157u);
  EXPECT_EQ(e->lastDispatch.pass1X, 13u);
  EXPECT_EQ(e->taskCapacity, 10000u);
  EXPECT_EQ(log.Count("Reallocate pixel tracer tasks buffer"), 1);
  // A target smaller than the input still leaves room for every input pixel.
  Trace(Image(120, 100, grey), 50, 50);
  // The input has 120 * 100 = 12000 pixels and the target only 2500, so the input decides both the
  // capacity and the 187 + 1 = 188 groups.
  EXPECT_EQ(e->taskCapacity, 12000u);
  EXPECT_EQ(e->lastDispatch.pass2X, 12000u / 64 + 1);
}

// Both tables have 32 records. The sky needs one of the material records, so 31 of the 40
// materials fit, while the lights can use all 32 of theirs.
TEST_F(RaytraceOpsTest, FortyMaterialsAndLightsAreCutToTheTables) {
  std::vector<tMaterial*> ms;
  for (int i = 0; i < 40; i++) ms.push_back(NewMaterial(tColor(tU8(i), 0, 0, 255)));
  Add(Triangles(ms), tMatrix4x4());
  model.raytraceData.BuildFromScene(model.entries, false, GoodKd);
  // The x position is the light's index, so the checks below can tell from a record's first float
  // which light was written there.
  for (int i = 0; i < 40; i++) model.lights.Append(NewLight(tVector3(float(i), 1, 2)));
  sceneResult.SetSceneData(&model);
  // The downcast is valid only as long as NewMaterial creates its materials as tMatOpResult
  // objects.
  tMatOpResult* sky = static_cast<tMatOpResult*>(NewMaterial(tColor(0, 0, 255, 255)));
  tLogCapture log;
  Exec(sky);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  Trace(Image(8, 8, grey), 8, 8);
  tRaytraceEffect* e = Effect();
  const tRaytraceEffect::ShaderConsts& k = e->constBuffer.consts;
  EXPECT_EQ(e->materialRecords.count, 32u);
  EXPECT_EQ(At<tI32>(k, 15964), 31);
  EXPECT_EQ(At<tU32>(k, 80 + 31 * 432 + 400), sky->raytraceKey);
  EXPECT_EQ(At<float>(k, 80 + 31 * 432 + 392), 1.0f);  // the sky's blue
  // Record 30 is the last scene material kept. The cut drops materials from the end, and the sky
  // in record 31 replaces none of the first 31.
  EXPECT_EQ(At<tU32>(k, 80 + 30 * 432 + 400), ms[30]->raytraceKey);
  EXPECT_EQ(At<tU32>(k, 15952), 32u);
  // Offset 13904 is the first byte after the material table, 80 + 32 * 432. A 33rd material record
  // would land on light 0's position, so its untouched x and y show that the cut works.
  EXPECT_EQ(At<float>(k, 13904), 0.0f);  // light record 0 is light 0's
  EXPECT_EQ(At<float>(k, 13904 + 4), 1.0f);
  EXPECT_EQ(At<float>(k, 13904 + 31 * 64), 31.0f);
  // Nothing past the data: the buffer object after it is whole.
  EXPECT_EQ(e->constBuffer.data, static_cast<const void*>(&e->constBuffer.consts));
  // The last field checked, the float at 16004, ends exactly at 16008.
  EXPECT_EQ(e->constBuffer.size, 16008u);
  EXPECT_EQ(e->constBuffer.stageMask, tU32(tStage_Compute));
  EXPECT_EQ(log.Count("Raytrace: only 31 of 40 materials are traced"), 1) << log.Text();
  EXPECT_EQ(log.Count("Raytrace: only 32 of 40 lights are traced"), 1) << log.Text();
  Trace(Image(8, 8, grey), 8, 8);
  // A second Trace with the same lights must not log again, or the message would come every frame.
  EXPECT_EQ(log.Count("Raytrace: only 32 of 40 lights are traced"), 1) << log.Text();
}

TEST_F(RaytraceSceneTest, MirrorShowsTheRedBoxAndOtherPixelsKeepTheInput) {
  // The G-buffer has to be drawn before Trace within the frame, because it tells the passes which
  // pixels show the mirror and where the rays start.
  BuildScene(true);
  Exec();
  g_graphics->BeginFrame();
  RenderGBuffer();
  const float input[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const std::vector<float> out = Trace(Image(kSize, kSize, input));
  const std::vector<tU32> keys = PixelKeys();
  g_graphics->EndFrame();
  int mirrored = 0, kept = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    const float* c = &out[i * 4];
    if (keys[i] == mirror->raytraceKey) {
      mirrored++;
      // None of the input colour remains in a mirror pixel, so the reflected red replaces it
      // completely instead of being mixed with it.
      EXPECT_NEAR(c[0], 1.0f, 1e-5f) << i;
      EXPECT_NEAR(c[1], 0.0f, 1e-5f) << i;
      EXPECT_NEAR(c[2], 0.0f, 1e-5f) << i;
    } else {
      kept++;
      // These pixels are compared exactly, not within a tolerance: a pixel without a task must
      // carry the input through bit for bit.
      for (int k = 0; k < 4; k++) ASSERT_EQ(c[k], input[k]) << i;
    }
  }
  // Without a minimum count for both kinds the loop could pass without checking anything, for
  // example if the mirror were not drawn at all.
  EXPECT_GT(mirrored, 200);
  EXPECT_GT(kept, 200);
  // There is one task for each mirror pixel and none for the others.
  EXPECT_EQ(TaskCount(), tU32(mirrored));
}

TEST_F(RaytraceSceneTest, BadInputGivesNoTaskOrTheSkyAndFinitePixels) {
  BuildScene(false);
  tMatOpResult* sky = static_cast<tMatOpResult*>(NewMaterial(tColor(0, 0, 255, 255)));
  Exec(sky);
  g_graphics->BeginFrame();
  RenderGBuffer();
  const std::vector<tU32> keys = PixelKeys();
  const float input[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // Nothing behind the mirror: its pixels show the sky.
  std::vector<float> out = Trace(Image(kSize, kSize, input));
  int mirrored = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] != mirror->raytraceKey) continue;
    mirrored++;
    EXPECT_EQ(out[i * 4 + 0], 0.0f);
    EXPECT_EQ(out[i * 4 + 2], 1.0f);
  }
  EXPECT_GT(mirrored, 200);
  // An input of another size than the G-buffer: no task, the input unchanged.
  out = Trace(Image(32, 32, input), 32, 32);
  EXPECT_EQ(TaskCount(), 0u);
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], input[i % 4]) << i;
  // A field of view that is not finite, and an empty tree: finite pixels, the sky or the input.
  pov.camera.fovY = NAN;
  model.Clear();
  model.raytraceData.Invalidate();
  // The exec is called directly so that the NAN field of view and the emptied scene reach the
  // effect. The G-buffer is not drawn again, so the keys read earlier still describe its pixels.
  tFxRaytraceOp_Exec(&result, 0, 0, 1, 0, &pov, &sceneResult, nullptr, nullptr, nullptr);
  out = Trace(Image(kSize, kSize, input));
  g_graphics->EndFrame();
  for (size_t i = 0; i < out.size(); i++) ASSERT_TRUE(std::isfinite(out[i])) << i;
  for (size_t i = 0; i < keys.size(); i++) {
    // Mirror pixels only have to be finite here; every other pixel must still equal the input
    // exactly.
    if (keys[i] == mirror->raytraceKey) continue;
    for (int k = 0; k < 4; k++) ASSERT_EQ(out[i * 4 + k], input[k]) << i;
  }
}

// A Building's mesh geometry behind the camera, seen in the mirror: the building's own scene
// tree holds its instanced mesh, and the effect's tree over the model reaches it.
TEST_F(RaytraceSceneTest, MirrorShowsABuildingsMeshGeometry) {
  BuildScene(false);
  tMeshOpResult wall;
  tMaterial* red = NewMaterial(tColor(255, 0, 0, 255));
  const tU32 n = wall.AddNormal(tVector3(0, 0, 1));
  const tU32 tc = wall.AddTexCoord(tVector2(0, 0), tColor());
  // A square of side 1 centred on the origin. The grammar below scales it to 16 by 16 and
  // instances mesh 0, which is this wall.
  const tF32 corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  tU32 w[4];
  for (tU32 i = 0; i < 4; i++)
    w[i] = wall.AddWedge(wall.AddPosition(tVector3(corners[i][0], corners[i][1], 0)), n, tc);
  wall.AddQuad(w[0], w[1], w[2], w[3], red);
  wall.UpdateBoundingBox();
  tTextOpResult code;
  code.SetText("axiom:NULL->S(16,16,0);I(0)");
  tIOpResult* grammar = nullptr;
  tIOpResult* building = nullptr;
  // Both execs create their result through a pointer that starts as null, so the test owns the two
  // objects and deletes them at the end.
  tMiscBuildingGrammarOp_Exec(&grammar, &code, 1, &wall);
  {
    tLogCapture log;
    tModelBuildingOp_Exec(&building, 0, 0, static_cast<tBuildingGrammarOpResult*>(grammar));
    EXPECT_FALSE(log.Contains("No subtrees")) << log.Text();
  }
  tModelBuildingOpResult* b = static_cast<tModelBuildingOpResult*>(building);
  EXPECT_EQ(b->raytraceData.triangleCount, 2u) << "the wall's two triangles";
  // The wall spans x, y in [-8, 8] at z = -6, facing the mirror.
  model.Merge(*b, Placed(tVector3(-8, -8, -6)));
  model.raytraceData.BuildFromScene(model.entries, true, GoodKd);
  Exec();
  // The wall counts only if the effect's tree reaches through the building's own tree; without it
  // the total would be 4.
  EXPECT_EQ(Effect()->ownTree.triangleCount, 6u) << "two squares and the wall, two each";
  g_graphics->BeginFrame();
  RenderGBuffer();
  const float input[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const std::vector<float> out = Trace(Image(kSize, kSize, input));
  const std::vector<tU32> keys = PixelKeys();
  g_graphics->EndFrame();
  int mirrored = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] != mirror->raytraceKey) continue;
    mirrored++;
    EXPECT_NEAR(out[i * 4 + 0], 1.0f, 1e-5f) << i;
    EXPECT_NEAR(out[i * 4 + 1], 0.0f, 1e-5f) << i;
    EXPECT_NEAR(out[i * 4 + 2], 0.0f, 1e-5f) << i;
  }
  EXPECT_GT(mirrored, 200);
  delete building;
  delete grammar;
}

// A wall of more instances than one leaf of the node words holds, behind the camera and seen in
// the mirror: the effect's own tree takes them all.
TEST_F(RaytraceSceneTest, MirrorShowsAWallOfMoreInstancesThanOneLeafHolds) {
  BuildScene(false);
  tMesh* tile = NewMesh();
  tTestMeshes::BuildSquare(*tile, NewMaterial(tColor(255, 0, 0, 255)), tColor(255, 255, 255, 255));
  // All tiles share this one instance, and only the placement passed to AddRenderable differs.
  // insts keeps it alive for the whole test.
  insts.emplace_back(new tMeshInst(tile, false, true, nullptr));
  const tU32 side = 130;  // 16,900 tiles, overlapping, over x, y in [-8, 8] at z = -6
  const tF32 step = 16.0f / tF32(side);
  for (tU32 i = 0; i < side * side; i++) {
    // i % side is the column and i / side the row, with half a step added to reach the cell's
    // centre. Tile 0 is centred at x = -8 + 0.5 * 0.123, about -7.94.
    const tVector3 at(-8 + (tF32(i % side) + 0.5f) * step, -8 + (tF32(i / side) + 0.5f) * step, -6);
    model.AddRenderable(insts.back().get(), Placed(at, 0.6f * step));
  }
  // If the leaf limit is ever raised above the entry count, this stops the test, which would
  // otherwise pass without exercising the split into several leaves.
  ASSERT_GT(model.entries.count, tRaytraceKdTree::kMaxInstanceLeafCount);
  model.raytraceData.BuildFromScene(model.entries, true, GoodKd);
  tLogCapture log;
  Exec();
  EXPECT_FALSE(log.Contains("refused")) << log.Text();
  // The 16,900 tiles and the two squares of the scene have two triangles each: 2 * 16,902 =
  // 33,804. A lower count would mean that instances were dropped.
  EXPECT_EQ(Effect()->ownTree.triangleCount, 2u * (side * side + 2));
  g_graphics->BeginFrame();
  RenderGBuffer();
  const float input[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const std::vector<float> out = Trace(Image(kSize, kSize, input));
  const std::vector<tU32> keys = PixelKeys();
  g_graphics->EndFrame();
  int mirrored = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] != mirror->raytraceKey) continue;
    mirrored++;
    EXPECT_NEAR(out[i * 4 + 0], 1.0f, 1e-5f) << i;
    EXPECT_NEAR(out[i * 4 + 1], 0.0f, 1e-5f) << i;
    EXPECT_NEAR(out[i * 4 + 2], 0.0f, 1e-5f) << i;
  }
  EXPECT_GT(mirrored, 200);
}

}  // namespace
