// tavrin-export-demo: builds a small sample demo in code and exports it as a binary demo
// script with its C header, the way the editor's export does.
//
//   tavrin-export-demo OUTPUT.tscr    writes OUTPUT.tscr and OUTPUT.tscr.hpp
//
// The sample: a cube mesh in a model that a script turns along the path operator "spin", a
// scene seen through a camera, one sequencer entry and the demo operator; a bitmap as the
// precalc operator. Exit code 0 on success, 1 with the message on stderr otherwise.

#include <cstdio>

#include "engine/path.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/demoexport.hpp"
#include "platform/os/os.hpp"

namespace {

// Column 0 holds the demo's stack, one operator per row, each stacked on the one above.
tOp* Stack(tOpPage* page, const char* opClass, const char* name, tI32 row) {
  return page->AddOp(opClass, name, tPoint(0, row), tPoint(4, 1));
}

bool BuildSample(tOp*& production, tOp*& precalc) {
  tOpPage* page = g_demoDoc->AddPage();
  tOp* ops[] = {
      Stack(page, "Mesh", "Cube", 0),
      Stack(page, "Model", "Model", 1),
      Stack(page, "Model", "Transform", 2),
      Stack(page, "Misc", "Scene", 3),
      Stack(page, "Effect", "Camera", 4),
      Stack(page, "Sequencer", "Scene", 5),
      Stack(page, "Misc", "Demo", 6),
      page->AddOp("Misc", "POV", tPoint(10, 0), tPoint(4, 1)),
      page->AddOp("Misc", "Path", tPoint(10, 2), tPoint(4, 1)),
      page->AddOp("Bitmap", "Perlin", tPoint(20, 0), tPoint(4, 1)),
  };
  for (tOp* op : ops) {
    if (!op) return false;
  }
  tOp* transform = ops[2];
  tOp* camera = ops[4];
  tOp* pov = ops[7];
  tOp* path = ops[8];
  path->userName = "spin";
  tPath* spin = path->pathValues[0];
  spin->channels[1].AddKey(0.0f, 0.0f, tPATH_LINEAR);
  spin->channels[1].AddKey(10.0f, 6.2831853f, tPATH_LINEAR);
  camera->SetLink(0, pov->id);
  ops[5]->GetFloatBase(1)[0] = 20.0f;  // the entry's duration
  ops[6]->SetString(1, "Sample");      // production name
  g_demoDoc->ConnectPages();
  if (!transform->CompileScript("Rotate = path(\"spin\", time, 0);").EqualsCStr("")) return false;
  production = ops[6];
  precalc = ops[9];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tOs::TuneHeap();
  if (argc != 2) {
    fprintf(stderr, "usage: tavrin-export-demo OUTPUT.tscr\n");
    return 1;
  }
  tDemoDoc::Create();
  tOp* production = nullptr;
  tOp* precalc = nullptr;
  int code = 0;
  tString error;
  if (!BuildSample(production, precalc)) {
    fprintf(stderr, "The sample demo could not be built!\n");
    code = 1;
  } else if (!tExportDemoScript(production, precalc, argv[1], error)) {
    fprintf(stderr, "%s\n", error.c_str());
    code = 1;
  } else {
    printf("Wrote %s and %s.hpp\n", argv[1], argv[1]);
  }
  tDemoDoc::Destroy();
  return code;
}
