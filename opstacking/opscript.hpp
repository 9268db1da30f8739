#pragma once
// Scripts bound to operators: the compile hook of tOp::CompileScript, the lookup of path
// operators in the document and the script machine that reads and writes one operator's
// values. GUI thread only.

#include "opstacking/op.hpp"
#include "opstacking/scriptcompiler.hpp"
#include "opstacking/scriptvm.hpp"

// Compiles source into op.script with the operator's symbols, resolving path references in
// g_demoDoc: writes source and errors always, and code, locals and opRefs when it compiled.
// The default of g_opScriptCompile.
void tCompileOpScript(tOp& op, const tString& source, const tArray<tScriptSymbolDef>& symbols);

// Path references of scripts, answered from g_demoDoc (every operator of every page, in page
// and id order); no document answers nothing.
class tDemoDocOpFinder : public tIScriptOpFinder {
 public:
  tU32 FindOpsByUserName(const char* name, tMatch* matches, tU32 maxMatches) override;
};

// Evaluates a path result (an operator's result of type Path) at time, in seconds, into the
// six channels (channels the path lacks stay 0); false when it cannot. The path result's own
// evaluation (tPathOpResult::EvaluateForScript) unless replaced; while it is null, path calls
// in scripts yield (0, 0, 0, 1).
typedef bool (*tScriptPathEvaluateFunc)(tIOpResult* result, tF32 time, tF32 channels[6]);
extern tScriptPathEvaluateFunc g_scriptPathEvaluate;

// The machine bound to one operator, a time and an instance: "time" and "instance" read those
// (reading "time" sets timeUsed), parameter slots read the operator's base values and write
// its animated values, path calls evaluate the path operators of g_demoDoc. Created on the
// stack for one run; owns nothing; op must outlive it.
class tOpScriptVm : public tParamScriptVm {
 public:
  tOpScriptVm(tOp* op, tF32 time, tF32 instance);

  bool EvaluatePath(tU32 opId, tF32 time, tF32 channels[6]) override;

  tOp* op;  // not owned
};
