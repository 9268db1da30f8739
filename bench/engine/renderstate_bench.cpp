// Render-state and shader figures on the GL driver at hand (llvmpipe in CI), headless:
// - draw calls per second with state churn through ApplyRenderState, beside a raw GL loop doing
//   the same draws with the same programs and states (one small triangle each, so the figure is
//   the CPU cost of the state path);
// - conversion time per shader source of shaders/, split into HLSL parse, SPIR-V, GLSL and the
//   GL program (counters in ms; Mesa's shader cache may shorten the last one).
// Wall-clock times: each iteration waits for the GPU.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "bench_device.hpp"
#include "engine/graphics_dx11.hpp"
#include "platform/gpu/shader_compiler.hpp"
#include "shaders/embedded.hpp"

namespace {

const int kDraws = 1000;

struct CameraConsts {
  float m[5][16];
};

struct Scene {
  tTexture2dDx11* target;
  tTexture2dDx11* texture;
  tShaderDx11* vs;
  tShaderDx11* ps;
  tGpu::tBuffer* vertices;
  tConstBufferDx11<CameraConsts, tStage_Pixel | tStage_Vertex>* camera;
};

Scene& Setup() {
  static Scene scene = [] {
    tBenchDevice(256, 256);
    Scene s;
    s.target = g_graphics->AddTexture2d(256, 256, tTexture_RenderTarget, tTexFormat_RGBA8);
    s.texture = g_graphics->AddTexture2d(16, 16, tTexture_NoMips, tTexFormat_RGBA8);
    s.vs = g_graphics->LoadVertexShader(tSHADER(vs_quad));
    s.ps = g_graphics->LoadPixelShader(tSHADER(ps_quad));
    const float tri[15] = {-0.1f, -0.1f, 0.5f, 0,     1,    0, 0.1f, 0.5f,
                           0.5f,  0,     0.1f, -0.1f, 0.5f, 1, 1};
    tGpu::tBufferDesc d = {sizeof tri, tGpu::kUsageDefault, tGpu::kBindVertexBuffer, 0, 0, 0};
    g_graphics->GetDevice()->CreateBuffer(d, tri, &s.vertices);
    s.camera = new tConstBufferDx11<CameraConsts, tStage_Pixel | tStage_Vertex>();
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < 16; ++k) s.camera->consts.m[i][k] = (k % 5 == 0) ? 1.0f : 0.0f;
    return s;
  }();
  return scene;
}

void Finish() { tBenchFinish(); }

// The churn both loops apply: draw i uses blend kBlend[i % 3], cull kCull[i % 2], sampler word
// kWord[i % 2] and a camera translation that changes every draw.
const tU16 kBlend[3] = {0, 0x165, 0x122};
const tU32 kCull[2] = {2, 0};
const tU32 kWord[2] = {0xC2, 0x01};

void BM_DrawsThroughApplyRenderState(benchmark::State& state) {
  Scene& s = Setup();
  tGpu::tContext* ctx = g_graphics->GetContext();
  const tU32 stride = 20, offset = 0;
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      tRenderState& r = g_graphics->FreshRenderState();
      r.renderTargets[0] = s.target;
      r.depthTarget = nullptr;
      r.viewport = tRect(0, 0, 256, 256);
      r.vertexShader = s.vs;
      r.pixelShader = s.ps;
      r.textures[0] = s.texture;
      r.samplers[0] = kWord[i % 2];
      r.blendMode = kBlend[i % 3];
      r.rasterWord = kCull[i % 2];
      s.camera->consts.m[2][12] = float(i % 7) * 0.1f - 0.3f;
      r.constantBuffers[0] = s.camera;
      g_graphics->ApplyRenderState();
      ctx->SetInputLayout(g_graphics->GetInputLayout(1));
      ctx->SetVertexBuffers(0, 1, &s.vertices, &stride, &offset);
      ctx->SetTopology(tGpu::kTopologyTriangleList);
      ctx->Draw(3, 0);
    }
    Finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawsThroughApplyRenderState)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same draws on GL directly: a program pipeline, a vertex array, sampler objects, a uniform
