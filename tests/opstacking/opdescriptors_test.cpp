/*
 * Checks the static table of operator descriptors and the functions that search and decode it.
 * Three values are copied out of the table during static initialisation and compared in the first
 * test, so that test depends on code that ran before main. The whole-table tests then walk the
 * rows and recompute counts, signatures, hashes and colours independently. The consistency pass
 * runs on copies of the table that are damaged in one place at a time, with its messages read
 * through a log capture. The remaining tests pin lookups and single rows, mostly reached through
 * the helper that fetches a descriptor by class and name.
 */
#include "opstacking/opdescriptors.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/log_capture.hpp"
#include "tests/support/op_params.hpp"

namespace {

// Read during the static initialisation of this file, before main: the table must already be
// complete then, whatever the order of initialisation between files.
const tOpDescriptor* const s_fillAtStart = FindOpDescriptor("Bitmap", "Fill");
// Reads the row directly, without a lookup, so it shows whether the last row was filled in at that
// moment.
const tU32 s_lastIdAtStart = g_opDescriptors[kOpDescriptorCount - 1].typeId;
// Row 112 is the Material type and slot 26 the last of its 27 parameters, the longest list in the
// table. Copying into a std::string fixes the text as it was at start-up; a pointer would show
// whatever is there once the test runs.
const std::string s_lastParamAtStart = g_opDescriptors[112].params[26].name;

std::set<std::string> Names(std::initializer_list<const char*> list) {
  std::set<std::string> s;
  for (const char* n : list) s.insert(n);
  return s;
}

// Each step multiplies by 33 and adds the character, wrapping modulo 2^32: "A" gives 5381 * 33 +
// 65 = 177638. The cast through signed char sign-extends bytes above 127, so the result is the
// same whether plain char is signed or not.
tU32 Djb2(const char* s) {
  tU32 h = 5381;
  for (; *s; s++) h = h * 33 + tU32(tI32(static_cast<signed char>(*s)));
  return h;
}

// Fetches a descriptor for tests that expect it to exist. A failed lookup is recorded with the
// non-fatal EXPECT, because ASSERT needs a function returning void, and the caller then gets a
// zeroed static descriptor so that the test can go on reading fields without a null reference.
const tOpDescriptor& Op(const char* opClass, const char* name) {
  const tOpDescriptor* d = FindOpDescriptor(opClass, name);
  EXPECT_NE(d, nullptr) << opClass << " " << name;
  static const tOpDescriptor empty{};
  return d ? *d : empty;
}

// Packs red into the lowest byte and alpha into the highest: Rgba(110, 110, 110, 255) is
// 0xFF6E6E6E. Components are not masked, so a value above 255 would spill into its neighbour.
tU32 Rgba(tU32 r, tU32 g, tU32 b, tU32 a) { return r | g << 8 | b << 16 | a << 24; }

// Compares raw bytes, so padding inside the object counts, and a float holding -0.0 fails because
// its sign bit is set. A length of zero gives true.
bool AllZero(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; i++) {
    if (b[i]) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The table as a whole
// ---------------------------------------------------------------------------------------------

TEST(OpDescriptorTable, IsCompleteBeforeMain) {
  // Compares addresses: the lookup must return a pointer into the table itself, which
  // GetOpDescriptorIndex also relies on.
  EXPECT_EQ(s_fillAtStart, &g_opDescriptors[0]);
  EXPECT_EQ(s_lastIdAtStart, 210u);
  EXPECT_EQ(s_lastParamAtStart, "Max 2ndary rays");
}

TEST(OpDescriptorTable, HasUniqueIdsPairsAndHashes) {
  // There are 139 rows but ids run up to 210, so ids have gaps and cannot be used as row indexes.
  EXPECT_EQ(sizeof(g_opDescriptors) / sizeof(g_opDescriptors[0]), 139u);
  std::set<tU32> ids, hashes;
  std::set<std::pair<std::string, std::string>> pairs;
  std::set<std::pair<std::string, char>> shortcuts;
  for (const tOpDescriptor& d : g_opDescriptors) {
    // insert().second is false when the value is already in the set, so the later row of a
    // repeated pair is the one reported.
    EXPECT_TRUE(ids.insert(d.typeId).second) << "id " << int(d.typeId);
    EXPECT_TRUE(pairs.insert({d.opClass, d.name}).second) << d.opClass << " " << d.name;
    // XOR does not care about order, so swapping class and name gives the same hash. Unique pairs
    // therefore do not guarantee unique hashes, and both are tested.
    tU32 h = Djb2(d.name) ^ Djb2(d.opClass) ^ tU32(tI32(static_cast<signed char>(d.shortcut)));
    EXPECT_TRUE(hashes.insert(h).second) << d.name;
    // A blank means the type has no shortcut and may repeat freely. Other shortcuts need to be
    // unique only within their class, so two classes can use the same letter.
    if (d.shortcut != ' ') {
      EXPECT_TRUE(shortcuts.insert({d.opClass, d.shortcut}).second) << d.opClass << " " << d.name;
    }
    EXPECT_LE(d.typeId, 210);
  }
  EXPECT_TRUE(CheckOpDescriptors());
}

namespace {

// Replaces a fixed text field, zero-filling it as the table does.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  // Clearing first matters when the new text is shorter: "Fill" written over "Perlin" would
  // otherwise leave the final n behind the terminator. The text must be shorter than N, since
  // strcpy does not check the size.
  memset(field, 0, N);
  strcpy(field, text);
}

}  // namespace

// The consistency pass must notice each kind of fault in an otherwise sound copy of the table,
// and say which.
TEST(OpDescriptorTable, ConsistencyCheckFindsFaults) {
  typedef std::vector<tOpDescriptor> Table;
  // The message is a fragment that must appear in the log. Where it starts with a number, that is
  // the index of the row being spoiled, so the test also checks that the right row is blamed.
  struct Case {
    const char* message;
    std::function<void(Table&)> spoil;
  } cases[] = {
      {"a type id repeats", [](Table& t) { t[5].typeId = t[90].typeId; }},
      {"(Bitmap \"Fill\"): op class and name repeat", [](Table& t) { SetText(t[1].name, "Fill"); }},
      // Name and class swapped: a different pair with the same hash.
      {"share the hash",
       [](Table& t) {
         SetText(t[1].name, "Bitmap");
         SetText(t[1].opClass, "Fill");
         // The shortcut is the third term of the hash. Row 1 now holds row 0's two names the other
         // way round, and with the same shortcut as well the hashes become equal while the pairs
         // still differ.
         t[1].shortcut = t[0].shortcut;
       }},
      {"0 (Bitmap \"Fill\"): parameter signature",
       [](Table& t) { t[0].paramSignature += 1u << 12; }},
      {"0 (Bitmap \"Fill\"): parameter slot after the end",
       [](Table& t) { t[0].params[3].minValue = 1; }},
      {"1 (Bitmap \"Perlin\"): parameter slot after the end",
       [](Table& t) { t[1].params[2] = tOpParamDescriptor{}; }},
      {"3 (Bitmap \"Cells\"): parameter group names no parameter",
       [](Table& t) { SetText(t[3].paramGroups[0].firstParam, "amplify"); }},
      {"0 (Bitmap \"Fill\"): text field not terminated", [](Table& t) { t[0].name[20] = 'x'; }},
      {"7 (Bitmap \"Adjust\"): parameter text not terminated",
       [](Table& t) { t[7].params[0].items[100] = 'x'; }},
      {"32 (Mesh \"Merge\"): input limits", [](Table& t) { t[32].maxInputs = 65; }},
      {"0 (Bitmap \"Fill\"): unknown parameter type",
       [](Table& t) { t[0].params[0].type = tParamType(0x100000); }},
  };
  // The untouched copy is the starting point for each case, so one fault never carries over into
  // the next.
  const Table sound(g_opDescriptors, g_opDescriptors + kOpDescriptorCount);
  tLogCapture log;
  // The undamaged copy has to pass silently first; otherwise a failure further down could come
  // from the copying and not from the fault that was put in.
  EXPECT_TRUE(CheckOpDescriptorTable(sound.data(), tU32(sound.size())));
  EXPECT_TRUE(log.lines.empty());
  for (const Case& c : cases) {
    Table t = sound;
    c.spoil(t);
    // Without this, a message left by the previous case could satisfy the search for the current
    // one.
    log.lines.clear();
    EXPECT_FALSE(CheckOpDescriptorTable(t.data(), tU32(t.size()))) << c.message;
    EXPECT_TRUE(log.Contains(c.message)) << c.message;
  }
}

TEST(OpDescriptorTable, ParameterListsAreTerminatedAndCounted) {
  tU32 total = 0, most = 0;
  const tOpDescriptor* largest = nullptr;
  for (const tOpDescriptor& d : g_opDescriptors) {
    tU32 n = 0;
    while (n < kOpMaxParams && d.params[n].type != tParamType::None) n++;
    // The count is the index of the first None slot, or kOpMaxParams when the list fills the
    // array; the loop above finds it without the library.
    EXPECT_EQ(GetOpParamCount(d), n);
    // Starts at the terminating slot itself, so None has to be represented by zero bytes as well.
    for (tU32 i = n; i < kOpMaxParams; i++) {
      EXPECT_TRUE(AllZero(&d.params[i], sizeof(d.params[i]))) << d.name << " slot " << i;
    }
    for (tU32 i = 0; i < n; i++) {
      const tOpParamDescriptor& p = d.params[i];
      size_t len = strlen(p.name);
      EXPECT_GT(len, 0u) << d.name;
      // Includes the terminator and everything behind it, so stale characters after a shorter name
      // are noticed.
      EXPECT_TRUE(AllZero(p.name + len, sizeof(p.name) - len)) << p.name;
    }
    for (const char* text : {d.name, d.opClass, d.subClass}) {
      // strnlen stops at 32, so an unterminated field yields 32 and the ASSERT ends the test
      // before the subtraction below is used.
      size_t len = strnlen(text, 32);
      ASSERT_LT(len, 32u);
      EXPECT_TRUE(AllZero(text + len, 32 - len)) << d.name;
    }
    total += n;
    // The strict comparison keeps the first row if several share the highest count.
    if (n > most) {
      most = n;
      largest = &d;
    }
  }
  // Fixed totals catch a parameter dropped or added anywhere, which the per-row checks would
  // accept as a consistent list. Adding a parameter on purpose means changing this number.
  EXPECT_EQ(total, 710u);
  EXPECT_EQ(most, 27u);
  ASSERT_NE(largest, nullptr);
  EXPECT_STREQ(largest->name, "Material");
  const char* empty[3][2] = {{"Bitmap", "Mask"}, {"Mesh", "Merge"}, {"Misc", "Nop"}};
  for (const auto& e : empty) {
    EXPECT_EQ(GetOpParamCount(Op(e[0], e[1])), 0u) << e[1];
    EXPECT_EQ(Op(e[0], e[1]).paramSignature, 0u) << e[1];
  }
}

// The stored signatures are written by hand beside each parameter list; count again here from
// the type words alone.
TEST(OpDescriptorTable, SignaturesMatchTheirParameters) {
  for (const tOpDescriptor& d : g_opDescriptors) {
    tU32 strings = 0, links = 0, paths = 0, ints = 0, floats = 0, colors = 0;
    for (tU32 i = 0; i < GetOpParamCount(d); i++) {
      switch (d.params[i].type) {
        case tParamType::Int:
          ints += 1;
          break;
        case tParamType::Int2:
          ints += 2;
          break;
        case tParamType::Int3:
          ints += 3;
          break;
        case tParamType::Int4:
          ints += 4;
          break;
        // Enum, Flags and Bool are stored as one integer each, so they add to the int count like a
        // plain Int.
        case tParamType::Enum:
        case tParamType::Flags:
        case tParamType::Bool:
          ints += 1;
          break;
        case tParamType::Float:
          floats += 1;
          break;
        case tParamType::Float2:
          floats += 2;
          break;
        case tParamType::Float3:
          floats += 3;
          break;
        case tParamType::Float4:
          floats += 4;
          break;
        // A colour counts once whatever its number of channels, although GetParamComponents
        // reports 3 or 4 for it.
        case tParamType::Rgb:
        case tParamType::Rgba:
          colors++;
          break;
        case tParamType::String:
        case tParamType::Text:
        case tParamType::File:
          strings++;
          break;
        case tParamType::Link:
          links++;
          break;
        case tParamType::Path:
          paths++;
          break;
        // Cannot be reached while GetOpParamCount stops at the first None; getting here means the
        // count ran past the end of the list.
        case tParamType::None:
          ADD_FAILURE();
          break;
      }
    }
    // Single-parameter rows tested further down show the units of some fields: one link is 1 << 4
    // (Load) and one path is 1 << 9 (Path), while Fill shows ints starting at bit 12 and colours
    // at bit 28.
    tOpParamCounts c = UnpackOpParamSignature(d.paramSignature);
    EXPECT_EQ(c.strings, strings) << d.name;
    EXPECT_EQ(c.links, links) << d.name;
    EXPECT_EQ(c.paths, paths) << d.name;
    EXPECT_EQ(c.ints, ints) << d.name;
    EXPECT_EQ(c.floats, floats) << d.name;
    EXPECT_EQ(c.colors, colors) << d.name;
    // Ties the library's own counting to the stored value too, so the hand count, the unpacked
    // fields and the computed word must all agree.
    EXPECT_EQ(ComputeOpParamSignature(d), d.paramSignature) << d.name;
  }
  // Fill: an Int2 and an Rgba give 2 int components and 1 colour, nothing else.
  EXPECT_EQ(Op("Bitmap", "Fill").paramSignature, (2u << 12) | (1u << 28));
}

TEST(OpDescriptorTable, ValuesFitTheirParameterTypes) {
  for (const tOpDescriptor& d : g_opDescriptors) {
    for (tU32 i = 0; i < GetOpParamCount(d); i++) {
      const tOpParamDescriptor& p = d.params[i];
      if (p.type == tParamType::Enum) {
        // Bars separate the items, so there is one more alternative than bars: "Off|Alpha|Add" has
        // two bars and allows defaults 0 to 2.
        tI32 alternatives = 1;
        for (const char* c = p.items; *c; c++) alternatives += *c == '|';
        EXPECT_GE(p.defaultValue.i[0], 0) << p.name;
        EXPECT_LT(p.defaultValue.i[0], alternatives) << d.name << " " << p.name;
      } else if (p.type == tParamType::Flags) {
        // One bit per single-item group, ceil(log2 n) bits for a group of n alternatives.
        tU32 bits = 0;
        // Semicolons separate groups. "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear" has two
        // groups of three, each needing 2 bits, so defaults must be below 16.
        for (const char* g = p.items; *g;) {
          tU32 n = 1;
          const char* c = g;
          for (; *c && *c != ';'; c++) n += *c == '|';
          tU32 width = 0;
          while ((1u << width) < n) width++;
          // The width loop gives 0 for a lone item, yet such an item is an on/off switch and needs
          // a bit. "X+;X-;Y+;Y-;Z+;Z-" therefore takes 6 bits, and its default of 63 just fits
          // below 64.
          bits += n == 1 ? 1 : width;
          // Skips the semicolon, or stays on the terminator so that the outer loop ends.
          g = *c ? c + 1 : c;
        }
        // The unsigned cast turns a negative default into a huge number, which then fails the
        // bound.
        EXPECT_LT(tU32(p.defaultValue.i[0]), 1u << bits) << d.name << " " << p.name;
      } else if (p.type == tParamType::Bool) {
        EXPECT_TRUE(p.defaultValue.i[0] == 0 || p.defaultValue.i[0] == 1) << p.name;
      } else {
        EXPECT_EQ(p.items[0], 0) << p.name;
      }
      if (p.type == tParamType::Link) {
        EXPECT_NE(p.linkTypes, 0u) << p.name;
        EXPECT_TRUE(AllZero(&p.defaultValue, sizeof(p.defaultValue))) << p.name;
      } else {
        EXPECT_EQ(p.linkTypes, 0u) << p.name;
        EXPECT_FALSE(p.required) << p.name;
      }
      // Only the order of the bounds is checked. The default is not compared with them, because
      // some rows hold one outside its range, such as Samples of SSAO2 with 10 against 12 to 32.
      if (IsParamNumeric(p.type)) {
        EXPECT_LE(p.minValue, p.maxValue) << d.name << " " << p.name;
      }
      if (GetParamStorage(p.type) == tParamStorage::String) {
        ASSERT_NE(p.defaultValue.s, nullptr) << p.name;
      }
    }
    for (const tOpParamGroup& g : d.paramGroups) {
      // A heading without a title is an unused slot and must be zero throughout, so a forgotten
      // title beside a filled firstParam is caught here.
      if (!g.title[0]) {
        EXPECT_TRUE(AllZero(&g, sizeof(g))) << d.name;
        continue;
      }
      // The heading is tied to its parameter by exact text, so renaming a parameter without its
      // heading fails here.
      bool found = false;
      for (tU32 i = 0; i < GetOpParamCount(d); i++)
        found |= !strcmp(d.params[i].name, g.firstParam);
      EXPECT_TRUE(found) << d.name << ": heading \"" << g.title << "\"";
    }
  }
}

TEST(OpDescriptorTable, ColoursFollowTheOutputType) {
  struct Case {
    tU16 type;
    tU32 color;
  } cases[] = {
      {0xffff, Rgba(110, 110, 110, 255)}, {32768, Rgba(110, 110, 110, 255)},
      {4, Rgba(90, 140, 60, 255)},        {1, Rgba(60, 90, 120, 255)},
      {2, Rgba(110, 110, 110, 255)},      {8, Rgba(140, 140, 40, 255)},
      {16, Rgba(70, 40, 90, 255)},        {32, Rgba(170, 70, 0, 255)},
      {2048, Rgba(130, 50, 100, 255)},    {4096, Rgba(130, 50, 100, 255)},
      {8192, Rgba(150, 110, 70, 255)},    {16384, Rgba(110, 110, 110, 255)},
      {4 | 1, Rgba(90, 140, 60, 255)},  // the highest bit decides
  };
  // Combined masks follow their highest set bit: 4 | 1 takes the colour of 4, and 0xffff takes
  // that of 32768.
  for (const Case& c : cases) EXPECT_EQ(GetOpTypeColor(c.type), c.color) << c.type;
  for (const tOpDescriptor& d : g_opDescriptors) {
    EXPECT_EQ(d.color, GetOpTypeColor(tU16(d.outputType))) << d.name;
  }
  int anyTypes = 0;
  for (const tOpDescriptor& d : g_opDescriptors) anyTypes += d.outputType == tOpResultType::Any;
  // The four are Nop, Load and Store, checked in StructureTypesForwardAnything, and
  // SwarmAttractor, checked below.
  EXPECT_EQ(anyTypes, 4);
  EXPECT_EQ(Op("Misc", "SwarmAttractor").outputType, tOpResultType::Any);
}

// Storage, kind and numeric are separate properties. Enum is stored as an int but is not numeric,
// colours are stored as ints yet have their own kind and are numeric, and File shares string
// storage while keeping its own kind.
TEST(OpDescriptorTable, ParamTypeWordsDecode) {
  struct Case {
    tParamType type;
    const char* name;
    tU32 number;
    tParamStorage storage;
    tParamKind kind;
    tU32 components;
    bool numeric;
  } cases[] = {
      {tParamType::Int, "Int", 1, tParamStorage::Int, tParamKind::Int, 1, true},
      {tParamType::Int4, "Int4", 4, tParamStorage::Int, tParamKind::Int, 4, true},
      {tParamType::Float2, "Float2", 6, tParamStorage::Float, tParamKind::Float, 2, true},
      {tParamType::Float4, "Float4", 8, tParamStorage::Float, tParamKind::Float, 4, true},
      {tParamType::Enum, "Enum", 9, tParamStorage::Int, tParamKind::Int, 1, false},
      {tParamType::Flags, "Flags", 10, tParamStorage::Int, tParamKind::Int, 1, false},
      {tParamType::Bool, "Bool", 11, tParamStorage::Int, tParamKind::Int, 1, false},
      {tParamType::Rgb, "Rgb", 12, tParamStorage::Int, tParamKind::Color, 3, true},
      {tParamType::Rgba, "Rgba", 13, tParamStorage::Int, tParamKind::Color, 4, true},
      {tParamType::Text, "Text", 15, tParamStorage::String, tParamKind::String, 1, false},
      {tParamType::File, "File", 17, tParamStorage::String, tParamKind::File, 1, false},
      {tParamType::Link, "Link", 18, tParamStorage::Int, tParamKind::Link, 1, false},
      {tParamType::Path, "Path", 19, tParamStorage::Path, tParamKind::Path, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(GetParamTypeName(c.type), c.name);
    EXPECT_EQ(GetParamTypeNumber(c.type), c.number) << c.name;
    EXPECT_EQ(GetParamStorage(c.type), c.storage) << c.name;
    EXPECT_EQ(GetParamKind(c.type), c.kind) << c.name;
    EXPECT_EQ(GetParamComponents(c.type), c.components) << c.name;
    EXPECT_EQ(IsParamNumeric(c.type), c.numeric) << c.name;
  }
  // An unknown word still yields a printable string, so messages about a bad type can be built
  // without a null check.
  EXPECT_STREQ(GetParamTypeName(tParamType(0x100000)), "?");
}

// ---------------------------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------------------------

TEST(FindOpDescriptor, MatchesClassAndNameExactly) {
  // The misses differ from a real entry in case, in a trailing blank or in the class alone. Text
  // and Transform each appear under two classes, which shows that the name by itself does not
  // identify a row.
  struct Case {
    const char* opClass;
    const char* name;
    int index;  // -1: not found
  } cases[] = {
      {"Bitmap", "Fill", 0},
      {"Bitmap", "fill", -1},
      {"bitmap", "Fill", -1},
      {"Bitmap", "Fill ", -1},
      {"Mesh", "Fill", -1},
      {"Misc", "Text", 65},
      {"Bitmap", "Text", 21},
      {"Mesh", "Transform", 31},
      {"Model", "Transform", 71},
      {"Effect", "Clouds", 138},
      {"City", "Lot Subdivision", 132},
      {"", "", -1},
  };
  for (const Case& c : cases) {
    const tOpDescriptor* d = FindOpDescriptor(c.opClass, c.name);
    if (c.index < 0) {
      EXPECT_EQ(d, nullptr) << c.opClass << " " << c.name;
    } else {
      ASSERT_NE(d, nullptr) << c.opClass << " " << c.name;
      EXPECT_EQ(GetOpDescriptorIndex(d), tU32(c.index)) << c.name;
    }
  }
  ASSERT_NE(FindOpDescriptorById(210), nullptr);
  // Id and row index diverge along the table: id 210 sits in row 138. Id 23 is one of the gaps and
  // must give null.
  EXPECT_EQ(GetOpDescriptorIndex(FindOpDescriptorById(210)), 138u);
  EXPECT_EQ(GetOpDescriptorIndex(FindOpDescriptorById(0)), 0u);
  EXPECT_EQ(FindOpDescriptorById(23), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Spot checks of whole descriptors and odd parameters
// ---------------------------------------------------------------------------------------------

TEST(OpDescriptorEntries, BitmapFill) {
  const tOpDescriptor& d = g_opDescriptors[0];
  EXPECT_EQ(d.typeId, 0);
  EXPECT_STREQ(d.opClass, "Bitmap");
  EXPECT_STREQ(d.name, "Fill");
  EXPECT_EQ(d.shortcut, 'f');
  EXPECT_STREQ(d.subClass, "Generator");
  EXPECT_EQ(d.outputType, tOpResultType::Bitmap);
  EXPECT_EQ(d.minInputs, 0u);
  EXPECT_EQ(d.maxInputs, 0u);
  EXPECT_EQ(d.execFlags, 0);
  EXPECT_STREQ(d.execName, "tBmpFillOp_Exec");
  EXPECT_EQ(d.gizmoName, nullptr);
  ASSERT_EQ(GetOpParamCount(d), 2u);
  EXPECT_EQ(d.params[0].type, tParamType::Int2);
  EXPECT_STREQ(d.params[0].name, "Size");
  EXPECT_EQ(d.params[0].defaultValue.i[0], 512);
  EXPECT_EQ(d.params[0].defaultValue.i[1], 512);
  // Bounds are floats even for integer parameters, and the single pair covers both components of
  // Size.
  EXPECT_EQ(d.params[0].minValue, 1.f);
  EXPECT_EQ(d.params[0].maxValue, 16384.f);
  EXPECT_EQ(d.params[1].type, tParamType::Rgba);
  EXPECT_STREQ(d.params[1].name, "Color");
  const tI32 black[4] = {0, 0, 0, 255};
  EXPECT_EQ(memcmp(d.params[1].defaultValue.i, black, sizeof(black)), 0);
  EXPECT_EQ(d.params[1].maxValue, 255.f);
  EXPECT_TRUE(AllZero(d.paramGroups, sizeof(d.paramGroups)));
}

TEST(OpDescriptorEntries, StructureTypesForwardAnything) {
  for (const char* name : {"Nop", "Load", "Store"}) {
    const tOpDescriptor& d = Op("Misc", name);
    EXPECT_EQ(d.outputType, tOpResultType::Any) << name;
    EXPECT_EQ(d.execFunc, nullptr) << name;
    EXPECT_EQ(d.execName, nullptr) << name;
    EXPECT_EQ(d.color, Rgba(110, 110, 110, 255)) << name;
    EXPECT_STREQ(d.subClass, "Structure");
  }
  EXPECT_EQ(Op("Misc", "Nop").minInputs, 1u);
  EXPECT_EQ(Op("Misc", "Store").maxInputs, 1u);
  EXPECT_EQ(Op("Misc", "Store").inputTypes[0], 0xffffu);
  const tOpDescriptor& load = Op("Misc", "Load");
  EXPECT_EQ(load.maxInputs, 0u);
  ASSERT_EQ(GetOpParamCount(load), 1u);
  EXPECT_EQ(load.params[0].type, tParamType::Link);
  EXPECT_STREQ(load.params[0].name, "Load");
  EXPECT_EQ(load.params[0].linkTypes, 0xffffu);
  EXPECT_TRUE(load.params[0].required);
  EXPECT_EQ(load.paramSignature, 1u << 4);
  // Every other type names its exec function, after its class and name.
  for (const tOpDescriptor& d : g_opDescriptors) {
    if (d.execName == nullptr) continue;
    std::string n = d.execName;
    EXPECT_EQ(n.substr(0, 1), "t");
    // "_Exec" is five characters long. A name shorter than that would make the subtraction wrap
    // and substr throw.
    EXPECT_EQ(n.substr(n.size() - 5), "_Exec") << n;
  }
  // These two names do not follow the class and type name directly, so an exec name has to be read
  // from the row and cannot be built from the other fields.
  EXPECT_STREQ(Op("Model", "Swarm").execName, "tSwarmOpResult_Exec");
  EXPECT_STREQ(Op("Mesh", "tSVG").execName, "tMeshSvgOp_Exec");
}

TEST(OpDescriptorEntries, InputRulesAndExecFlags) {
  const tOpDescriptor& swarm = Op("Model", "Swarm");
  EXPECT_EQ(swarm.minInputs, 0u);
  EXPECT_EQ(swarm.maxInputs, 8u);
  EXPECT_EQ(swarm.inputTypes[0], 0xffffu);
  // Up to eight inputs are allowed, yet only the first slot carries a mask; the others are
  // expected to stay zero.
  for (tU32 i = 1; i < 8; i++) EXPECT_EQ(swarm.inputTypes[i], 0u) << i;

  const tOpDescriptor& nixie = Op("Model", "Nixie");
  EXPECT_EQ(nixie.minInputs, 2u);
  EXPECT_EQ(nixie.maxInputs, 33u);
  EXPECT_EQ(nixie.inputTypes[0], tOpTypeBits(tOpResultType::Material));
  // One material followed by 32 further inputs makes the maximum of 33, and the slot after them
  // must be empty.
  for (tU32 i = 1; i <= 32; i++) EXPECT_EQ(nixie.inputTypes[i], 1u) << i;
  EXPECT_EQ(nixie.inputTypes[33], 0u);

  const tOpDescriptor& merge = Op("Mesh", "Merge");
  // 64 is the largest limit used here; ConsistencyCheckFindsFaults sets this same row to 65 and
  // expects a complaint.
  EXPECT_EQ(merge.maxInputs, 64u);
  for (tU32 i = 0; i < 64; i++) EXPECT_EQ(merge.inputTypes[i], 1u) << i;

  EXPECT_EQ(Op("Mesh", "Set material").inputTypes[1], tOpTypeBits(tOpResultType::Material));
  EXPECT_EQ(Op("Sequencer", "Overlay").inputTypes[0],
            tOpResultType::Material | tOpResultType::Bitmap | tOpResultType::RenderTarget);
  EXPECT_EQ(Op("Misc", "Building Grammar").inputTypes[63],
            tOpResultType::Mesh | tOpResultType::Model);

  // The flags are bits that can be combined: 6 on Particles is 2 | 4.
  struct Case {
    const char* opClass;
    const char* name;
    tU8 flags;
  } cases[] = {
      {"Model", "Model", 1},
      {"Sequencer", "Overlay", 2},
      {"Bitmap", "Merge", 4},
      {"Model", "Particles", 6},
      {"Mesh", "GeneticEvolution", 4},
      {"Effect", "Merge", 4},
      {"Effect", "Raytrace", 0},
      {"City", "City", 4},
      {"Misc", "Text", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(Op(c.opClass, c.name).execFlags, c.flags) << c.name;
  EXPECT_TRUE(HasOpExecFlag(Op("Model", "Particles").execFlags, tOpExecFlags::PassUnresolved));
  EXPECT_FALSE(HasOpExecFlag(Op("Model", "Particles").execFlags, tOpExecFlags::PassOp));
}

TEST(OpDescriptorEntries, GizmoCallbacks) {
  std::set<std::string> types, callbacks;
  for (const tOpDescriptor& d : g_opDescriptors) {
    if (!d.gizmoName) continue;
    types.insert(std::string(d.opClass) + " " + d.name);
    callbacks.insert(d.gizmoName);
  }
  EXPECT_EQ(types, Names({"Mesh Transform", "Mesh Select cube", "Mesh Bend", "Model Building",
                          "Model Transform", "Model Light", "Model Instancing",
                          "Model SwarmParticles", "City City", "City Lot Subdivision"}));
  // Ten types use eight distinct callbacks, since some share one: Instancing and Lot Subdivision
  // carry callbacks named after another type.
  EXPECT_EQ(callbacks.size(), 8u);
  EXPECT_STREQ(Op("Model", "Instancing").gizmoName, "tModelTransformOp_Gizmo");
  EXPECT_STREQ(Op("City", "Lot Subdivision").gizmoName, "tCityCityOp_Gizmo");
}

TEST(OpDescriptorEntries, NamesKeepTheirBlanks) {
  struct Case {
    const char* opClass;
    const char* op;
    const char* param;
    tParamType type;
  } cases[] = {
      {"Bitmap", "Perlin", "Color 0 ", tParamType::Rgba},
      {"Bitmap", "Rect", "Color 0 ", tParamType::Rgba},
      {"Bitmap", "Glow", "Color ", tParamType::Rgba},
      {"Misc", "Material", "Environment  flags", tParamType::Flags},
      {"Model", "Particles", "Emission frequency [1/s]", tParamType::Float},
      {"Model", "Swarm", "Weights: Coll, Cohe, Align, Hit", tParamType::Float4},
      {"Model", "Swarm", "#Entities", tParamType::Int},
      {"Mesh", "Multiply", "Random trans.", tParamType::Float3},
      {"Effect", "DoF2", "Max bokeh(CoC) size", tParamType::Float},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tOpParam(Op(c.opClass, c.op), c.param).type, c.type) << c.param;
  // "Color 0" is seven characters, so index 7 holds the trailing blank here and would hold the
  // terminator without it.
  EXPECT_EQ(FindOpDescriptor("Bitmap", "Perlin")->params[5].name[7], ' ');
  // Without the blank the names do not match.
  const tOpDescriptor& perlin = Op("Bitmap", "Perlin");
  for (tU32 i = 0; i < GetOpParamCount(perlin); i++) EXPECT_STRNE(perlin.params[i].name, "Color 0");
}

TEST(OpDescriptorEntries, Material) {
  const tOpDescriptor& d = Op("Misc", "Material");
  EXPECT_EQ(GetOpDescriptorIndex(&d), 112u);
  EXPECT_EQ(d.typeId, 151);
  EXPECT_EQ(d.shortcut, 'm');
  EXPECT_EQ(d.outputType, tOpResultType::Material);
  ASSERT_EQ(GetOpParamCount(d), 27u);
  const char* flagsItems = "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear";
  struct Case {
    const char* name;
    tI32 value;
  } flags[] = {{"Diffuse flags", 4},     {"Bump flags", 0},     {"Specular flags", 4},
               {"Roughness flags", 4},   {"Metallic flags", 4}, {"Emissive flags", 4},
               {"Environment  flags", 8}};
  // Both defaults in use, 4 and 8, as well as 0, fit the 4 bits that the two groups of three need.
  // The double blank in "Environment  flags" is part of the name, and the lookup needs it.
  for (const Case& c : flags) {
    const tOpParamDescriptor& p = tOpParam(d, c.name);
    EXPECT_EQ(p.type, tParamType::Flags) << c.name;
    EXPECT_STREQ(p.items, flagsItems) << c.name;
    EXPECT_EQ(p.defaultValue.i[0], c.value) << c.name;
  }
  EXPECT_EQ(tOpParam(d, "Diffuse map").linkTypes, tOpTypeBits(tOpResultType::Texture2D));
  EXPECT_FALSE(tOpParam(d, "Diffuse map").required);
  EXPECT_EQ(tOpParam(d, "Environment map").linkTypes, tOpTypeBits(tOpResultType::TextureCube));
  EXPECT_STREQ(tOpParam(d, "Blending").items, "Off|Alpha|Add|Add smooth|Subtract|Mul|Mul x2");
  EXPECT_FLOAT_EQ(tOpParam(d, "Reflection amount").maxValue, 0.999f);
  EXPECT_FLOAT_EQ(tOpParam(d, "Refractive index").defaultValue.f[0], 1.31f);
  EXPECT_STREQ(d.params[26].name, "Max 2ndary rays");
  const char* groups[4][2] = {{"General", "Render pass"},
                              {"Shading", "Lighted"},
                              {"Texture maps", "Diffuse map"},
                              {"Raytracer", "Reflection"}};
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ(d.paramGroups[i].title, groups[i][0]);
    EXPECT_STREQ(d.paramGroups[i].firstParam, groups[i][1]);
  }
  // An empty fifth title shows that the list ends after exactly four headings.
  EXPECT_EQ(d.paramGroups[4].title[0], 0);
}

TEST(OpDescriptorEntries, LinksAndTheirMasks) {
  const tOpDescriptor& cube = Op("Misc", "Texture cube");
  ASSERT_EQ(GetOpParamCount(cube), 7u);
  // The six faces come first and are all required bitmap links; the seventh parameter is a plain
  // switch.
  for (tU32 i = 0; i < 6; i++) {
    EXPECT_EQ(cube.params[i].type, tParamType::Link);
    EXPECT_EQ(cube.params[i].linkTypes, tOpTypeBits(tOpResultType::Bitmap));
    EXPECT_TRUE(cube.params[i].required) << cube.params[i].name;
  }
  EXPECT_STREQ(cube.params[5].name, "Back face");
  EXPECT_EQ(cube.params[6].type, tParamType::Bool);

  const tOpDescriptor& particles = Op("Model", "Particles");
  EXPECT_TRUE(tOpParam(particles, "Emitter mesh").required);
  EXPECT_EQ(tOpParam(particles, "Emitter mesh").linkTypes, tOpTypeBits(tOpResultType::Mesh));
  // A link can be optional and still restrict its target: Size may be left unset, but its mask
  // names only the Path type.
  EXPECT_FALSE(tOpParam(particles, "Size").required);
  EXPECT_EQ(tOpParam(particles, "Size").linkTypes, tOpTypeBits(tOpResultType::Path));
  EXPECT_EQ(Op("Misc", "Building Grammar").params[0].linkTypes, tOpTypeBits(tOpResultType::Text));
  EXPECT_EQ(tOpParam(Op("Model", "City buildings"), "Business high density").linkTypes,
            tOpTypeBits(tOpResultType::BuildingGrammar));
  EXPECT_EQ(tOpParam(Op("Effect", "Raytrace"), "Scene").linkTypes,
            tOpTypeBits(tOpResultType::Scene));
  EXPECT_EQ(tOpParam(Op("Effect", "Save"), "Render target").linkTypes,
            tOpTypeBits(tOpResultType::RenderTarget));
  EXPECT_EQ(tOpParam(Op("Model", "Assemble"), "Marker model POV").linkTypes,
            tOpTypeBits(tOpResultType::POV));
}

TEST(OpDescriptorEntries, DefaultsAndRanges) {
  const tOpParamDescriptor& samples = tOpParam(Op("Effect", "SSAO2"), "Samples");
  EXPECT_EQ(samples.defaultValue.i[0], 10);  // stored outside its range, as given
  EXPECT_EQ(samples.minValue, 12.f);
  EXPECT_EQ(samples.maxValue, 32.f);
  const tOpParamDescriptor& fall = tOpParam(Op("Model", "Swarm"), "Hit Fall Scale");
  // Another default below its own minimum, 0 against 0.1, so code reading defaults cannot assume
  // they lie in range.
  EXPECT_EQ(fall.defaultValue.f[0], 0.f);
  // 0.1 has no exact float form, so a tolerant comparison is used; 0 and 4 are exact and can be
  // compared directly.
  EXPECT_FLOAT_EQ(fall.minValue, 0.1f);
  EXPECT_EQ(fall.maxValue, 4.f);

  // The largest finite float, used in the table as a bound that excludes no finite value on that
  // side.
  const tF32 big = 3.4028235e38f;
  const tOpParamDescriptor& angle = tOpParam(Op("Bitmap", "Roto zoom"), "Angle");
  EXPECT_EQ(angle.minValue, -big);
  EXPECT_EQ(angle.maxValue, big);
  const tOpParamDescriptor& gamma = tOpParam(Op("Bitmap", "Adjust"), "Gamma");
  EXPECT_EQ(gamma.minValue, 0.f);
  EXPECT_EQ(gamma.maxValue, big);

  const tOpParamDescriptor& gravity = tOpParam(Op("Model", "Explode"), "Gravity");
  EXPECT_FLOAT_EQ(gravity.defaultValue.f[1], -9.81f);
  EXPECT_EQ(gravity.defaultValue.f[3], 0.f);
  const tOpParamDescriptor& diffusion = tOpParam(Op("Bitmap", "NaturalSkin"), "Diffusion");
  EXPECT_FLOAT_EQ(diffusion.defaultValue.f[0], 0.005f);
  EXPECT_FLOAT_EQ(diffusion.defaultValue.f[3], 0.043f);

  // Rgb defaults carry alpha 0, Rgba their own.
  const tOpParamDescriptor& specular = tOpParam(Op("Bitmap", "Bump"), "Specular");
  EXPECT_EQ(specular.defaultValue.i[0], 128);
  EXPECT_EQ(specular.defaultValue.i[3], 0);
  EXPECT_EQ(tOpParam(Op("Effect", "Merge"), "Clear color").defaultValue.i[3], 255);

  EXPECT_STREQ(tOpParam(Op("Misc", "LSys3"), "Rules").defaultValue.s, "W;F;\nF;FF;");
  EXPECT_STREQ(tOpParam(Op("Bitmap", "Text"), "Text").defaultValue.s, "Pellmoor Labs");
  EXPECT_STREQ(tOpParam(Op("Bitmap", "Text"), "Font").defaultValue.s, "Arial");
  EXPECT_STREQ(tOpParam(Op("Mesh", "Text 3D"), "Text").defaultValue.s, "");
  EXPECT_STREQ(tOpParam(Op("Misc", "Demo"), "Production name").defaultValue.s, "Unnamed");
  EXPECT_EQ(tOpParam(Op("Misc", "Demo"), "Song path").type, tParamType::File);
  EXPECT_STREQ(tOpParam(Op("Model", "Sequence"), "Alphabet").defaultValue.s, "0123456789");

  EXPECT_STREQ(tOpParam(Op("Model", "IBL"), "Scenery").items,
               "Grace Cathedral|Eucalyptus Grove|St. Peters Basilica");
  EXPECT_STREQ(tOpParam(Op("Model", "Light"), "Shadowed faces").items, "X+;X-;Y+;Y-;Z+;Z-");
  // 63 sets all six bits, one for each of the six single-item groups.
  EXPECT_EQ(tOpParam(Op("Model", "Light"), "Shadowed faces").defaultValue.i[0], 63);
  EXPECT_EQ(tOpParam(Op("Sequencer", "Scene"), "Blending").defaultValue.i[0], 5);
  EXPECT_EQ(tOpParam(Op("Misc", "Path"), "Path").type, tParamType::Path);
  EXPECT_EQ(Op("Misc", "Path").paramSignature, 1u << 9);
}

TEST(OpDescriptorEntries, GroupHeadings) {
  struct Case {
    const char* opClass;
    const char* op;
    int index;
    const char* title;
    const char* firstParam;
  } cases[] = {
      {"Mesh", "Bend", 2, "Control points", "Control 0"},
      {"Model", "Particles", 0, "Emitter", "Emitter mode"},
      {"Model", "Particles", 1, "Life of particle", "Randomization"},
      {"Model", "Sequence", 0, "General", "Time"},
      {"Model", "Sequence", 1, "Multiplication", "Count"},
      {"Model", "Flash", 3, "Destination", "Target"},
      {"Model", "Swarm", 1, "General Entity Properties", "Weights: Coll, Cohe, Align, Hit"},
      {"City", "Lot Subdivision", 2, "Areas", "Industrial pop threshold"},
      {"Mesh", "Multiply", 4, "Randomize", "Random trans."},
  };
  for (const Case& c : cases) {
    // The index is the heading's position in the row, so the test fixes the order of the headings
    // as well as their text.
    const tOpParamGroup& g = Op(c.opClass, c.op).paramGroups[c.index];
    EXPECT_STREQ(g.title, c.title) << c.op;
    EXPECT_STREQ(g.firstParam, c.firstParam) << c.op;
  }
  // The Sequence type has no parameter "Char Offset", so it has no heading before one.
  EXPECT_EQ(Op("Model", "Sequence").paramGroups[2].title[0], 0);
}
