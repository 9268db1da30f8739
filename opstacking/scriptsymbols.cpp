/*
 * Turns an operator descriptor into script symbols by replaying the layout of the operator's value
 * arrays with running position counters.
 */
#include "opstacking/scriptsymbols.hpp"

void tScriptBuildOpSymbols(const tOpDescriptor& descriptor, tArray<tScriptSymbolDef>& defs) {
  defs.Clear();
  tScriptAppendPredefinedSymbols(defs);
  tU32 positions[4] = {0, 0, 0, 0};  // next free position per tParamStorage
  const tU32 count = GetOpParamCount(descriptor);
  for (tU32 kind = 0; kind <= tU32(tParamKind::File); kind++) {
    for (tU32 i = 0; i < count; i++) {
      const tOpParamDescriptor& p = descriptor.params[i];
      if (tU32(GetParamKind(p.type)) != kind) continue;
      tU32 storage = tU32(GetParamStorage(p.type));
      // Keeps the index within the four counters.
      if (storage > 3) continue;
      tU32 components = GetParamComponents(p.type);
      bool color = GetParamKind(p.type) == tParamKind::Color;
      if (IsParamNumeric(p.type) && components >= 1 && components <= 4)
        defs.Append(tScriptMakeParamSymbol(p.name, storage == tU32(tParamStorage::Float),
                                           components, positions[storage], p.minValue, p.maxValue));
      // Runs even for parameters that get no symbol, since later positions depend on it; a colour
      // at 1 puts the next in its storage at 5.
      positions[storage] += color ? 4 : components;
    }
  }
}
