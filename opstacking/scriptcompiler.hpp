#pragma once
// The animation-script compiler: a single-pass lexer, a recursive-descent parser into a fixed
// node pool and a code generator for the stack machine of scriptvm.hpp.
//
// A compiler object lives for one compilation, on the caller's stack, on the GUI thread. The
// compiler knows operators only through tIScriptOpFinder (for path references) and the
// predefined symbols handed to Compile, so it does not depend on the operator object.
//
// Capacities (scripts come from project files, so every one is checked):
//   identifiers   at most 63 characters;
//   node pool     1000 nodes per statement (reserved once, reused for every statement);
//   nesting       at most tSCRIPT_MAX_NESTING parentheses, brackets, calls and minus signs;
//   stack         no statement may need more than the machine's 512 floats;
//   locals        at most 65536 floats (addresses are 16-bit operands).

#include "opstacking/script.hpp"

class tOp;

enum tScriptTokenKind : tU32 {
  tSTK_ASSIGN = 0,
  tSTK_OPERATOR,
  tSTK_IDENTIFIER,
  tSTK_NUMBER,
  tSTK_LPAREN,
  tSTK_LBRACKET,
  tSTK_RPAREN,
  tSTK_RBRACKET,
  tSTK_SEMICOLON,
  tSTK_QUOTE,
  tSTK_DOT,
  tSTK_COMMA,
  tSTK_SCALAR,
  tSTK_VECTOR,
  tSTK_END,
};
const tU32 tSCRIPT_TOKEN_KIND_COUNT = 15;

// Text of each token kind in "expected " messages, index = token kind.
extern const char* const g_scriptTokenNames[tSCRIPT_TOKEN_KIND_COUNT];

struct tScriptToken {
  tU32 kind;      // tScriptTokenKind
  char op;        // '+', '-', '*' or '/' for tSTK_OPERATOR
  tF32 number;    // value of tSTK_NUMBER
  char text[64];  // identifier text, NUL-terminated, cut at 63 characters
  tU32 line;      // 1-based line of the token
  tU8 tooLong;    // the identifier had more than 63 characters (refused when used)
};

// A predefined symbol of an operator ("time", "instance" and one per numeric parameter),
// built by the operator and handed to Compile.
struct tScriptSymbolDef {
  char name[64];
  tU8 constant;  // 1 for "time" and "instance", 0 for parameters
  tU32 type;     // tST_SCALAR or tST_VECTOR
  tF32 minimum;  // clamp range of writes
  tF32 maximum;
  tU16 slot;  // slot code (script.hpp)
};

// Appends the two predefined constants "time" and "instance" (scalar, 0 .. FLT_MAX).
void tScriptAppendPredefinedSymbols(tArray<tScriptSymbolDef>& defs);
// A parameter's symbol: the name with every character other than an ASCII letter or digit
// replaced by '_' (cut at 63 characters); scalar for one component, else vector.
// components 1..4; position < 8191 in the int or float value arrays.
tScriptSymbolDef tScriptMakeParamSymbol(const char* paramName, bool floatStorage, tU32 components,
                                        tU32 position, tF32 minimum, tF32 maximum);

// Answers path references of a script from the document the operator lives in.
class tIScriptOpFinder {
 public:
  struct tMatch {
    tOp* op;          // not owned
    tU32 id;          // the operator's id, written into the bytecode
    tU16 resultType;  // the operator's resolved output type (256 = Path)
  };
  virtual ~tIScriptOpFinder() {}
  // Writes up to maxMatches operators whose user name equals name exactly, in document
  // order (pages, then operators), and returns how many it wrote.
  virtual tU32 FindOpsByUserName(const char* name, tMatch* matches, tU32 maxMatches) = 0;
};

const tU16 tSCRIPT_PATH_RESULT_TYPE = 256;
const tU32 tSCRIPT_NODE_POOL_SIZE = 1000;
const tU32 tSCRIPT_MAX_NESTING = 200;
const tU32 tSCRIPT_MAX_LOCAL_FLOATS = 65536;

struct tScriptSymbol {
  char name[64];
  tU32 type;                           // tST_SCALAR or tST_VECTOR
  tU8 external;                        // 1 for predefined symbols
  tU8 constant;                        // copied from the definition
  tU32 slot;                           // externals: the definition's slot code
  tU32 localAddress;                   // locals: first float in the script's locals
  const tScriptSymbolDef* definition;  // externals: for the clamp range
};