// buffer updated per draw, and the state calls for the three blend modes and two cull modes.
void BM_DrawsRawGl(benchmark::State& state) {
  Scene& s = Setup();
  // The layer binds the target and the texture once; the raw loop then sets everything else.
  tRenderState& start = g_graphics->FreshRenderState();
  start.renderTargets[0] = s.target;
  start.depthTarget = nullptr;
  start.textures[0] = s.texture;
  g_graphics->ApplyRenderState();
  GLuint pipeline = 0, vao = 0, ubo = 0, samplers[2] = {0, 0};
  GLint framebuffer = 0, texture = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glCreateProgramPipelines(1, &pipeline);
  glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, s.vs->shader->NativeProgram());
  glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, s.ps->shader->NativeProgram());
  glCreateVertexArrays(1, &vao);
  glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribFormat(vao, 3, 2, GL_FLOAT, GL_FALSE, 12);
  glVertexArrayAttribBinding(vao, 0, 0);
  glVertexArrayAttribBinding(vao, 3, 0);
  glEnableVertexArrayAttrib(vao, 0);
  glEnableVertexArrayAttrib(vao, 3);
  glCreateBuffers(1, &ubo);
  glNamedBufferStorage(ubo, sizeof(CameraConsts), nullptr, GL_DYNAMIC_STORAGE_BIT);
  glCreateSamplers(2, samplers);
  glSamplerParameteri(samplers[0], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameteri(samplers[0], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(samplers[1], GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(samplers[1], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  CameraConsts camera = s.camera->consts;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
  glViewport(0, 0, 256, 256);
  glUseProgram(0);
  glBindProgramPipeline(pipeline);
  glBindVertexArray(vao);
  const float tri[15] = {-0.1f, -0.1f, 0.5f, 0, 1, 0, 0.1f, 0.5f, 0.5f, 0, 0.1f, -0.1f, 0.5f, 1, 1};
  GLuint vertexBuffer = 0;
  glCreateBuffers(1, &vertexBuffer);
  glNamedBufferStorage(vertexBuffer, sizeof tri, tri, 0);
  glVertexArrayVertexBuffer(vao, 0, vertexBuffer, 0, 20);
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      switch (kBlend[i % 3]) {
        case 0:
          glDisable(GL_BLEND);
          break;
        case 0x165:
          glEnable(GL_BLEND);
          glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA);
          break;
        default:
          glEnable(GL_BLEND);
          glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
      }
      if (kCull[i % 2] == 2) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
      } else {
        glDisable(GL_CULL_FACE);
      }
      glBindSampler(0, samplers[i % 2]);
      glBindTextureUnit(0, GLuint(texture));
      camera.m[2][12] = float(i % 7) * 0.1f - 0.3f;
      glNamedBufferSubData(ubo, 0, sizeof camera, &camera);
      glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
  glDeleteSamplers(2, samplers);
  glDeleteBuffers(1, &ubo);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &vertexBuffer);
  glDeleteProgramPipelines(1, &pipeline);
  // The layer's last-applied block no longer describes GL: one commit whose blend, cull and
  // sampler keys all differ from it sets those states again.
  tRenderState& r = g_graphics->FreshRenderState();
  r.blendMode = 0x122;
  r.rasterWord = 0;
  r.samplers[0] = 0x01;
  g_graphics->ApplyRenderState();
}
BENCHMARK(BM_DrawsRawGl)->Unit(benchmark::kMillisecond)->UseRealTime();

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ConvertShader(benchmark::State& state, const char* name) {
  Setup();
  std::string path = std::string(TAVRIN_SHADER_DIR) + "/" + name;
  tGpu::tShaderStage stage = tGpu::kStageVertex;
  tGpu::StageFromName(name, &stage);
  double parse = 0, spirv = 0, glsl = 0, program = 0;
  for (auto _ : state) {
    tGpu::tShaderConversion c;
    if (!tGpu::ConvertHlslFile(stage, path.c_str(), &c)) {
      state.SkipWithError(c.log.c_str());
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    tGpu::tShader* shader = nullptr;
    g_graphics->GetDevice()->CreateShaderFromBlob(stage, c.blob.data(), c.blob.size(), &shader,
                                                  nullptr);
    program += Ms(t0);
    if (shader) shader->Release();
    parse += c.msParse;
    spirv += c.msSpirv;
    glsl += c.msGlsl;
  }
  const double n = double(state.iterations());
  state.counters["parse_ms"] = parse / n;
  state.counters["spirv_ms"] = spirv / n;
  state.counters["glsl_ms"] = glsl / n;
  state.counters["program_ms"] = program / n;
}
BENCHMARK_CAPTURE(BM_ConvertShader, vs_quad, "vs_quad.hlsl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ConvertShader, ps_quad, "ps_quad.hlsl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

TAVRIN_BENCHMARK_MAIN()
