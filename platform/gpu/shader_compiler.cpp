// The shader converter: glslang's HLSL front end to SPIR-V (legalised by the optimiser), then
// SPIRV-Cross to GLSL 4.50 with every binding and location rewritten to the layer's rule.

#include "platform/gpu/shader_compiler.hpp"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tGpu {
namespace {

// Register classes live in disjoint binding ranges inside SPIR-V so that SPIRV-Cross can tell
// them apart again.
constexpr uint32_t kShiftB = 0, kShiftT = 100, kShiftS = 200, kShiftU = 300;
// Put writes the low byte first, so a blob begins with the bytes T, V, S, B in that order.
constexpr uint32_t kBlobMagic = 0x42535654;  // "TVSB"
// ParseShaderBlob accepts this exact number alone, so a change to the field order or sizes in
// WriteBlob needs a new value here.
constexpr uint32_t kBlobVersion = 1;

typedef std::chrono::steady_clock tClock;
double MsSince(tClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(tClock::now() - t0).count();
}

// Opens in binary mode so the bytes arrive unchanged. If the open fails, out keeps its old
// content; if a read fails midway, it holds the part read so far and the result is false.
bool ReadText(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Keeps the trailing separator so that a header name can be appended directly: "a/b.hlsl" gives
// "a/". A bare file name gives an empty string, which makes includes relative to the working
// directory.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Serves #include from disk. The text of each header lives in a heap string that travels in the
// result's userData, because the result only points at the characters; releaseInclude frees both.
class tIncluder final : public glslang::TShader::Includer {
 public:
  explicit tIncluder(const std::string& root) : m_rootDir(DirectoryOf(root)) {}
  IncludeResult* includeLocal(const char* header, const char* includer, size_t) override {
    // A header is looked up beside the file that includes it. The path built here becomes the name
    // of the result, so nested includes resolve from the header's own directory. The root
    // directory serves when no includer name is given.
    std::string base = includer && *includer ? DirectoryOf(includer) : m_rootDir;
    std::string path = base + header;
    std::string* text = new std::string();
    if (!ReadText(path, text)) {
      delete text;
      return nullptr;
    }
    return new IncludeResult(path, text->c_str(), text->size(), text);
  }
  // Angle brackets get the same lookup as quotes; there is no list of system directories.
  IncludeResult* includeSystem(const char* header, const char* includer, size_t depth) override {
    return includeLocal(header, includer, depth);
  }
  void releaseInclude(IncludeResult* result) override {
    if (!result) return;
    delete static_cast<std::string*>(result->userData);
    delete result;
  }

 private:
  std::string m_rootDir;
};

// "texcoord" -> "TEXCOORD0", "COLOR1" stays.
std::string NormalSemantic(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = char(toupper(static_cast<unsigned char>(c)));
  // A missing index means 0, so that "COLOR" and "COLOR0" match. An empty semantic becomes "0",
  // whose empty name matches no location table, and the conversion then stops with an error.
  if (r.empty() || !isdigit(static_cast<unsigned char>(r.back()))) r += '0';
  return r;
}

// Splits "TEXCOORD12" into name and index.
bool SplitSemantic(const std::string& s, std::string* name, int* index) {
  // Walks back over the trailing digits: for "TEXCOORD12" i stops at 8, giving the name "TEXCOORD"
  // and the index 12.
  size_t i = s.size();
  while (i > 0 && isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
  // Fails without digits, and with more than three, which keeps the value within what atoi can
  // return. The outputs are untouched on failure.
  if (i == s.size() || s.size() - i > 3) return false;
  *name = s.substr(0, i);
  *index = atoi(s.c_str() + i);
  return true;
}

// The location depends on the semantic alone, so stages converted separately agree on their
// interface without seeing each other. Each name owns its own range: COLOR1 gives 13 and NORMAL0
// gives 14. Changing a number changes the interface of every shader, so all stages must be
// converted again.
int VaryingLocation(const std::string& semantic) {
  std::string name;
  int n;
  if (!SplitSemantic(semantic, &name, &n)) return -1;
  if (name == "TEXCOORD" && n < 12) return n;
  if (name == "COLOR" && n < 2) return 12 + n;
  if (name == "NORMAL" && n < 2) return 14 + n;
  if (name == "POSITION" && n < 2) return 16 + n;
  if (name == "TANGENT" && n == 0) return 18;
  if (name == "BINORMAL" && n == 0) return 19;
  return -1;
}

struct tConversionError {
  std::string text;
};

// Rounds up to a multiple of a, which must not be zero: AlignUp(20, 16) is 35 / 16 * 16 = 32.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// std140 base alignment of a cbuffer member (no structs: the repacker refuses them).
uint32_t Std140Alignment(const spirv_cross::SPIRType& t) {
  if (!t.array.empty() || t.columns > 1 || t.basetype == spirv_cross::SPIRType::Struct) return 16;
  uint32_t c = t.width / 8;
  // SPIRV-Cross gives booleans a width of 1 bit, which divides to zero bytes; they take four bytes
  // in a block.
  if (c == 0) return 4;
  // A three-component vector aligns like a four-component one, so float3 gives 16 while float2
  // gives 8.
  return t.vecsize == 1 ? c : t.vecsize == 2 ? 2 * c : 4 * c;
}

// Adds the copies of one member at its D3D and std140 offsets; returns its std140 size.
bool MemberCopies(spirv_cross::CompilerGLSL& c, const spirv_cross::SPIRType& block, uint32_t i,
                  const spirv_cross::SPIRType& t, uint32_t d3d, uint32_t gl, bool element,
                  std::vector<tConstantCopy>* out, uint32_t* size, std::string* error) {
  if (t.basetype == spirv_cross::SPIRType::Struct) {
    *error = "a struct inside a cbuffer is not supported";
    return false;
  }
  // The recursive call for an array element sets the element flag, because array and matrix
  // strides are decorations of the member and not of its element type.
  if (!element && !t.array.empty()) {
    // array[0] is a count only when its literal flag is set; otherwise it holds the id of a
    // constant and could not bound the loop below.
    if (t.array.size() != 1 || !t.array_size_literal[0]) {
      *error = "multi-dimensional arrays inside a cbuffer are not supported";
      return false;
    }
    const spirv_cross::SPIRType& e = c.get_type(t.parent_type);
    uint32_t d3dStride = c.type_struct_member_array_stride(block, i);
    // Both packings start each array element on a 16-byte boundary, so one stride serves source
    // and destination. An array of float4x4 has a stride of 64 and is refused here.
    if (d3dStride != 16) {
      *error = "arrays of matrices inside a cbuffer are not supported";
      return false;
    }
    // Each element is copied by itself, without its padding. For float a[2] at offset 0 the copies
    // are 4 bytes at 0 and at 16. The std140 size is still 32, whereas D3D lets a following float
    // sit at 20.
    for (uint32_t k = 0; k < t.array[0]; ++k) {
      uint32_t s = 0;
      if (!MemberCopies(c, block, i, e, d3d + k * 16, gl + k * 16, true, out, &s, error))
        return false;
      if (s > 16) {
        *error = "arrays of matrices inside a cbuffer are not supported";
        return false;
      }
    }
    *size = t.array[0] * 16;
    return true;
  }
  uint32_t component = t.width / 8;
  if (t.columns > 1) {
    // Each SPIR-V column is one 16-byte register of the HLSL matrix.
    if (!element && c.type_struct_member_matrix_stride(block, i) != 16) {
      *error = "a cbuffer matrix whose stride is not 16 bytes is not supported";
      return false;
    }
    // Copies only the used part of each register: four columns of float3 give four 12-byte copies
    // but a size of 64. Whatever D3D packs behind the last column is therefore not swept along as
    // matrix data.
    for (uint32_t k = 0; k < t.columns; ++k)
      out->push_back({d3d + k * 16, gl + k * 16, t.vecsize * component});
    *size = t.columns * 16;
    return true;
  }
  // The size excludes alignment padding, so a float after a float3 can still take the free offset
  // 12, as it may in std140.
  out->push_back({d3d, gl, t.vecsize * component});
  *size = t.vecsize * component;
  return true;
}

// Lays a cbuffer block out as std140 (rewriting its offsets); layout->copies stays empty when
// the D3D packing already is std140.
bool RepackConstantBlock(spirv_cross::CompilerGLSL& c, spirv_cross::TypeID type,
                         tConstantLayout* layout, std::string* error) {
  // Members are placed one after another in declaration order, with end as the first free std140
  // byte. Take a float followed by a float2: D3D puts them at 0 and 4, std140 at 0 and 8. The
  // copies become 0 to 0 (4 bytes) and 4 to 8 (8 bytes), and glSize is 16.
  const spirv_cross::SPIRType& block = c.get_type(type);
  std::vector<tConstantCopy> leaves;
  uint32_t end = 0;
  for (uint32_t i = 0; i < block.member_types.size(); ++i) {
    const spirv_cross::SPIRType& t = c.get_type(block.member_types[i]);
    // The D3D offset has to be read before set_member_decoration below overwrites it with the
    // std140 one.
    uint32_t d3d = c.type_struct_member_offset(block, i);
    uint32_t gl = AlignUp(end, Std140Alignment(t));
    uint32_t size = 0;
    if (!MemberCopies(c, block, i, t, d3d, gl, false, &leaves, &size, error)) return false;
    end = gl + size;
    c.set_member_decoration(type, i, spv::DecorationOffset, gl);
  }
  layout->glSize = AlignUp(end, 16);
  layout->copies.clear();
  bool same = true;
  for (const tConstantCopy& l : leaves) same = same && l.src == l.dst;
  if (same) return true;
  // Declaration order need not be source order, since packoffset can place members freely. Sorting
  // by source puts mergeable neighbours next to each other.
  std::sort(leaves.begin(), leaves.end(),
            [](const tConstantCopy& a, const tConstantCopy& b) { return a.src < b.src; });
  for (const tConstantCopy& l : leaves) {
    if (!layout->copies.empty()) {
      tConstantCopy& last = layout->copies.back();
      // Two copies merge only if they touch on both sides. Copies 0 to 0 and 16 to 16 of 16 bytes
      // become one of 32; 0 to 0 (4 bytes) and 4 to 8 stay apart because the destination has a
      // gap.
      if (last.src + last.size == l.src && last.dst + last.size == l.dst) {
        last.size += l.size;
        continue;
      }
    }
    layout->copies.push_back(l);
  }
  return true;
}

// D3D structured buffers are tightly packed; GL storage blocks are std430. Returns the first
// difference, or an empty text.
std::string TightVersusStd430(spirv_cross::CompilerGLSL& c, const spirv_cross::SPIRType& t,
                              uint32_t* tight) {
  if (t.basetype != spirv_cross::SPIRType::Struct) {
    uint32_t n = t.vecsize * t.columns * (t.width / 8);
    // The tight size is components times bytes times all array dimensions: float3 v[2] gives 3 * 4
    // * 2 = 24.
    for (uint32_t a : t.array) n *= a;
    *tight = n;
    return std::string();
  }
  uint32_t offset = 0;
  for (uint32_t i = 0; i < t.member_types.size(); ++i) {
    const spirv_cross::SPIRType& m = c.get_type(t.member_types[i]);
    uint32_t glOffset = c.type_struct_member_offset(t, i), size = 0;
    // offset is the sum of the tight sizes so far, and glOffset comes from the SPIR-V decoration.
    // Padding after the last member cannot show up here, which is why CrossCompile compares the
    // element stride as well.
    if (glOffset != offset)
      return "member '" + c.get_member_name(t.self, i) + "' sits at " + std::to_string(offset) +
             " in D3D but at " + std::to_string(glOffset) + " in std430";
    std::string inner = TightVersusStd430(c, m, &size);
    if (!inner.empty()) return inner;
    offset += size;
  }
  *tight = offset;
  return std::string();
}

// Storage images that are read (OpImageRead) or used atomically (OpImageTexelPointer).
std::set<uint32_t> ImagesReadOrAtomic(const std::vector<uint32_t>& words) {
  // Maps the result id of each OpLoad to the variable pointer it read. OpImageRead names the
  // loaded value, so this map leads back to the image variable. Loads of other things are recorded
  // too but are never looked up.
  std::unordered_map<uint32_t, uint32_t> loadedFrom;
  std::set<uint32_t> used;
  // Instructions start after the five-word SPIR-V header. Each first word holds the opcode in its
  // low half and the length in words in its high half.
  for (size_t i = 5; i < words.size();) {
    uint32_t op = words[i] & 0xFFFF, n = words[i] >> 16;
    // A zero length would keep the loop on the same word forever, and one past the end would read
    // outside the vector.
    if (n == 0 || i + n > words.size()) break;
    if (op == 61 && n >= 4) loadedFrom[words[i + 2]] = words[i + 3];  // OpLoad
    if (op == 98 && n >= 5) {                                         // OpImageRead
      auto it = loadedFrom.find(words[i + 3]);
      if (it != loadedFrom.end()) used.insert(it->second);
    }
    // The texel pointer instruction names the image variable itself, so no lookup through a load
    // is needed.
    if (op == 60 && n >= 6) used.insert(words[i + 3]);  // OpImageTexelPointer
    i += n;
  }
  return used;
}

// SPIRV-Cross with write access to image formats.
class tCross final : public spirv_cross::CompilerGLSL {
 public:
  using spirv_cross::CompilerGLSL::CompilerGLSL;
  void SetImageFormat(spirv_cross::VariableID v, spv::ImageFormat f) {
    // The format belongs to the type, so the change reaches every variable that shares it. The
    // caller must first make sure that none of those needs its format.
    spirv_cross::SPIRVariable& var = get<spirv_cross::SPIRVariable>(v);
    get<spirv_cross::SPIRType>(var.basetype).image.format = f;
  }
};

// Rewrites the decorations of the parsed module in place and generates the GLSL last, so each
// binding, offset, format and location must be settled before compile(). refl fills along the way
// and is incomplete when the result is false; glslOut is written only on success.
bool CrossCompile(tShaderStage stage, const std::vector<uint32_t>& spirv, std::string* glslOut,
                  tShaderReflection* refl, std::string* error) {
  tCross glsl(spirv);
  spirv_cross::CompilerGLSL::Options o;
  o.version = 450;
  o.es = false;
  o.vulkan_semantics = false;
  o.separate_shader_objects = true;  // one program per stage in a pipeline
  o.enable_420pack_extension = false;
  o.vertex.support_nonzero_base_instance = false;  // SV_InstanceID excludes the start instance
  o.vertex.fixup_clipspace = false;                // depth stays 0..1 (clip control)
  o.vertex.flip_vert_y = false;                    // row 0 at the top through clip control
  glsl.set_common_options(o);

  auto binding = [&](spirv_cross::ID id) {
    return glsl.get_decoration(id, spv::DecorationBinding);
  };
  // Plain GLSL has no descriptor sets, so the set is dropped and the binding number alone
  // identifies the resource.
  auto bind = [&](spirv_cross::ID id, uint32_t b) {
    glsl.unset_decoration(id, spv::DecorationDescriptorSet);
    glsl.set_decoration(id, spv::DecorationBinding, b);
  };

  // HLSL keeps textures and samplers apart while GLSL here needs them combined. The dummy sampler
  // stands in for textures that are fetched without one, and it has to exist before the
  // combinations are built.
  spirv_cross::VariableID none = glsl.build_dummy_sampler_for_combined_images();
  glsl.build_combined_image_samplers();
  // The first sampler paired with a texture uses the unit equal to its t register; further
  // pairings get extra units. With t3 read through s0 and then s1, the pairs land on unit 3 and on
  // kExtraTextureUnit.
  uint32_t usedUnits = 0, extra = kExtraTextureUnit;
  for (const spirv_cross::CombinedImageSampler& cis : glsl.get_combined_image_samplers()) {
    tTextureBinding tb;
    tb.view = int32_t(binding(cis.image_id)) - int32_t(kShiftT);
    tb.sampler = cis.sampler_id == none ? -1 : int32_t(binding(cis.sampler_id)) - int32_t(kShiftS);
    // The range check also keeps the shift by tb.view below within 32 bits.
    if (tb.view < 0 || tb.view >= 16) {
      *error = "texture register out of range t0..t15";
      return false;
    }
    if (!(usedUnits & (1u << tb.view))) {
      tb.unit = uint32_t(tb.view);
      usedUnits |= 1u << tb.view;
    } else {
      tb.unit = extra++;
    }
    bind(cis.combined_id, tb.unit);
    refl->textures.push_back(tb);
  }

  spirv_cross::ShaderResources res = glsl.get_shader_resources();
  for (const spirv_cross::Resource& ub : res.uniform_buffers) {
    // The subtraction is unsigned, so a single upper bound is enough to reject bad registers.
    uint32_t b = binding(ub.id) - kShiftB;
    if (b >= kConstantSlots) {
      *error = "cbuffer register out of range b0..b13 (or a global outside any cbuffer)";
      return false;
    }
    refl->constantMask |= 1u << b;
    // Only the GL binding includes the base of the stage; constantMask and layout.slot keep the
    // plain D3D register.
    bind(ub.id, ConstantBufferBase(stage) + b);
    tConstantLayout layout;
    layout.slot = b;
    if (!RepackConstantBlock(glsl, ub.base_type_id, &layout, error)) {
      std::string name = glsl.get_name(ub.id);
      if (name.empty()) name = glsl.get_name(ub.base_type_id);
      *error = "cbuffer '" + name + "': " + *error;
      return false;
    }
    // A block without an entry in repacked can be used with its D3D bytes unchanged.
    if (!layout.copies.empty()) refl->repacked.push_back(layout);
  }
  for (const spirv_cross::Resource& si : res.separate_images) {
    // Typed buffers are read without a sampler and may be absent from the combined list. This loop
    // runs after that one so that it can skip registers already recorded.
    if (glsl.get_type(si.type_id).image.dim != spv::DimBuffer) continue;
    int32_t t = int32_t(binding(si.id)) - int32_t(kShiftT);
    bool seen = false;
    for (const tTextureBinding& tb : refl->textures) seen = seen || tb.view == t;
    if (seen) continue;
    bind(si.id, uint32_t(t));
    refl->textures.push_back(tTextureBinding{uint32_t(t), t, -1});
  }
  for (const spirv_cross::Resource& sb : res.storage_buffers) {
    if (glsl.buffer_is_hlsl_counter_buffer(sb.id)) continue;  // bound with its buffer
    uint32_t b = binding(sb.id);
    const spirv_cross::SPIRType& bt = glsl.get_type(sb.base_type_id);
    const spirv_cross::SPIRType& arr = glsl.get_type(bt.member_types[0]);
    // The element type is the parent of the array type. A raw buffer is an array of uint, whose
    // tight size and stride are both 4, so it passes.
    if (!arr.array.empty()) {
      uint32_t tight = 0;
      std::string diff = TightVersusStd430(glsl, glsl.get_type(arr.parent_type), &tight);
      uint32_t stride = glsl.type_struct_member_array_stride(bt, 0);
      if (diff.empty() && stride != tight)
        diff = "element stride " + std::to_string(tight) + " in D3D but " + std::to_string(stride) +
               " in std430";
      if (!diff.empty()) {
        *error = "structured buffer '" + glsl.get_name(sb.id) + "': " + diff +
                 "; pad the element to 16-byte vectors";
        return false;
      }
    }
    // The higher range is tested first because its bindings also exceed kShiftT. Binding 302 is u2
    // and goes to unit 2, with its hidden counter at kCounterUnit + 2; binding 105 is t5 and goes
    // to kStructuredViewUnit + 5.
    if (b >= kShiftU) {
      uint32_t u = b - kShiftU;
      bind(sb.id, u);
      uint32_t counter = 0;
      if (glsl.buffer_get_hlsl_counter_buffer(sb.id, counter)) bind(counter, kCounterUnit + u);
    } else if (b >= kShiftT) {
      bind(sb.id, kStructuredViewUnit + (b - kShiftT));
    } else {
      *error = "storage buffer in an unexpected register";
      return false;
    }
  }
  const std::set<uint32_t> read = ImagesReadOrAtomic(spirv);
  // Images of one declared type share their SPIR-V type, and with it the format.
  std::set<uint32_t> readTypes;
  // Collected in a pass of its own, so that a write-only image listed before a read one of the
  // same type still keeps the shared format.
  for (const spirv_cross::Resource& img : res.storage_images)
    if (read.count(img.id)) readTypes.insert(img.type_id);
  for (const spirv_cross::Resource& img : res.storage_images) {
    bind(img.id, binding(img.id) - kShiftU);
    // The front end gives each image the format of its declared element (rgba32f for float4).
    const spirv_cross::SPIRType& type = glsl.get_type(img.type_id);
    const spv::ImageFormat f = type.image.format;
    // An image that is only written but shares its type with a read one falls through, and must
    // then satisfy the single-component check below.
    if (!read.count(img.id) && !readTypes.count(img.type_id)) {
      // Written only: no format, so a view of any texture format can be bound.
      glsl.SetImageFormat(img.id, spv::ImageFormatUnknown);
      // GLSL allows an image without a format only if it is declared writeonly, which this
      // decoration produces.
      glsl.set_decoration(img.id, spv::DecorationNonReadable);
      continue;
    }
    // D3D 11 reads typed unordered views only as single 32-bit values.
    if (f != spv::ImageFormatR32f && f != spv::ImageFormatR32i && f != spv::ImageFormatR32ui) {
      *error = "typed unordered read of a vector format ('" + glsl.get_name(img.id) +
               "'): only float, int and uint elements can be read";
      return false;
    }
  }

  auto semantic = [&](spirv_cross::ID id) {
    return NormalSemantic(glsl.get_decoration_string(id, spv::DecorationHlslSemanticGOOGLE));
  };
  if (stage == kStageVertex) {
    for (const spirv_cross::Resource& in : res.stage_inputs) {
      std::string s = semantic(in.id), name;
      int index = 0;
      // The same table serves callers that describe vertex data, so attribute and shader locations
      // match by semantic and not by declaration order.
      int loc = SplitSemantic(s, &name, &index) ? VertexInputLocation(name.c_str(), index) : -1;
      if (loc < 0) {
        *error = "vertex input semantic " + s + " is in neither input layout";
        return false;
      }
      glsl.set_decoration(in.id, spv::DecorationLocation, uint32_t(loc));
      refl->inputMask |= 1u << loc;
    }
  }
  if (stage != kStageCompute) {
    // Outputs of vertex and geometry shaders, inputs of geometry and pixel shaders.
    std::vector<const spirv_cross::Resource*> varyings;
    // System values such as SV_Position are built-ins, which SPIRV-Cross keeps out of these lists,
    // so they need no location. The pointers refer into res, which must not change while varyings
    // is in use.
    if (stage != kStagePixel)
      for (const spirv_cross::Resource& r : res.stage_outputs) varyings.push_back(&r);
    if (stage != kStageVertex)
      for (const spirv_cross::Resource& r : res.stage_inputs) varyings.push_back(&r);
    for (const spirv_cross::Resource* v : varyings) {
      int loc = VaryingLocation(semantic(v->id));
      if (loc < 0) {
        *error = "semantic " + semantic(v->id) + " cannot pass between stages";
        return false;
      }
      glsl.set_decoration(v->id, spv::DecorationLocation, uint32_t(loc));
    }
  }
  if (stage == kStagePixel) {
    // glslang gives every element of 'float4 c[N] : SV_Target0' location 0.
    uint32_t seen = 0;
    for (const spirv_cross::Resource& out : res.stage_outputs) {
      uint32_t loc = glsl.get_decoration(out.id, spv::DecorationLocation);
      // Testing the limit of eight targets first keeps the shift in range. For two outputs at
      // location 0, the second finds bit 0 already set.
      if (loc >= 8 || (seen & (1u << loc))) {
        *error = "two pixel outputs share target " + std::to_string(loc) +
                 " (declare one member per SV_Target)";
        return false;
      }
      seen |= 1u << loc;
    }
  }
  if (stage == kStageCompute)
    for (uint32_t i = 0; i < 3; ++i)
      refl->threads[i] = glsl.get_execution_mode_argument(spv::ExecutionModeLocalSize, i);
  *glslOut = glsl.compile();
  return true;
}

// Writes the bytes in a fixed little-endian order whatever the host, matching the reader in
// ParseShaderBlob.
void Put(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The order of the fields is the format: ParseShaderBlob reads them back in the same sequence,
// with a count before each list.
std::vector<uint8_t> WriteBlob(const tShaderReflection& r, const std::string& glsl) {
  std::vector<uint8_t> b;
  Put(b, kBlobMagic);
  Put(b, kBlobVersion);
  Put(b, uint32_t(r.stage));
  Put(b, r.constantMask);
  Put(b, r.inputMask);
  for (uint32_t t : r.threads) Put(b, t);
  Put(b, uint32_t(r.textures.size()));
  for (const tTextureBinding& t : r.textures) {
    Put(b, t.unit);
    Put(b, uint32_t(t.view));
    // A sampler of -1 is stored as 0xFFFFFFFF and turns back into -1 through the signed cast in
    // the reader.
    Put(b, uint32_t(t.sampler));
  }
  Put(b, uint32_t(r.repacked.size()));
  for (const tConstantLayout& l : r.repacked) {
    Put(b, l.slot);
    Put(b, l.glSize);
    Put(b, uint32_t(l.copies.size()));
    for (const tConstantCopy& c : l.copies) {
      Put(b, c.src);
      Put(b, c.dst);
      Put(b, c.size);
    }
  }
  // The length leaves out the zero byte added after the text. That byte lets the reader return the
  // GLSL in place as a C string.
  Put(b, uint32_t(glsl.size()));
  b.insert(b.end(), glsl.begin(), glsl.end());
  b.push_back(0);
  return b;
}

EShLanguage Language(tShaderStage stage) {
  switch (stage) {
    case kStageVertex:
      return EShLangVertex;
    case kStagePixel:
      return EShLangFragment;
    case kStageGeometry:
      return EShLangGeometry;
    default:
      return EShLangCompute;
  }
}

// Lets ConvertHlsl be called from several threads while glslang's process-wide setup runs once.
std::once_flag s_init;

}  // namespace

// Name and index together form the key, and case is ignored. Each pair has a location of its own,
// so the bits of inputMask cannot collide: TEXCOORD3 gives 8. Returns -1 for a null name or an
// unlisted pair.
int VertexInputLocation(const char* semantic, uint32_t index) {
  static const struct {
    const char* name;
    uint32_t index;
    int location;
  } kTable[] = {{"POSITION", 0, 0}, {"POSITION", 1, 1}, {"NORMAL", 0, 2},   {"TEXCOORD", 0, 3},
                {"COLOR", 0, 4},    {"NORMAL", 1, 5},   {"TEXCOORD", 1, 6}, {"TEXCOORD", 2, 7},
                {"TEXCOORD", 3, 8}, {"TEXCOORD", 4, 9}};
  if (!semantic) return -1;
  std::string name = semantic;
  for (char& c : name) c = char(toupper(static_cast<unsigned char>(c)));
  for (const auto& e : kTable)
    if (name == e.name && index == e.index) return e.location;
  return -1;
}

// Looks at the last path component only: "shaders/ps_sky.hlsl" gives the pixel stage. The prefix
// is case-sensitive, and stage is left alone when nothing matches.
bool StageFromName(const char* path, tShaderStage* stage) {
  if (!path) return false;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  static const struct {
    const char* prefix;
    tShaderStage stage;
  } kPrefixes[] = {
      {"vs_", kStageVertex}, {"ps_", kStagePixel}, {"gs_", kStageGeometry}, {"cs_", kStageCompute}};
  for (const auto& p : kPrefixes) {
    if (strncmp(name, p.prefix, 3) == 0) {
      *stage = p.stage;
      return true;
    }
  }
  return false;
}

// Runs three timed steps: HLSL to glslang's tree, tree to SPIR-V, SPIR-V to GLSL and blob. out is
// reset first, the log also collects messages from failed steps, and ok and blob are set only at
// the very end.
bool ConvertHlsl(tShaderStage stage, const char* source, size_t length, const char* fileName,
                 tShaderConversion* out) {
  std::call_once(s_init, [] { glslang::InitializeProcess(); });
  *out = tShaderConversion();
  const EShLanguage lang = Language(stage);
  tShaderReflection refl{};
  refl.stage = stage;

  tClock::time_point t0 = tClock::now();
  glslang::TShader shader(lang);
  // The shader object keeps pointers to these three arrays instead of copying them, so they must
  // stay alive until parse has run.
  const char* names[1] = {fileName ? fileName : "shader.hlsl"};
  const char* texts[1] = {source};
  int lengths[1] = {int(length)};
  shader.setStringsWithLengthsAndNames(texts, lengths, names, 1);
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint("main");
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();  // semantics and counter buffers in the SPIR-V
  shader.setHlslIoMapping(true);
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  // The shift is added to the register number, so t3 becomes binding 103 and u1 becomes 301.
  // CrossCompile subtracts the same constants, and both sides must change together.
  shader.setShiftBinding(glslang::EResUbo, kShiftB);
  shader.setShiftBinding(glslang::EResTexture, kShiftT);
  shader.setShiftBinding(glslang::EResSampler, kShiftS);
  shader.setShiftBinding(glslang::EResUav, kShiftU);
  // The row-major packing the system's shaders are compiled with.
  shader.setPreamble("#pragma pack_matrix(row_major)\n");
  const EShMessages messages =
      EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslOffsets);
  tIncluder includer(names[0]);
  bool ok = shader.parse(GetDefaultResources(), 100, false, messages, includer);
  out->log += shader.getInfoLog();
  // Declared after shader so that it is destroyed first, because the program refers to the shader
  // added to it.
  glslang::TProgram program;
  if (ok) {
    program.addShader(&shader);
    // mapIO applies the binding shifts and automatic locations, so it has to run before the SPIR-V
    // is generated.
    ok = program.link(messages) && program.mapIO();
    out->log += program.getInfoLog();
  }
  out->msParse = MsSince(t0);
  if (!ok) return false;

  t0 = tClock::now();
  std::vector<uint32_t> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = false;  // the legaliser: without it some valid HLSL gives bad GLSL
  options.validate = false;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(lang), spirv, &logger, &options);
  out->log += logger.getAllMessages();
  out->msSpirv = MsSince(t0);

  t0 = tClock::now();
  std::string error;
  // SPIRV-Cross reports unsupported input by throwing. Catching it here turns that into a log line
  // and a false result like any other failure.
  try {
    ok = CrossCompile(stage, spirv, &out->glsl, &refl, &error);
  } catch (const std::exception& e) {
    ok = false;
    error = e.what();
  }
  out->msGlsl = MsSince(t0);
  if (!ok) {
    out->log += std::string("ERROR: ") + names[0] + ": " + error + "\n";
    return false;
  }
  out->blob = WriteBlob(refl, out->glsl);
  out->ok = true;
  return true;
}

bool ConvertHlslFile(tShaderStage stage, const char* path, tShaderConversion* out) {
  std::string text;
  // An unreadable file still resets out, but leaves its log empty. On success the path is passed
  // on as the file name, which makes includes resolve beside the file.
  if (!path || !ReadText(path, &text)) {
    *out = tShaderConversion();
    return false;
  }
  return ConvertHlsl(stage, text.data(), text.size(), path, out);
}

bool ParseShaderBlob(const void* blob, size_t size, tShaderReflection* r, const char** glsl) {
  const uint8_t* p = static_cast<const uint8_t*>(blob);
  size_t at = 0;
  bool ok = p != nullptr;
  // Reads one value with a bounds check. After the first short read ok stays false and each later
  // call returns 0, so callers can read several fields and test once.
  auto get = [&]() -> uint32_t {
    if (!ok || at > size || size - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                 uint32_t(p[at + 3]) << 24;
    at += 4;
    return v;
  };
  // A wrong header returns before r is touched; later failures can leave it partly filled.
  if (get() != kBlobMagic || get() != kBlobVersion) return false;
  *r = tShaderReflection();
  uint32_t stage = get();
  if (stage > kStageCompute) return false;
  r->stage = tShaderStage(stage);
  r->constantMask = get();
  r->inputMask = get();
  for (uint32_t& t : r->threads) t = get();
  uint32_t textures = get();
  // The count is bounded before the loop, so a damaged blob cannot make the list grow without
  // limit.
  if (!ok || textures > 64) return false;
  for (uint32_t i = 0; i < textures && ok; ++i) {
    tTextureBinding t;
    t.unit = get();
    t.view = int32_t(get());
    t.sampler = int32_t(get());
    if (t.unit >= 64 || t.view < 0 || t.view >= 16 || t.sampler < -1 || t.sampler >= 16)
      return false;
    r->textures.push_back(t);
  }
  uint32_t layouts = get();
  if (!ok || layouts > kConstantSlots) return false;
  for (uint32_t i = 0; i < layouts && ok; ++i) {
    tConstantLayout l;
    l.slot = get();
    l.glSize = get();
    uint32_t copies = get();
    if (!ok || l.slot >= kConstantSlots || l.glSize > 65536 || copies > 4096) return false;
    for (uint32_t k = 0; k < copies && ok; ++k) {
      tConstantCopy c;
      c.src = get();
      c.dst = get();
      c.size = get();
      // Subtracting from glSize avoids the overflow that dst + size could have. With glSize 64,
      // dst 48 and size 32, only 16 bytes remain and the copy is rejected.
      if (c.dst > l.glSize || c.size > l.glSize - c.dst || c.src > 65536 || c.size > 65536)
        return false;
      l.copies.push_back(c);
    }
    r->repacked.push_back(l);
  }
  uint32_t length = get();
  if (!ok || size - at < size_t(length) + 1 || p[at + length] != 0) return false;
  // The text is not copied: the pointer leads into the blob, which must outlive its use. Passing
  // null for glsl reads the reflection alone.
  if (glsl) *glsl = reinterpret_cast<const char*>(p + at);
  return true;
}

}  // namespace tGpu
