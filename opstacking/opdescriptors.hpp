#pragma once
// Operator types: the immutable descriptor of every operator type, the words that describe
// its parameters, and the lookups over the one global table.
//
// The table is constant data: it is complete before any code runs (no static-initialisation
// order to respect, nothing for the linker to drop) and never changes. Any thread may read it.

#include "system/types.hpp"

// ---------------------------------------------------------------------------------------------
// Result types
// ---------------------------------------------------------------------------------------------

// What an operator produces: one bit per kind. Masks of accepted types (stacked inputs, links)
// are tU32 unions of these bits; Any accepts every type.
enum class tOpResultType : tU16 {
  Mesh = 1,
  Material = 2,
  Bitmap = 4,
  Model = 8,
  Effect = 16,
  Sequencer = 32,
  Demo = 64,
  RenderTarget = 128,
  Path = 256,
  POV = 512,
  Scene = 1024,
  Texture2D = 2048,
  TextureCube = 4096,
  City = 8192,
  Text = 16384,
  BuildingGrammar = 32768,
  Any = 0xffff,
};

constexpr tU32 tOpTypeBits(tOpResultType t) { return tU32(t); }
constexpr tU32 operator|(tOpResultType a, tOpResultType b) { return tU32(a) | tU32(b); }
constexpr tU32 operator|(tU32 a, tOpResultType b) { return a | tU32(b); }

// Name of a single result type ("Mesh", ..., "Any"); "?" for a value with several bits.
const char* GetOpResultTypeName(tU16 type);

// ---------------------------------------------------------------------------------------------
// Parameter type words
// ---------------------------------------------------------------------------------------------

// Bits 16-23 type number, 12-15 storage class, 8-11 kind, 4-7 component count, 0-3 numeric
// flag (numeric parameters become variables of the operator's script). 0 ends a parameter list.
enum class tParamType : tU32 {
  None = 0,
  Int = 0x011111,
  Int2 = 0x021121,
  Int3 = 0x031131,
  Int4 = 0x041141,
  Float = 0x050011,
  Float2 = 0x060021,
  Float3 = 0x070031,
  Float4 = 0x080041,
  Enum = 0x091110,
  Flags = 0x0a1110,
  Bool = 0x0b1110,
  Rgb = 0x0c1231,
  Rgba = 0x0d1241,
  String = 0x0e2310,
  Text = 0x0f2310,
  File = 0x112610,
  Link = 0x121510,
  Path = 0x133400,
};

// Where a parameter's values live in the operator.
enum class tParamStorage : tU32 {
  Float = 0,   // the operator's float arrays
  Int = 1,     // the operator's int arrays
  String = 2,  // an owned copy of the text
  Path = 3,    // one path object
};

// Kinds in this order decide the value positions and the order of the exec arguments.
enum class tParamKind : tU32 {
  Float = 0,
  Int = 1,  // also Enum, Flags, Bool
  Color = 2,
  String = 3,  // String and Text
  Path = 4,
  Link = 5,
  File = 6,
};

constexpr tU32 GetParamTypeNumber(tParamType t) { return (tU32(t) >> 16) & 0xff; }
constexpr tParamStorage GetParamStorage(tParamType t) {
  return tParamStorage((tU32(t) >> 12) & 0xf);
}
constexpr tParamKind GetParamKind(tParamType t) { return tParamKind((tU32(t) >> 8) & 0xf); }
constexpr tU32 GetParamComponents(tParamType t) { return (tU32(t) >> 4) & 0xf; }
constexpr bool IsParamNumeric(tParamType t) { return (tU32(t) & 0xf) != 0; }

// "Int", "Float3", ...; "?" for a word that is not one of the eighteen.
const char* GetParamTypeName(tParamType t);

// ---------------------------------------------------------------------------------------------
// Parameter signature and exec flags
// ---------------------------------------------------------------------------------------------

// Packed counts of a parameter list: bits 0-3 string-storage parameters (String, Text, File),
// 4-8 links, 9-11 paths, 12-19 int components (Int..Int4 count their components; Enum, Flags
// and Bool one each), 20-27 float components, 28-31 colour parameters.
typedef tU32 tOpParamSignature;

