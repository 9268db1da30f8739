// Shaders: the address-keyed record cache, the source search, the hot reload and the two
// vertex input layouts.

#include <cstdio>
#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "platform/gpu/shader_compiler.hpp"
#include "platform/os/os.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/string.hpp"

tGpu::tShaderStage ShaderStageOf(tU32 type) {
  switch (type) {
    case tShader_Pixel:
      return tGpu::kStagePixel;
    case tShader_Geometry:
      return tGpu::kStageGeometry;
    case tShader_Compute:
      return tGpu::kStageCompute;
    default:
      return tGpu::kStageVertex;
  }
}

static bool KnownType(tU32 type) {
  return type == tShader_Pixel || type == tShader_Vertex || type == tShader_Geometry ||
         type == tShader_Compute;
}

static void StorePath(tShaderDx11* shader, const char* path) {
  snprintf(shader->path, sizeof shader->path, "%s", path ? path : "");
}

// Writes a text to the log without its trailing line ends (the log adds its own).
static void LogText(const char* text) {
  tString line(text);
  while (line.Length() && (line[line.Length() - 1] == '\n' || line[line.Length() - 1] == '\r'))
    line.RemoveAt(line.Length() - 1);
  tWriteLog(line.c_str());
}

// The newest modification of a source and of the files it includes by `#include "name"`
// (one level, relative to the source's folder): an edited include counts as an edit of every
// source that names it. -1 when the source is missing.
static tI64 SourceTime(const char* path) {
  tI64 newest = tOs::FileModifiedSeconds(path);
  if (newest == -1) return -1;
  FILE* f = fopen(path, "rb");
  if (!f) return newest;
  const char* slash = strrchr(path, '/');
  const size_t folder = slash ? size_t(slash - path + 1) : 0;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (strncmp(p, "#include", 8) != 0) continue;
    const char* open = strchr(p + 8, '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    if (!close) continue;
    char include[sizeof line + 260];
    snprintf(include, sizeof include, "%.*s%.*s", int(folder), path, int(close - open - 1),
             open + 1);
    const tI64 t = tOs::FileModifiedSeconds(include);
    if (t > newest) newest = t;
  }
  fclose(f);
  return newest;
}

tShaderDx11* tGraphicsDx11::LoadShader(tU32 type, const void* blob, tU32 size, const char* name) {
  const tU32 key = tHashInt(tU32(reinterpret_cast<uintptr_t>(blob)));
  for (tShaderDx11* s : m_shaders)
    if (s->key == key) return s;
  // The source search: the parent of the working directory, which start-up sets to the
  // program's own folder.
  tString found;
  tString("../").FindFileRecursive(tString(name ? name : ""), found);
  tShaderDx11* s = new tShaderDx11();
  memset(static_cast<void*>(s), 0, sizeof *s);
  s->type = type;
  s->modTime = found.Length() ? SourceTime(found.c_str()) : -1;
  s->key = key;
  StorePath(s, found.c_str());
  m_shaders.Append(s);
  CreateShaderObject(blob, size, s);
  m_stats[tStat_Shaders]++;
  return s;
}

void tGraphicsDx11::CreateShaderObject(const void* blob, tU32 size, tShaderDx11* shader) {
  tGpu::tShader* object = nullptr;
  if (KnownType(shader->type)) {
    const char* log = nullptr;
    tGpu::tResult r =
        m_device->CreateShaderFromBlob(ShaderStageOf(shader->type), blob, size, &object, &log);
    if (tGpu::Failed(r)) {
      if (log && *log) LogText(log);
      HandleError(r, __FILE__, tU32(__LINE__));
    }
  }
  // A stage the last commit bound to this record is unbound, so the next commit binds anew.
  tShaderDx11** slots[4] = {&m_lastState.pixelShader, &m_lastState.vertexShader,
                            &m_lastState.geometryShader, &m_lastState.computeShader};
  static const tGpu::tShaderStage kStages[4] = {tGpu::kStagePixel, tGpu::kStageVertex,
                                                tGpu::kStageGeometry, tGpu::kStageCompute};
  for (tU32 i = 0; i < 4; ++i) {
    if (*slots[i] != shader) continue;
    m_context->SetShader(kStages[i], nullptr);
    *slots[i] = nullptr;
  }
  if (shader->shader) shader->shader->Release();
  shader->shader = object;
}

void tGraphicsDx11::RemoveShader(tShaderDx11*& shader) {
  tI32 index = shader ? m_shaders.Find(shader) : -1;
  if (index < 0) return;
  if (shader->shader) shader->shader->Release();
  delete shader;
  m_shaders.RemoveAt(tU32(index));
  shader = nullptr;
  m_stats[tStat_Shaders]--;
}

