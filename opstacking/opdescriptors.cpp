// Lookups over the descriptor table and its start-up consistency pass.

#include "opstacking/opdescriptors.hpp"

#include "system/array.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/string.hpp"

// The switch compares the whole value, not single bits: 0xffff gives "Any", while 0 or a union
// such as 3 (Mesh and Material) matches no case and ends at the "?" below.
const char* GetOpResultTypeName(tU16 type) {
  switch (tOpResultType(type)) {
    case tOpResultType::Mesh:
      return "Mesh";
    case tOpResultType::Material:
      return "Material";
    case tOpResultType::Bitmap:
      return "Bitmap";
    case tOpResultType::Model:
      return "Model";
    case tOpResultType::Effect:
      return "Effect";
    case tOpResultType::Sequencer:
      return "Sequencer";
    case tOpResultType::Demo:
      return "Demo";
    case tOpResultType::RenderTarget:
      return "RenderTarget";
    case tOpResultType::Path:
      return "Path";
    case tOpResultType::POV:
      return "POV";
    case tOpResultType::Scene:
      return "Scene";
    case tOpResultType::Texture2D:
      return "Texture2D";
    case tOpResultType::TextureCube:
      return "TextureCube";
    case tOpResultType::City:
      return "City";
    case tOpResultType::Text:
      return "Text";
    case tOpResultType::BuildingGrammar:
      return "BuildingGrammar";
    case tOpResultType::Any:
      return "Any";
  }
  return "?";
}

// None and unlisted words share the "?" result. CheckParams uses that "?" to detect an unknown
// type word, so a new parameter type needs a case here or every descriptor using it is reported.
const char* GetParamTypeName(tParamType t) {
  switch (t) {
    case tParamType::None:
      break;
    case tParamType::Int:
      return "Int";
    case tParamType::Int2:
      return "Int2";
    case tParamType::Int3:
      return "Int3";
    case tParamType::Int4:
      return "Int4";
    case tParamType::Float:
      return "Float";
    case tParamType::Float2:
      return "Float2";
    case tParamType::Float3:
      return "Float3";
    case tParamType::Float4:
      return "Float4";
    case tParamType::Enum:
      return "Enum";
    case tParamType::Flags:
      return "Flags";
    case tParamType::Bool:
      return "Bool";
    case tParamType::Rgb:
      return "Rgb";
    case tParamType::Rgba:
      return "Rgba";
    case tParamType::String:
      return "String";
    case tParamType::Text:
      return "Text";
    case tParamType::File:
      return "File";
    case tParamType::Link:
      return "Link";
    case tParamType::Path:
      return "Path";
  }
  return "?";
}

// Inverse of PackOpParamSignature, so the shifts and masks of both must change together. For
// example 0x00201010 unpacks to 1 link, 1 int and 2 float components, and 0 for the rest.
tOpParamCounts UnpackOpParamSignature(tOpParamSignature sig) {
  tOpParamCounts c;
  c.strings = sig & 0xf;
  c.links = (sig >> 4) & 0x1f;
  c.paths = (sig >> 9) & 0x7;
  c.ints = (sig >> 12) & 0xff;
  c.floats = (sig >> 20) & 0xff;
  c.colors = (sig >> 28) & 0xf;
  return c;
}

const tOpDescriptor* FindOpDescriptor(const char* opClass, const char* name) {
  for (const tOpDescriptor& d : g_opDescriptors) {
    if (tStrEqual(d.opClass, opClass) && tStrEqual(d.name, name)) return &d;
  }
  return nullptr;
}

// The parameter is wider than the stored tU8 id, so a value above 255 finds nothing instead of
// wrapping onto a valid id.
const tOpDescriptor* FindOpDescriptorById(tU32 typeId) {
  for (const tOpDescriptor& d : g_opDescriptors) {
    if (d.typeId == typeId) return &d;
  }
  return nullptr;
}