enum tScriptNodeKind : tU32 {
  tSNK_ASSIGN = 0,
  tSNK_ARITHMETIC,
  tSNK_CALL,
  tSNK_NUMBER,
  tSNK_VECTOR_CTOR,
  tSNK_STRING,
  tSNK_VECTOR_PAIR,
  tSNK_VARIABLE,
  tSNK_NEGATE,
};

// Syntax-tree node in the compiler's pool; nodes point at each other, so the pool never moves
// while a statement is parsed.
struct tScriptNode {
  tU32 kind;  // tScriptNodeKind
  tScriptNode* parent;
  tScriptNode* first;
  tScriptNode* second;
  tScriptNode* third;
  tScriptSymbol* symbol;           // tSNK_VARIABLE
  tF32 number;                     // tSNK_NUMBER
  char text[64];                   // tSNK_STRING
  tU32 opId;                       // path calls
  const tScriptSwizzle* swizzle;   // or null
  tU32 type;                       // tScriptType of the expression
  tU32 opcode;                     // tSNK_ARITHMETIC
  const tScriptOpInfo* intrinsic;  // tSNK_CALL
};

class tScriptCompiler {
 public:
  tScriptCompiler();
  ~tScriptCompiler();
  tScriptCompiler(const tScriptCompiler&) = delete;
  tScriptCompiler& operator=(const tScriptCompiler&) = delete;

  // Compiles source with the operator's predefined symbols. Always writes script.source and
  // script.errors ("line: message" lines joined by '\n'); code, localCount, locals (emptied)
  // and opRefs only on success, so a faulty script leaves the last good bytecode in force.
  // finder answers path references; null means a document without pages. Returns whether
  // the source compiled without a message.
  bool Compile(const tString& source, tCompiledScript& script, const tArray<tScriptSymbolDef>& defs,
               tIScriptOpFinder* finder = nullptr);

  // Listing of a bytecode array: one "mnemonic\toperands\n" line per instruction; an
  // instruction cut short by the end of the array ends the listing.
  static tString GetAssemblerText(const tArray<tU8>& code);

  // Operators of the path calls of the last Compile, one entry per call, in source order.
  const tArray<tOp*>& ReferencedOps() const { return refOps; }

  tString errors;

 private:
  void Tokenize(const tString& source);
  tScriptNode* ParseStatement();
  void ParseDeclaration(tU32 type);
  tScriptNode* ParseAssignment();
  tScriptNode* ParseExpression();
  tScriptNode* ParseTerm();
  tScriptNode* MakeArithmetic(char op, tScriptNode* left, tScriptNode* right);
  tScriptNode* ParsePrimary();
  tScriptNode* ParseIdentifier();
  tScriptNode* ParseCall(const char* name);
  tScriptSymbol* FindSymbol(const char* name);
  bool DeclareSymbol(const char* name, tU32 type);
  tScriptNode* NewNode(tU32 kind, tScriptNode* first, tScriptNode* second);
  bool Expect(tU32 kind);
  // Writes the message, skips the rest of the statement and marks it failed: every parse step
  // returns at once while `failed` is set (a failed statement costs no unwinding; a script
  // faulty on every line is recompiled at every keystroke). The steps answer false or null.
  void Error(const tString& message);
  tScriptNode* Fail(const tString& message);  // Error, then null
  void Generate(tScriptNode* node);
  void EmitByte(tU8 b);
  void EmitU16(tU16 v);
  void EmitU32(tU32 v);
  void EmitFloat24(tF32 v);
  void EmitBytes(const void* bytes, tU32 n);

  const tScriptToken& Current() const { return tokens[cursor]; }
  void Advance() {
    if (cursor + 1 < tokens.count) cursor++;
  }
  // Copies the current identifier's text to out (64 bytes) and moves on; refuses cut names
  // (false after the error).
  bool TakeIdentifier(char* out);
  // Floats on the machine's stack needed to evaluate node, in generation order.
  static tU32 StackNeed(const tScriptNode* node);
  // Counts against the nesting limit of a statement; false after the error.
  bool EnterNesting();

  tArray<tScriptToken> tokens;
  tU32 cursor;
  tArray<tU8>* code;  // the bytecode being written, set during code generation
  tArray<tScriptNode> nodes;
  tArray<tScriptSymbol> symbols;
  tArray<tOp*> refOps;
  tArray<tU32> refIds;
  tU32 localCounter;
  tU32 nesting;  // open nested constructs of the statement being parsed
  bool failed;   // the statement being parsed had an error
  tIScriptOpFinder* finder;
};