struct tOpParamCounts {
  tU32 strings;
  tU32 links;
  tU32 paths;
  tU32 ints;
  tU32 floats;
  tU32 colors;
};

constexpr tOpParamSignature PackOpParamSignature(tU32 strings, tU32 links, tU32 paths, tU32 ints,
                                                 tU32 floats, tU32 colors) {
  return (strings & 0xf) | (links & 0x1f) << 4 | (paths & 0x7) << 9 | (ints & 0xff) << 12 |
         (floats & 0xff) << 20 | (colors & 0xf) << 28;
}
tOpParamCounts UnpackOpParamSignature(tOpParamSignature sig);

// tOpDescriptor::execFlags bits.
enum class tOpExecFlags : tU8 {
  PassOp = 1,          // the operator follows the result pointer
  PassUnresolved = 2,  // links and stacked inputs are passed as operators, not results
  PassInputCount = 4,  // the number of stacked inputs precedes the inputs
};

constexpr bool HasOpExecFlag(tU8 flags, tOpExecFlags f) { return (flags & tU8(f)) != 0; }

// ---------------------------------------------------------------------------------------------
// Descriptors
// ---------------------------------------------------------------------------------------------

constexpr tU32 kOpDescriptorCount = 139;
constexpr tU32 kOpMaxParams = 32;
constexpr tU32 kOpMaxParamGroups = 8;
constexpr tU32 kOpMaxInputs = 64;

// Exec functions have one signature per operator type (result pointer, optional operator,
// parameter values by kind, optional input count, inputs) and are called only through the
// generic argument-slot call, so the table keeps them type-erased. Gizmo callbacks take
// (the operator's result, the render view's gizmo context, the operator) and travel the same way.
typedef void (*tOpExecFunc)();
typedef void (*tOpGizmoFunc)();

// The one type-erased copy of a function's address. The cast is no constant expression but the
// address of this copy is, so the table can stay constexpr and check every exec function's
// signature against its entry at compile time (tOpWithExec). Static data: no code runs to
// fill it.
template <auto F>
struct tOpFuncHolder {
  static const tOpExecFunc func;
};
template <auto F>
const tOpExecFunc tOpFuncHolder<F>::func = reinterpret_cast<tOpExecFunc>(F);

// Default value of a parameter, 16 bytes. Int storage: four i32 (x, y, z, w; colours red,
// green, blue, alpha). Float storage: four f32. String storage: a pointer to constant text,
// then zero bytes. Path and Link: all zero.
union tOpParamValue {
  tI32 i[4];
  tF32 f[4];
  const char* s;

  constexpr tOpParamValue() : i{0, 0, 0, 0} {}
  constexpr tOpParamValue(tI32 x, tI32 y, tI32 z, tI32 w) : i{x, y, z, w} {}
  constexpr tOpParamValue(tF32 x, tF32 y, tF32 z, tF32 w) : f{x, y, z, w} {}
  constexpr explicit tOpParamValue(const char* text) : s(text) {}
};

struct tOpParamDescriptor {
  tParamType type;  // None ends the list; every slot after it is all zero
  // Label, exactly as shown and stored in project files, blanks included ("Color 0 ").
  char name[64];
  tOpParamValue defaultValue;  // not clamped to the range
  tF32 minValue;               // every component's bound, also for int storage; 0 if not numeric
  tF32 maxValue;               // 3.4028235e38 where unbounded
  // Enum: alternatives joined by '|', the value is the index. Flags: groups joined by ';', a
  // group is one item (one bit) or alternatives joined by '|' (ceil(log2 n) bits holding the
  // index), packed from bit 0 in the order written. Empty for the other types.
  char items[256];
  tU32 linkTypes;  // Link: mask of result types a linked operator may produce; else 0
  bool required;   // Link: the link must name an existing, visible operator
};

// A heading of the parameter view, shown before the row of the parameter named firstParam
// (compared exactly with tOpParamDescriptor::name).
struct tOpParamGroup {
  char title[32];
  char firstParam[32];
};