tU32 GetOpTypeColor(tU16 type) {
  tU32 index = 0;
  // Counts the shifts until nothing is left, which is the position of the highest set bit: 8 goes
  // through 4, 2 and 1 and gives 3. A tU16 can reach at most 15, the last colour; 0 gives index 0
  // like 1 does.
  for (tU32 v = type >> 1; v; v >>= 1) index++;
  return GetOpTypeColors()[index];
}

// A list that fills all kOpMaxParams slots has no None entry, so the bound is tested before the
// slot is read.
tU32 GetOpParamCount(const tOpDescriptor& d) {
  tU32 n = 0;
  while (n < kOpMaxParams && d.params[n].type != tParamType::None) n++;
  return n;
}

// Derives the signature from the list itself, so CheckParams can compare it with the stored one. A
// Float3, an Int and an Rgb give floats 3, ints 1 and colors 1, packed as 0x10301000.
tOpParamSignature ComputeOpParamSignature(const tOpDescriptor& d) {
  tOpParamCounts c = {};
  for (tU32 i = 0, n = GetOpParamCount(d); i < n; i++) {
    tParamType t = d.params[i].type;
    switch (GetParamKind(t)) {
      case tParamKind::Float:
        c.floats += GetParamComponents(t);
        break;
      case tParamKind::Int:
        c.ints += GetParamComponents(t);
        break;
      case tParamKind::Color:
        // Colours count once per parameter, not per component as ints and floats do.
        c.colors++;
        break;
      case tParamKind::String:
      // File has its own kind but uses string storage, so it counts among the strings.
      case tParamKind::File:
        c.strings++;
        break;
      case tParamKind::Link:
        c.links++;
        break;
      case tParamKind::Path:
        c.paths++;
        break;
    }
  }
  return PackOpParamSignature(c.strings, c.links, c.paths, c.ints, c.floats, c.colors);
}

namespace {

bool IsZero(const void* p, tU32 n) {
  const tU8* b = static_cast<const tU8*>(p);
  for (tU32 i = 0; i < n; i++) {
    if (b[i]) return false;
  }
  return true;
}

// Bytes after the terminator of a fixed text field must be zero: the table is written out
// byte for byte.
bool IsTextZeroFilled(const char* s, tU32 size) {
  // The scan stops at size, so a field without a terminator is not read past its end. It then
  // leaves len equal to size and fails the check.
  tU32 len = 0;
  while (len < size && s[len]) len++;
  return len < size && IsZero(s + len, size - len);
}

// The table being checked, so that faults can name the entry's index.
const tOpDescriptor* s_checkedTable = nullptr;

// d must be an element of the table in s_checkedTable, because its index comes from pointer
// subtraction.
void ReportFault(const tOpDescriptor& d, const char* what) {
  tString line = "Operator descriptor ";
  line += tIntToStr(int(&d - s_checkedTable));
  line += " (";
  line += d.opClass;
  line += " \"";
  line += d.name;
  line += "\"): ";
  line += what;
  tWriteLog(line.c_str());
}

// Keeps going after a fault so that one run logs as many problems of the descriptor as it can.
bool CheckParams(const tOpDescriptor& d) {
  bool ok = true;
  tU32 n = GetOpParamCount(d);
  for (tU32 i = 0; i < n; i++) {
    const tOpParamDescriptor& p = d.params[i];
    if (!IsTextZeroFilled(p.name, sizeof(p.name)) || !IsTextZeroFilled(p.items, sizeof(p.items))) {
      ReportFault(d, "parameter text not terminated and zero-filled");
      ok = false;
    }
    if (tStrEqual(GetParamTypeName(p.type), "?")) {
      ReportFault(d, "unknown parameter type word");
      ok = false;
    }
  }
  // An empty slot in the middle of a list also shows up here, since the parameters behind it lie
  // after the counted end. One report per descriptor is enough.
  for (tU32 i = n; i < kOpMaxParams; i++) {
    if (!IsZero(&d.params[i], sizeof(d.params[i]))) {
      ReportFault(d, "parameter slot after the end of the list is not empty");
      ok = false;
      break;
    }
  }
  if (d.paramSignature != ComputeOpParamSignature(d)) {
    ReportFault(d, "parameter signature does not match the parameter list");
    ok = false;
  }
  for (const tOpParamGroup& g : d.paramGroups) {
    // An empty title marks an unused group, which must be zero throughout. It does not end the
    // list: later groups are still checked.
    if (!g.title[0]) {
      if (!IsZero(&g, sizeof(g))) {
        ReportFault(d, "empty parameter group is not all zero");
        ok = false;
      }
      continue;
    }
    bool found = false;
    for (tU32 i = 0; i < n && !found; i++) found = tStrEqual(d.params[i].name, g.firstParam);
    if (!found) {
      ReportFault(d, "parameter group names no parameter of the type");
      ok = false;
    }
  }
  return ok;
}

// Sorts the keys so that duplicates become neighbours and reports whether any exist.
bool HasDuplicates(tU32* keys, tU32 count) {
  // Sorting reorders the caller's array, so afterwards a key no longer tells which descriptor it
  // came from.
  tQuickSort(keys, tI32(count), [](tU32 a, tU32 b) { return a < b; });
  for (tU32 i = 1; i < count; i++) {
    if (keys[i] == keys[i - 1]) return true;
  }
  return false;
}

}  // namespace

