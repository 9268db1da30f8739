#pragma once
// The predefined symbols of an operator's script, built from its descriptor alone: what
// tOp::CompileScript hands to tScriptCompiler::Compile.

#include "opstacking/opdescriptors.hpp"
#include "opstacking/scriptcompiler.hpp"

// Clears defs and appends "time", "instance" and one symbol per numeric parameter (Int to Int4,
// Float to Float4, Rgb, Rgba), visiting the parameters by kind (Float, Int, Color, String,
// Path, Link, File) and then in descriptor order, exactly as the operator lays out its value
// arrays: one position counter per storage class, advanced by 4 for a colour and by the
// component count otherwise. Names follow tScriptMakeParamSymbol (non-alphanumerics become
// '_'); the clamp range is the parameter's minValue .. maxValue.
void tScriptBuildOpSymbols(const tOpDescriptor& descriptor, tArray<tScriptSymbolDef>& defs);
