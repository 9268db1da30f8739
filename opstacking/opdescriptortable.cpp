// The operator descriptor table: every operator type with its inputs, exec flags and
// parameter catalogue, in table order.
//
// Index of this file:
//   1. Builders   constexpr helpers that spell a parameter or an input list in one line
//   2. Table      the 139 entries in table order, each headed by its index; the op classes
//                 interleave: Bitmap 0-22, 123; Mesh 23-64, 68-69, 87-88, 131, 134-137;
//                 Misc 65-66, 111-122, 124; Model 67, 70-86, 89-92, 125-126, 128-130, 133;
//                 Sequencer 93-94; Effect 95-110, 138; City 127, 132
//
// Everything here is a constant expression, so the whole array is constant-initialised: it
// exists before any constructor runs and no registration can be dropped by the linker.
// Exec functions join their entries as the subsystems that implement them land: the entry is
// wrapped as tOpWithExec<&tBmpFillOp_Exec>({...}), which sets execFunc and fails the build
// when the function's parameters do not match the entry's parameters, flags and inputs
// (tOpExecSignatureMatches); gizmo callbacks set gizmoFunc = Gizmo<&f>(). Until then
// execName and gizmoName say what is missing (tavrin-optable --missing lists it).

#include "opstacking/opdescriptors.hpp"

#include "opstacking/bitmap/bitmapops.hpp"
#include "opstacking/ellipseops.hpp"
#include "opstacking/geneticevolution.hpp"
#include "opstacking/meshconvert.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/miscops.hpp"
#include "opstacking/modelfx.hpp"
#include "opstacking/modelops.hpp"
#include "opstacking/multiply.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opgizmos.hpp"
#include "opstacking/postfx/postfxops.hpp"
#include "opstacking/reducemesh.hpp"
#include "opstacking/sequencerops.hpp"

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Builders
// ---------------------------------------------------------------------------------------------

constexpr tF32 kMaxF32 = 3.4028235e38f;

// The empty mask. It has the same value that In leaves in positions nobody fills, so writing it
// out only documents a choice. Entry 125 does so with In(1, kAny, 7, kNone): the entry allows up
// to 8 inputs, position 0 takes any type and positions 1 to 7 have no accepted type.
constexpr tU32 kNone = 0;
// These masks are the vocabulary of both In and the link builders, and they combine with |. Entry
// 66 accepts kMesh | kModel in each of its 64 positions, so either type may sit in any of them. A
// mask describes what a consumer takes; what an operator produces is the separate outputType of
// its entry.
constexpr tU32 kMesh = tOpTypeBits(tOpResultType::Mesh);
// Materials reach a consumer in two ways. Most generators name one through an optional link, while
// entry 36 takes it as the second stacked input and entry 89 as the first, ahead of its meshes.
// Position matters for the stacked form, because each position has its own mask.
constexpr tU32 kMaterial = tOpTypeBits(tOpResultType::Material);
// Bitmaps serve as stacked inputs, for instance the second input of Displace in entry 44, and as
// link targets, such as the height map of entry 77 or the six faces of entry 118. A consumer that
// wants both a bitmap and a model usually stacks the model and links the bitmap.
constexpr tU32 kBitmap = tOpTypeBits(tOpResultType::Bitmap);
// Models normally come from meshes through entry 70 and go on to entry 115, which wraps one in a
// scene. Entries 88 and 135 run the other way: they accept a model and have Mesh as their output
// type.
constexpr tU32 kModel = tOpTypeBits(tOpResultType::Model);
// Effects form the chain at the end of the graph. Entry 95 turns a scene into an effect, the
// post-processing entries mostly take one effect and give one back, and entry 93 turns the result
// into a sequencer item.
constexpr tU32 kEffect = tOpTypeBits(tOpResultType::Effect);
// Entry 111 is the one consumer of this mask: it collects 1 to 64 sequencer items into a Demo. No
// input or link asks for a Demo by name, which is why that type has a slot in the colour table but
// no mask constant here.
constexpr tU32 kSequencer = tOpTypeBits(tOpResultType::Sequencer);
// A render target is made by entry 113 and named by the link of entry 102. Entries 94 and 117 then
// accept it where they also accept a bitmap, so rendered and generated pictures can take the same
// place in the graph.
constexpr tU32 kRenderTarget = tOpTypeBits(tOpResultType::RenderTarget);
// Paths are used through links and never as stacked inputs in this table, so an operator can take
// several of them with distinct roles. Entry 76 has three, for size, colour and rotation. The mask
// belongs to Link and RequiredLink; the Path builder below describes the curve data itself.
constexpr tU32 kPath = tOpTypeBits(tOpResultType::Path);
// Like paths, points of view are only ever linked. An effect that needs the camera, such as entry
// 99 or 110, names it as a required link and keeps its single stacked position free for the effect
// it processes.
constexpr tU32 kPOV = tOpTypeBits(tOpResultType::POV);
// A scene is the stacked input of entry 95 and a required link of entry 105, the latter because
// that entry already uses its two stacked positions for an effect and a model.
constexpr tU32 kScene = tOpTypeBits(tOpResultType::Scene);
// The six flat maps of the Material entry accept this type and not kBitmap, so a bitmap has to
// pass through entry 117 before a material can use it. Widening a link to kBitmap would also need
// an exec function that handles that type.
constexpr tU32 kTexture2D = tOpTypeBits(tOpResultType::Texture2D);
// Kept apart from kTexture2D so that the environment map of entry 112 takes only the output of
// entry 118, while the flat maps refuse it. The two types share one colour in the table below, so
// the colour alone does not tell them apart.
constexpr tU32 kTextureCube = tOpTypeBits(tOpResultType::TextureCube);
// Entry 127 creates a city from nothing, and entry 132 takes a city and returns a city, so it can
// be placed between the generator and the entries that turn a city into models or meshes. All of
// those take the city as their one stacked input.
constexpr tU32 kCity = tOpTypeBits(tOpResultType::City);
// Entry 65 both accepts and produces this type, with 0 to 64 inputs, so text operators can be
// stacked on each other. Entry 66 picks up the result through a required link, because its stacked
// positions are reserved for meshes and models.
constexpr tU32 kText = tOpTypeBits(tOpResultType::Text);
// One grammar is the stacked input of entry 67, while entry 130 has nine optional links of this
// type, one for each pairing of three land uses with three densities.
constexpr tU32 kBuildingGrammar = tOpTypeBits(tOpResultType::BuildingGrammar);
// Used by the structural entries 119 to 121 and by position 0 of entry 125, where the consumer
// does not restrict the type. Entries whose own output type is Any name kGrey directly as their
// colour and do not go through OpColor.
constexpr tU32 kAny = tOpTypeBits(tOpResultType::Any);

// The flags are converted to tU8 once here so that entries can write them, and combine them with
// |, as plain numbers. Entry 70 is the one that sets this flag. Since the flags take part in the
// exec signature check, setting or clearing one calls for a matching change in the exec function's
// parameters.
constexpr tU8 kPassOp = tU8(tOpExecFlags::PassOp);
// Set by entries 76 and 94. Entry 76 combines it with kPassInputCount; the OR of two tU8 values is
// an int, but as a constant that fits in eight bits it is still accepted inside the entry's
// braces, where a run-time int would be rejected as narrowing.
constexpr tU8 kPassUnresolved = tU8(tOpExecFlags::PassUnresolved);
// Every entry whose minimum and maximum input counts differ sets this flag, for example Merge with
// 1 to 8 inputs. The reverse does not hold: entries 59, 84 and 97 set it with a fixed count. It
// therefore cannot be derived from the two counts and has to be stated for each entry.
constexpr tU8 kPassInputCount = tU8(tOpExecFlags::PassInputCount);

// A render-view callback as the table stores it; a callback taking other than (result, gizmo
// context, operator) pointers stops the compilation.
template <auto F>
constexpr const tOpGizmoFunc* Gizmo() {
  // F is a template argument, so decltype(F) is the exact function pointer type and the check runs
  // when an entry names the callback. A wrong parameter list is thus a build error at the table
  // entry, before the stored pointer loses the callback's own type.
  static_assert(tOpGizmoSignatureMatches<decltype(F)>(), "a gizmo callback takes three pointers");
  // The address has to be a constant expression, because it ends up in a constexpr array. Naming
  // the same callback twice is fine and gives the same instantiation: entries 71 and 85 both use
  // tModelTransformOp_Gizmo. Entries without a callback write nullptr and do not come through
  // here.
  return tOpExecAddress<F>();
}

// Red lands in the lowest byte and alpha in the highest, so Rgba32(60, 90, 120, 255) is
// 0xFF785A3C. The shifts bind tighter than the ORs, so no brackets are needed, and unsigned
// operands keep 255 << 24 well defined. Nothing is masked: each argument must stay within 0 to
// 255, since 256 for red would set the lowest bit of green.
constexpr tU32 Rgba32(tU32 r, tU32 g, tU32 b, tU32 a) { return r | g << 8 | b << 16 | a << 24; }

// The colour of each result type by bit position; the types without a colour of their own and
// Any (which lands on position 15) are grey.
constexpr tU32 kGrey = Rgba32(110, 110, 110, 255);
// The index is the bit position of a result type, so the rows must stay in the bit order of
// tOpResultType; swapping two rows recolours two types without any build error. Position 15 serves
// both BuildingGrammar and Any, so a colour given to that row would also be what OpColor returns
// for Any. The array is in static storage, which is what lets GetOpTypeColors hand out a pointer
// to it.
constexpr tU32 kOpTypeColors[16] = {
    Rgba32(60, 90, 120, 255),   // Mesh
    kGrey,                      // Material
    Rgba32(90, 140, 60, 255),   // Bitmap
    Rgba32(140, 140, 40, 255),  // Model
    Rgba32(70, 40, 90, 255),    // Effect
    Rgba32(170, 70, 0, 255),    // Sequencer
    kGrey,                      // Demo
    kGrey,                      // RenderTarget
    kGrey,                      // Path
    kGrey,                      // POV
    kGrey,                      // Scene
    Rgba32(130, 50, 100, 255),  // Texture2D
    Rgba32(130, 50, 100, 255),  // TextureCube
    Rgba32(150, 110, 70, 255),  // City
    kGrey,                      // Text
    kGrey,                      // BuildingGrammar
};

// Counts how often v can be halved before it reaches zero. For v = 8 the shifts give 4, 2, 1 and
// then 0, and three of them left something, so the result is 3. With several bits set the highest
// one decides, which is how a type value made of many bits still maps to one row. Zero gives 0,
// the same answer as 1, so callers should pass a value with at least one bit set.
constexpr tU32 HighestBit(tU32 v) {
  // Starts at zero because the loop shifts before it counts: a value of 1 becomes 0 at the first
  // test, the body never runs, and bit position 0 is returned.
  tU32 n = 0;
  while (v >>= 1) n++;
  // For a 32-bit argument the result lies between 0 and 31. The colour table has only 16 rows, so
  // a caller that uses it as an index there needs a value below 65536.
  return n;
}

// Model sits at position 3 and so gets 0xFF288C8C. Entries colour themselves by output type and
// not by operator class: entry 122 is listed under Misc but carries the Model colour. Inside the
// constexpr table an index past the sixteenth row is not a constant expression, so a type with a
// higher bit stops the build there instead of reading beyond the array.
constexpr tU32 OpColor(tOpResultType t) { return kOpTypeColors[HighestBit(tU32(t))]; }

// Signature counts in the order of the packed fields: strings, links, paths, int components,
// float components, colours.
constexpr tOpParamSignature Sig(tU32 strings, tU32 links, tU32 paths, tU32 ints, tU32 floats,
                                tU32 colors) {
  // The counts are of components, not of parameters. Int2 adds 2 ints and Float3 adds 3 floats;
  // Enum, Flags and Bool add 1 int each; Rgb and Rgba add 1 colour; String, Text and File add 1
  // string; both link builders add 1 link. Entry 21 shows it: Font and Text make 2 strings, Flags
  // makes 1 int, Position plus four Floats make 6 floats, and one Rgb makes 1 colour, hence Sig(2,
  // 0, 0, 1, 6, 1). The numbers are typed by hand, so adding or removing a parameter means
  // updating them too.
  return PackOpParamSignature(strings, links, paths, ints, floats, colors);
}

// Stacked inputs: the first count0 positions accept mask0, the next count1 accept mask1, the
// rest nothing.
constexpr tOpInputTypes In(tU32 count0 = 0, tU32 mask0 = 0, tU32 count1 = 0, tU32 mask1 = 0) {
  // The empty braces zero every mask, and both loops rely on that: a position they do not touch
  // keeps 0 and so accepts no type. In() with no arguments returns this state unchanged, which is
  // what the generators with no inputs use.
  tOpInputTypes t{};
  // With the default count of 0 the loop does nothing. The largest count in the table is 64. As
  // the call is evaluated while the constexpr table is built, a count larger than the masks array
  // would be an out-of-bounds write and therefore a compile error.
  for (tU32 i = 0; i < count0; i++) t.masks[i] = mask0;
  // The second group starts right after the first, so the two can neither overlap nor leave a gap.
  // Entry 89 calls In(1, kMaterial, 32, kMesh): masks[0] takes the material and masks[1] to
  // masks[32] take meshes, 33 positions in all, which equals that entry's maximum. A pattern with
  // a third kind of input cannot be expressed with this helper.
  for (tU32 i = 0; i < count1; i++) t.masks[count0 + i] = mask1;
  // Only the masks are returned; the counts are not kept. An entry states its maximum separately,
  // and throughout the table that maximum equals count0 + count1. Change both together, or the
  // entry would allow inputs in positions that accept no type, or list masks for positions it
  // never allows.
  return t;
}

// Bundles the two limits into one argument, so that they cannot be mistaken for defaults. In
// Float2("Radius", 0.25, 0.25, AtLeast(0)) the numbers before the bounds are the defaults and the
// bounds are one value. The numeric builders unpack it again into the lo and hi of Param.
struct tBounds {
  // One pair of limits covers all components of a parameter. A vector whose components need
  // different limits has to be split into several parameters, which changes the parameter list but
  // not the component counts in Sig.
  tF32 lo;
  // Stored as tF32 for integer parameters too. A 32-bit float holds every whole number up to
  // 16777216 exactly, so the largest integer limit in the table, 10000000, survives the
  // conversion; limits beyond that point may be rounded.
  tF32 hi;
};
// Whole numbers can be passed directly, as in Range(1, 16384): they are converted to tF32 at the
// call, so the braces see no narrowing. The pair is stored in the order given, with no check, so
// the smaller limit must come first.
constexpr tBounds Range(tF32 lo, tF32 hi) { return {lo, hi}; }
// The open end is the largest finite float and not infinity, so hi remains an ordinary number that
// can be compared, shown or subtracted. AtLeast(0.01) gives the pair 0.01 and 3.4028235e38, the
// first rounded to the nearest float.
constexpr tBounds AtLeast(tF32 lo) { return {lo, kMaxF32}; }
// The lower end is the negated maximum, because the smallest positive float would be the wrong
// limit for values below zero. Every finite float lies within this pair, so clamping to it changes
// no finite value. Note that hi - lo overflows a float, which matters to code that scales by the
// width of a range.
constexpr tBounds Unbounded() { return {-kMaxF32, kMaxF32}; }

