#pragma once
// Commands of a rule's successor part, executed in order on one shape. So far every command
// text becomes a successor symbol; the scope, repeat, subdivision, component, UV and instance
// forms are recognised in front of the symbol form in CgaRule::ParseCommands.

#include "modules/city/buildinggen/cgaexpression.hpp"
#include "modules/city/buildinggen/cgashape.hpp"
#include "system/string.hpp"

class CgaCommand {
 public:
  virtual ~CgaCommand() {}
  virtual void Execute(tBuildingGrammar& grammar, CgaShape* shape) = 0;
};

// An argument of a successor symbol: an expression (index >= 0) or a symbol name.
struct CgaSymbolArg {
  tI32 expression;          // position in the symbol's expressions, -1 for a name
  char name[kCgaNameSize];  // empty for an expression
};

// Makes one child shape. Owns its expressions.
class CgaCmdSymbol : public CgaCommand {
 public:
  CgaCmdSymbol();
  ~CgaCmdSymbol() override;

  // Builds the symbol from its name and argument texts; raises "Expected an identifier." for
  // an empty name, or what an argument expression raises.
  void Build(const char* symbolName, const CgaTextParts& arguments, const tBuildingGrammar& grammar,
             const CgaTextParts& params);
  // With the shape's current scope.
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;
  // The child gets the given scope; arguments are evaluated on the shape's current scope.
  CgaShape* Execute(tBuildingGrammar& grammar, CgaShape* shape, const CgaScope& scope);

  tString name;
  tI32 parameterIndex;                 // the last rule parameter of the symbol's name, or -1
  tArray<CgaExpression*> expressions;  // owned
  tArray<CgaSymbolArg> arguments;
};

// Makes a shape with the given name, scope and arguments under parent: the parent's UV scope,
// no input, no UV remap, unexpanded; appended to the parent's children and inserted into the
// grammar's occlusion tree.
CgaShape* CgaAddChild(tBuildingGrammar& grammar, CgaShape* parent, const char* name,
                      const CgaScope& scope, const tArray<CgaShapeArg>& arguments);
