#pragma once
// tOp: one operator instance, a box on an operator page carrying the values of the parameters
// its descriptor declares, its connections to other operators, the result its exec function
// produced and its compiled animation script.
//
// Value storage. Every numeric parameter exists twice, as a base value (edited by the user,
// stored in the project) and an animated value (written by the script, passed to the exec
// function); strings, files, paths and links have only a base value. Positions inside the
// arrays are assigned by kind first (Float, Int, Color, String, Path, Link, File) and by
// descriptor order second:
//   floatBase/floatAnim  Float-kind components;
//   intBase/intAnim      Int-kind components, then four entries per colour (r, g, b, a in
//                        0..255; an Rgb's alpha starts at 255), then one id per link (0: none);
//   stringValues         String/Text parameters, then File parameters (owned heap copies);
//   pathValues           path parameters.
// The arrays are sized once by the constructor from the descriptor's signature and never
// resized, so the slot pointers into them stay valid for the operator's life.
//
// Threads: GUI thread only; nothing is locked. Ownership: the operator owns its result, its
// strings, paths, value arrays and script; it does not own the operators in its lists.

#include "math/vector.hpp"
#include "opstacking/opdescriptors.hpp"
#include "opstacking/opresult.hpp"
#include "opstacking/script.hpp"
#include "opstacking/scriptcompiler.hpp"
#include "system/array.hpp"
#include "system/random.hpp"
#include "system/string.hpp"

class tOpPage;
class tPath;
struct tOpGizmoContext;

// Progress of an update (opprocess.cpp): operators done so far, operators collected, the
// caller's user data. Answering false cancels the update. Called on the GUI thread.
typedef bool (*tOpProgressCallback)(tU32 done, tU32 total, void* user);

// Identifier of an operator (and, in a separate space, of a page): a Park-Miller state, so
// never 0 and never above 2^31 - 2. 0 means "no operator" in links and id arguments.
typedef tU32 tID;

// Validation state of an operator, set by the connection passes.
enum class tOpError : tI32 {
  None = 0,
  TooManyInputs = 1,    // more stacked inputs than maxInputs
  TooFewInputs = 2,     // fewer stacked inputs than minInputs
  InputNotAllowed = 3,  // a stacked input's result type is not accepted at its position
  InputErroneous = 4,   // an input (stacked or linked) has an error
  Cycle = 5,            // the operator lies on a cycle of inputs
  LinkMissing = 6,      // a required link names no existing, visible operator
};

// The state label text: "OK" for None, "Error: ..." otherwise.
const char* GetOpErrorText(tOpError error);

// One parameter's values. What the pointers address depends on the parameter's storage:
// float/int storage the first component in the base and the animated array; string storage
// the parameter's char* entry in stringValues (animValue null); path storage the tPath
// (animValue null). Pointers into the operator's own arrays; not owned.
struct tOpParamSlot {
  void* baseValue;
  void* animValue;
};

// Draws Park-Miller states from seed until taken(id) is false. seed 0 starts at 1.
template <class Taken>
tID tDrawUniqueId(tU32 seed, Taken taken) {
  tU32 state = seed == 0 ? 1u : seed;
  do {
    state = tParkMillerStep(state);
  } while (taken(tID(state)));
  return tID(state);
}

// Compiles source into op.script with the operator's predefined symbols: writes source and
// errors always, and code, locals and opRefs when it compiled. The script compiler
// (tCompileOpScript) by default; when null, CompileScript records the source and keeps the
// bytecode it had.
typedef void (*tOpScriptCompileFunc)(tOp& op, const tString& source,
                                     const tArray<tScriptSymbolDef>& symbols);
extern tOpScriptCompileFunc g_opScriptCompile;

class tOp {
 public:
  // An unplaced operator with the descriptor's defaults and a fresh id unique in the document
  // (g_demoDoc, when there is one). descriptor must not be null.
  explicit tOp(const tOpDescriptor* descriptor);
  // Forgets the operator in the memory budgets and deletes the result, the strings, paths and
  // script. Leaves other operators' lists alone:
  // whoever deletes an operator reconnects the pages afterwards.
  ~tOp();
  tOp(const tOp&) = delete;
  tOp& operator=(const tOp&) = delete;

  // Marks the operator changed (copying base to animated values first when asked) and marks
  // the operators below it. Nothing at all when it is already changed and no copy is asked.
  void SetChanged(bool copyBaseToAnim);
  // The propagation step below a changed operator; mask is the union of the result types the
  // change passed through (a pure Material change does not mark Mesh or Model operators but
  // still travels through them). Visits every operator at most once per call.
  void PropagateChanged(tU16 mask);

  // The operator that really produces this one's result: itself, or for Nop, Load and Store
  // what its first stacked input (else its first link input) resolves to.
  tOp* Resolve();
  // Inline for the common case: an operator that is not a structure operator resolves to itself.
  tIOpResult* GetResult() {
    return descriptor->outputType != tOpResultType::Any ? result : Resolve()->result;
  }
  tU16 GetResultType();  // the resolved operator's outputType (Any for a structure op alone)