bool CheckOpDescriptorTable(const tOpDescriptor* table, tU32 count) {
  // The local key arrays hold kOpDescriptorCount entries, so a larger table is refused before
  // anything is written to them.
  if (count > kOpDescriptorCount) {
    tWriteLog("Operator descriptors: too many entries");
    return false;
  }
  s_checkedTable = table;
  bool ok = true;
  tU32 ids[kOpDescriptorCount];
  tU32 hashes[kOpDescriptorCount];
  for (tU32 index = 0; index < count; index++) {
    const tOpDescriptor& d = table[index];
    ids[index] = d.typeId;
    // The shortcut is sign-extended through signed char, so the hash is the same whether plain
    // char is signed or not.
    hashes[index] =
        tHashStr(d.name) ^ tHashStr(d.opClass) ^ tU32(tI32(static_cast<signed char>(d.shortcut)));
    if (!IsTextZeroFilled(d.name, sizeof(d.name)) ||
        !IsTextZeroFilled(d.opClass, sizeof(d.opClass)) ||
        !IsTextZeroFilled(d.subClass, sizeof(d.subClass))) {
      ReportFault(d, "text field not terminated and zero-filled");
      ok = false;
    }
    if (d.minInputs > d.maxInputs || d.maxInputs > kOpMaxInputs) {
      ReportFault(d, "input limits out of range");
      ok = false;
    }
    if (!CheckParams(d)) ok = false;
    // Looking only at earlier entries compares each pair once, and the report names the later one.
    for (tU32 earlier = 0; earlier < index; earlier++) {
      const tOpDescriptor& e = table[earlier];
      if (tStrEqual(e.opClass, d.opClass) && tStrEqual(e.name, d.name)) {
        ReportFault(d, "op class and name repeat an earlier type");
        ok = false;
      }
    }
  }
  // Needs the loop above to have filled the keys of all entries.
  if (HasDuplicates(ids, count)) {
    tWriteLog("Operator descriptors: a type id repeats");
    ok = false;
  }
  if (HasDuplicates(hashes, count)) {
    tWriteLog("Operator descriptors: two types share the hash of name, op class and shortcut");
    ok = false;
  }
  s_checkedTable = nullptr;
  return ok;
}

bool CheckOpDescriptors() { return CheckOpDescriptorTable(g_opDescriptors, kOpDescriptorCount); }

// The result of the check is dropped: a faulty table is logged, but start-up continues.
void InitOpDescriptors() {
  GetOpTypeColors();
  CheckOpDescriptors();
}

namespace {
// Runs the consistency pass before main; the table itself needs no start-up work.
[[maybe_unused]] const bool s_opDescriptorsChecked = (InitOpDescriptors(), true);
}  // namespace
