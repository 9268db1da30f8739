#pragma once
// The binary demo script: what the separate player needs to rebuild a demo without the editor
// (the production operator's tree, the precalc operator's tree, every parameter value, the
// script bytecode and the embedded data files), and the C header that carries it as a byte
// array together with the list of operator types the player can be built without.
//
// The writer spreads its output over twelve byte streams, one per kind of value, and
// concatenates them at the end: each stream as a little-endian u32 byte count and its bytes
// (every stream ends with one extra zero byte), then one final zero byte.
//   0      tags, colour bytes, path channel counts, key interpolations, compact-float codes and
//          their one-byte values, exponent bytes of 24-bit floats
//   1..5   group i of every variable-length integer goes to stream 1 + i
//   6..9   byte k of every raw float goes to stream 6 + k; streams 7 and 8 also take the low
//          and high byte of the word of every 24-bit float
//   10     zero-terminated strings
//   11     raw data: script bytecode and embedded file contents
//
// GUI thread only (the export walks the document).

#include "opstacking/op.hpp"
#include "system/array.hpp"
#include "system/file.hpp"
#include "system/string.hpp"

const tU32 tDEMO_SCRIPT_STREAM_COUNT = 12;

// Tags of the operator records (stream 0).
enum tDemoScriptTag : tU8 {
  tDST_REFERENCE = 0,   // an operator written earlier: varint export index (1-based) follows
  tDST_NO_OP = 1,       // a null operator or a link to nothing
  tDST_END_INPUTS = 2,  // end of the stacked inputs; the script follows
  tDST_OP_BASE = 3,     // typeId + 3 (3..213) starts a new operator record
  // End of the stacked inputs of an operator whose script reads path operators: a varint
  // count and that many operator records (or references) follow, then the script as after
  // tDST_END_INPUTS. The path operands of the bytecode hold those operators' export indexes,
  // so the player has them built before the script runs.
  tDST_END_INPUTS_REFS = 214,
};

// Scales of the compact float codes 1..8 (one-byte value) and 9..16 (16-bit value).
extern const tF32 g_demoScriptFloatScales[8];

// One export's output. Created for one export, destroyed after the files were written.
class tDemoScriptWriter {
 public:
  tDemoScriptWriter();
  tDemoScriptWriter(const tDemoScriptWriter&) = delete;
  tDemoScriptWriter& operator=(const tDemoScriptWriter&) = delete;

  // Seven bits per group, least significant first, group i to stream 1 + i (at most five).
  void WriteVarUint(tU32 value);
  void WriteInt(tI32 value) { WriteVarUint(tU32(value)); }  // two's complement, five groups for -1
  void WriteU16(tU16 value) { WriteVarUint(value); }
  void WriteU8(tU8 value);  // stream 0
  // Compact form: 0, +-1, a small multiple of a power-of-ten scale, or a 24-bit float (eight
  // lowest mantissa bits dropped). Values a reader could not tell from a code are written as
  // the nearest value it can read: 0 for magnitudes below 2^-110 and for not-a-number, the
  // largest 24-bit magnitude (sign kept) from 2^127 on.
  void WriteFloat(tF32 value);
  void WriteRawFloat(tF32 value);   // four bytes to streams 6..9
  void WriteString(const char* s);  // bytes and terminator to stream 10; null writes ""
  // Length as a varint, then the bytes to stream 11.
  void WriteBytes(const void* bytes, tU32 size);
  // The bytes to stream 11 without a length.
  void WriteRawBytes(const void* bytes, tU32 size);
  // Remembers the first exported operator of each operator type.
  void AddUsedOp(tOp* op);

  // The whole script. The first call closes the streams (each gets its extra zero byte), so
  // nothing may be written afterwards; later calls answer the same bytes.
  tArray<tU8> GetData();
  // "#define tCFG_NO_<CLASS>_<NAME>\n" for every operator type in table order that usedOps
  // lacks (upper case, ' ' and '.' become '_').
  tString WriteConfigDefines() const;

  tBitStream streams[tDEMO_SCRIPT_STREAM_COUNT];
  tArray<tOp*> usedOps;  // not owned; the first exported operator of each type

 private:
  bool closed;
};

// djb2 over the bytes taken as signed chars, 32-bit wrap-around: the key under which the player
// finds an embedded file.
tU32 tDemoScriptFileHash(const char* name);

// The C header beside the script: include guard, the definition lines and the bytes as
// "const unsigned char tDEMO_SCRIPT[n]", 16 bytes to a line.
tString tMakeDemoScriptHeader(const tArray<tU8>& data, const tString& defines);

// Writes data to scriptPath and the header to scriptPath + ".hpp". Both are written to
// temporary files first and renamed over the old ones only when both were written, so a
// failure leaves the old files as they were. False with the message to show in error:
// "Couldn't create binary script file!" or "Couldn't create file '<header path>'!".
bool tWriteDemoScriptFiles(const char* scriptPath, const tArray<tU8>& data, const tString& defines,
                           tString& error);

// The whole export of the document g_demoDoc (connected beforehand): refuses equal production
// and precalc operators ("Production and precalc operators can't be the same!") and erroneous
// ones ("The stacks of the selected demo operators are erroneous!"), then writes both files.
// precalc may be null. False with the message in error; nothing is written then.
bool tExportDemoScript(tOp* production, tOp* precalc, const char* scriptPath, tString& error);