// Accepted result-type mask per stacked input position (0 = leftmost); positions at or beyond
// maxInputs are never consulted.
struct tOpInputTypes {
  tU32 masks[kOpMaxInputs];

  constexpr tU32 operator[](tU32 pos) const { return masks[pos]; }
};

// One operator type. Text fields are NUL-terminated and zero-filled after the terminator.
struct tOpDescriptor {
  tU8 typeId;                // unique, stable: demo scripts store it (0..210, not contiguous)
  tOpResultType outputType;  // Any for Nop, Load, Store and SwarmAttractor
  tU8 execFlags;             // tOpExecFlags bits
  // The exec function (tOpFuncHolder<F>::func). Null for Nop, Load and Store (they forward
  // their input) and, until the subsystem that implements it lands, for the types whose
  // execName names a function: processing then leaves such an operator without a result.
  const tOpExecFunc* execFunc;
  tOpParamSignature paramSignature;
  tU32 minInputs;
  tU32 maxInputs;  // 0..64
  tOpInputTypes inputTypes;
  char name[32];      // "Fill", "Roto zoom"; repeats across op classes
  char shortcut;      // key in the add-operator dialog, ' ' for none; unique within an op class
  char opClass[32];   // "Bitmap", "Mesh", "Model", "Effect", "Misc", "Sequencer" or "City"
  tU32 color;         // packed red | green << 8 | blue << 16 | alpha << 24 (as tColor)
  char subClass[32];  // group inside the op class in the add-operator dialog
  // Render-view callback for the selected operator's transform handles (tOpFuncHolder<F>::func);
  // null where the type has none and, until the subsystem that implements it lands, where
  // gizmoName names one.
  const tOpGizmoFunc* gizmoFunc;
  tOpParamDescriptor params[kOpMaxParams];
  tOpParamGroup paramGroups[kOpMaxParamGroups];
  const char* execName;   // name of the type's exec function; null for Nop, Load and Store
  const char* gizmoName;  // name of the type's gizmo callback; null for none
};

// The 139 operator types in table order (the order of the add-operator dialog and of the
// demo-script writer). Constant-initialised; read-only.
extern const tOpDescriptor g_opDescriptors[kOpDescriptorCount];

// Exact, case-sensitive match of op class and name, scanning from index 0; null when absent.
const tOpDescriptor* FindOpDescriptor(const char* opClass, const char* name);
// The descriptor with this type id, or null.
const tOpDescriptor* FindOpDescriptorById(tU32 typeId);
// Index of a descriptor of g_opDescriptors (0..138).
inline tU32 GetOpDescriptorIndex(const tOpDescriptor* d) { return tU32(d - g_opDescriptors); }

// The colour of a result type: the entry of GetOpTypeColors at the position of the highest set
// bit (1 gives 0, 0xFFFF and 32768 give 15). Packed like tOpDescriptor::color.
tU32 GetOpTypeColor(tU16 type);
// The 16 colours by bit position.
const tU32* GetOpTypeColors();

// Number of parameters before the first empty slot.
tU32 GetOpParamCount(const tOpDescriptor& d);
// The counts of the descriptor's parameter list, packed.
tOpParamSignature ComputeOpParamSignature(const tOpDescriptor& d);

// Types whose exec function (or gizmo callback) is named but not yet provided.
inline bool IsOpExecMissing(const tOpDescriptor& d) { return d.execName && !d.execFunc; }
inline bool IsOpGizmoMissing(const tOpDescriptor& d) { return d.gizmoName && !d.gizmoFunc; }

// The table is complete as constant data; this runs the start-up consistency pass once (from
// static initialisation) and may be called again at any time.
void InitOpDescriptors();
// Checks the table's invariants: unique type ids, unique (op class, name) pairs, unique hashes
// djb2(name) ^ djb2(opClass) ^ shortcut, paramSignature equal to the counts of params, zeroed
// slots after the list end, group headings naming existing parameters, inputs within 64.
// Changes nothing; logs one line per fault and returns whether the table is sound.
bool CheckOpDescriptors();
// The same checks over any table of at most kOpDescriptorCount entries (one thread at a time).
bool CheckOpDescriptorTable(const tOpDescriptor* table, tU32 count);