void tGraphicsDx11::ReloadChangedShaders() {
  for (tU32 i = 0; i < m_shaders.count; ++i) {
    tShaderDx11* s = m_shaders[i];
    tI64 t = s->path[0] ? SourceTime(s->path) : -1;
    if (t == -1 || s->modTime >= t) continue;
    // The time is stored first: a source that fails waits for its next save.
    s->modTime = t;
    char path[sizeof s->path];
    memcpy(path, s->path, sizeof path);
    CompileShaderFile(path, s);
  }
}

void tGraphicsDx11::CompileShaderFile(const char* path, tShaderDx11* shader) {
  tGpu::tShaderConversion c;
  if (tGpu::ConvertHlslFile(ShaderStageOf(shader->type), path, &c)) {
    CreateShaderObject(c.blob.data(), tU32(c.blob.size()), shader);
    shader->modTime = SourceTime(path);
    StorePath(shader, path);
    return;
  }
  if (!c.log.empty()) {
    LogText(c.log.c_str());
    return;
  }
  // No text at all: the file was locked, half written or removed during the check. The old
  // shader stays and the next save tries again.
  char text[400];
  snprintf(text, sizeof text, "Couldn't compile shader \"%s\"!", path ? path : "");
  tWriteLog(text);
}

void tGraphicsDx11::CreateInputLayouts() {
  static const char* const kStubs[2] = {
      "float4 main(float4 p0 : POSITION0, float p1 : POSITION1, float3 n0 : NORMAL0,\n"
      "            float2 t0 : TEXCOORD0, float4 c0 : COLOR0, float3 n1 : NORMAL1,\n"
      "            float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2, float4 t3 : TEXCOORD3,\n"
      "            float4 t4 : TEXCOORD4) : SV_Position { return 0; }\n",
      "float4 main(float4 p0 : POSITION0, float2 t0 : TEXCOORD0, float4 t1 : TEXCOORD1,\n"
      "            float4 t2 : TEXCOORD2, float4 t3 : TEXCOORD3, float4 t4 : TEXCOORD4)\n"
      "    : SV_Position { return 0; }\n"};
  static const tGpu::tInputElement kLayout0[] = {
      {"POSITION", 0, tGpu::kVertexFloat3, 0, 0, false, 0},
      {"POSITION", 1, tGpu::kVertexFloat1, 0, 12, false, 0},
      {"NORMAL", 0, tGpu::kVertexFloat3, 0, 16, false, 0},
      {"TEXCOORD", 0, tGpu::kVertexFloat2, 0, 28, false, 0},
      {"COLOR", 0, tGpu::kVertexUnorm4x8, 0, 36, false, 0},
      {"NORMAL", 1, tGpu::kVertexFloat3, 0, 40, false, 0},
      {"TEXCOORD", 1, tGpu::kVertexFloat4, 1, 0, true, 1},
      {"TEXCOORD", 2, tGpu::kVertexFloat4, 1, 16, true, 1},
      {"TEXCOORD", 3, tGpu::kVertexFloat4, 1, 32, true, 1},
      {"TEXCOORD", 4, tGpu::kVertexFloat4, 1, 48, true, 1},
  };
  static const tGpu::tInputElement kLayout1[] = {
      {"POSITION", 0, tGpu::kVertexFloat3, 0, 0, false, 0},
      {"TEXCOORD", 0, tGpu::kVertexFloat2, 0, 12, false, 0},
      {"TEXCOORD", 1, tGpu::kVertexFloat4, 1, 0, true, 1},
      {"TEXCOORD", 2, tGpu::kVertexFloat4, 1, 16, true, 1},
      {"TEXCOORD", 3, tGpu::kVertexFloat4, 1, 32, true, 1},
      {"TEXCOORD", 4, tGpu::kVertexFloat4, 1, 48, true, 1},
  };
  const tGpu::tInputElement* const elements[2] = {kLayout0, kLayout1};
  const tU32 counts[2] = {sizeof kLayout0 / sizeof kLayout0[0],
                          sizeof kLayout1 / sizeof kLayout1[0]};
  for (tU32 i = 0; i < 2; ++i) {
    tGpu::tShaderConversion c;
    if (!tGpu::ConvertHlsl(tGpu::kStageVertex, kStubs[i], strlen(kStubs[i]), "layout_stub.hlsl",
                           &c)) {
      LogText(c.log.c_str());
      HandleError(tGpu::kErrFail, __FILE__, tU32(__LINE__));
    }
    tGpu::tShader* stub = nullptr;
    tGPU_CHECK(m_device->CreateShaderFromBlob(tGpu::kStageVertex, c.blob.data(), c.blob.size(),
                                              &stub, nullptr));
    tGpu::tInputLayout* layout = nullptr;
    tGPU_CHECK(m_device->CreateInputLayout(elements[i], counts[i], stub, &layout));
    stub->Release();
    m_inputLayouts.Append(layout);
  }
}
