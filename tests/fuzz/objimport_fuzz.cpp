// Random and mutated texts through the "ObjImport" exec, as OBJ or as ".xyz" samples. The
// first byte picks the file kind and how the rest is laid out, the second and third the
// parameters; the rest is the text. Layouts: as it stands, repeated up to 10^6 bytes (10^6
// group or face lines from a short seed), or as one line of 10^6 characters. Every built face
// must be a triangle of three own, finite corners within the arrays.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "system/log.hpp"

namespace {

constexpr size_t kLong = 1000000;

void Quiet(const char*, void*) {}

bool Finite(const tVector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void Check(const tEditMesh& m) {
  if (m.positions.count != 3 * m.faces.count || m.wedges.count != 3 * m.faces.count) abort();
  for (const tEditMesh::Face& f : m.faces) {
    if (f.cornerCount != 3 || !f.material) abort();
    for (tU32 c = 0; c < 3; ++c) {
      if (f.wedges[c] >= m.wedges.count) abort();
      const tEditMesh::Wedge& w = m.wedges[f.wedges[c]];
      if (w.position >= m.positions.count || w.normal >= m.normals.count ||
          w.texCoord >= m.texCoords.count)
        abort();
      if (!Finite(m.positions[w.position].position)) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 16) return 0;
  static bool quiet = (tSetLogHandler(&Quiet, nullptr), true);
  (void)quiet;
  const uint8_t mode = data[0];
  const bool samples = mode & 1;
  const uint32_t layout = (mode >> 1) & 7;  // 0..5 as it stands, 6 repeated, 7 one long line
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  if (layout == 6 && !text.empty()) {
    std::string seed = text;
    while (text.size() < kLong) text += seed;
  } else if (layout == 7) {
    for (char& c : text)
      if (c == '\n') c = ' ';
    std::string seed = text.empty() ? std::string(" ") : text;
    text = samples ? "" : "f";
    while (text.size() < kLong) text += seed;
    text += "\n";
  }

  static const std::string dir = [] {
    char pattern[] = "/tmp/fuzz_objimport_XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  const std::string path = dir + (samples ? "/input.xyz" : "/input.obj");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);

  const tI32 gridX = 1 + (data[1] & 31), gridY = 1 + (data[1] >> 5) * 4;
  const tI32 maxTriangles = data[2] & 0x80 ? 1 + (data[2] & 0x7F) : 10000000;
  const tF32 sizes[4] = {1, 0.01f, 100, 3.4e38f};
  const tF32 sizeValue = sizes[(data[2] >> 4) & 3];
  const tI32 flatten = data[2] & 1;
  static tMatOpResult materials[3];
  tIOpResult* slot = nullptr;
  switch ((data[2] >> 1) & 3) {
    case 0:
      tMeshObjImportOp_Exec(&slot, sizeValue, maxTriangles, flatten, gridX, gridY, path.c_str(), 0);
      break;
    case 1:
      tMeshObjImportOp_Exec(&slot, sizeValue, maxTriangles, flatten, gridX, gridY, path.c_str(), 1,
                            &materials[0]);
      break;
    default:
      tMeshObjImportOp_Exec(&slot, sizeValue, maxTriangles, flatten, gridX, gridY, path.c_str(), 3,
                            &materials[0], nullptr, &materials[2]);
      break;
  }
  if (!slot) abort();
  const tEditMesh& mesh = *static_cast<tMeshOpResult*>(slot);
  Check(mesh);
  // A second run refills the same result with the same mesh.
  const tU32 faces = mesh.faces.count;
  tIOpResult* again = slot;
  tMeshObjImportOp_Exec(&again, sizeValue, maxTriangles, flatten, gridX, gridY, path.c_str(), 0);
  if (again != slot || static_cast<tMeshOpResult*>(again)->faces.count != faces) abort();
  delete slot;
  return 0;
}
