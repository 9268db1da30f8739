#pragma once
// Commands of a rule's successor part, executed in order on one shape: scope changes, saving
// and restoring the scope, the texture frame, instancing an input, and child shapes made
// directly as symbols or by repeating, subdividing or splitting the scope into faces.
// Commands are built once by the compiler and own what they hold.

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
  // Null once the grammar's shape budget is spent.
  CgaShape* Execute(tBuildingGrammar& grammar, CgaShape* shape, const CgaScope& scope);

  tString name;
  tI32 parameterIndex;                 // the last rule parameter of the symbol's name, or -1
  tArray<CgaExpression*> expressions;  // owned
  tArray<CgaSymbolArg> arguments;
};

// Base of the commands that make children through a list of successor symbols.
class CgaCmdWithSuccessors : public CgaCommand {
 public:
  ~CgaCmdWithSuccessors() override;
  // Builds one symbol per successor text ('A' or 'A(args)'), with params (which end in
  // "index" for these lists).
  void BuildSuccessors(const CgaTextParts& texts, const tBuildingGrammar& grammar,
                       const CgaTextParts& params);

  tArray<CgaCmdSymbol*> successors;  // owned
};

// 'I(n)': an instance child over the current scope, naming input trunc(n + 0.5).
class CgaCmdInst : public CgaCommand {
 public:
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;
  CgaExpression index;
};

// 'S', 'R', 'T' with three values or one axis value.
class CgaCmdScope : public CgaCommand {
 public:
  CgaCmdScope() : hasAxis(0), axis(' '), mode(0) {}
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;

  tU8 hasAxis;
  char axis;  // 'x', 'y' or 'z' when hasAxis is set
  CgaExpression x, y, z;
  tI32 mode;  // 0 scale (absolute sizes), 1 rotate (radians), 2 translate (own axes)
};

// 'RepeatX(size){A}': as many pieces of about size as fit; only the first successor is used.
class CgaCmdRepeat : public CgaCmdWithSuccessors {
 public:
  CgaCmdRepeat() : axis(0), size(nullptr) {}
  ~CgaCmdRepeat() override;
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;

  tI32 axis;
  CgaExpression* size;  // owned
};

// 'SubdivX(s1,...){A,...}': absolute and relative ('r') pieces in order, without clamping.
class CgaCmdSubdiv : public CgaCmdWithSuccessors {
 public:
  CgaCmdSubdiv() : axis(0) {}
  ~CgaCmdSubdiv() override;
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;

  tI32 axis;
  tArray<CgaExpression*> sizes;  // owned
};

// 'ExtractFacades(){...}' (mode 0) and 'ExtractRoof(){...}' (mode 1): every successor on every
// face.
class CgaCmdComp : public CgaCmdWithSuccessors {
 public:
  CgaCmdComp() : mode(0) {}
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;
  tI32 mode;
};

class CgaCmdRemapUv : public CgaCommand {
 public:
  CgaCmdRemapUv() : scaleU(1), scaleV(1), offsetU(0), offsetV(0) {}
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;
  tF32 scaleU, scaleV, offsetU, offsetV;
};

class CgaCmdSetupUv : public CgaCommand {
 public:
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;
};

class CgaCmdScopePush : public CgaCommand {
 public:
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;
};

// On an empty stack the scope stays as it is.
class CgaCmdScopePop : public CgaCommand {
 public:
  void Execute(tBuildingGrammar& grammar, CgaShape* shape) override;
};

// Makes a shape with the given name, scope and arguments under parent: the parent's UV scope,
// no input, no UV remap, unexpanded; appended to the parent's children and inserted into the
// grammar's occlusion tree. Null (and nothing made) once the grammar's shape budget is spent.
CgaShape* CgaAddChild(tBuildingGrammar& grammar, CgaShape* parent, const char* name,
                      const CgaScope& scope, const tArray<CgaShapeArg>& arguments);