// Copies up to the terminator but not the terminator itself. The caller must therefore supply a
// zero-filled destination with room for at least one more byte than the text. Param meets both
// conditions: its descriptor starts with zeroed arrays, and its asserts count the terminator. An
// empty source writes nothing. It is a plain loop because it has to run inside constant
// expressions.
constexpr void CopyText(char* dst, const char* src) {
  while (*src) *dst++ = *src++;
}

// All the builders below end up here, so the layout of a parameter descriptor is known in one
// place. N and M are the literal lengths including the terminator and are deduced from the
// arguments. M needs its default of 1 because a template argument cannot be deduced from a default
// function argument; 1 is the size of the empty string that stands in when no items are given.
template <tU32 N, tU32 M = 1>
constexpr tOpParamDescriptor Param(tParamType type, const char (&name)[N], tOpParamValue value,
                                   tF32 lo, tF32 hi, const char (&items)[M] = "",
                                   tU32 linkTypes = 0, bool required = false) {
  // N includes the terminator, so "Size" counts as 5. A name that fills the array exactly still
  // passes, since its last byte is the zero that CopyText leaves in place. Without this check a
  // long name would show up only as a failed constant evaluation, with a much less direct message.
  static_assert(N <= sizeof(tOpParamDescriptor::name), "parameter name too long");
  // The same rule for the alternatives of Enum and Flags, whose separators count towards the
  // length. Adding an alternative to a long list can trip this; the items array in
  // tOpParamDescriptor then has to grow, which enlarges every parameter of every entry. Builders
  // that pass no items have M = 1.
  static_assert(M <= sizeof(tOpParamDescriptor::items), "item text too long");
  // The values are matched to members by position, so their order must follow the declaration of
  // tOpParamDescriptor. The two empty braces are name and items: an array member cannot be
  // initialised from an array reference, so they start as zeros and are filled below. Those zeros
  // also provide the terminators.
  tOpParamDescriptor d{type, {}, value, lo, hi, {}, linkTypes, required};
  // The text is taken over exactly, including trailing or doubled spaces. Group headings refer to
  // a parameter by this name, for example {"Shadows", "Casts shadows"} in entry 75, so renaming a
  // parameter means changing any heading that mentions it in the same entry.
  CopyText(d.name, name);
  // For the builders that leave items at its default this copies nothing and the array stays all
  // zero. Only Enum and Flags pass real text.
  CopyText(d.items, items);
  // Returned by value, so name and items travel inside the descriptor and the entry does not
  // depend on the literals they came from.
  return d;
}

// Components that are not given become 0, so Ints(7) is 7, 0, 0, 0 and a one-component parameter
// leaves no undefined remainder. The tI32 parameters settle that integers are stored, whatever
// literal type the caller used.
constexpr tOpParamValue Ints(tI32 x, tI32 y = 0, tI32 z = 0, tI32 w = 0) { return {x, y, z, w}; }
// A separate function from Ints so that the parameter type, and not the way a number is written,
// decides what is stored. Float("Radius", 1, AtLeast(0)) passes the integer literal 1, which
// becomes 1.0 on its way through the tF32 parameters and is stored as a float.
constexpr tOpParamValue Floats(tF32 x, tF32 y = 0, tF32 z = 0, tF32 w = 0) { return {x, y, z, w}; }

// One builder per parameter type, named after it. Numeric types take their defaults, then the
// range of every component.
template <tU32 N>
constexpr tOpParamDescriptor Int(const char (&name)[N], tI32 x, tBounds b) {
  // Entry 1 uses it as Int("Octaves", 7, Range(1, 10)): the descriptor holds the default 7 with
  // limits 1 and 10, and the parameter counts as one int in Sig. The limits are floats even here,
  // because all numeric types share the same two descriptor fields.
  return Param(tParamType::Int, name, Ints(x), b.lo, b.hi);
}
// Used for pairs that belong together, such as a bitmap size or segment counts in two directions.
// It fills one parameter slot but contributes 2 to the int count of Sig; entry 0 has only this one
// integer parameter and still says 2.
template <tU32 N>
constexpr tOpParamDescriptor Int2(const char (&name)[N], tI32 x, tI32 y, tBounds b) {
  // Both components get the same limits. In Int2("Size", 512, 512, Range(1, 16384)) width and
  // height are each limited to 1 to 16384; the number of pixels they multiply to is not limited by
  // the descriptor.
  return Param(tParamType::Int2, name, Ints(x, y), b.lo, b.hi);
}
// Entry 24 uses this for the segment counts along three axes. Together with the UV mapping Enum it
// accounts for the 4 ints in that entry's Sig: three from here and one from the choice.
template <tU32 N>
constexpr tOpParamDescriptor Int3(const char (&name)[N], tI32 x, tI32 y, tI32 z, tBounds b) {
  // The fourth component stays 0 through the default in Ints. It is the type tag, and not the
  // stored value, that says how many components are meaningful, because an Int with a default of 5
  // and an Int3 with 5, 0, 0 store the same numbers.
  return Param(tParamType::Int3, name, Ints(x, y, z), b.lo, b.hi);
}
template <tU32 N>
constexpr tOpParamDescriptor Int4(const char (&name)[N], tI32 x, tI32 y, tI32 z, tI32 w,
                                  tBounds b) {
  return Param(tParamType::Int4, name, Ints(x, y, z, w), b.lo, b.hi);
}
// The scalar counterpart of Int and the commonest numeric form in the table. Consecutive Floats
// remain separate parameters with their own names and limits, which is the way to go when related
// numbers need different ranges, as with the focal and sample settings of entry 109.
template <tU32 N>
constexpr tOpParamDescriptor Float(const char (&name)[N], tF32 x, tBounds b) {
  // Defaults are written as ordinary double literals and rounded to tF32 at the call. A default
  // such as 0.1 is therefore the nearest float to 0.1, so comparing a stored default with a double
  // literal can fail.
  return Param(tParamType::Float, name, Floats(x), b.lo, b.hi);
}
// Typical pairs are positions, scales and UV offsets, and in entry 125 a value together with its
// variation. There Float2("Size, Variation", 1, 0.3, AtLeast(0)) has one range for both numbers,
// although they play different roles.
template <tU32 N>
constexpr tOpParamDescriptor Float2(const char (&name)[N], tF32 x, tF32 y, tBounds b) {
  // Counts as 2 floats: the two pairs of entry 4, Rect start and Rect end, give the 4 in its Sig.
  // Nothing here relates one parameter to another, so that the start lies before the end is not
  // something the descriptor can express.
  return Param(tParamType::Float2, name, Floats(x, y), b.lo, b.hi);
}
// Used for positions, directions, rotations and scales. A direction default such as 0, 1, 0 is
// already of unit length, but nothing in the descriptor demands that of a value entered later; the
// limits work on each component alone.
template <tU32 N>
constexpr tOpParamDescriptor Float3(const char (&name)[N], tF32 x, tF32 y, tF32 z, tBounds b) {
  // A scale defaults to 1, 1, 1 and a translation or rotation to 0, 0, 0 in entry 31, so a freshly
  // created transform leaves the mesh where it is. Its three vectors add up to the 9 floats in
  // that entry's Sig.
  return Param(tParamType::Float3, name, Floats(x, y, z), b.lo, b.hi);
}
// Carries four related numbers in one slot. In entry 94 the default 0, 0, 1, 1 describes a
// rectangle, while in entry 125 the four are independent weights whose order is given only by the
// parameter name.
template <tU32 N>
constexpr tOpParamDescriptor Float4(const char (&name)[N], tF32 x, tF32 y, tF32 z, tF32 w,
                                    tBounds b) {
  // This is the one float form that uses all four components of tOpParamValue, so no zero is
  // filled in. Entry 123 has four such parameters, which account for all 16 floats in its Sig.
  return Param(tParamType::Float4, name, Floats(x, y, z, w), b.lo, b.hi);
}
// Enum: the index of the chosen alternative; Flags: the packed groups.
template <tU32 N, tU32 M>
constexpr tOpParamDescriptor Enum(const char (&name)[N], const char (&items)[M], tI32 value) {
  // The alternatives are separated by | and counted from 0. In entry 96,
  // "Horizontal|Vertical|Both" with 2 selects Both. The stored value is the index and not the
  // text: for Width in entry 123 the default 8 means the ninth item, 256. Inserting or reordering
  // alternatives therefore changes what existing indices mean, while appending does not. The zero
  // bounds say nothing; the number of choices follows from the items.
  return Param(tParamType::Enum, name, Ints(value), 0, 0, items);
}
// Unlike Enum, several groups can be set at once. Groups are separated by ; and a group may itself
// offer alternatives separated by |, as the wrap and filter modes of entry 112 do. However many
// groups there are, the parameter is one integer and counts as one int in Sig.
template <tU32 N, tU32 M>
constexpr tOpParamDescriptor Flags(const char (&name)[N], const char (&items)[M], tI32 value) {
  // The default is the packed number and not an index. Three simple switches such as "X;Y;Z" with
  // 7, which is 1 + 2 + 4, start with all of them on, and the six faces of entry 75 do so with 63.
  // A default of 0 leaves every simple switch off.
  return Param(tParamType::Flags, name, Ints(value), 0, 0, items);
}
// Takes 0 or 1 as an integer, like the other integer-backed kinds, so it shares their storage and
// their count in Sig. In entry 97 the 2 ints are the Mode choice and the Depth test switch.
template <tU32 N>
constexpr tOpParamDescriptor Bool(const char (&name)[N], tI32 value) {
  // The value goes into the first integer component. The zero bounds are fillers, not a range: a
  // reader that clamped every parameter to lo and hi without looking at the type would force all
  // switches to off.
  return Param(tParamType::Bool, name, Ints(value), 0, 0);
}
// Colours range over 0..255 per channel; an Rgb default carries alpha 0.
template <tU32 N>
constexpr tOpParamDescriptor Rgb(const char (&name)[N], tI32 r, tI32 g, tI32 b) {
  // The three channels go into components x, y and z, and w is written as 0 on purpose. Code that
  // reads such a parameter should not treat that component as opacity, or the colour would appear
  // fully transparent. Despite its three numbers it counts as one colour in Sig.
  return Param(tParamType::Rgb, name, Ints(r, g, b, 0), 0, 255);
}
// For colours whose alpha is meaningful, mostly in the bitmap entries. Rgb and Rgba both count as
// one colour, so Sig cannot tell them apart; switching an entry from one to the other leaves its
// signature number unchanged.
template <tU32 N>
constexpr tOpParamDescriptor Rgba(const char (&name)[N], tI32 r, tI32 g, tI32 b, tI32 a) {
  // Opaque black is 0, 0, 0, 255, the default of entry 0. The channels are stored as four separate
  // integers here, in contrast to Rgba32 above, which packs them into one word, so the two forms
  // cannot be exchanged.
  return Param(tParamType::Rgba, name, Ints(r, g, b, a), 0, 255);
}
// For short single values such as a font name or a production name. Only the name is passed as an
// array and has its length checked at compile time; text is a plain pointer, so its length is not
// checked here.
template <tU32 N>
constexpr tOpParamDescriptor String(const char (&name)[N], const char* text) {
  // The bounds are unused for texts. An empty default, as for the function name in entry 35, is a
  // real empty string and is passed as such, which differs from the links below, where no value is
  // given at all.
  return Param(tParamType::String, name, tOpParamValue(text), 0, 0);
}
// Has the same storage as String but its own type tag, so that a consumer can treat longer content
// differently. The default of entry 122 contains a line break, and entries 59 and 65 use it for
// content that may run over many lines.
template <tU32 N>
constexpr tOpParamDescriptor Text(const char (&name)[N], const char* text) {
  // Counts as a string in Sig, just like String and File. Entry 21 has one String and one Text and
  // therefore 2 strings. Changing a parameter between these kinds keeps the signature number and
  // alters only the tag.
  return Param(tParamType::Text, name, tOpParamValue(text), 0, 0);
}
// The value is a path and not the content of the file, so the descriptor stays a constant and
// nothing is opened when the table is built. Entries 58, 69 and 111 start with an empty path.
template <tU32 N>
constexpr tOpParamDescriptor File(const char (&name)[N], const char* text) {
  // Marked with its own type because a plain String gives a consumer no hint that the text names a
  // file. Exec functions have to expect the empty default, since a new operator has no path until
  // one is entered.
  return Param(tParamType::File, name, tOpParamValue(text), 0, 0);
}
// A link may name an operator whose output type is in the mask.
template <tU32 N>
constexpr tOpParamDescriptor Link(const char (&name)[N], tU32 linkTypes) {
  // The empty items text has to be written out because the mask and the required flag come after
  // it in Param. The value is default-constructed: a table entry cannot point to an operator, so a
  // link starts without a target. Exec functions whose entry uses this form must cope with an
  // absent target, as with the optional Material of most mesh generators.
  return Param(tParamType::Link, name, tOpParamValue(), 0, 0, "", linkTypes, false);
}
// For links that the operator cannot do without, such as the path of entry 50 or the emitter mesh
// of entry 76. Links are separate from stacked inputs: they do not count towards the minimum and
// maximum, so entry 50 has 0 inputs and yet depends on a path operator.
template <tU32 N>
constexpr tOpParamDescriptor RequiredLink(const char (&name)[N], tU32 linkTypes) {
  // Differs from Link only in the last argument. Both count as one link in Sig, so turning an
  // optional link into a required one keeps the signature number; entry 50 has one of each and
  // counts 2.
  return Param(tParamType::Link, name, tOpParamValue(), 0, 0, "", linkTypes, true);
}
// Describes curve data held by the operator itself, used once, in entry 116. An operator that
// merely wants to use a curve has a Link with kPath instead, which points to such an operator. The
// two are counted separately: this one under paths, the other under links.
template <tU32 N>
constexpr tOpParamDescriptor Path(const char (&name)[N]) {
  // There is no way to state a default curve or limits here: the value is default-constructed, and
  // the zero bounds carry no meaning. Entry 116 is accordingly the one with a 1 in the third
  // position of Sig.
  return Param(tParamType::Path, name, tOpParamValue(), 0, 0);
}

}  // namespace

// The array is local to this source file, so this accessor is how other code reaches it. The
// pointer refers to constant static storage and stays valid for the whole program; the caller must
// neither free nor write it. The length is not passed along: there are 16 colours, indexed by bit
// position and not by the type's numeric value. For Model that is index 3, the number of the bit,
// and not the value of the enumerator.
const tU32* GetOpTypeColors() { return kOpTypeColors; }

