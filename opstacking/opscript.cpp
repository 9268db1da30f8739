/*
 * Ties scripts to the operators of g_demoDoc. While compiling, the finder turns a name into
 * matches that carry an operator's id and result type. While running, the machine works directly
 * on the arrays of its own operator and looks a path operator up again by id before handing its
 * result to g_scriptPathEvaluate.
 */
#include "opstacking/opscript.hpp"

#include "opstacking/demodoc.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/oppage.hpp"

tScriptPathEvaluateFunc g_scriptPathEvaluate = &tPathOpResult::EvaluateForScript;

void tCompileOpScript(tOp& op, const tString& source, const tArray<tScriptSymbolDef>& symbols) {
  tScriptCompiler compiler;
  tDemoDocOpFinder finder;
  compiler.Compile(source, op.script, symbols, &finder);
}

tU32 tDemoDocOpFinder::FindOpsByUserName(const char* name, tMatch* matches, tU32 maxMatches) {
  tU32 found = 0;
  if (!g_demoDoc) return 0;
  for (tOpPage* page : g_demoDoc->pages) {
    for (tOp* o : page->ops) {
      // Tested before the write, so a maxMatches of 0 stores nothing; operators sharing a name
      // each take an entry.
      if (found == maxMatches) return found;
      if (!o->userName.EqualsCStr(name)) continue;
      matches[found].op = o;
      matches[found].id = o->id;
      matches[found].resultType = o->GetResultType();
      found++;
    }
  }
  return found;
}

namespace {
// The pointers lead into the operator's own arrays, so these must not be resized during a run. The
// smaller count keeps a slot valid in both arrays: 5 base and 3 animated floats give 3.
tScriptParamValues ValuesOf(tOp* op) {
  tScriptParamValues v;
  v.floatBase = op->floatBase.Data();
  v.floatAnim = op->floatAnim.Data();
  v.floatCount =
      op->floatBase.count < op->floatAnim.count ? op->floatBase.count : op->floatAnim.count;
  v.intBase = op->intBase.Data();
  v.intAnim = op->intAnim.Data();
  v.intCount = op->intBase.count < op->intAnim.count ? op->intBase.count : op->intAnim.count;
  return v;
}
}  // namespace

tOpScriptVm::tOpScriptVm(tOp* o, tF32 t, tF32 inst) : tParamScriptVm(ValuesOf(o), t, inst), op(o) {}

bool tOpScriptVm::EvaluatePath(tU32 opId, tF32 t, tF32 channels[6]) {
  // The operator may have been deleted or retyped since the script was compiled.
  tOp* pathOp = g_demoDoc ? g_demoDoc->FindOp(opId) : nullptr;
  if (!pathOp || pathOp->GetResultType() != tSCRIPT_PATH_RESULT_TYPE) return false;
  tIOpResult* result = pathOp->GetResult();
  if (!result || !g_scriptPathEvaluate) return false;
  return g_scriptPathEvaluate(result, t, channels);
}