  // The predefined symbols a script of this operator sees: "time", "instance", then one per
  // numeric parameter (int..int4, float..float4, rgb, rgba) by kind and descriptor order.
  void BuildScriptSymbols(tArray<tScriptSymbolDef>& symbols) const;
  // Compiles source into script; reconnects all pages when the referenced operators changed;
  // marks the operator changed. Returns the compiler's messages (empty when it compiled).
  tString CompileScript(const tString& source);
  // Whether this operator or any operator of its input tree has bytecode.
  bool IsStackAnimated();

  // --- Processing (opprocess.cpp) --------------------------------------------------------------
  // Brings this operator's result up to date at time (demo seconds): collects the input tree,
  // visits inputs before their users, runs scripts, executes changed operators (again for each
  // instance a result asks for) and keeps the memory budgets. 0 cancelled by the callback
  // (may be null), 1 at least one exec function ran, 2 nothing to do.
  tI32 Process(tF32 time, tOpProgressCallback callback, void* user);
  // Appends the input tree, inputs before users, each operator once; sets visited on what it
  // appends (the caller clears it). Ends at a cycle instead of recursing forever.
  void CollectStack(tArray<tOp*>& list);
  // Collects the stack into list (reserved for the document's operator count), clears the
  // marks again and returns the number of operators.
  tU32 GetStackOps(tArray<tOp*>& list);
  // Calls the exec function once with the argument slots built from the descriptor; nothing
  // for a type without one. Afterwards the result (when there is one) names this operator.
  void Execute();
  // Resets the context's gizmo state, auxiliary transform and mesh, runs the type's gizmo
  // callback when there is one and the operator has its own result, and answers whether a
  // gizmo is being dragged.
  bool ExecGizmo(tOpGizmoContext* context);

  // Parameter access by descriptor index (0..paramCount-1).
  const tOpParamDescriptor& GetParamDescriptor(tU32 index) const {
    return descriptor->params[index];
  }
  tF32* GetFloatBase(tU32 index) { return static_cast<tF32*>(params[index].baseValue); }
  tF32* GetFloatAnim(tU32 index) { return static_cast<tF32*>(params[index].animValue); }
  tI32* GetIntBase(tU32 index) { return static_cast<tI32*>(params[index].baseValue); }
  tI32* GetIntAnim(tU32 index) { return static_cast<tI32*>(params[index].animValue); }
  const char* GetString(tU32 index) const {
    return *static_cast<char* const*>(params[index].baseValue);
  }
  // Replaces a string, text or file value with a heap copy of text (null: empty).
  void SetString(tU32 index, const char* text);
  // The id a Link parameter names (0: none).
  tID GetLink(tU32 index) const { return tID(*static_cast<const tI32*>(params[index].baseValue)); }
  void SetLink(tU32 index, tID target) {
    *static_cast<tI32*>(params[index].baseValue) = tI32(target);
  }

  // --- Fields, in the documented order -------------------------------------------------------
  tPoint size;       // extent in grid cells: x = width, y = height
  tPoint pos;        // top-left cell: x column 0..193, y row 0..94
  tOpPage* page;     // the page that owns the operator; null while unplaced
  tU8 hidden;        // never a stacked input or link target
  tU8 bypassed;      // passes its first stacked input through to the operators below
  tU8 validating;    // working mark of the validation pass (on the cycle search stack)
  tOpError error;    // validation state, rewritten by every validation pass
  tString userName;  // empty by default
  tU8 inUpdate;      // belongs to the stack being processed: the budgets spare its result
  tOpParamSlot params[kOpMaxParams];  // in descriptor order; the first paramCount are used
  tU32 paramCount;
  const tOpDescriptor* descriptor;  // the operator type; not owned (constant table)
  tIOpResult* result;               // owned; null until the first execution
  tArray<tOp*> inputs;              // stackedInputs, then linkInputs
  tArray<tOp*> outputs;             // every operator that has this one as an input
  tArray<tOp*> stackedInputs;       // directly above, left to right
  tArray<tOp*> stackedOutputs;      // directly below, stacked on this one
  tArray<tOp*> linkedBy;            // operators whose links or scripts refer to this one
  tArray<tOp*> linkInputs;          // operators this one refers to (links, then script refs)
  tU8 changed;                      // must be executed at the next update
  tID id;                           // unique among the operators of the document
  tCompiledScript script;           // compiled animation script
  tU8 usesTime;                     // the last script run read "time"
  tU8 visited;                      // traversal mark of collection, processing and validation
  tU8 resolving;                    // guard of Resolve against structure ops naming each other
  tArray<char*> stringValues;       // owned, zero-terminated heap strings
  tArray<tPath*> pathValues;        // owned paths, four channels each, created without keys
  tArray<tI32> intBase, intAnim;
  tArray<tF32> floatBase, floatAnim;

  // Working state of the graph walks (validation, propagation, IsStackAnimated); meaningful
  // only during one walk and reset by it.
  tU8 walkMark;
  tU32 walkIndex;  // cycle search: discovery index, 0 = not yet discovered in this walk
  tU32 walkLow;    // cycle search: lowest discovery index reachable

  // Memory budget bookkeeping (opbudget.cpp): the index + 1 of the operator's entry in its
  // class's budget (0: not counted), when it was last touched (larger is more recent), and
  // whether Execute ran since the last touch (the counted size may be out of date).
  tU32 budgetEntry;
  tU64 budgetStamp;
  tU8 budgetSizeStale;
  // The descriptor opens a sequencer time window (IsOpSequencerWindow), asked once.
  tU8 sequencerWindow;
};
