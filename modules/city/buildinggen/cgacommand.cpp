#include "modules/city/buildinggen/cgacommand.hpp"

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "system/cstr.hpp"

CgaCmdSymbol::CgaCmdSymbol() : parameterIndex(-1) {}

CgaCmdSymbol::~CgaCmdSymbol() {
  for (CgaExpression* e : expressions) delete e;
}

void CgaCmdSymbol::Build(const char* symbolName, const CgaTextParts& args,
                         const tBuildingGrammar& grammar, const CgaTextParts& params) {
  if (!symbolName[0]) CgaRaise("Expected an identifier.");
  char checked[kCgaNameSize];
  CgaCopyName(checked, symbolName);  // the name becomes a shape's name field
  name = checked;
  for (tU32 p = 0; p < params.count; p++)
    if (tStrEqual(params[p].text, checked)) parameterIndex = tI32(p);
  for (const CgaTextPart& a : args) {
    if (!a.text[0]) continue;
    CgaSymbolArg d;
    if (grammar.IsSymbolName(a.text)) {
      d.expression = -1;
      CgaCopyName(d.name, a.text);
    } else {
      CgaExpression* e = new CgaExpression;
      expressions.Append(e);
      e->Compile(a.text, grammar, params);
      d.expression = tI32(expressions.count - 1);
      d.name[0] = 0;
    }
    arguments.Append(d);
  }
}

void CgaCmdSymbol::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  Execute(grammar, shape, shape->scope);
}

CgaShape* CgaCmdSymbol::Execute(tBuildingGrammar& grammar, CgaShape* shape, const CgaScope& scope) {
  tArray<CgaShapeArg> values;
  for (const CgaSymbolArg& d : arguments) {
    CgaShapeArg* v = values.Append();
    if (d.expression >= 0) {
      v->value = expressions[tU32(d.expression)]->Evaluate(grammar, shape->scope, shape);
      v->name[0] = 0;
    } else {
      v->value = 0;
      tStrCopy(v->name, d.name);
    }
  }
  const char* childName = name.c_str();
  if (parameterIndex >= 0 && tU32(parameterIndex) < shape->arguments.count)
    childName = shape->arguments[tU32(parameterIndex)].name;
  return CgaAddChild(grammar, shape, childName, scope, values);
}

CgaShape* CgaAddChild(tBuildingGrammar& grammar, CgaShape* parent, const char* name,
                      const CgaScope& scope, const tArray<CgaShapeArg>& arguments) {
  CgaShape* child = new CgaShape;
  tStrNCopy(child->name, name, kCgaNameSize);  // names were checked against the field on compile
  child->parent = parent;
  child->scope = scope;
  child->uvScope = parent->uvScope;
  child->arguments = arguments;
  parent->children.Append(child);
  grammar.occlusionTree.Insert(child);
  return child;
}
