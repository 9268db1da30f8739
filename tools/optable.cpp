// tavrin-optable: prints the operator descriptor table as tab-separated text for review and
// documentation.
//
//   tavrin-optable            the table: one line per operator type, then one line per
//                             parameter (starting with a tab), in table order
//   tavrin-optable --groups   the parameter group headings
//   tavrin-optable --missing  the types whose exec function or gizmo callback is still absent
//
// Texts are printed as stored (blanks kept); a tab, line feed or backslash inside one is
// written as \t, \n or \\ so that every record stays on one line.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modules/moduleops.hpp"
#include "opstacking/opdescriptors.hpp"
#include "opstacking/opexec.hpp"
#include "platform/os/os.hpp"

namespace {

void PutText(const char* s) {
  for (; *s; s++) {
    switch (*s) {
      case '\t':
        fputs("\\t", stdout);
        break;
      case '\n':
        fputs("\\n", stdout);
        break;
      case '\\':
        fputs("\\\\", stdout);
        break;
      default:
        fputc(*s, stdout);
    }
  }
}

// Whole numbers in full (10000000, not 1e+07), others in the shortest %g form that reads back
// as the same float (0.01, not 0.00999999978).
void PutFloat(tF32 v) {
  char buf[48];
  // The range first: a float beyond the 64-bit range (a -FLT_MAX bound) must not be converted.
  if (v > -1e15f && v < 1e15f && v == tF32(tI64(v))) {
    printf("%lld", static_cast<long long>(v));
    return;
  }
  for (int precision = 6; precision <= 9; precision++) {
    snprintf(buf, sizeof(buf), "%.*g", precision, double(v));
    if (strtof(buf, nullptr) == v) break;
  }
  fputs(buf, stdout);
}

// "Mesh|Model", "Any", or "-" for no type.
void PutTypeMask(tU32 mask) {
  if (mask == 0) {
    fputs("-", stdout);
    return;
  }
  if (mask == tOpTypeBits(tOpResultType::Any)) {
    fputs("Any", stdout);
    return;
  }
  bool first = true;
  for (tU32 bit = 1; bit <= 0x8000; bit <<= 1) {
    if (!(mask & bit)) continue;
    if (!first) fputc('|', stdout);
    fputs(GetOpResultTypeName(tU16(bit)), stdout);
    first = false;
  }
}

// Columns after the leading tab: name, type, defaults, minimum, maximum, items.
void PrintParam(const tOpParamDescriptor& p) {
  putchar('\t');
  PutText(p.name);
  printf("\t%s\t", GetParamTypeName(p.type));
  // Colours print their three or four channels; a link has no default (it names no operator).
  tU32 components = p.type == tParamType::Link ? 0 : GetParamComponents(p.type);
  switch (GetParamStorage(p.type)) {
    case tParamStorage::Int:
      for (tU32 i = 0; i < components; i++) printf(i ? ",%d" : "%d", p.defaultValue.i[i]);
      break;
    case tParamStorage::Float:
      for (tU32 i = 0; i < components; i++) {
        if (i) putchar(',');
        PutFloat(p.defaultValue.f[i]);
      }
      break;
    case tParamStorage::String:
      PutText(p.defaultValue.s);
      break;
    case tParamStorage::Path:
      break;
  }
  putchar('\t');
  if (p.type == tParamType::Link) {
    PutTypeMask(p.linkTypes);
    fputs(p.required ? "\trequired" : "\toptional", stdout);
  } else {
    PutFloat(p.minValue);
    putchar('\t');
    PutFloat(p.maxValue);
  }
  putchar('\t');
  PutText(p.items);
  putchar('\n');
}

// Accepted types per stacked input position as runs, "0-7:Bitmap" or "0:Mesh;1:Material";
// "-" when the type takes no input.
void PutInputs(const tOpDescriptor& d) {
  if (d.maxInputs == 0) {
    fputs("-", stdout);
    return;
  }
  for (tU32 first = 0; first < d.maxInputs;) {
    tU32 last = first;
    while (last + 1 < d.maxInputs && d.inputTypes[last + 1] == d.inputTypes[first]) last++;
    if (first) putchar(';');
    printf(last > first ? "%u-%u:" : "%u:", first, last);
    PutTypeMask(d.inputTypes[first]);
    first = last + 1;
  }
}

// Columns: type id, op class, name, shortcut ("-" for none), sub-class, output type,
// minimum inputs, maximum inputs, exec flags, accepted input types.
void PrintTable() {
  for (const tOpDescriptor& d : g_opDescriptors) {
    printf("%u\t", unsigned(d.typeId));
    PutText(d.opClass);
    putchar('\t');
    PutText(d.name);
    printf("\t%c\t", d.shortcut == ' ' ? '-' : d.shortcut);
    PutText(d.subClass);
    printf("\t%s\t%u\t%u\t%u\t", GetOpResultTypeName(tU16(d.outputType)), d.minInputs, d.maxInputs,
           unsigned(d.execFlags));
    PutInputs(d);
    putchar('\n');
    for (tU32 i = 0, n = GetOpParamCount(d); i < n; i++) PrintParam(d.params[i]);
  }
}

// Columns: op class, name, heading, parameter the heading precedes.
void PrintGroups() {
  for (const tOpDescriptor& d : g_opDescriptors) {
    for (const tOpParamGroup& g : d.paramGroups) {
      if (!g.title[0]) continue;
      PutText(d.opClass);
      putchar('\t');
      PutText(d.name);
      putchar('\t');
      PutText(g.title);
      putchar('\t');
      PutText(g.firstParam);
      putchar('\n');
    }
  }
}

// Columns: table index, op class, name, "exec" or "gizmo", the function still to provide.
void PrintMissing() {
  for (const tOpDescriptor& d : g_opDescriptors) {
    // The table's function or the one registered by name.
    const char* what[2] = {d.execName && !GetOpExecFunc(&d) ? d.execName : nullptr,
                           d.gizmoName && !GetOpGizmoFunc(&d) ? d.gizmoName : nullptr};
    for (int k = 0; k < 2; k++) {
      if (!what[k]) continue;
      printf("%u\t", GetOpDescriptorIndex(&d));
      PutText(d.opClass);
      putchar('\t');
      PutText(d.name);
      printf("\t%s\t%s\n", k ? "gizmo" : "exec", what[k]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  tOs::TuneHeap();
  // The modules' types get their functions by name at start-up, as in the editor.
  RegisterModuleOps();
  if (argc == 1) {
    PrintTable();
  } else if (argc == 2 && !strcmp(argv[1], "--groups")) {
    PrintGroups();
  } else if (argc == 2 && !strcmp(argv[1], "--missing")) {
    PrintMissing();
  } else {
    fprintf(stderr, "usage: tavrin-optable [--groups | --missing]\n");
    return 2;
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
