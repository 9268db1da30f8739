// The demo-script writer, the export walk of the document and the two output files.

#include "opstacking/demoexport.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "engine/path.hpp"
#include "opstacking/demodoc.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"

// Turns a production operator and an optional precalc operator into a binary demo script and a C++
// header that holds the same bytes. tExportDemoScript checks the operators, then the document
// walks each tree depth first and hands its values to a writer, which sorts the bytes into
// separate streams. exportOps is shared by the whole walk and numbers the operators in writing
// order, so that later uses become references. Files are queued during the walk and written last;
// then the streams are joined and both results go to temporary files before they are renamed.
const tF32 g_demoScriptFloatScales[8] = {0.001f, 0.01f,  0.1f,    1.0f,
                                         10.0f,  100.0f, 1000.0f, 10000.0f};

namespace {

const tU32 kTagStream = 0;
// The first of several streams: byte n of a variable-length integer goes to stream 1 + n.
// Thirty-two bits in groups of seven need at most five bytes, so streams 1 to 5 are taken and 6 is
// free for the raw floats.
const tU32 kVarintStream = 1;
// Byte k of a raw float goes to stream 6 + k, which takes 6 to 9. WriteFloat puts its two mantissa
// bytes into 7 and 8 as well, so the order of writes matters across both kinds.
const tU32 kRawFloatStream = 6;
const tU32 kStringStream = 10;
const tU32 kDataStream = 11;

bool IsStructureOp(const tOp* op) { return op->descriptor->outputType == tOpResultType::Any; }

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void AppendU32(tArray<tU8>& out, tU32 v) {
  for (tU32 i = 0; i < 4; i++) out.Append(tU8(v >> (8 * i)));
}

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------------------------

tDemoScriptWriter::tDemoScriptWriter() : usedOps(), closed(false) {}

// Seven bits at a time, lowest first, with bit 7 set while more follow. 300 puts 172 (44 + 128)
// into the first stream and 2 into the second.
void tDemoScriptWriter::WriteVarUint(tU32 value) {
  for (tU32 group = 0;; group++) {
    if (value < 128) {
      streams[kVarintStream + group].WriteU8(tU8(value));
      return;
    }
    streams[kVarintStream + group].WriteU8(tU8((value & 0x7F) | 0x80));
    value >>= 7;
  }
}

void tDemoScriptWriter::WriteU8(tU8 value) { streams[kTagStream].WriteU8(value); }

// The code byte in the tag stream selects the form: 0, 254 and 255 stand for 0, 1 and -1, codes 1
// to 8 precede a signed byte, 9 to 16 a signed 16-bit number, and 17 to 253 are the exponent of a
// 24-bit float.
void tDemoScriptWriter::WriteFloat(tF32 x) {
  // A not-a-number fails every comparison below and would leave as a 24-bit float whose
  // exponent byte 255 reads back as the code for -1.
  if (x == 0.0f || x != x) {
    WriteU8(0);
    return;
  }
  if (x == 1.0f) {
    WriteU8(254);
    return;
  }
  if (x == -1.0f) {
    WriteU8(255);
    return;
  }
  // Looks for a scale that makes x a whole number. 0.5 rounds to 0 at the first three scales,
  // misses at 1 and fits at 10, giving code 5 and byte 5. 1234 fits at 1 but needs 16 bits, giving
  // code 12 and then 1234.
  for (tU32 i = 0; i < 8; i++) {
    tF32 y = x * g_demoScriptFloatScales[i];
    tF32 c = std::floor(y + 0.5f);
    // x is not 0 here: a scale that rounds it to 0 would read back as 0, so a finer one (or
    // the 24-bit form) must carry it.
    if (c == 0.0f) continue;
    // Negated so that an overflowed product is skipped too: infinity minus infinity is not a
    // number and fails the comparison.
    if (!(std::fabs(y - c) < 1e-5f)) continue;
    if (c >= -128.0f && c <= 127.0f) {
      WriteU8(tU8(i + 1));
      WriteU8(tU8(tI8(tI32(c))));
      return;
    }
    if (c >= -32768.0f && c <= 32767.0f) {
      WriteU8(tU8(i + 9));
      WriteU16(tU16(tI16(tI32(c))));
      return;
    }
  }
  tU32 bits;
  tMemCopy(&bits, &x, 4);
  tU32 exponent = (bits >> 23) & 0xFF;
  // Exponent bytes 0..16, 254 and 255 are codes to a reader: write the nearest value it reads.
  if (exponent <= 16) {
    WriteU8(0);
    return;
  }
  if (exponent >= 254) bits = (bits & 0x80000000u) | (253u << 23) | 0x7FFFFFu;
  // Keeps the upper 15 of 23 mantissa bits and puts the sign in bit 0. 3.14159274 is 0x40490FDB:
  // its exponent byte is 128 and its word 0x921E, sent as 0x1E to stream 7 and 0x92 to stream 8.
  tU32 word = (((bits >> 8) & 0x7FFFu) << 1) | (bits >> 31);
  // The shifted value still has the sign above the exponent; the cast to one byte removes it.
  WriteU8(tU8(bits >> 23));
  streams[7].WriteU8(tU8(word));
  streams[8].WriteU8(tU8(word >> 8));
}

void tDemoScriptWriter::WriteRawFloat(tF32 value) {
  tU32 bits;
  tMemCopy(&bits, &value, 4);
  for (tU32 k = 0; k < 4; k++) streams[kRawFloatStream + k].WriteU8(tU8(bits >> (8 * k)));
}

// The closing zero is the only mark of the length. Null is written like an empty string.
void tDemoScriptWriter::WriteString(const char* s) {
  if (!s) s = "";
  for (; *s; s++) streams[kStringStream].WriteU8(tU8(*s));
  streams[kStringStream].WriteU8(0);
}

void tDemoScriptWriter::WriteBytes(const void* bytes, tU32 size) {
  WriteVarUint(size);
  WriteRawBytes(bytes, size);
}

void tDemoScriptWriter::WriteRawBytes(const void* bytes, tU32 size) {
  const tU8* p = static_cast<const tU8*>(bytes);
  for (tU32 i = 0; i < size; i++) streams[kDataStream].WriteU8(p[i]);
}

// One operator per type id is enough, since WriteConfigDefines only asks which types occur.
void tDemoScriptWriter::AddUsedOp(tOp* op) {
  for (const tOp* used : usedOps) {
    if (used->descriptor->typeId == op->descriptor->typeId) return;
  }
  usedOps.Append(op);
}

// Each stream is stored as a four-byte length followed by its bytes, and a single zero ends the
// whole. The streams are flushed on the first call only, so everything must be written before it.
tArray<tU8> tDemoScriptWriter::GetData() {
  if (!closed) {
    for (tBitStream& s : streams) s.Flush();
    closed = true;
  }
  tU32 total = 4 * tDEMO_SCRIPT_STREAM_COUNT + 1;
  for (const tBitStream& s : streams) total += s.data.count;
  tArray<tU8> out;
  out.Reserve(total);
  for (const tBitStream& s : streams) {
    AppendU32(out, s.data.count);
    for (tU8 b : s.data) out.Append(b);
  }
  out.Append(0);
  return out;
}

// Emits a define for each operator type the export did not use. A class "Abc" with the name "Roto
// zoom" gives tCFG_NO_ABC_ROTO_ZOOM.
tString tDemoScriptWriter::WriteConfigDefines() const {
  tString out;
  for (tU32 i = 0; i < kOpDescriptorCount; i++) {
    const tOpDescriptor& d = g_opDescriptors[i];
    bool used = false;
    for (const tOp* op : usedOps) used = used || op->descriptor->typeId == d.typeId;
    if (used) continue;
    tString name = tString(d.opClass) + "_" + d.name;
    for (tU32 k = 0; k < name.Length(); k++) {
      char& c = name[k];
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      if (c == ' ' || c == '.') c = '_';
    }
    out += "#define tCFG_NO_";
    out += name;
    out += '\n';
  }
  return out;
}

// The sum wraps at 32 bits; "a" gives 5381 x 33 + 97 = 177670. The signed cast makes the result
// independent of the platform's char: byte 0xE9 counts as -23.
tU32 tDemoScriptFileHash(const char* name) {
  tU32 h = 5381;
  for (const char* p = name; *p; p++) h = h * 33u + tU32(tI32(static_cast<signed char>(*p)));
  return h;
}

// ---------------------------------------------------------------------------------------------
// The export walk
// ---------------------------------------------------------------------------------------------

void tDemoDoc::ExportScript(tOp* production, tOp* precalc, tDemoScriptWriter& writer) {
  // Operators shared by both trees are written in full here and become references in the precalc
  // tree. The files have to wait for both walks, because ExportParams queues them on the way.
  ExportOp(production, writer);
  ExportOp(precalc, writer);
  ExportFiles(writer);
  for (tDemoScriptFile* f : exportFiles) delete f;
  exportFiles.Clear();
  exportOps.Clear();
}

// A record is the type byte, the parameters, the stacked inputs, the operators the script refers
// to, and the script itself. Inputs have no count; the end tag after them closes the list.
void tDemoDoc::ExportOp(tOp* op, tDemoScriptWriter& writer) {
  if (op) op = op->Resolve();
  // A structure operator that forwards to nothing has nothing to write.
  if (!op || IsStructureOp(op)) {
    writer.WriteU8(tDST_NO_OP);
    return;
  }
  tU32 index = GetExportIndex(op->id);
  if (index != 0xFFFFFFFFu) {
    writer.WriteU8(tDST_REFERENCE);
    writer.WriteVarUint(index);
    return;
  }
  // Listed before its parameters and inputs are walked, so an operator reached again from inside
  // its own tree becomes a reference instead of recursing without end. This also gives a parent a
  // lower index than the operators first written beneath it.
  exportOps.Append(op);
  writer.AddUsedOp(op);
  writer.WriteU8(tU8(op->descriptor->typeId + tDST_OP_BASE));
  ExportParams(op, writer);
  for (tU32 i = 0; i < op->stackedInputs.count; i++) ExportOp(op->stackedInputs[i], writer);

  // The operators the script reads paths from go out before the script, each once, so every
  // path operand can name an export index.
  const tCompiledScript& script = op->script;
  tArray<tOp*> refs;
  if (script.code.count) {
    for (tU32 id : script.opRefs) {
      tOp* ref = FindOp(id);
      // Collected before anything is written because the count precedes the records; missing
      // operators and repeats must not be counted.
      if (ref && refs.Find(ref) < 0) refs.Append(ref);
    }
  }
  if (refs.count) {
    writer.WriteU8(tDST_END_INPUTS_REFS);
    writer.WriteVarUint(refs.count);
    for (tOp* ref : refs) ExportOp(ref, writer);
  } else {
    writer.WriteU8(tDST_END_INPUTS);
  }

  // Only operator-id operands (those of path) hold operator ids; an id of an operator that no
  // longer exists becomes 0, which no export index is.
  tArray<tU8> code(script.code);
  // The patching is done on a copy, so the document's own script keeps its operator ids.
  for (tU32 pc = 0; pc < code.count;) {
    const tScriptOpInfo* info = tScriptFindOpcode(code[pc++]);
    if (!info) continue;
    // An instruction cut off at the end stops the walk before its operand is read or patched
    // beyond the array.
    if (pc + info->operandBytes > code.count) break;
    if (info->operands == tSOK_OP_ID) {
      tU32 patched = 0;
      if (tOp* target = FindOp(tScriptReadU32(&code[pc]))) {
        // ExportOp lists the operator a structure operator forwards to, so the lookup has to
        // resolve the target in the same way.
        tU32 found = GetExportIndex(target->Resolve()->id);
        if (found != 0xFFFFFFFFu) patched = found;
      }
      tScriptWriteU32(&code[pc], patched);
    }
    pc += info->operandBytes;
  }
  writer.WriteU16(tU16(script.localCount));
  writer.WriteBytes(code.Data(), code.count);
}

// Neither kinds nor parameter indexes are written. A reader has to know the descriptors of the
// operator type, and changing their order or the order of these passes changes the format.
void tDemoDoc::ExportParams(tOp* op, tDemoScriptWriter& writer) {
  const tU32 n = op->paramCount;
  for (tU32 i = 0; i < n; i++) {
    const tOpParamDescriptor& p = op->GetParamDescriptor(i);
    if (GetParamKind(p.type) != tParamKind::Float) continue;
    const tF32* v = op->GetFloatBase(i);
    for (tU32 c = 0; c < GetParamComponents(p.type); c++) writer.WriteRawFloat(v[c]);
  }
  for (tU32 i = 0; i < n; i++) {
    const tOpParamDescriptor& p = op->GetParamDescriptor(i);
    if (GetParamKind(p.type) != tParamKind::Int) continue;
    const tI32* v = op->GetIntBase(i);
    for (tU32 c = 0; c < GetParamComponents(p.type); c++) writer.WriteInt(v[c]);
  }
  for (tU32 i = 0; i < n; i++) {
    const tOpParamDescriptor& p = op->GetParamDescriptor(i);
    if (GetParamKind(p.type) != tParamKind::Color) continue;
    const tI32* v = op->GetIntBase(i);
    for (tU32 c = 0; c < 4; c++) writer.WriteU8(tU8(v[c]));
  }
  for (tU32 i = 0; i < n; i++) {
    const tOpParamDescriptor& p = op->GetParamDescriptor(i);
    if (GetParamStorage(p.type) != tParamStorage::String) continue;
    const char* text = op->GetString(i);
    writer.WriteString(text);
    // The record holds only the name; the content is queued for ExportFiles under the hash of that
    // name. A file that cannot be read is logged and left out, and the export goes on.
    if (p.type != tParamType::File || !text || !*text) continue;
    tArray<tU8> bytes;
    if (!ReadFile(text, bytes)) {
      tWriteLog((tString("The file '") + text + "' could not be found!").c_str());
      continue;
    }
    tDemoScriptFile* file = new tDemoScriptFile;
    file->hash = tI32(tDemoScriptFileHash(text));
    file->data = bytes;
    exportFiles.Append(file);
  }
  for (tU32 i = 0; i < n; i++) {
    const tOpParamDescriptor& p = op->GetParamDescriptor(i);
    if (GetParamKind(p.type) != tParamKind::Path) continue;
    const tPath* path = static_cast<const tPath*>(op->params[i].baseValue);
    // A parameter without a path is written as one with no channels.
    tU32 channels = path ? path->channelCount : 0;
    writer.WriteU8(tU8(channels));
    for (tU32 c = 0; c < channels && c < tPath::kMaxChannels; c++) {
      const tArray<tPathKey>& keys = path->channels[c].keys;
      writer.WriteU16(tU16(keys.count));
      // The bound is cut to 16 bits like the count written above, so the two agree.
      for (tU32 k = 0; k < tU32(tU16(keys.count)); k++) {
        writer.WriteU8(tU8(keys[k].interpolation));
        writer.WriteFloat(keys[k].time);
        writer.WriteFloat(keys[k].value);
      }
    }
  }
  for (tU32 i = 0; i < n; i++) {
    const tOpParamDescriptor& p = op->GetParamDescriptor(i);
    if (GetParamKind(p.type) != tParamKind::Link) continue;
    // A linked operator's record is nested inside this one. An unset link has id 0, for which
    // FindOp returns null and ExportOp writes tDST_NO_OP.
    ExportOp(FindOp(op->GetLink(i)), writer);
  }
}

void tDemoDoc::ExportFiles(tDemoScriptWriter& writer) {
  writer.WriteU16(tU16(exportFiles.count));
  for (tU32 i = 0; i < tU32(tU16(exportFiles.count)); i++) {
    const tDemoScriptFile* f = exportFiles[i];
    // Sent as an unsigned number, so a negative hash has its top bit set and takes five bytes.
    writer.WriteVarUint(tU32(f->hash));
    writer.WriteVarUint(f->data.count);
    writer.WriteRawBytes(f->data.Data(), f->data.count);
  }
}

// ---------------------------------------------------------------------------------------------
// Output files
// ---------------------------------------------------------------------------------------------

tString tMakeDemoScriptHeader(const tArray<tU8>& data, const tString& defines) {
  tString out("#ifndef tDEMO_SCRIPT_OP_DEFS_HPP\n#define tDEMO_SCRIPT_OP_DEFS_HPP\n\n");
  out += defines;
  out += "\nconst unsigned char tDEMO_SCRIPT[";
  out += tString::FromInt(tI32(data.count));
  out += "] =\n{\n    ";
  for (tU32 i = 0; i < data.count; i++) {
    // Six characters and the terminator: 0x1F becomes "0x1f, ". C++ allows the comma left after
    // the last value.
    char hex[7] = {'0', 'x', kHexDigits[data[i] >> 4], kHexDigits[data[i] & 15], ',', ' ', 0};
    out += hex;
    if ((i + 1) % 16 == 0) out += "\n    ";
  }
  out += "\n};\n\n#endif";
  return out;
}

// All names derive from scriptPath: "demo.bin" gives demo.bin.hpp, the temporary demo.bin.new and
// demo.bin.hpp.new, and demo.bin.hpp.old for the previous header. error is set only on failure.
bool tWriteDemoScriptFiles(const char* scriptPath, const tArray<tU8>& data, const tString& defines,
                           tString& error) {
  tString headerPath = tString(scriptPath) + ".hpp";
  tString header = tMakeDemoScriptHeader(data, defines);
  // Both new files are complete on disk before either old one is replaced.
  tString scriptNew = tString(scriptPath) + ".new";
  tString headerNew = headerPath + ".new";
  if (!tFile::WriteAll(scriptNew.c_str(), data.Data(), data.count)) {
    error = "Couldn't create binary script file!";
    return false;
  }
  if (!tFile::WriteAll(headerNew.c_str(), header.c_str(), header.Length())) {
    std::remove(scriptNew.c_str());
    error = tString("Couldn't create file '") + headerPath + "'!";
    return false;
  }
  // The header goes in first with its old version kept aside, so that when the script cannot
  // be put in place the old header goes back: a failed export leaves the old pair, never a new
  // script beside an old header or the other way round.
  tString headerOld = headerPath + ".old";
  const bool hadHeader = std::rename(headerPath.c_str(), headerOld.c_str()) == 0;
  // errno still belongs to the rename above, so no call may come between them. ENOENT only means
  // that there was no earlier header; another failure ends the export before the new header is
  // moved.
  if ((!hadHeader && errno != ENOENT) || std::rename(headerNew.c_str(), headerPath.c_str()) != 0) {
    if (hadHeader) std::rename(headerOld.c_str(), headerPath.c_str());
    std::remove(scriptNew.c_str());
    std::remove(headerNew.c_str());
    error = tString("Couldn't create file '") + headerPath + "'!";
    return false;
  }
  if (std::rename(scriptNew.c_str(), scriptPath) != 0) {
    if (hadHeader) {
      std::rename(headerOld.c_str(), headerPath.c_str());
    } else {
      std::remove(headerPath.c_str());
    }
    std::remove(scriptNew.c_str());
    error = "Couldn't create binary script file!";
    return false;
  }
  if (hadHeader) std::remove(headerOld.c_str());
  return true;
}

// precalc may be null, production may not. Both are checked for errors before the walk, so a
// refused export touches no file.
bool tExportDemoScript(tOp* production, tOp* precalc, const char* scriptPath, tString& error) {
  if (!g_demoDoc || !production) {
    error = "The stacks of the selected demo operators are erroneous!";
    return false;
  }
  if (production == precalc) {
    error = "Production and precalc operators can't be the same!";
    return false;
  }
  if (production->error != tOpError::None || (precalc && precalc->error != tOpError::None)) {
    error = "The stacks of the selected demo operators are erroneous!";
    return false;
  }
  tDemoScriptWriter writer;
  g_demoDoc->ExportScript(production, precalc, writer);
  // The two writer calls may run in either order: one works on the streams, the other only reads
  // the list of used operators.
  return tWriteDemoScriptFiles(scriptPath, writer.GetData(), writer.WriteConfigDefines(), error);
}