// ---------------------------------------------------------------------------------------------
// 2. Table
// ---------------------------------------------------------------------------------------------
//
// Entry layout:
//   {typeId, outputType, execFlags, execFunc, paramSignature,
//    minInputs, maxInputs, inputTypes,
//    name, shortcut, opClass, color, subClass, gizmoFunc,
//    {parameters in slot order},
//    {group headings: title, first parameter},
//    execName, gizmoName}

// clang-format off
constexpr tOpDescriptor g_opDescriptors[kOpDescriptorCount] = {
    // 0
    tOpWithExec<&tBmpFillOp_Exec>({0, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 2, 0, 1),
     0, 0, In(),
     "Fill", 'f', "Bitmap", OpColor(tOpResultType::Bitmap), "Generator", nullptr,
     {
         Int2("Size", 512, 512, Range(1, 16384)),
         Rgba("Color", 0, 0, 0, 255),
     },
     {},
     "tBmpFillOp_Exec", nullptr}),
    // 1
    tOpWithExec<&tBmpPerlinOp_Exec>({1, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 5, 2, 2),
     0, 0, In(),
     "Perlin", 'p', "Bitmap", OpColor(tOpResultType::Bitmap), "Generator", nullptr,
     {
         Int2("Size", 512, 512, Range(1, 16384)),
         Int("Octaves", 7, Range(1, 10)),
         Int("Frequency", 1, Range(1, 8)),
         Float("Persistence", 1.5, Range(0, 10)),
         Float("Amplify", 1.5, Range(0.01, 16)),
         Rgba("Color 0 ", 255, 255, 255, 255),
         Rgba("Color 1", 0, 0, 0, 255),
         Int("Seed", 0, Range(0, 65535)),
     },
     {},
     "tBmpPerlinOp_Exec", nullptr}),
    // 2
    tOpWithExec<&tBmpSinePlasmaOp_Exec>({6, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 4, 2, 2),
     0, 0, In(),
     "Sine plasma", 's', "Bitmap", OpColor(tOpResultType::Bitmap), "Generator", nullptr,
     {
         Int2("Size", 512, 512, Range(1, 16384)),
         Int2("Count", 3, 3, Range(1, 65535)),
         Float2("Shift", 0, 0, Unbounded()),
         Rgba("Plasma color", 255, 255, 255, 255),
         Rgba("Background color", 0, 0, 0, 255),
     },
     {},
     "tBmpSinePlasmaOp_Exec", nullptr}),
    // 3
    tOpWithExec<&tBmpCellsOp_Exec>({22, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 5, 3, 2),
     0, 0, In(),
     "Cells", 'c', "Bitmap", OpColor(tOpResultType::Bitmap), "Generator", nullptr,
     {
         Int2("Size", 512, 512, Range(1, 16384)),
         Int("Points", 5, Range(1, 40)),
         Float("Regularity", 0.25, Range(0, 1)),
         Enum("Pattern", "Stone|Cobweb", 0),
         Int("Seed", 0, Range(0, 65535)),
         Float("Amplify", 1, Range(0, 16)),
         Float("Gamma", 1, Range(0, 16)),
         Rgba("Color 0", 255, 255, 255, 255),
         Rgba("Color 1", 0, 0, 0, 255),
     },
     {{"Coloring", "Amplify"}},
     "tBmpCellsOp_Exec", nullptr}),
    // 4
    tOpWithExec<&tBmpRectOp_Exec>({2, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 4, 1),
     1, 1, In(1, kBitmap),
     "Rect", 'r', "Bitmap", OpColor(tOpResultType::Bitmap), "Modifier", nullptr,
     {
         Float2("Rect start", 0.25, 0.25, Range(0, 1)),
         Float2("Rect end", 0.75, 0.75, Range(0, 1)),
         Rgba("Color 0 ", 255, 255, 255, 255),
     },
     {},
     "tBmpRectOp_Exec", nullptr}),
    // 5
    tOpWithExec<&tBmpGlowOp_Exec>({3, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 2, 4, 1),
     1, 1, In(1, kBitmap),
     "Glow", 'g', "Bitmap", OpColor(tOpResultType::Bitmap), "Modifier", nullptr,
     {
         Float2("Center", 0.5, 0.5, Unbounded()),
         Float2("Radius", 0.25, 0.25, AtLeast(0)),
         Rgba("Color ", 255, 255, 255, 255),
         Int("Alpha", 255, Range(0, 255)),
         Int("Gamma", 128, Range(0, 255)),
     },
     {},
     "tBmpGlowOp_Exec", nullptr}),
    // 6
    tOpWithExec<&tBmpMergeOp_Exec>({4, tOpResultType::Bitmap, kPassInputCount, nullptr, Sig(0, 0, 0, 1, 0, 0),
     1, 8, In(8, kBitmap),
     "Merge", 'm', "Bitmap", OpColor(tOpResultType::Bitmap), "Combiner", nullptr,
     {
         Enum("Mode", "Add|Sub|Mul|Difference|Average|Minimum|Maximum|Alpha|1-Alpha", 0),
     },
     {},
     "tBmpMergeOp_Exec", nullptr}),
    // 7
    tOpWithExec<&tBmpAdjustOp_Exec>({5, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 5, 0),
     1, 1, In(1, kBitmap),
     "Adjust", 'a', "Bitmap", OpColor(tOpResultType::Bitmap), "Filter", nullptr,
     {
         Float("Brightness", 1, Range(0, 255)),
         Float("Contrast", 1, Range(0, 128)),
         Float("Gamma", 1, AtLeast(0)),
         Float("Hue", 1, Range(0, 2)),
         Float("Saturation", 1, Range(0, 2)),
     },
     {},
     "tBmpAdjustOp_Exec", nullptr}),
    // 8
    tOpWithExec<&tBmpTwirlOp_Exec>({9, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 5, 0),
     1, 1, In(1, kBitmap),
     "Twirl", ' ', "Bitmap", OpColor(tOpResultType::Bitmap), "Distortion", nullptr,
     {
         Float2("Amount", 0.5, 0.5, Range(0, 2)),
         Float2("Radius", 0.25, 0.25, AtLeast(0)),
         Float("Strength", 0, Unbounded()),
     },
     {},
     "tBmpTwirlOp_Exec", nullptr}),
    // 9
    tOpWithExec<&tBmpColorOp_Exec>({10, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 1, 0, 1),
     1, 1, In(1, kBitmap),
     "Color", 'o', "Bitmap", OpColor(tOpResultType::Bitmap), "Filter", nullptr,
     {
         Enum("Mode", "Add|Sub|Multiply|Grayscale|Invert", 0),
         Rgba("Color", 0, 0, 0, 255),
     },
     {},
     "tBmpColorOp_Exec", nullptr}),
    // 10
    tOpWithExec<&tBmpRotoZoomOp_Exec>({11, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 1, 5, 0),
     1, 1, In(1, kBitmap),
     "Roto zoom", 'z', "Bitmap", OpColor(tOpResultType::Bitmap), "Distortion", nullptr,
     {
         Float("Angle", 0, Unbounded()),
         Float2("Zoom", 1, 1, Range(0, 16)),
         Float2("Scroll", 0.5, 0.5, Unbounded()),
         Flags("Clamp borders", "X axis;Y axis", 0),
     },
     {},
     "tBmpRotoZoomOp_Exec", nullptr}),
    // 11
    tOpWithExec<&tBmpNormalsOp_Exec>({13, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 2, 0),
     1, 1, In(1, kBitmap),
     "Normals", 'n', "Bitmap", OpColor(tOpResultType::Bitmap), "Filter", nullptr,
     {
         Float("Strength", 0.5, Range(0, 1)),
         Float("Intensity", 0.5, Range(0, 1)),
     },
     {},
     "tBmpNormalsOp_Exec", nullptr}),
    // 12
    tOpWithExec<&tBmpLineOp_Exec>({14, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 6, 1),
     1, 1, In(1, kBitmap),
     "Line", 'l', "Bitmap", OpColor(tOpResultType::Bitmap), "Modifier", nullptr,
     {
         Float2("Start", 0, 0, Range(0, 1)),
         Float2("End", 1, 1, Range(0, 1)),
         Float("Thickness", 1.2, AtLeast(0.1)),
         Float("Decay", 1, AtLeast(0)),
         Rgba("Color", 255, 255, 255, 255),
     },
     {},
     "tBmpLineOp_Exec", nullptr}),
    // 13
    tOpWithExec<&tBmpCircleOp_Exec>({15, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 5, 1),
     1, 1, In(1, kBitmap),
     "Circle", ' ', "Bitmap", OpColor(tOpResultType::Bitmap), "Modifier", nullptr,
     {
         Float2("Position", 0.5, 0.5, Unbounded()),
         Float("Radius", 0.2, AtLeast(0)),
         Float("Thickness", 1.2, AtLeast(0)),
         Float("Decay", 1, AtLeast(1)),
         Rgba("Color", 255, 255, 255, 255),
     },
     {},
     "tBmpCircleOp_Exec", nullptr}),
    // 14
    tOpWithExec<&tBmpPixelsOp_Exec>({17, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 1, 1, 2),
     1, 1, In(1, kBitmap),
     "Pixels", ' ', "Bitmap", OpColor(tOpResultType::Bitmap), "Modifier", nullptr,
     {
         Rgba("Color 0", 0, 0, 0, 255),
         Rgba("Color 1", 255, 255, 255, 255),
         Float("Percent", 1, Range(0, 100)),
         Int("Seed", 0, Range(0, 65535)),
     },
     {},
     "tBmpPixelsOp_Exec", nullptr}),
    // 15
    tOpWithExec<&tBmpBumpOp_Exec>({19, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 5, 3),
     2, 2, In(2, kBitmap),
     "Bump", ' ', "Bitmap", OpColor(tOpResultType::Bitmap), "Combiner", nullptr,
     {
         Rgb("Ambient", 255, 255, 255),
         Rgb("Diffuse", 255, 255, 255),
         Rgb("Specular", 128, 128, 128),
         Float3("Position", 1, 1, 0.5, Unbounded()),
         Float("Specular amount", 1, AtLeast(0)),
         Float("Bump amount", 1, AtLeast(0)),
     },
     {},
     "tBmpBumpOp_Exec", nullptr}),
    // 16
    tOpWithExec<&tBmpAlphaOp_Exec>({20, tOpResultType::Bitmap, kPassInputCount, nullptr, Sig(0, 0, 0, 1, 0, 0),
     1, 2, In(2, kBitmap),
     "Alpha", ' ', "Bitmap", OpColor(tOpResultType::Bitmap), "Filter", nullptr,
     {
         Enum("Mode", "This: grayscale|This: 1-grayscale|Input 2: grayscale|Input 2: 1-grayscale", 0),
     },
     {},
     "tBmpAlphaOp_Exec", nullptr}),
    // 17
    tOpWithExec<&tBmpPixelizeOp_Exec>({21, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 2, 0, 0),
     1, 1, In(1, kBitmap),
     "Pixelize", ' ', "Bitmap", OpColor(tOpResultType::Bitmap), "Filter", nullptr,
     {
         Int2("Amount", 4, 4, Range(1, 256)),
     },
     {},
     "tBmpPixelizeOp_Exec", nullptr}),
    // 18
    tOpWithExec<&tBmpMaskOp_Exec>({16, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     3, 3, In(3, kBitmap),
     "Mask", 'k', "Bitmap", OpColor(tOpResultType::Bitmap), "Combiner", nullptr,
     {},
     {},
     "tBmpMaskOp_Exec", nullptr}),
    // 19
    tOpWithExec<&tBmpBlurOp_Exec>({7, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 2, 3, 0),
     1, 1, In(1, kBitmap),
     "Blur", 'b', "Bitmap", OpColor(tOpResultType::Bitmap), "Filter", nullptr,
     {
         Enum("Passes", "1|2|3|4|5|6|7|8|9|10", 0),
         Float2("Amount", 1, 1, AtLeast(0)),
         Float("Amplify", 1, AtLeast(0)),
         Enum("Mode", "Wrap|Clamp|Mirror", 0),
     },
     {},
     "tBmpBlurOp_Exec", nullptr}),
    // 20
    tOpWithExec<&tBmpDistortOp_Exec>({8, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 0, 2, 0),
     2, 2, In(2, kBitmap),
     "Distort", 'd', "Bitmap", OpColor(tOpResultType::Bitmap), "Distortion", nullptr,
     {
         Float2("Amount", 0, 0, Unbounded()),
     },
     {},
     "tBmpDistortOp_Exec", nullptr}),
    // 21
    tOpWithExec<&tBmpTextOp_Exec>({12, tOpResultType::Bitmap, 0, nullptr, Sig(2, 0, 0, 1, 6, 1),
     1, 1, In(1, kBitmap),
     "Text", 't', "Bitmap", OpColor(tOpResultType::Bitmap), "Modifier", nullptr,
     {
         Float2("Position", 0, 0, Unbounded()),
         Float("Size", 0.125, AtLeast(0)),
         Float("Stretch", 0, AtLeast(0)),
         Float("Leading", 0.1, AtLeast(0)),
         Float("Kerning", 0, AtLeast(0)),
         Rgb("Color", 255, 255, 255),
         String("Font", "Arial"),
         Flags("Flags", "Bold;Italic;Underline", 0),
         Text("Text", "Pellmoor Labs"),
     },
     {},
     "tBmpTextOp_Exec", nullptr}),
    // 22
    tOpWithExec<&tBmpMultiplyOp_Exec>({18, tOpResultType::Bitmap, 0, nullptr, Sig(0, 0, 0, 3, 5, 0),
     1, 1, In(1, kBitmap),
     "Multiply", 'u', "Bitmap", OpColor(tOpResultType::Bitmap), "Modifier", nullptr,
     {
         Int("Count", 1, Range(1, 256)),
         Enum("Mode", "Add|Sub|Mul|Difference|Average|Minimum|Maximum", 0),
         Float("Angle", 0, Unbounded()),
         Float2("Zoom", 1, 1, AtLeast(0)),
         Float2("Scroll", 0.5, 0.5, Unbounded()),
         Flags("Clamp borders", "X-axis;Y-axis", 0),
     },
     {},
     "tBmpMultiplyOp_Exec", nullptr}),
    // 23
    tOpWithExec<&tMeshPlaneOp_Exec>({30, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 2, 2, 0),
     0, 0, In(),
     "Plane", 'p', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Int2("Segments", 1, 1, Range(1, 512)),
         Float2("Size", 1, 1, AtLeast(0)),
         Link("Material", kMaterial),
     },
     {},
     "tMeshPlaneOp_Exec", nullptr}),
    // 24
    tOpWithExec<&tMeshCubeOp_Exec>({31, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 4, 3, 0),
     0, 0, In(),
     "Cube", 'q', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Int3("Segments", 1, 1, 1, Range(1, 512)),
         Enum("UV mapping", "Single faces|Wrap around", 0),
         Float3("Size", 1, 1, 1, AtLeast(0)),
         Link("Material", kMaterial),
     },
     {},
     "tMeshCubeOp_Exec", nullptr}),
    // 25
    tOpWithExec<&tMeshTorusOp_Exec>({32, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 2, 4, 0),
     0, 0, In(),
     "Torus", 'o', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Int2("Segments", 8, 16, Range(3, 512)),
         Float("Radius", 1, AtLeast(0)),
         Float("Thickness", 0.5, AtLeast(0)),
         Float("Phase", 0, Range(0, 1)),
         Float("Angle", 1, Range(0, 1)),
         Link("Material", kMaterial),
     },
     {},
     "tMeshTorusOp_Exec", nullptr}),
    // 26
    tOpWithExec<&tMeshRingOp_Exec>({33, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 2, 2, 0),
     0, 0, In(),
     "Ring", 'r', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Float("Radius", 1, AtLeast(0)),
         Float("Width", 1, AtLeast(0)),
         Int("Segments", 1, Range(1, 512)),
         Int("Edges", 8, Range(3, 512)),
         Link("Material", kMaterial),
     },
     {},
     "tMeshRingOp_Exec", nullptr}),
    // 27
    tOpWithExec<&tMeshSphereOp_Exec>({34, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 2, 1, 0),
     0, 0, In(),
     "Sphere", 'h', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Int2("Segments", 16, 16, Range(3, 256)),
         Float("Radius", 0.5, AtLeast(0)),
         Link("Material", kMaterial),
     },
     {},
     "tMeshSphereOp_Exec", nullptr}),
    // 28
    tOpWithExec<&tMeshText3DOp_Exec>({35, tOpResultType::Mesh, 0, nullptr, Sig(2, 1, 0, 2, 2, 0),
     0, 0, In(),
     "Text 3D", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         String("Font", "Arial"),
         String("Text", ""),
         Float("Size", 1, AtLeast(0)),
         Float("Depth", 0.25, AtLeast(0)),
         Flags("Style", "Relief;Bold;Italic;Underline", 0),
         Enum("Align", "Left|Right|Center", 0),
         Link("Material", kMaterial),
     },
     {},
     "tMeshText3DOp_Exec", nullptr}),
    // 29
    tOpWithExec<&tMeshCylinderOp_Exec>({36, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 3, 3, 0),
     0, 0, In(),
     "Cylinder", 'c', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Float("Radius", 0.5, AtLeast(0)),
         Float("Height", 1, AtLeast(0)),
         Int("Segments", 4, Range(1, 256)),
         Int("Edges", 8, Range(3, 256)),
         Float("Constriction", 1, AtLeast(0)),
         Flags("Closeness", "Top closed;Bottom closed", 3),
         Link("Material", kMaterial),
     },
     {},
     "tMeshCylinderOp_Exec", nullptr}),
    // 30
    tOpWithExec<&tMeshCenterOp_Exec>({37, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 4, 0, 0),
     1, 1, In(1, kMesh),
     "Center", 'e', "Mesh", OpColor(tOpResultType::Mesh), "Various", nullptr,
     {
         Flags("Axes", "X;Y;Z", 7),
         Enum("ModeX", "Min|Center|Max", 1),
         Enum("ModeY", "Min|Center|Max", 1),
         Enum("ModeZ", "Min|Center|Max", 1),
     },
     {},
     "tMeshCenterOp_Exec", nullptr}),
    // 31
    tOpWithExec<&tMeshTransformOp_Exec>({38, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 2, 9, 0),
     1, 1, In(1, kMesh),
     "Transform", 't', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", Gizmo<&tMeshTransformOp_Gizmo>(),
     {
         Float3("Translate", 0, 0, 0, Unbounded()),
         Float3("Rotate", 0, 0, 0, Unbounded()),
         Float3("Scale", 1, 1, 1, Unbounded()),
         Enum("Selection", "All|Selected|Unselected", 0),
         Int("Tag", 0, Range(0, 255)),
     },
     {},
     "tMeshTransformOp_Exec", "tMeshTransformOp_Gizmo"}),
    // 32
    tOpWithExec<&tMeshMergeOp_Exec>({39, tOpResultType::Mesh, kPassInputCount, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 64, In(64, kMesh),
     "Merge", 'm', "Mesh", OpColor(tOpResultType::Mesh), "Various", nullptr,
     {},
     {},
     "tMeshMergeOp_Exec", nullptr}),
    // 33
    tOpWithExec<&tMeshSelectCubeOp_Exec>({40, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 3, 9, 0),
     1, 1, In(1, kMesh),
     "Select cube", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Selector", Gizmo<&tMeshSelectCubeOp_Gizmo>(),
     {
         Enum("Primitive", "Vertex|Face (contains)|Face (intersects)", 0),
         Enum("Mode", "Set|Add|Remove|Toggle", 0),
         Int("Tag", 0, Range(0, 255)),
         Float3("Translate", 0, 0, 0, Unbounded()),
         Float3("Rotate", 0, 0, 0, Unbounded()),
         Float3("Scale", 1.25, 1.25, 1.25, Unbounded()),
     },
     {{"Cube", "Translate"}},
     "tMeshSelectCubeOp_Exec", "tMeshSelectCubeOp_Gizmo"}),
    // 34
    tOpWithExec<&tMeshSelectRandomOp_Exec>({41, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 4, 1, 0),
     1, 1, In(1, kMesh),
     "Select random", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Selector", nullptr,
     {
         Enum("Primitive", "Vertex|Edge|Face", 0),
         Enum("Mode", "Set|Add|Remove|Toggle", 0),
         Int("Tag", 0, Range(0, 255)),
         Float("Amount", 0.25, Range(0, 1)),
         Int("Seed", 0, Range(0, 65535)),
     },
     {},
     "tMeshSelectRandomOp_Exec", nullptr}),
    // 35
    tOpWithExec<&tMeshMultiplyOp_Exec>({42, tOpResultType::Mesh, 0, nullptr, Sig(1, 1, 0, 6, 30, 0),
     1, 1, In(1, kMesh),
     "Multiply", 'u', "Mesh", OpColor(tOpResultType::Mesh), "Various", nullptr,
     {
         Enum("Mode", "Linear|Circular|Along path|Func", 0),
         Int("Count", 1, Range(1, 65536)),
         Float3("Translate", 1, 0, 0, Unbounded()),
         Float3("Rotate", 0, 0, 0, Unbounded()),
         Float3("Linear scale", 1, 1, 1, Unbounded()),
         Float("Radius", 5, Unbounded()),
         Float3("Rotation", 0, 0, 0, Unbounded()),
         Float("Time start", 0, Unbounded()),
         Float("Time end", 1, Unbounded()),
         Float3("Scale", 1, 1, 1, Unbounded()),
         Float3("Up vector", 0, 1, 0, Unbounded()),
         Link("Path", kPath),
         String("Func name", ""),
         Float3("Random trans.", 0, 0, 0, Unbounded()),
         Float3("Random rotation", 0, 0, 0, Unbounded()),
         Float3("Random scale", 0, 0, 0, Unbounded()),
         Bool("Uniform scale", 0),
         Int("Seed", 0, Range(0, 65535)),
         Bool("Continuous in X direction", 0),
         Bool("Rotate first", 0),
     },
     {
         {"Linear", "Translate"},
         {"Circular", "Radius"},
         {"Along path", "Time start"},
         {"Func", "Func name"},
         {"Randomize", "Random trans."},
     },
     "tMeshMultiplyOp_Exec", nullptr}),
    // 36
    tOpWithExec<&tMeshSetMaterialOp_Exec>({43, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 2, 0, 0),
     2, 2, In(1, kMesh, 1, kMaterial),
     "Set material", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Shading", nullptr,
     {
         Enum("Apply on", "All faces|Selected faces|Unselected faces", 0),
         Int("Tag", 0, Range(0, 255)),
     },
     {},
     "tMeshSetMaterialOp_Exec", nullptr}),
    // 37
    tOpWithExec<&tMeshBendOp_Exec>({44, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 1, 21, 0),
     1, 1, In(1, kMesh),
     "Bend", 'b', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", Gizmo<&tMeshBendOp_Gizmo>(),
     {
         Float3("Up", 0, 0, 1, Unbounded()),
         Bool("Keep alignment", 0),
         Float3("Axis 0", 0, 0, 0, Unbounded()),
         Float3("Axis 1", 0, 1, 0, Unbounded()),
         Float3("Control 0", 0, 0, 0, Unbounded()),
         Float3("Control 1", 0, 0, 0.333, Unbounded()),
         Float3("Control 2", 0, 0, 0.666, Unbounded()),
         Float3("Control 3", 0, 0, 1, Unbounded()),
     },
     {{"General", "Up"}, {"Bend region", "Axis 0"}, {"Control points", "Control 0"}},
     "tMeshBendOp_Exec", "tMeshBendOp_Gizmo"}),
    // 38
    tOpWithExec<&tMeshPLLogoOp_Exec>({45, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 0, 0, 0),
     0, 0, In(),
     "PL Logo", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Link("Material", kMaterial),
     },
     {},
     "tMeshPLLogoOp_Exec", nullptr}),
    // 39
    tOpWithExec<&tMeshVertexNoiseOp_Exec>({46, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 4, 3, 0),
     1, 1, In(1, kMesh),
     "Vertex noise", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", nullptr,
     {
         Float3("Amount", 1, 1, 1, Unbounded()),
         Int("Seed", 0, Range(0, 65535)),
         Enum("Mode", "All directions|By normal", 0),
         Enum("Selection", "All|Selected|Unselected", 0),
         Int("Tag", 0, Range(0, 255)),
     },
     {},
     "tMeshVertexNoiseOp_Exec", nullptr}),
    // 40
    tOpWithExec<&tMeshOptionsUVOp_Exec>({47, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 1, 4, 0),
     1, 1, In(1, kMesh),
     "Options UV", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Shading", nullptr,
     {
         Float2("Scale UV", 1, 1, Unbounded()),
         Float2("Scroll UV", 0, 0, Unbounded()),
         Enum("Selection", "All|Selected|Unselected", 0),
     },
     {},
     "tMeshOptionsUVOp_Exec", nullptr}),
    // 41
    tOpWithExec<&tMeshInsideoutOp_Exec>({48, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kMesh),
     "Insideout", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Various", nullptr,
     {},
     {},
     "tMeshInsideoutOp_Exec", nullptr}),
    // 42
    tOpWithExec<&tMeshWaveOp_Exec>({49, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 2, 4, 0),
     1, 1, In(1, kMesh),
     "Wave", 'w', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", nullptr,
     {
         Enum("Target", "Transform|Rotate|Scale", 0),
         Float("Speed", 1, AtLeast(0)),
         Float("Amount", 1, Unbounded()),
         Float("Radius", 100, AtLeast(0)),
         Float("Time", 0, AtLeast(0)),
         Flags("Affect", "X-axis;Y-axis;Z-axis", 7),
     },
     {},
     "tMeshWaveOp_Exec", nullptr}),
    // 43
    tOpWithExec<&tMeshColorOp_Exec>({50, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 0, 1),
     1, 1, In(1, kMesh),
     "Color", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Shading", nullptr,
     {
         Rgba("Color", 255, 255, 255, 255),
     },
     {},
     "tMeshColorOp_Exec", nullptr}),
    // 44
    tOpWithExec<&tMeshDisplaceOp_Exec>({51, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 3, 1, 0),
     2, 2, In(1, kMesh, 1, kBitmap),
     "Displace", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", nullptr,
     {
         Enum("Mode", "All directions|Normal direction", 0),
         Float("Range", 1, Unbounded()),
         Enum("Selection", "All|Selected|Unselected", 0),
         Int("Tag", 0, Range(0, 255)),
     },
     {},
     "tMeshDisplaceOp_Exec", nullptr}),
    // 45
    tOpWithExec<&tMeshAttractorOp_Exec>({52, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 1, 5, 0),
     1, 1, In(1, kMesh),
     "Attractor", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", nullptr,
     {
         Float3("Position", 0, 0, 0, Unbounded()),
         Float("Range", 10, AtLeast(0)),
         Float("Power", 2, Unbounded()),
         Flags("Affects", "X;Y;Z", 7),
     },
     {},
     "tMeshAttractorOp_Exec", nullptr}),
    // 46
    tOpWithExec<&tMeshTriangulateOp_Exec>({53, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kMesh),
     "Triangulate", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Topology", nullptr,
     {},
     {},
     "tMeshTriangulateOp_Exec", nullptr}),
    // 47
    tOpWithExec<&tMeshDeleteFacesOp_Exec>({54, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 1, 0, 0),
     1, 1, In(1, kMesh),
     "Delete faces", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Topology", nullptr,
     {
         Int("Tag", 0, Range(0, 255)),
     },
     {},
     "tMeshDeleteFacesOp_Exec", nullptr}),
    // 48
    tOpWithExec<&tMeshFlatShadeOp_Exec>({55, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 1, 0),
     1, 1, In(1, kMesh),
     "Flat shade", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Shading", nullptr,
     {
         Float("Smoothness", 0, Range(0, 1)),
     },
     {},
     "tMeshFlatShadeOp_Exec", nullptr}),
    // 49
    tOpWithExec<&tMeshSubdivideOp_Exec>({56, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 1, 1, 0),
     1, 1, In(1, kMesh),
     "Subdivide", 's', "Mesh", OpColor(tOpResultType::Mesh), "Topology", nullptr,
     {
         Enum("Iterations", "1|2|3|4|5|6", 0),
         Float("Smoothness", 1, Unbounded()),
     },
     {},
     "tMeshSubdivideOp_Exec", nullptr}),
    // 50
    tOpWithExec<&tMeshRibbonOp_Exec>({57, tOpResultType::Mesh, 0, nullptr, Sig(0, 2, 0, 2, 4, 0),
     0, 0, In(),
     "Ribbon", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         RequiredLink("Position path", kPath),
         Float3("Scale", 1, 1, 1, Unbounded()),
         Float("Length", 1, Range(0, 1)),
         Int("Segments", 16, Range(1, 128)),
         Int("Edges", 8, Range(3, 32)),
         Link("Material", kMaterial),
     },
     {},
     "tMeshRibbonOp_Exec", nullptr}),
    // 51
    tOpWithExec<&tMeshSelectMeshOp_Exec>({58, tOpResultType::Mesh, kPassInputCount, nullptr, Sig(0, 0, 0, 0, 1, 0),
     1, 8, In(8, kMesh),
     "Select mesh", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Selector", nullptr,
     {
         Float("Input", 0, Range(0, 7)),
     },
     {},
     "tMeshSelectMeshOp_Exec", nullptr}),
    // 52
    tOpWithExec<&tMeshBitmapToMeshOp_Exec>({59, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kBitmap),
     "Bitmap to mesh", 'l', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {},
     {},
     "tMeshBitmapToMeshOp_Exec", nullptr}),
    // 53
    tOpWithExec<&tMeshTwistOp_Exec>({60, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 3, 1, 0),
     1, 1, In(1, kMesh),
     "Twist", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", nullptr,
     {
         Enum("Axis", "X-Axis|Y-Axis|Z-Axis", 0),
         Float("Angle", 0.25, Unbounded()),
         Enum("Selection", "All|Selected|Unselected", 0),
         Int("Tag", 0, Range(0, 255)),
     },
     {},
     "tMeshTwistOp_Exec", nullptr}),
    // 54
    tOpWithExec<&tMeshBulgeOp_Exec>({61, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 4, 5, 0),
     1, 1, In(1, kMesh),
     "Bulge", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", nullptr,
     {
         Enum("Axis", "X-Axis|Y-Axis|Z-Axis", 0),
         Float("Amount", 0.5, Unbounded()),
         Float("Slope", 1, Range(0, 1)),
         Float3("Center", 0, 0, 0, Unbounded()),
         Enum("Selection", "All|Selected|Unselected", 0),
         Int("Tag", 0, Range(0, 255)),
         Flags("Affects", "X;Y;Z", 7),
     },
     {},
     "tMeshBulgeOp_Exec", nullptr}),
    // 55
    tOpWithExec<&tMeshSilhouetteExtrudeOp_Exec>({62, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 1, 0, 0),
     1, 1, In(1, kMesh),
     "Silhouette Extrude", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Topology", nullptr,
     {
         Enum("Axis", "X-Axis|Y-Axis|Z-Axis", 0),
     },
     {},
     "tMeshSilhouetteExtrudeOp_Exec", nullptr}),
    // 56
    tOpWithExec<&tMeshCoralOp_Exec>({63, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 2, 3, 0),
     0, 0, In(),
     "Coral", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Int("Iterations", 10, Range(0, 255)),
         Int("InitialSegments", 10, Range(1, 255)),
         Float("S", 1, AtLeast(0)),
         Float("T", 1, AtLeast(0)),
         Float("Height", 0.5, AtLeast(0)),
     },
     {},
     "tMeshCoralOp_Exec", nullptr}),
    // 57
    {64, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 4, 2, 0),
     1, 1, In(1, kMesh),
     "Slice", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Topology", nullptr,
     {
         Int("Number of cuts", 10, Range(1, 65535)),
         Float("Minimum area", 0.1, AtLeast(0.01)),
         Float("Maximum area", 0.5, AtLeast(0.01)),
         Int("Maximum tries", 10, Range(1, 65535)),
         Int("Seed", 0, Range(0, 65535)),
         Bool("Close holes", 1),
     },
     {},
     "tMeshSliceOp_Exec", nullptr},
    // 58
    tOpWithExec<&tMeshObjImportOp_Exec>({65, tOpResultType::Mesh, kPassInputCount, nullptr, Sig(1, 0, 0, 4, 1, 0),
     0, 64, In(64, kMaterial),
     "ObjImport", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         File("File name", ""),
         Float("Size", 1, AtLeast(0.01)),
         Int("MaxTriangles", 10000000, Range(1, 10000000)),
         Bool("Flatten Normals", 1),
         Int("GridX", 600, Range(1, 10000000)),
         Int("GridY", 400, Range(1, 10000000)),
     },
     {},
     "tMeshObjImportOp_Exec", nullptr}),
    // 59
    tOpWithExec<&tMeshGeneticEvolutionOp_Exec>({66, tOpResultType::Mesh, kPassInputCount, nullptr, Sig(1, 0, 0, 0, 0, 0),
     0, 0, In(),
     "GeneticEvolution", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Text("InitialGenotype", ""),
     },
     {},
     "tMeshGeneticEvolutionOp_Exec", nullptr}),
    // 60
    tOpWithExec<&tMeshReduceMeshOp_Exec>({67, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 1, 1, 0),
     1, 1, In(1, kMesh),
     "ReduceMesh", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Topology", nullptr,
     {
         Int("NumIterations", 1, Range(1, 255)),
         Float("Epsilon", 0.5, Unbounded()),
     },
     {},
     "tMeshReduceMeshOp_Exec", nullptr}),
    // 61
    tOpWithExec<&tMeshExtrudeOp_Exec>({68, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 2, 7, 0),
     1, 1, In(1, kMesh),
     "Extrude", 'x', "Mesh", OpColor(tOpResultType::Mesh), "Topology", nullptr,
     {
         Int("Segments", 1, Range(1, 255)),
         Float("Length", 1, Unbounded()),
         Enum("Direction", "Average face normal|Individual vertex normals", 0),
         Float3("Scale", 1, 1, 1, Unbounded()),
         Float3("Rotate", 0, 0, 0, Unbounded()),
     },
     {},
     "tMeshExtrudeOp_Exec", nullptr}),
    // 62
    {202, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 1, 0, 0),
     1, 1, In(1, kCity),
     "City mesh", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Enum("Mode", "Sidewalk|Street", 0),
     },
     {},
     "tMeshCityMeshOp_Exec", nullptr},
    // 63
    tOpWithExec<&tMeshCreateDisplacedOp_Exec>({203, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 0, 5, 0),
     1, 1, In(1, kBitmap),
     "Create displaced", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Float2("Size", 1, 1, Unbounded()),
         Float("Scale", 1, Unbounded()),
         Float("Thickness", 1, Unbounded()),
         Float("Smoothness", 1, Unbounded()),
         Link("Material", kMaterial),
     },
     {},
     "tMeshCreateDisplacedOp_Exec", nullptr}),
    // 64
    tOpWithExec<&tMeshSmoothOp_Exec>({204, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 1, 0),
     1, 1, In(1, kMesh),
     "Smooth", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Vertex", nullptr,
     {
         Float("Amount", 1, Unbounded()),
     },
     {},
     "tMeshSmoothOp_Exec", nullptr}),
    // 65
    tOpWithExec<&tMiscTextOp_Exec>({201, tOpResultType::Text, kPassInputCount, nullptr, Sig(1, 0, 0, 0, 0, 0),
     0, 64, In(64, kText),
     "Text", ' ', "Misc", OpColor(tOpResultType::Text), "Various", nullptr,
     {
         Text("Text", ""),
     },
     {},
     "tMiscTextOp_Exec", nullptr}),
    // 66
    {81, tOpResultType::BuildingGrammar, kPassInputCount, nullptr, Sig(0, 1, 0, 0, 0, 0),
     0, 64, In(64, kMesh | kModel),
     "Building Grammar", ' ', "Misc", OpColor(tOpResultType::BuildingGrammar), "Various", nullptr,
     {
         RequiredLink("Code text", kText),
     },
     {},
     "tMiscBuildingGrammarOp_Exec", nullptr},
    // 67
    {69, tOpResultType::Model, 0, nullptr, Sig(0, 0, 0, 2, 0, 0),
     1, 1, In(1, kBuildingGrammar),
     "Building", ' ', "Model", OpColor(tOpResultType::Model), "Generator", nullptr,
     {
         Int("Seed", 0, Range(0, 65535)),
         Int("LOD level", 0, Range(0, 255)),
     },
     {},
     "tModelBuildingOp_Exec", "tModelBuildingOp_Gizmo"},
    // 68
    tOpWithExec<&tMeshRevolvedSurfaceOp_Exec>({190, tOpResultType::Mesh, 0, nullptr, Sig(0, 2, 0, 3, 1, 0),
     0, 0, In(),
     "RevolvedSurface", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Float("Size", 1, AtLeast(0)),
         Int2("Segments", 8, 8, Range(1, 512)),
         RequiredLink("Path", kPath),
         Link("Material", kMaterial),
         Bool("Revolve", 1),
     },
     {},
     "tMeshRevolvedSurfaceOp_Exec", nullptr}),
    // 69
    {191, tOpResultType::Mesh, kPassInputCount, nullptr, Sig(1, 0, 0, 1, 0, 0),
     0, 0, In(),
     "tSVG", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         File("File name", ""),
         Int("detail", 600, Range(1, 10000000)),
     },
     {},
     "tMeshSvgOp_Exec", nullptr},
    // 70
    tOpWithExec<&tModelModelOp_Exec>({70, tOpResultType::Model, kPassOp, nullptr, Sig(0, 3, 0, 3, 3, 0),
     1, 1, In(1, kMesh),
     "Model", 'o', "Model", OpColor(tOpResultType::Model), "Misc", nullptr,
     {
         Bool("Casts shadow", 1),
         Bool("Generate Raytrace KD Tree", 0),
         Bool("Animated Mesh", 0),
         Float("Distance 1", 20, AtLeast(0)),
         Link("Mesh 1", kMesh),
         Float("Distance 2", 40, AtLeast(0)),
         Link("Mesh 2", kMesh),
         Float("Distance 3", 60, AtLeast(0)),
         Link("Mesh 3", kMesh),
     },
     {{"Level of detail", "Distance 1"}},
     "tModelModelOp_Exec", nullptr}),
    // 71
    tOpWithExec<&tModelTransformOp_Exec>({71, tOpResultType::Model, 0, nullptr, Sig(0, 0, 0, 0, 7, 0),
     1, 1, In(1, kModel),
     "Transform", 't', "Model", OpColor(tOpResultType::Model), "Modifier", Gizmo<&tModelTransformOp_Gizmo>(),
     {
         Float3("Translate", 0, 0, 0, Unbounded()),
         Float3("Rotate", 0, 0, 0, Unbounded()),
         Float("Scale", 1, Unbounded()),
     },
     {},
     "tModelTransformOp_Exec", "tModelTransformOp_Gizmo"}),
    // 72
    tOpWithExec<&tModelMergeOp_Exec>({72, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 0, 0, 1, 0, 0),
     1, 64, In(64, kModel),
     "Merge", 'm', "Model", OpColor(tOpResultType::Model), "Combiner", nullptr,
     {
         Enum("Merge Type", "None|One Cell KD|Fast KD|Good KD|Big Static Mesh", 0),
     },
     {},
     "tModelMergeOp_Exec", nullptr}),
    // 73
    tOpWithExec<&tModelMultiplyOp_Exec>({73, tOpResultType::Model, 0, nullptr, Sig(1, 1, 0, 6, 30, 0),
     1, 1, In(1, kModel),
     "Multiply", 'u', "Model", OpColor(tOpResultType::Model), "Duplicator", nullptr,
     {
         Enum("Mode", "Linear|Circular|Along path", 0),
         Int("Count", 1, Range(0, 65536)),
         Float3("Translate", 1, 0, 0, Unbounded()),
         Float3("Rotate", 0, 0, 0, Unbounded()),
         Float3("Linear scale", 1, 1, 1, Unbounded()),
         Float("Radius", 5, Unbounded()),
         Float3("Rotation", 0, 0, 0, Unbounded()),
         Float("Time start", 0, Unbounded()),
         Float("Time end", 1, Unbounded()),
         Float3("Scale", 1, 1, 1, Unbounded()),
         Float3("Up vector", 0, 1, 0, Unbounded()),
         Link("Path", kPath),
         String("Func name", ""),
         Float3("Random trans.", 0, 0, 0, Unbounded()),
         Float3("Random rotation", 0, 0, 0, Unbounded()),
         Float3("Random scale", 0, 0, 0, Unbounded()),
         Bool("Uniform scale", 0),
         Int("Seed", 0, Range(0, 65535)),
         Bool("Continuous in X direction", 0),
         Bool("Rotate first", 0),
     },
     {
         {"Linear", "Translate"},
         {"Circular", "Radius"},
         {"Along path", "Time start"},
         {"Func", "Func name"},
         {"Randomize", "Random trans."},
     },
     "tModelMultiplyOp_Exec", nullptr}),
    // 74
    tOpWithExec<&tModelCenterOp_Exec>({74, tOpResultType::Model, 0, nullptr, Sig(0, 0, 0, 1, 0, 0),
     1, 1, In(1, kModel),
     "Center", 'e', "Model", OpColor(tOpResultType::Model), "Modifier", nullptr,
     {
         Flags("Axes", "X;Y;Z", 7),
     },
     {},
     "tModelCenterOp_Exec", nullptr}),
    // 75
    tOpWithExec<&tModelLightOp_Exec>({75, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 0, 0, 2, 6, 2),
     0, 1, In(1, kModel),
     "Light", 'l', "Model", OpColor(tOpResultType::Model), "Misc", Gizmo<&tModelLightOp_Gizmo>(),
     {
         Float3("Position", 10, 10, 10, Unbounded()),
         Float("Range", 50, AtLeast(0.01)),
         Float("Brightness", 10, AtLeast(0)),
         Rgb("Diffuse", 255, 255, 255),
         Rgb("Ambient", 0, 0, 0),
         Bool("Casts shadows", 0),
         Flags("Shadowed faces", "X+;X-;Y+;Y-;Z+;Z-", 63),
         Float("Shadow bias", 0.01, AtLeast(0)),
     },
     {{"Shadows", "Casts shadows"}},
     "tModelLightOp_Exec", "tModelLightOp_Gizmo"}),
    // 76
    tOpWithExec<&tModelParticlesOp_Exec>({76, tOpResultType::Model, kPassUnresolved | kPassInputCount, nullptr, Sig(0, 5, 0, 1, 7, 0),
     0, 1, In(1, kModel),
     "Particles", ' ', "Model", OpColor(tOpResultType::Model), "Misc", nullptr,
     {
         Float("Time", 0, Unbounded()),
         Enum("Emitter mode", "Faces|Edges|Vertices", 0),
         Float("Emission frequency [1/s]", 100, AtLeast(0.01)),
         RequiredLink("Emitter mesh", kMesh),
         Float("Randomization", 1, Range(0, 1)),
         Float("Life time", 10, AtLeast(0.01)),
         Float("Emission velocity", 1, Unbounded()),
         Link("Size", kPath),
         Link("Color", kPath),
         Link("Rotation", kPath),
         Float("Particle stretch", 0, AtLeast(0)),
         Float("Gravity", 0, Unbounded()),
         Link("Material", kMaterial),
     },
     {{"Emitter", "Emitter mode"}, {"Life of particle", "Randomization"}},
     "tModelParticlesOp_Exec", nullptr}),
    // 77
    tOpWithExec<&tModelHeightfieldOp_Exec>({77, tOpResultType::Model, 0, nullptr, Sig(0, 1, 0, 0, 3, 0),
     1, 1, In(1, kModel),
     "Heightfield", ' ', "Model", OpColor(tOpResultType::Model), "Duplicator", nullptr,
     {
         Float2("Grid size", 1, 1, AtLeast(0)),
         Float("Height", 1, AtLeast(0)),
         RequiredLink("Heightmap", kBitmap),
     },
     {},
     "tModelHeightfieldOp_Exec", nullptr}),
    // 78
    tOpWithExec<&tModelTunnelOp_Exec>({78, tOpResultType::Model, 0, nullptr, Sig(0, 1, 0, 0, 5, 0),
     1, 1, In(1, kModel),
     "Tunnel", ' ', "Model", OpColor(tOpResultType::Model), "Duplicator", nullptr,
     {
         Float("Height", 1, Unbounded()),
         Float("Radius", 1, Unbounded()),
         Float("Rotation amplitude", 1, Unbounded()),
         Float("Rotation frequency", 1, Unbounded()),
         Float("Rotation time", 1, Unbounded()),
         RequiredLink("Texture", kBitmap),
     },
     {},
     "tModelTunnelOp_Exec", nullptr}),
    // 79
    tOpWithExec<&tModelIBLOp_Exec>({79, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 0, 0, 1, 1, 0),
     0, 1, In(1, kModel),
     "IBL", 'i', "Model", OpColor(tOpResultType::Model), "Misc", nullptr,
     {
         Enum("Scenery", "Grace Cathedral|Eucalyptus Grove|St. Peters Basilica", 0),
         Float("Brightness", 1, Range(0, 10)),
     },
     {},
     "tModelIBLOp_Exec", nullptr}),
    // 80
    tOpWithExec<&tModelSpherefieldOp_Exec>({80, tOpResultType::Model, 0, nullptr, Sig(0, 1, 0, 0, 4, 0),
     1, 1, In(1, kModel),
     "Spherefield", ' ', "Model", OpColor(tOpResultType::Model), "Duplicator", nullptr,
     {
         Float("Radius", 10, Unbounded()),
         Float3("Scaling", 0, 1, 0, Unbounded()),
         RequiredLink("Texture", kBitmap),
     },
     {},
     "tModelSpherefieldOp_Exec", nullptr}),
    // 81
    tOpWithExec<&tModelAssembleOp_Exec>({82, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 3, 0, 0, 12, 0),
     1, 8, In(8, kModel),
     "Assemble", ' ', "Model", OpColor(tOpResultType::Model), "Combiner", nullptr,
     {
         Float("Time", 0, AtLeast(0)),
         Float("Duration", 1, AtLeast(0)),
         Float("Spread", 0.1, AtLeast(0)),
         Float("Time Offset", 0.5, AtLeast(0)),
         Float3("Direction", 0, 1, 0, Unbounded()),
         Float3("Rotation", 0, 0, 0, Unbounded()),
         Float("Connection len", 1, AtLeast(0.01)),
         Float("Connection secs", 2, AtLeast(0.01)),
         Link("Connection model", kModel),
         Link("Marker model", kModel),
         Link("Marker model POV", kPOV),
     },
     {},
     "tModelAssembleOp_Exec", nullptr}),
    // 82
    tOpWithExec<&tModelAssembleParamsOp_Exec>({83, tOpResultType::Model, 0, nullptr, Sig(0, 0, 0, 0, 8, 0),
     1, 1, In(1, kModel),
     "AssembleParams", ' ', "Model", OpColor(tOpResultType::Model), "Combiner", nullptr,
     {
         Float("Time Offset", 0.5, AtLeast(0)),
         Float3("Direction", 0, 1, 0, Unbounded()),
         Float3("Rotation", 0, 0, 0, Unbounded()),
         Float("Connection secs", 2, AtLeast(0.01)),
     },
     {},
     "tModelAssembleParamsOp_Exec", nullptr}),
    // 83
    {84, tOpResultType::Model, 0, nullptr, Sig(0, 0, 0, 2, 23, 0),
     1, 1, In(1, kMesh | kModel),
     "Explode", ' ', "Model", OpColor(tOpResultType::Model), "Modifier", nullptr,
     {
         Float("Time", 0, AtLeast(0)),
         Float3("Gravity", 0, -9.81, 0, Unbounded()),
         Float("Uniform mass density", 1, AtLeast(0.01)),
         Float("Angular speed", 1, AtLeast(0)),
         Float("Ignition time", 2, AtLeast(0)),
         Enum("Type", "Explode|Collapse", 0),
         Float("Air density", 1, AtLeast(0.01)),
         Float("Air constant", 0.5, AtLeast(0.01)),
         Float3("Explosion position", 0, 0, 0, Unbounded()),
         Float("Explosion range", 1, AtLeast(0)),
         Float3("Explosion force", 5, 5, 5, AtLeast(0)),
         Float3("Explosion force random", 0.5, 0.5, 0.5, AtLeast(0)),
         Float("Explosion delay", 1, AtLeast(0)),
         Enum("Collapse shape", "Ellipsoid|Cube", 0),
         Float3("Collapse radius", 1, 1, 1, AtLeast(0)),
     },
     {{"Explosion", "Ignition time"}, {"Collapse", "Collapse shape"}},
     "tModelExplodeOp_Exec", nullptr},
    // 84
    tOpWithExec<&tModelSplitTaggedMeshOp_Exec>({85, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kMesh),
     "Split tagged mesh", ' ', "Model", OpColor(tOpResultType::Model), "Model", nullptr,
     {},
     {},
     "tModelSplitTaggedMeshOp_Exec", nullptr}),
    // 85
    tOpWithExec<&tModelInstancingOp_Exec>({86, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 0, 0, 2, 8, 0),
     1, 64, In(64, kModel),
     "Instancing", ' ', "Model", OpColor(tOpResultType::Model), "Modifier", Gizmo<&tModelTransformOp_Gizmo>(),
     {
         Float3("Translate", 0, 0, 0, Unbounded()),
         Float3("Rotate", 0, 0, 0, Unbounded()),
         Float("Scale", 1, Unbounded()),
         Int("NumInstances", 1, Range(1, 10000000)),
         Float("SkipProbability", 0, Range(0, 1)),
         Int("UseAbove", 0, Range(0, 64)),
     },
     {},
     "tModelInstancingOp_Exec", "tModelTransformOp_Gizmo"}),
    // 86
    tOpWithExec<&tModelEllipseOp_Exec>({192, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 1, 0, 7, 4, 0),
     1, 64, In(64, kMesh | kModel),
     "Ellipse", ' ', "Model", OpColor(tOpResultType::Model), "Duplicator", nullptr,
     {
         Float2("Radius", 1, 1.5, AtLeast(0)),
         Float("Thickness", 0.5, AtLeast(0)),
         Float("Center Displace", 0.3, Range(0, 1)),
         Link("InputSelector", kPath),
         Int("Count", 4, Range(3, 65535)),
         Int("Offset", 0, Range(0, 65535)),
         Int("Stride", 1, Range(1, 65535)),
         Int("Limit", 0, Range(0, 65535)),
         Enum("Mirroring", "None|1 Axis|2 Axis|Half Rotation", 0),
         Bool("Single Segment Models", 0),
         Bool("Throws Shadows", 0),
     },
     {{"Ellipse", "Radius"}, {"Detail", "Count"}},
     "tModelEllipseOp_Exec", nullptr}),
    // 87
    tOpWithExec<&tMeshEllipseSegmentOp_Exec>({193, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 3, 0),
     1, 1, In(1, kMesh),
     "Ellipse Segment", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Various", nullptr,
     {
         Float2("Radius", 78, 94, AtLeast(0)),
         Float("Thickness", 51, AtLeast(0)),
     },
     {},
     "tMeshEllipseSegmentOp_Exec", nullptr}),
    // 88
    tOpWithExec<&tMeshExtractEllipseMeshOp_Exec>({194, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kModel),
     "Extract Ellipse Mesh", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Various", nullptr,
     {},
     {},
     "tMeshExtractEllipseMeshOp_Exec", nullptr}),
    // 89
    tOpWithExec<&tModelNixieOp_Exec>({195, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 0, 0, 2, 6, 0),
     2, 33, In(1, kMaterial, 32, kMesh),
     "Nixie", ' ', "Model", OpColor(tOpResultType::Model), "Duplicator", nullptr,
     {
         Bool("Casts shadow", 1),
         Bool("Generate Raytrace KD Tree", 0),
         Float3("Char Offset", 0, 0, 0, Unbounded()),
         Float3("Char Stride", 0, 1, 0, Unbounded()),
     },
     {},
     "tModelNixieOp_Exec", nullptr}),
    // 90
    tOpWithExec<&tModelNixieSwitchOp_Exec>({196, tOpResultType::Model, 0, nullptr, Sig(0, 0, 0, 1, 0, 0),
     1, 1, In(1, kModel),
     "Nixie Switch", ' ', "Model", OpColor(tOpResultType::Model), "Duplicator", nullptr,
     {
         Int("Which", 0, Range(0, 32)),
     },
     {},
     "tModelNixieSwitchOp_Exec", nullptr}),
    // 91
    tOpWithExec<&tModelSequenceOp_Exec>({197, tOpResultType::Model, kPassInputCount, nullptr, Sig(2, 1, 0, 2, 15, 0),
     1, 64, In(64, kModel),
     "Sequence", ' ', "Model", OpColor(tOpResultType::Model), "Duplicator", nullptr,
     {
         Float("Time", 0, Unbounded()),
         String("Text", ""),
         String("Alphabet", "0123456789"),
         Int("Count", 4, Range(3, 65535)),
         Enum("Mode", "Linear|Sine|Radial|Path", 0),
         Float3("Translation", 0, 0, 0, Unbounded()),
         Float3("Rotation", 0, 0, 0, Unbounded()),
         Float3("Scale", 1, 1, 1, Unbounded()),
         Float("Sine freq", 1, AtLeast(0)),
         Float("Sine amp", 1, AtLeast(0)),
         Float("Radius", 1, AtLeast(0)),
         Float("Arc", 1, Range(0, 1)),
         Link("Path", kPath),
         Float("Path len", 1, AtLeast(0)),
     },
     {{"General", "Time"}, {"Multiplication", "Count"}},
     "tModelSequenceOp_Exec", nullptr}),
    // 92
    tOpWithExec<&tModelFlashOp_Exec>({198, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 1, 0, 2, 14, 0),
     0, 0, In(),
     "Flash", ' ', "Model", OpColor(tOpResultType::Model), "Generator", nullptr,
     {
         Int("Seed", 15, Range(1, 65535)),
         Int("Detail", 15, Range(1, 65535)),
         Float("Detail Variation", 0.3, Range(0, 1)),
         RequiredLink("Piece", kModel),
         Float("Size", 1, Unbounded()),
         Float("Size Variation", 0.3, Range(0, 1)),
         Float("Time", 0, Unbounded()),
         Float("Frequency", 1, Unbounded()),
         Float("Strike Duration", 1, Unbounded()),
         Float("Fade Duration", 1, Unbounded()),
         Float("Direction Random", 0.5, Range(0, 1)),
         Float("Range", 0, AtLeast(0)),
         Float3("Target", 0, 0, 0, Unbounded()),
         Float("Attraction", 0.5, Range(0, 1)),
         Float("Distraction", 0.5, Range(0, 1)),
     },
     {
         {"General", "Seed"},
         {"Animation", "Time"},
         {"Source", "Direction Random"},
         {"Destination", "Target"},
     },
     "tModelFlashOp_Exec", nullptr}),
    // 93
    tOpWithExec<&tSeqSceneOp_Exec>({90, tOpResultType::Sequencer, 0, nullptr, Sig(0, 0, 0, 2, 6, 0),
     1, 1, In(1, kEffect),
     "Scene", 's', "Sequencer", OpColor(tOpResultType::Sequencer), "Entry", nullptr,
     {
         Float("Start time", 0, AtLeast(0)),
         Float("Duration", 10, AtLeast(0.01)),
         Int("Track", 0, Range(0, 255)),
         Float("Time offset", 0, AtLeast(0)),
         Float("Time scale", 1, Unbounded()),
         Enum("Blending", "Additive|Subtractive|Multiplicative|Brighter|Darker|None", 5),
         Float2("Blend ratios", 1, 1, Range(0, 1)),
     },
     {{"Extended properties", "Time offset"}},
     "tSeqSceneOp_Exec", nullptr}),
    // 94
    tOpWithExec<&tSeqOverlayOp_Exec>({91, tOpResultType::Sequencer, kPassUnresolved, nullptr, Sig(0, 0, 0, 4, 12, 0),
     1, 1, In(1, kMaterial | kBitmap | kRenderTarget),
     "Overlay", 'o', "Sequencer", OpColor(tOpResultType::Sequencer), "Entry", nullptr,
     {
         Float("Start time", 0, AtLeast(0)),
         Float("Duration", 1, AtLeast(0.01)),
         Int("Track", 0, Range(0, 255)),
         Enum("Blending", "Additive|Subtractive|Multiplicative|Brighter|Darker|None", 0),
         Float2("Blend ratios", 1, 1, Range(0, 1)),
         Float4("Rectangle", 0, 0, 1, 1, Unbounded()),
         Float2("Scroll U/V", 0, 0, Unbounded()),
         Float2("Tile U/V", 1, 1, Unbounded()),
         Enum("U/V address mode", "Wrap|Clamp|Mirror", 1),
         Bool("Filtered", 1),
     },
     {{"Extended properties", "Blending"}},
     "tSeqOverlayOp_Exec", nullptr}),
    // 95
    tOpWithExec<&tFxCameraOp_Exec>({100, tOpResultType::Effect, 0, nullptr, Sig(0, 1, 0, 0, 0, 0),
     1, 1, In(1, kScene),
     "Camera", 'c', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         RequiredLink("Point-of-view", kPOV),
     },
     {},
     "tFxCameraOp_Exec", nullptr}),
    // 96
    tOpWithExec<&tFxBlurOp_Exec>({101, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 4, 0, 0),
     1, 1, In(1, kEffect),
     "Blur", 'b', "Effect", OpColor(tOpResultType::Effect), "Blurs", nullptr,
     {
         Int("Iterations", 1, Range(0, 255)),
         Int2("Distance", 1, 1, Range(1, 64)),
         Enum("Direction", "Horizontal|Vertical|Both", 2),
     },
     {},
     "tFxBlurOp_Exec", nullptr}),
    // 97
    tOpWithExec<&tFxMergeOp_Exec>({102, tOpResultType::Effect, kPassInputCount, nullptr, Sig(0, 0, 0, 2, 2, 1),
     2, 2, In(2, kEffect),
     "Merge", 'm', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         Rgba("Clear color", 0, 0, 0, 255),
         Enum("Mode", "Additive|Subtractive|Multiplicative|Brighter|Darker", 0),
         Float2("Ratios", 1, 1, Range(0, 1)),
         Bool("Depth test", 0),
     },
     {},
     "tFxMergeOp_Exec", nullptr}),
    // 98
    tOpWithExec<&tFxAdjustOp_Exec>({103, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 0, 2, 3),
     1, 1, In(1, kEffect),
     "Adjust", 'a', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         Float("Brightness", 1, AtLeast(0)),
         Float("Contrast", 1, AtLeast(0)),
         Rgb("Color", 255, 255, 255),
         Rgb("Subtract", 0, 0, 0),
         Rgb("Add", 0, 0, 0),
     },
     {},
     "tFxAdjustOp_Exec", nullptr}),
    // 99
    tOpWithExec<&tFxRadialBlurOp_Exec>({104, tOpResultType::Effect, 0, nullptr, Sig(0, 1, 0, 1, 5, 0),
     1, 1, In(1, kEffect),
     "Radial blur", 'i', "Effect", OpColor(tOpResultType::Effect), "Blurs", nullptr,
     {
         RequiredLink("Point-of-view", kPOV),
         Float3("World origin", 0, 0, 0, Unbounded()),
         Float("Distance", 1, AtLeast(0)),
         Float("Strength", 2, AtLeast(0)),
         Int("Steps", 32, Range(1, 64)),
     },
     {},
     "tFxRadialBlurOp_Exec", nullptr}),
    // 100
    tOpWithExec<&tFxNoiseOp_Exec>({105, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 1, 0, 1),
     1, 1, In(1, kEffect),
     "Noise", ' ', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         Enum("Type", "Additive|Subtractive|Multiplicative", 0),
         Rgb("Color", 2, 2, 2),
     },
     {},
     "tFxNoiseOp_Exec", nullptr}),
    // 101
    tOpWithExec<&tFxFogOp_Exec>({106, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 1, 3, 1),
     1, 1, In(1, kEffect),
     "Fog", 'f', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         Enum("Type", "Linear|Exponential|Exponential squared", 0),
         Float("Start", 1, AtLeast(0)),
         Float("End", 10, AtLeast(0)),
         Float("Density", 0.1, AtLeast(0)),
         Rgb("Color", 255, 255, 255),
     },
     {},
     "tFxFogOp_Exec", nullptr}),
    // 102
    tOpWithExec<&tFxSaveOp_Exec>({107, tOpResultType::Effect, 0, nullptr, Sig(0, 1, 0, 0, 0, 0),
     1, 1, In(1, kEffect),
     "Save", ' ', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         RequiredLink("Render target", kRenderTarget),
     },
     {},
     "tFxSaveOp_Exec", nullptr}),
    // 103
    tOpWithExec<&tFxDownsampleOp_Exec>({109, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 1, 2, 0),
     1, 1, In(1, kEffect),
     "Downsample", 'o', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         Float2("Amount", 0.5, 0.5, Range(0.01, 1)),
         Bool("Filter", 1),
     },
     {},
     "tFxDownsampleOp_Exec", nullptr}),
    // 104
    tOpWithExec<&tFxFXAAOp_Exec>({111, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kEffect),
     "FXAA", 'x', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {},
     {},
     "tFxFXAAOp_Exec", nullptr}),
    // 105
    {115, tOpResultType::Effect, 0, nullptr, Sig(0, 3, 0, 3, 1, 0),
     2, 2, In(1, kEffect, 1, kModel),
     "Raytrace", 'r', "Effect", OpColor(tOpResultType::Effect), "Special", nullptr,
     {
         RequiredLink("Point-of-view", kPOV),
         RequiredLink("Scene", kScene),
         Float("Time", 0, AtLeast(0)),
         Int("CloudIteratios", 50, Range(0, 255)),
         Int("MaxSecondaryRays", 5, Range(0, 255)),
         Int("RaysWithShadow", 0, Range(0, 255)),
         Link("Sky", kMaterial),
     },
     {},
     "tFxRaytraceOp_Exec", nullptr},
    // 106
    tOpWithExec<&tFxHaloOp_Exec>({119, tOpResultType::Effect, 0, nullptr, Sig(0, 1, 0, 1, 6, 1),
     1, 1, In(1, kEffect),
     "Halo", ' ', "Effect", OpColor(tOpResultType::Effect), "Special", nullptr,
     {
         RequiredLink("Point-of-view", kPOV),
         Float3("Position", 0, 0, 0, Unbounded()),
         Rgb("Color", 255, 255, 255),
         Float2("Size", 0.4, 0.4, AtLeast(0)),
         Float("Power", 1, AtLeast(1)),
         Bool("Occlusion test", 0),
     },
     {},
     "tFxHaloOp_Exec", nullptr}),
    // 107
    tOpWithExec<&tFxDebugOp_Exec>({121, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 0, 2, 0),
     1, 1, In(1, kEffect),
     "Debug", ' ', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         Float2("Depth range", 0, 100, AtLeast(0)),
     },
     {},
     "tFxDebugOp_Exec", nullptr}),
    // 108
    tOpWithExec<&tFxHDROp_Exec>({123, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 0, 3, 0),
     1, 1, In(1, kEffect),
     "HDR", 'h', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         Float("Eye Adaption Speed", 0.5, Range(0.1, 16)),
         Float("Middle Gray", 0.72, Range(0.01, 8)),
         Float("White Point", 1.5, Range(0.1, 8)),
     },
     {},
     "tFxHDROp_Exec", nullptr}),
    // 109
    tOpWithExec<&tFxDoF2Op_Exec>({125, tOpResultType::Effect, 0, nullptr, Sig(0, 0, 0, 2, 7, 0),
     1, 1, In(1, kEffect),
     "DoF2", 'd', "Effect", OpColor(tOpResultType::Effect), "Blurs", nullptr,
     {
         Float("Focal distance (meters)", 50, AtLeast(0)),
         Float("Focal length (mm)", 50, AtLeast(0)),
         Float("Aperture (mm)", 35, AtLeast(0)),
         Float("Max bokeh(CoC) size", 20, AtLeast(0)),
         Float("Virtual sensor height (mm)", 24, AtLeast(0)),
         Float("Bokeh angle (degrees)", 0, AtLeast(0)),
         Float("Low CoC threshold", 3, AtLeast(0)),
         Int("Samples per blur", 12, Range(1, 32)),
         Int("Low CoC samples per blur", 6, Range(1, 32)),
     },
     {},
     "tFxDoF2Op_Exec", nullptr}),
    // 110
    tOpWithExec<&tFxSSAO2Op_Exec>({126, tOpResultType::Effect, 0, nullptr, Sig(0, 1, 0, 2, 5, 0),
     1, 1, In(1, kEffect),
     "SSAO2", 's', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         RequiredLink("Point-of-view", kPOV),
         Float("Radius (meter)", 2, AtLeast(0)),
         Int("Samples", 10, Range(12, 32)),
         Float("Bias", 0.001, AtLeast(0.001)),
         Float("Epsilon", 0.001, AtLeast(0.001)),
         Float("Intensity", 2, AtLeast(0)),
         Float("Contrast", 1, AtLeast(1)),
         Bool("Blurred", 1),
     },
     {},
     "tFxSSAO2Op_Exec", nullptr}),
    // 111
    tOpWithExec<&tMiscDemoOp_Exec>({150, tOpResultType::Demo, kPassInputCount, nullptr, Sig(2, 0, 0, 1, 1, 0),
     1, 64, In(64, kSequencer),
     "Demo", 'd', "Misc", OpColor(tOpResultType::Demo), "Various", nullptr,
     {
         Enum("Letter box", "4:3|16:9|16:10|2.35:1", 0),
         String("Production name", "Unnamed"),
         File("Song path", ""),
         Float("Song volume", 1, Range(0, 10)),
     },
     {},
     "tMiscDemoOp_Exec", nullptr}),
    // 112
    tOpWithExec<&tMiscMaterialOp_Exec>({151, tOpResultType::Material, 0, nullptr, Sig(0, 7, 0, 14, 5, 1),
     0, 0, In(),
     "Material", 'm', "Misc", OpColor(tOpResultType::Material), "Various", nullptr,
     {
         Int("Render pass", 0, Range(0, 255)),
         Bool("Two sided", 0),
         Enum("Z-Buffer", "On|Readonly (for blending)|Off", 0),
         Enum("Blending", "Off|Alpha|Add|Add smooth|Subtract|Mul|Mul x2", 0),
         Bool("Lighted", 1),
         Rgb("Diffuse color", 255, 255, 255),
         Link("Diffuse map", kTexture2D),
         Flags("Diffuse flags", "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear", 4),
         Link("Bump map", kTexture2D),
         Flags("Bump flags", "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear", 0),
         Link("Specular map", kTexture2D),
         Flags("Specular flags", "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear", 4),
         Link("Roughness map", kTexture2D),
         Flags("Roughness flags", "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear", 4),
         Link("Metallic map", kTexture2D),
         Flags("Metallic flags", "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear", 4),
         Link("Emissive map", kTexture2D),
         Flags("Emissive flags", "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear", 4),
         Float("Emissive Brightness", 1, Range(0, 10)),
         Link("Environment map", kTextureCube),
         Flags("Environment  flags", "Wrap|Clamp|Mirror;Nearest|Bilinear|Trilinear", 8),
         Enum("Reflection", "Off|Reflect|Refract", 0),
         Float("Reflection amount", 0.25, Range(0, 0.999)),
         Float("Density Inside", 0.1, AtLeast(0)),
         Float("Dispersion", 0, Range(0, 4)),
         Float("Refractive index", 1.31, Range(0.001, 4)),
         Int("Max 2ndary rays", 1, Range(1, 255)),
     },
     {
         {"General", "Render pass"},
         {"Shading", "Lighted"},
         {"Texture maps", "Diffuse map"},
         {"Raytracer", "Reflection"},
     },
     "tMiscMaterialOp_Exec", nullptr}),
    // 113
    tOpWithExec<&tMiscRenderTargetOp_Exec>({152, tOpResultType::RenderTarget, 0, nullptr, Sig(0, 0, 0, 3, 0, 0),
     0, 0, In(),
     "Render target", ' ', "Misc", OpColor(tOpResultType::RenderTarget), "Textures", nullptr,
     {
         Int2("Size", 512, 512, Range(1, 16384)),
         Enum("Format", "ARGB8|ARGB16", 1),
     },
     {},
     "tMiscRenderTargetOp_Exec", nullptr}),
    // 114
    tOpWithExec<&tMiscPOVOp_Exec>({153, tOpResultType::POV, 0, nullptr, Sig(0, 1, 0, 3, 20, 1),
     0, 0, In(),
     "POV", 'v', "Misc", OpColor(tOpResultType::POV), "Various", nullptr,
     {
         Rgb("ClearColor", 0, 0, 0),
         Float4("Viewport", 0, 0, 1, 1, Range(0, 1)),
         Enum("Projection", "Perspective|Orthographic", 0),
         Float3("Ortho size", 10, 10, 10, AtLeast(1)),
         Float("Field of view (Y)", 45, Range(1, 180)),
         Float("Near plane", 0.01, AtLeast(0)),
         Float("Far plane", 1000, AtLeast(0)),
         Enum("Camera type", "Look-at camera|Directional camera|Attached", 1),
         Float("Tilt", 0, Unbounded()),
         Float3("Position", 0, 0, 10, Unbounded()),
         Float3("Look-at", 0, 0, 0, Unbounded()),
         Float3("Direction", 0, 0, -1, Unbounded()),
         Link("Attach", kModel),
         Int("Attach to Object #", 0, Range(0, 65535)),
     },
     {},
     "tMiscPOVOp_Exec", nullptr}),
    // 115
    tOpWithExec<&tMiscSceneOp_Exec>({154, tOpResultType::Scene, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kModel),
     "Scene", ' ', "Misc", OpColor(tOpResultType::Scene), "Various", nullptr,
     {},
     {},
     "tMiscSceneOp_Exec", nullptr}),
    // 116
    tOpWithExec<&tMiscPathOp_Exec>({155, tOpResultType::Path, 0, nullptr, Sig(0, 0, 1, 0, 0, 0),
     0, 0, In(),
     "Path", 'h', "Misc", OpColor(tOpResultType::Path), "Various", nullptr,
     {
         Path("Path"),
     },
     {},
     "tMiscPathOp_Exec", nullptr}),
    // 117
    tOpWithExec<&tMiscTexture2DOp_Exec>({163, tOpResultType::Texture2D, 0, nullptr, Sig(0, 0, 0, 2, 0, 0),
     1, 1, In(1, kBitmap | kRenderTarget),
     "Texture 2D", 't', "Misc", OpColor(tOpResultType::Texture2D), "Textures", nullptr,
     {
         Bool("Mipmaps", 1),
         Enum("Type", "Diffuse or bump map|Specular or roughness map", 0),
     },
     {},
     "tMiscTexture2DOp_Exec", nullptr}),
    // 118
    tOpWithExec<&tMiscTextureCubeOp_Exec>({164, tOpResultType::TextureCube, 0, nullptr, Sig(0, 6, 0, 1, 0, 0),
     0, 0, In(),
     "Texture cube", ' ', "Misc", OpColor(tOpResultType::TextureCube), "Textures", nullptr,
     {
         RequiredLink("Left face", kBitmap),
         RequiredLink("Right face", kBitmap),
         RequiredLink("Top face", kBitmap),
         RequiredLink("Bottom face", kBitmap),
         RequiredLink("Front face", kBitmap),
         RequiredLink("Back face", kBitmap),
         Bool("Mipmaps", 1),
     },
     {},
     "tMiscTextureCubeOp_Exec", nullptr}),
    // 119
    {156, tOpResultType::Any, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kAny),
     "Nop", 'n', "Misc", kGrey, "Structure", nullptr,
     {},
     {},
     nullptr, nullptr},
    // 120
    {157, tOpResultType::Any, 0, nullptr, Sig(0, 1, 0, 0, 0, 0),
     0, 0, In(),
     "Load", 'l', "Misc", kGrey, "Structure", nullptr,
     {
         RequiredLink("Load", kAny),
     },
     {},
     nullptr, nullptr},
    // 121
    {158, tOpResultType::Any, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kAny),
     "Store", 's', "Misc", kGrey, "Structure", nullptr,
     {},
     {},
     nullptr, nullptr},
    // 122
    {159, tOpResultType::Model, kPassInputCount, nullptr, Sig(1, 0, 0, 7, 11, 0),
     0, 64, In(64, kMaterial),
     "LSys3", ' ', "Misc", OpColor(tOpResultType::Model), "Various", nullptr,
     {
         Text("Rules", "W;F;\nF;FF;"),
         Float3("Rotation Units", 1, 1, 1, Unbounded()),
         Enum("Tex Mode", "Default|Bidirectional|Fixed", 0),
         Bool("Show Production", 0),
         Bool("Two Sided", 0),
         Float4("ScaleDecayUV", 1, 1, 1, 1, Unbounded()),
         Int2("IterSeed", 1, 1, Range(1, 10000)),
         Int2("Details", 1, 1, Range(1, 10000)),
         Float4("AxiomParams", 1, 1, 1, 1, Unbounded()),
     },
     {},
     "tMiscLSys3Op_Exec", nullptr},
    // 123
    {160, tOpResultType::Bitmap, kPassInputCount, nullptr, Sig(0, 1, 0, 4, 16, 2),
     0, 0, In(),
     "NaturalSkin", ' ', "Bitmap", OpColor(tOpResultType::Bitmap), "Generator", nullptr,
     {
         Int("Random Seed", 1, Range(1, 100000)),
         Enum("Width", "1|2|4|8|16|32|64|128|256|512|1024|2048|4096|8192", 8),
         Enum("Height", "1|2|4|8|16|32|64|128|256|512|1024|2048|4096|8192", 8),
         Rgba("Color0", 255, 255, 255, 255),
         Rgba("Color1", 255, 0, 0, 255),
         Float4("Initial", 1, 1, 1, 1, AtLeast(0)),
         Float4("Diffusion", 0.005, 0.043, 0.043, 0.043, Range(0, 1)),
         Float4("Removal", 0.6, 0.45, 0.45, 0.45, AtLeast(0)),
         RequiredLink("Addition", kPath),
         Float4("Saturation", 0, 0, 0, 0, AtLeast(0)),
         Enum("Mode", "Activator-Inhibitor|Activator-Depletion", 0),
     },
     {},
     "tBmpNaturalSkinOp_Exec", nullptr},
    // 124
    {161, tOpResultType::Any, kPassInputCount, nullptr, Sig(0, 0, 0, 1, 4, 0),
     0, 0, In(),
     "SwarmAttractor", ' ', "Misc", kGrey, "Various", nullptr,
     {
         Float("AttractionAmount", 1, Unbounded()),
         Enum("Falloff", "None|Linear|Quadratic|Linear^-1|Quadratic^-1", 0),
         Float3("Location", 0, 0, 0, Unbounded()),
     },
     {},
     "tMiscSwarmAttractorOp_Exec", nullptr},
    // 125
    {162, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 3, 0, 6, 30, 0),
     0, 8, In(1, kAny, 7, kNone),
     "Swarm", 's', "Model", OpColor(tOpResultType::Model), "Misc", nullptr,
     {
         Bool("Restrict 2D", 0),
         Bool("Always Upwards", 0),
         Int("Random Seed", 1, Range(1, 100000)),
         Int("#Entities", 100, Range(1, 100000)),
         Int("FlockSize", 4, Range(1, 50)),
         Float3("Location", 0, 0, 0, Unbounded()),
         Float("Time", 0, Unbounded()),
         Float2("Size, Variation", 1, 0.3, AtLeast(0)),
         Float2("Initial Vel, Variation", 10, 0.3, AtLeast(0)),
         Float2("InterDistance, Variation", 1, 0.3, AtLeast(0)),
         Float2("Min Accel, Variation", 1, 0.3, AtLeast(0)),
         Float2("Max Accel, Variation", 10, 0.3, AtLeast(0)),
         Float2("Agility, Variation", 1, 0.3, AtLeast(0)),
         Float2("Attraction, Variation", 1, 0.3, AtLeast(0)),
         Float2("AttractorInterestTime, Variation", 6, 0.3, AtLeast(0)),
         Float4("Weights: Coll, Cohe, Align, Hit", 1, 1, 1, 1, AtLeast(0)),
         Float("Horizontal Align", 1, Range(0, 100)),
         Float2("Fov: Hori 360, Vert 180", 360, 180, Range(0, 360)),
         Float("Hit Fall Scale", 0, Range(0.1, 4)),
         Float("Hit Distractor TTL_s", 2, Range(0.1, 100000)),
         RequiredLink("Model", kModel),
         Link("SurfaceMesh", kMesh),
         Int("SurfaceSamples", 1000, Range(1, 1000000)),
         Link("Point-of-view", kPOV),
         Float("Max Calculation Distance", 1000, Unbounded()),
     },
     {
         {"Single Entity Properties", "Size, Variation"},
         {"General Entity Properties", "Weights: Coll, Cohe, Align, Hit"},
     },
     "tSwarmOpResult_Exec", nullptr},
    // 126
    {165, tOpResultType::Model, kPassInputCount, nullptr, Sig(0, 3, 0, 4, 12, 0),
     1, 8, In(8, kModel),
     "SwarmParticles", ' ', "Model", OpColor(tOpResultType::Model), "Misc", nullptr,
     {
         Int("Particle Count", 100, Range(1, 100000)),
         Int("Group Size", 4, Range(1, 31)),
         Link("Initial Location", kMesh),
         Link("Obstacle Surface", kMesh),
         Link("Habitat Surface", kMesh),
         Int("Random Seed", 1, Range(1, 100000)),
         Int("Surface Samples", 10000, Range(1, 65535)),
         Float("Time", 0, Unbounded()),
         Float("Input Weight", 1, Range(0, 1)),
         Float("Perception Radius", 10, Unbounded()),
         Float("Vision degrees", 300, Range(0, 360)),
         Float("Wall Distance", 5, AtLeast(0)),
         Float("Entity Distance", 2, AtLeast(0)),
         Float("Agility", 1, AtLeast(0)),
         Float("Acceleration", 3, AtLeast(0)),
         Float("Velocity Damp", 0.95, Range(0, 1)),
         Float("Rotation Damp", 0.95, Range(0, 1)),
         Float("Habitat Max Height Diff", 1.8, AtLeast(0)),
         Float("Variation", 0.3, Range(0, 1)),
     },
     {},
     "tSwarmParticleOpResult_Exec", "tModelSwarmParticlesOp_Gizmo"},
    // 127
    {180, tOpResultType::City, kPassInputCount, nullptr, Sig(0, 2, 0, 6, 8, 0),
     0, 0, In(),
     "City", 'c', "City", OpColor(tOpResultType::City), "City", nullptr,
     {
         Int("Seed", 0, Range(0, 65535)),
         Int("Radius", 128, Range(32, 10000)),
         Int("Maximum steps", 0, Range(0, 10000)),
         Int("Street corner segments", 6, Range(1, 32)),
         Bool("Remove One-Ways", 1),
         Float("Height", 50, AtLeast(0)),
         Float("Street width", 6, AtLeast(0.01)),
         Float("Street length", 100, AtLeast(0.01)),
         Float("Curb width", 3, AtLeast(0.01)),
         Float("Curb height", 0.1, AtLeast(0)),
         Float("Curve retraction", 0.5, Range(0.01, 1)),
         Float("Curve control", 0.9, Range(0.01, 1)),
         RequiredLink("Population map", kBitmap),
         RequiredLink("Heightmap", kBitmap),
         Float("Heightmap scale", 100, AtLeast(0.01)),
         Int("Water level", 16, Range(0, 255)),
     },
     {},
     "tCityCityOp_Exec", "tCityCityOp_Gizmo"},
    // 128
    {181, tOpResultType::Model, 0, nullptr, Sig(0, 6, 0, 0, 7, 0),
     1, 1, In(1, kCity),
     "Streets", ' ', "Model", OpColor(tOpResultType::Model), "City", nullptr,
     {
         Link("Street Material", kMaterial),
         Link("Curb Material", kMaterial),
         Link("Marks Material", kMaterial),
         Link("Corner stone", kModel),
         Float("Corner stone distance", 1, AtLeast(0.01)),
         Link("Junction Corner st.", kModel),
         Float("Junction Corner st. distance", 0.5, AtLeast(0.01)),
         Link("Junction post", kModel),
         Float("Junction post distance", 2, AtLeast(0.01)),
         Float2("Street UV", 1, 1, AtLeast(0)),
         Float2("Curb UV", 1, 1, AtLeast(0)),
     },
     {},
     "tModelStreetsOp_Exec", nullptr},
    // 129
    {182, tOpResultType::Model, 0, nullptr, Sig(0, 4, 0, 0, 6, 0),
     1, 1, In(1, kCity),
     "Street Items", ' ', "Model", OpColor(tOpResultType::Model), "City", nullptr,
     {
         Float("Scale", 1, AtLeast(0)),
         Link("Trafficlight", kModel),
         Link("Lamp", kModel),
         Float("Lamp distance", 4, AtLeast(0.1)),
         Link("Mailbox", kModel),
         Float("Mailbox distance", 9, AtLeast(0.1)),
         Float("Mailbox likelihood", 0.5, AtLeast(0.1)),
         Link("Bench", kModel),
         Float("Bench distance", 9, AtLeast(0.1)),
         Float("Bench likelihood", 0.5, AtLeast(0.1)),
     },
     {},
     "tModelStreetItemsOp_Exec", nullptr},
    // 130
    {183, tOpResultType::Model, 0, nullptr, Sig(0, 9, 0, 0, 0, 0),
     1, 1, In(1, kCity),
     "City buildings", ' ', "Model", OpColor(tOpResultType::Model), "City", nullptr,
     {
         Link("Residential low density", kBuildingGrammar),
         Link("Residential Medium density", kBuildingGrammar),
         Link("Residential High density", kBuildingGrammar),
         Link("Industrial low density", kBuildingGrammar),
         Link("Industrial medium density", kBuildingGrammar),
         Link("Industrial high density", kBuildingGrammar),
         Link("Business low density", kBuildingGrammar),
         Link("Business medium density", kBuildingGrammar),
         Link("Business high density", kBuildingGrammar),
     },
     {
         {"Residential buildings", "Residential low density"},
         {"Industrial buildings", "Industrial low density"},
         {"Business buildings", "Business low density"},
     },
     "tModelCityBuildingsOp_Exec", nullptr},
    // 131
    {184, tOpResultType::Mesh, 0, nullptr, Sig(1, 1, 0, 0, 1, 0),
     0, 0, In(),
     "Roof", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Generator", nullptr,
     {
         Float("Height", 1, AtLeast(0)),
         Text("Coords", ""),
         Link("Material", kMaterial),
     },
     {},
     "tMeshRoofOp_Exec", nullptr},
    // 132
    {185, tOpResultType::City, 0, nullptr, Sig(0, 0, 0, 3, 11, 0),
     1, 1, In(1, kCity),
     "Lot Subdivision", ' ', "City", OpColor(tOpResultType::City), "City", nullptr,
     {
         Bool("Use OBB", 1),
         Float("Street access probability", 1, Range(0, 1)),
         Float("Area min", 200, AtLeast(0)),
         Float("Area max", 500, AtLeast(0)),
         Float("Front side minimum", 40, AtLeast(0)),
         Float2("Split random", 0, 0, Range(0, 1)),
         Int("Seed", 1, Range(0, 65535)),
         Bool("Use Straight Skeleton", 1),
         Float("Min lotsize", 0, AtLeast(0)),
         Float("Max runtime", 0, AtLeast(0)),
         Float("Industrial pop threshold", 0.3, Range(0, 1)),
         Float("Residential pop threshold", 0.6, Range(0, 1)),
         Float("Parks amount", 0.1, Range(0, 1)),
     },
     {
         {"OBB", "Use OBB"},
         {"Straight Skeleton", "Use Straight Skeleton"},
         {"Areas", "Industrial pop threshold"},
     },
     "tCityLotSubdivisionOp_Exec", "tCityCityOp_Gizmo"},
    // 133
    {186, tOpResultType::Model, 0, nullptr, Sig(0, 2, 0, 0, 2, 0),
     1, 1, In(1, kCity),
     "City parks", ' ', "Model", OpColor(tOpResultType::Model), "City", nullptr,
     {
         Float2("UV Scaling", 1, 1, AtLeast(0)),
         Link("Tree", kModel),
         Link("Material", kMaterial),
     },
     {},
     "tModelCityParksOp_Exec", nullptr},
    // 134
    {187, tOpResultType::Mesh, 0, nullptr, Sig(0, 1, 0, 0, 0, 0),
     1, 1, In(1, kCity),
     "City simple buildings", ' ', "Mesh", OpColor(tOpResultType::Mesh), "City", nullptr,
     {
         Link("Material", kMaterial),
     },
     {},
     "tMeshCitySimpleBuildingsOp_Exec", nullptr},
    // 135
    tOpWithExec<&tMeshModelToMeshOp_Exec>({188, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 0, 0, 0),
     1, 1, In(1, kModel),
     "Model To Mesh", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Converter", nullptr,
     {},
     {},
     "tMeshModelToMeshOp_Exec", nullptr}),
    // 136
    tOpWithExec<&tMeshSelectByNormalOp_Exec>({189, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 4, 4, 0),
     1, 1, In(1, kMesh),
     "Select by normal", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Selector", nullptr,
     {
         Float3("Normal", 0, 1, 0, Unbounded()),
         Float("Range", 0.3, Range(0, 2)),
         Bool("With Backfaces", 0),
         Enum("Primitive", "Vertex|Face (contains)|Face (intersects)", 0),
         Enum("Mode", "Set|Add|Remove|Toggle", 0),
         Int("Tag", 0, Range(0, 255)),
     },
     {},
     "tMeshSelectByNormalOp_Exec", nullptr}),
    // 137
    tOpWithExec<&tMeshLayoutUVOp_Exec>({200, tOpResultType::Mesh, 0, nullptr, Sig(0, 0, 0, 5, 2, 0),
     1, 1, In(1, kMesh),
     "Layout UV", ' ', "Mesh", OpColor(tOpResultType::Mesh), "Shading", nullptr,
     {
         Enum("Mode", "Cube|Sphere|Cylinder|Plane", 0),
         Float2("UV Scale", 1, 1, Unbounded()),
         Bool("Flip U and V", 0),
         Flags("Flip On Axis", "X;Y;Z", 0),
         Bool("Non-normalized Positions", 0),
         Bool("Recalculate Normals", 0),
     },
     {},
     "tMeshLayoutUVOp_Exec", nullptr}),
    // 138
    {210, tOpResultType::Effect, 0, nullptr, Sig(0, 1, 0, 1, 10, 2),
     1, 1, In(1, kEffect),
     "Clouds", ' ', "Effect", OpColor(tOpResultType::Effect), "Various", nullptr,
     {
         RequiredLink("Point-of-view", kPOV),
         Float("Time", 0.5, AtLeast(0)),
         Float("Cloudyness", 0.5, Range(0, 1)),
         Float3("Wind velocity", 0.1, 0, 0, AtLeast(0)),
         Float("Lower level", 3000, AtLeast(0)),
         Float("Upper level", 4000, AtLeast(0)),
         Int("Marching steps", 55, Range(1, 255)),
         Rgb("Sky color", 60, 130, 200),
         Rgb("Sun color", 0, 0, 0),
         Float3("Sun direction", 0, -1, 0, Unbounded()),
     },
     {},
     "tFxCloudsOp_Exec", nullptr},
};
// clang-format on
