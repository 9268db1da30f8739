// The project file: exact layout, round trips of every parameter type, values, encodings,
// failures that keep the old file or the current document, and repair of invalid input.
#include <sys/resource.h>

#include <xmmintrin.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cfloat>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "engine/path.hpp"
#include "gui/dockwidgets/opview/projectfile.hpp"
#include "gui/startup.hpp"
#include "opview_fixture.hpp"

namespace {

// One line of the file: indentation of depth, the text, CR LF.
std::string L(int depth, const std::string& text) {
  // Two spaces go in front for each level, so L(2, "<page") gives four spaces, the tag and CR LF.
  // Nothing is escaped: callers pass text already in its file form.
  return std::string(size_t(depth) * 2, ' ') + text + "\r\n";
}
// An element with attributes and no children, in the writer's layout.
std::string Leaf(int depth, const std::string& name,
                 std::initializer_list<std::pair<const char*, const char*>> attrs) {
  // Attributes stand one per line, a level deeper than the tag, and the "/>" returns to the tag's
  // own depth. An element that has children ends its attributes with a ">" line instead, so Leaf
  // can't build one.
  std::string s = L(depth, "<" + name);
  for (auto& a : attrs) s += L(depth + 1, std::string(a.first) + "=\"" + a.second + "\"");
  return s + L(depth, "/>");
}

// Shared by the expected output and by the input built in File, so a change to the declaration is
// made in one place.
const char* const kHeader = "<?xml version=\"1.0\"?>\r\n";

// A whole file around the given "pages" children and "pagetree" children.
std::string File(const std::string& pages, const std::string& tree, const char* version = "5") {
  // A tree of "-" leaves the pagetree element out altogether, while "" gives an empty one. The two
  // are different inputs to the reader, and FileWithoutPageTreeGetsOneItemPerPage needs the first.
  return std::string(kHeader) + "<tavrin version=\"" + version + "\">\r\n<pages>" + pages +
         "</pages>\r\n" + (tree == "-" ? std::string() : "<pagetree>" + tree + "</pagetree>") +
         "</tavrin>\r\n";
}
// Builds the operator in a compact one-line form that the reader must accept although the writer
// lays it out differently. Attributes and parameters are pasted in as they are, so a test can pass
// invalid values.
std::string Op(const std::string& attrs, const std::string& params = "") {
  return "<operator " + attrs + ">" + params + "</operator>";
}

// The "id" of every operator element, in file order.
std::vector<tU32> OperatorIds(const std::string& text) {
  std::vector<tU32> ids;
  // The CR LF belongs to the match: it finds opening tags in the writer's layout, and neither
  // closing tags nor the compact form made by Op. On compact text the result would be empty.
  const std::string tag = "<operator\r\n";
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    // The writer puts class, name and id in that order, so the search for the id starts from the
    // name. Adding 4 steps over id=" and stoul stops at the closing quote.
    const size_t id = text.find("id=\"", text.find("name=\"", at));
    ids.push_back(tU32(std::stoul(text.substr(id + 4))));
  }
  return ids;
}

// The operator ids of a page scene's items, topmost first.
std::vector<tU32> SceneIds(const tGuiOpPage* scene) {
  // Gives the order the scene itself reports, for comparison with the order OperatorIds reads from
  // the file.
  std::vector<tU32> ids;
  for (const tGuiOp* op : scene->opsTopmostFirst()) ids.push_back(op->getOp()->id);
  return ids;
}

using ProjectFileWriting = tOpViewTest;

TEST_F(ProjectFileWriting, TheOneFillExampleByteForByte) {
  // The last argument here and in AddOp is a fixed id. Ids chosen at run time would make a byte
  // comparison impossible.
  tGuiOpPage* scene = AddPage("Start page", 16807);
  // The four numbers after the type come out as xpos, ypos, width and height in the expected text.
  // No parameter is touched, so Size and Color also show that default values are written rather
  // than left out.
  ASSERT_TRUE(AddOp(scene, "Bitmap", "Fill", 2, 3, 4, 1, 282475249));
  std::string expected =
      std::string(kHeader) + L(0, "<tavrin") + L(1, "version=\"5\"") + L(0, ">") + L(1, "<pages>") +
      L(2, "<page") + L(3, "id=\"16807\"") + L(3, "name=\"Start page\"") + L(2, ">") +
      L(3, "<operator") + L(4, "class=\"Bitmap\"") + L(4, "name=\"Fill\"") +
      L(4, "id=\"282475249\"") + L(4, "username=\"\"") + L(4, "xpos=\"2\"") + L(4, "ypos=\"3\"") +
      L(4, "width=\"4\"") + L(4, "height=\"1\"") + L(4, "bypassed=\"0\"") + L(4, "hidden=\"0\"") +
      L(4, "script=\"\"") + L(3, ">") +
      Leaf(4, "parameter", {{"name", "Size"}, {"value0", "512"}, {"value1", "512"}}) +
      Leaf(4, "parameter",
           {{"name", "Color"},
            {"value0", "0"},
            {"value1", "0"},
            {"value2", "0"},
            {"value3", "255"}}) +
      L(3, "</operator>") + L(2, "</page>") + L(1, "</pages>") + L(1, "<pagetree>") +
      Leaf(2, "item", {{"name", "Start page"}, {"pageid", "16807"}, {"expanded", "0"}}) +
      L(1, "</pagetree>") + L(0, "</tavrin>");
  // Comparing the whole text pins attribute order, indentation, line ends and the choice between
  // ">" and "/>". Any intended change of layout has to be made here as well.
  EXPECT_EQ(Save(), expected);
}

TEST_F(ProjectFileWriting, OperatorsInTheScenesItemOrderTopmostFirst) {
  tGuiOpPage* scene = AddPage("Page", 3);
  // The ids 30, 10 and 20 are neither in creation order nor sorted, so a writer that ordered
  // operators by id would fail the expectations below.
  tGuiOp* first = AddOp(scene, "Bitmap", "Fill", 0, 0, 4, 1, 30);
  ASSERT_TRUE(first && AddOp(scene, "Bitmap", "Fill", 0, 2, 4, 1, 10) &&
              AddOp(scene, "Bitmap", "Fill", 0, 4, 4, 1, 20));
  // Later items lie on top of earlier ones.
  EXPECT_EQ(OperatorIds(Save()), (std::vector<tU32>{20, 10, 30}));
  // The other items keep the default z value of 0, so raising the first one to 1 puts 30 above
  // both. The rest keep their relative order, which turns 20, 10, 30 into 30, 20, 10.
  first->setZValue(1);
  const std::string text = Save();
  EXPECT_EQ(OperatorIds(text), (std::vector<tU32>{30, 20, 10}));
  // The reader stacks the operators as they were written, so the page saves to itself.
  ASSERT_TRUE(Load(text));
  ASSERT_EQ(g_demoDoc->pages.count, 1u);
  EXPECT_EQ(SceneIds(view->getScene(g_demoDoc->pages[0])), (std::vector<tU32>{30, 20, 10}));
  // If the reader added operators in file order without regard to stacking, the page would come
  // back upside down and each save would reverse it.
  EXPECT_EQ(Save(), text);
}

TEST_F(ProjectFileWriting, OperatorsOfNoPixelsAreWrittenToo) {
  tGuiOpPage::setDpiOverride(1);  // cells of no pixels: the items have no area
  tGuiOpPage* scene = AddPage("Page", 3);
  // Guards the premise: if the override left cells with a width, the items would have an area and
  // the test would pass without covering the case.
  ASSERT_EQ(tGuiOpPage::cellWidth(), 0);
  ASSERT_TRUE(AddOp(scene, "Bitmap", "Fill", 0, 0, 4, 1, 30) &&
              AddOp(scene, "Bitmap", "Fill", 0, 2, 4, 1, 10) &&
              AddOp(scene, "Bitmap", "Fill", 0, 4, 4, 1, 20));
  const std::string text = Save();
  // The order must match that of visible operators. A writer that collected items by the area they
  // cover would lose these three.
  EXPECT_EQ(OperatorIds(text), (std::vector<tU32>{20, 10, 30}));
  EXPECT_EQ(Cycle(), text);
}

TEST_F(ProjectFileWriting, EmptyDocumentAndEmptyPage) {
  // With neither attributes nor children the element collapses to a single line such as
  // "<pages/>".
  EXPECT_EQ(Save(), std::string(kHeader) + L(0, "<tavrin") + L(1, "version=\"5\"") + L(0, ">") +
                        L(1, "<pages/>") + L(1, "<pagetree/>") + L(0, "</tavrin>"));
  // An element with attributes but no children keeps them on their own lines and closes with "/>"
  // at its own depth, unlike the bare "<pages/>" above.
  AddPage("Empty", 5);
  const std::string text = Save();
  EXPECT_NE(text.find(L(2, "<page") + L(3, "id=\"5\"") + L(3, "name=\"Empty\"") + L(2, "/>")),
            std::string::npos)
      << text;
}

// A document with every parameter type the table has, a three-channel path, a nested tree,
// a multi-line script with a comment and the markup characters in names.
void BuildEveryType(tOpViewTest& t, tGuiOpPage* a, tGuiOpPage* b) {
  // The texture comes first because the material's "Diffuse map" link below stores its id.
  tGuiOp* texture = t.AddOp(a, "Misc", "Texture 2D", 0, 0);
  tGuiOp* material = t.AddOp(a, "Misc", "Material", 0, 5, 6, 2);
  // A fatal assertion returns from the function it stands in, so this helper has to return void.
  // It also stops the code below from using a null operator.
  ASSERT_TRUE(texture && material);
  tOp* m = material->getOp();
  m->userName = "mat \"&<>'";
  // An XML parser turns raw line breaks and tabs inside an attribute into spaces. This script has
  // LF, a tab and CR LF, so it survives only if the writer turns them into character references. A
  // lost first line break would also pull the code into the comment.
  m->script.source = "// comment on the first line\nRender_pass = 3;\n\tTwo_sided = 1;\r\n";
  *m->GetFloatBase(tOpViewTest::Param(m, "Emissive Brightness")) = 0.1f;
  *m->GetFloatBase(tOpViewTest::Param(m, "Density Inside")) = FLT_MAX;
  *m->GetFloatBase(tOpViewTest::Param(m, "Reflection amount")) = 1234567.0f;
  *m->GetIntBase(tOpViewTest::Param(m, "Render pass")) = 3;
  *m->GetIntBase(tOpViewTest::Param(m, "Two sided")) = 1;
  *m->GetIntBase(tOpViewTest::Param(m, "Blending")) = 2;
  // The colour's components lie next to each other as integers, and three different values reveal
  // a swapped or repeated component.
  tI32* rgb = m->GetIntBase(tOpViewTest::Param(m, "Diffuse color"));
  rgb[0] = 10, rgb[1] = 20, rgb[2] = 30;
  *m->GetIntBase(tOpViewTest::Param(m, "Diffuse flags")) = 5;
  *m->GetIntBase(tOpViewTest::Param(m, "Bump flags")) = -2;
  // The link is held as the target's id, not as a pointer, so it can come back only if the file
  // keeps operator ids.
  m->SetLink(tOpViewTest::Param(m, "Diffuse map"), texture->getOp()->id);
  m->bypassed = 1;

  tGuiOp* pov = t.AddOp(a, "Misc", "POV", 10, 0);
  tGuiOp* text = t.AddOp(b, "Bitmap", "Text", 0, 1);
  tGuiOp* cube = t.AddOp(b, "Mesh", "Cube", 20, 1);
  tGuiOp* obj = t.AddOp(b, "Mesh", "ObjImport", 30, 1);
  tGuiOp* path = t.AddOp(b, "Misc", "Path", 60, 5);
  ASSERT_TRUE(pov && text && cube && obj && path);
  tF32* viewport = pov->getOp()->GetFloatBase(tOpViewTest::Param(pov->getOp(), "Viewport"));
  // Two of the viewport's components are changed, one to a very small value, so that untouched
  // neighbours are saved along with them.
  viewport[0] = 0.3f, viewport[3] = 1e-7f;
  // Negative zero compares equal to zero, so a sign lost in reading could show up only as a
  // difference between the saved texts.
  pov->getOp()->GetFloatBase(tOpViewTest::Param(pov->getOp(), "Ortho size"))[2] = -0.0f;
  pov->getOp()->hidden = 1;
  tOp* tx = text->getOp();
  // One third has no finite binary or decimal form: the text needs enough digits to read back as
  // the same float.
  tx->GetFloatBase(tOpViewTest::Param(tx, "Position"))[1] = 1.0f / 3.0f;
  // The quote, ampersand and angle brackets are repeated in a parameter value, since user names,
  // page names and parameter strings are separate attributes that must each be escaped.
  tx->SetString(tOpViewTest::Param(tx, "Font"), "Sans \"&<>");
  tx->SetString(tOpViewTest::Param(tx, "Text"), "two\nlines");
  cube->getOp()->GetIntBase(tOpViewTest::Param(cube->getOp(), "Segments"))[2] = 7;
  obj->getOp()->SetString(tOpViewTest::Param(obj->getOp(), "File name"), "data/thing.obj");
  // A path parameter's base value is a tPath object instead of plain numbers, hence the cast.
  tPath* p = static_cast<tPath*>(path->getOp()->params[0].baseValue);
  // Channel 1 gets a flag but no keys. A writer that skipped keyless channels would lose holdLast
  // and leave a gap before channel 2.
  p->channelCount = 3;
  p->channels[0].AddKey(0.0f, 1.0f, tPATH_LINEAR);
  p->channels[0].AddKey(2.5f, -3.0f, tPATH_STEP);
  p->channels[1].holdLast = 1;
  p->channels[2].AddKey(1.0f, 0.25f, tPATH_CUBIC);
  path->getOp()->userName = "camera path";
  g_demoDoc->ConnectPages();
}

TEST_F(ProjectFileWriting, EveryTypeSavesLoadsAndSavesToTheSameBytes) {
  tGuiOpPage* a = AddPage("Start page");
  // The order matters: a page added while an item is selected becomes its child. Clearing the
  // selection before "Other" puts that page at the top level, which gives the two top-level items
  // expected at the end.
  view->getPageTree()->selectPage(a->getPage());
  tGuiOpPage* b = AddPage("Sub \"&<> page");  // the selected item's child
  view->getPageTree()->clearSelection();
  AddPage("Other");
  BuildEveryType(*this, a, b);
  const std::string first = Save();
  // Diffuse flags hold 5, which is 4 + 1 and so "101" in base two.
  EXPECT_NE(first.find("value0=\"101\""), std::string::npos);
  // Bump flags hold -2. As 32-bit two's complement that is 31 ones followed by a zero, so negative
  // flags are written as their bit pattern without a minus sign.
  EXPECT_NE(first.find("value0=\"11111111111111111111111111111110\""), std::string::npos);
  EXPECT_NE(first.find("=\"3.4028235e+38\""), std::string::npos);
  EXPECT_NE(first.find("=\"1234567\""), std::string::npos);
  // The quote, ampersand and "<" are escaped, but ">" stays as it is, which XML permits inside an
  // attribute value.
  EXPECT_NE(first.find("name=\"Sub &quot;&amp;&lt;> page\""), std::string::npos);
  EXPECT_NE(first.find("script=\"// comment on the first line&#10;Render_pass"), std::string::npos);
  // The 14 spaces are seven levels: the channel lies at depth 6 below tavrin, pages, page,
  // operator, parameter and path, and its attributes one deeper. Index 2 shows that the channel
  // after the empty one kept its number.
  EXPECT_NE(first.find("<channel\r\n              index=\"2\""), std::string::npos) << first;
  const std::string second = Cycle();
  // Equal bytes alone would also result if the writer left something out both times, so the checks
  // below look at the loaded values themselves.
  EXPECT_EQ(second, first);
  // What was loaded is what was built.
  tOp* m = nullptr;
  // The material is looked up again in the current document, because loading has put new contents
  // in place of the ones built above.
  for (tOpPage* p : g_demoDoc->pages) {
    for (tOp* o : p->ops) {
      if (!strcmp(o->descriptor->name, "Material")) m = o;
    }
  }
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->userName.c_str(), "mat \"&<>'");
  EXPECT_STREQ(m->script.source.c_str(),
               "// comment on the first line\nRender_pass = 3;\n\tTwo_sided = 1;\r\n");
  EXPECT_EQ(*m->GetIntBase(Param(m, "Bump flags")), -2);
  EXPECT_EQ(*m->GetFloatBase(Param(m, "Density Inside")), FLT_MAX);
  EXPECT_TRUE(m->bypassed);
  // The nested tree and its expanded state came back.
  tPageTree* tree = view->getPageTree();
  // "Start page" and "Other" are at the top, and the sub page is the child of the first.
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QString("Sub \"&<> page"));
  // After a load the first top-level item is current, although the selection had been cleared
  // before the save.
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
}

TEST_F(ProjectFileWriting, FixtureSavesToItself) {
  QFile f(QString(TAVRIN_TEST_DATA) + "/project/every_type.tprj");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file is opened without text mode, so its CR LF line ends reach the comparison unchanged.
  const std::string fixture = f.readAll().toStdString();
  ASSERT_TRUE(view->loadProject(f.fileName()));
  EXPECT_TRUE(boxes().empty());
  // A round trip can't notice a change made to reader and writer alike. Comparing with stored
  // bytes does, and so protects files that already exist.
  EXPECT_EQ(Save(), fixture);
  EXPECT_EQ(view->getProjectFile(), f.fileName());
  // Filling the document during a load must not count as an edit by the user.
  EXPECT_FALSE(view->isWindowModified());
}

using ProjectFileValues = tOpViewTest;

TEST_F(ProjectFileValues, NumbersFlagsAndMissingAttributes) {
  // This operator has no size at all, the POV lacks a height and the Fill lacks a width, so the
  // size checks below cover each missing attribute.
  const std::string mat = "class=\"Misc\" name=\"Material\" id=\"100\" xpos=\"0\" ypos=\"0\"";
  const std::string pov =
      "class=\"Misc\" name=\"POV\" id=\"200\" xpos=\"0\" ypos=\"3\" width=\"3\"";
  const std::string fill =
      "class=\"Bitmap\" name=\"Fill\" id=\"300\" xpos=\"0\" ypos=\"6\" height=\"2\"";
  ASSERT_TRUE(Load(File("<page id=\"1\">" +
                            Op(mat,
                               "<parameter name=\"Diffuse flags\" value0=\"5\"/>"
                               "<parameter name=\"Bump flags\" value0=\"101\"/>"
                               "<parameter name=\"Two sided\" value0=\"1\"/>"
                               "<parameter name=\"Reflection amount\" value0=\"1234567\"/>"
                               "<parameter name=\"Density Inside\" value0=\"3.4028235e+38\"/>"
                               "<parameter name=\"Emissive Brightness\" value0=\"nan\"/>"
                               "<parameter name=\"Dispersion\" value0=\"-inf\"/>") +
                            Op(pov, "<parameter name=\"Ortho size\" value0=\"2.5\"/>") + Op(fill) +
                            "</page>",
                        "")));
  // Finding the operators by the ids from the file also shows that valid ids are kept.
  tOp* m = g_demoDoc->FindOp(100);
  tOp* p = g_demoDoc->FindOp(200);
  tOp* f = g_demoDoc->FindOp(300);
  ASSERT_TRUE(m && p && f);
  EXPECT_EQ(*m->GetIntBase(Param(m, "Diffuse flags")), 0);  // "5" is no base-2 text
  // Read in base two, "101" is 5. A decimal reader would give 101, and would have accepted the "5"
  // above.
  EXPECT_EQ(*m->GetIntBase(Param(m, "Bump flags")), 5);
  EXPECT_EQ(*m->GetIntBase(Param(m, "Two sided")), 1);
  EXPECT_EQ(*m->GetFloatBase(Param(m, "Reflection amount")), 1234567.0f);
  EXPECT_EQ(*m->GetFloatBase(Param(m, "Density Inside")), FLT_MAX);
  const tOpParamDescriptor& brightness = m->GetParamDescriptor(Param(m, "Emissive Brightness"));
  // Text that gives no finite number leaves the descriptor's default in place. The same holds for
  // "-inf" below.
  EXPECT_EQ(*m->GetFloatBase(Param(m, "Emissive Brightness")), brightness.defaultValue.f[0]);
  const tOpParamDescriptor& outside = m->GetParamDescriptor(Param(m, "Dispersion"));
  EXPECT_EQ(*m->GetFloatBase(Param(m, "Dispersion")), outside.defaultValue.f[0]);
  const tF32* ortho = p->GetFloatBase(Param(p, "Ortho size"));
  EXPECT_EQ(ortho[0], 2.5f);
  // Only value0 is in the file. Once the parameter has an element, its missing components read as
  // zero.
  EXPECT_EQ(ortho[1], 0.0f);
  EXPECT_EQ(ortho[2], 0.0f);
  // A parameter without element keeps the type's default.
  EXPECT_EQ(*p->GetFloatBase(Param(p, "Field of view (Y)")), 45.0f);
  EXPECT_EQ(p->size.x, 3);
  EXPECT_EQ(p->size.y, 1);                                              // missing height
  // A missing width falls back to the type's own width, taken here from a fresh operator of the
  // same descriptor. A missing height becomes 1 instead.
  EXPECT_EQ(m->size.x, m->descriptor ? tOp(m->descriptor).size.x : 0);  // missing width
  EXPECT_EQ(f->size.y, 2);
  // Since nan never got into the document, saving can't pass it on to the next file.
  EXPECT_EQ(Save().find("nan"), std::string::npos);
}

TEST_F(ProjectFileValues, FloatsWriteTheShortestTextThatReadsBack) {
  tGuiOp* pov = AddOp(AddPage(), "Misc", "POV", 0, 0);
  ASSERT_TRUE(pov);
  tF32* viewport = pov->getOp()->GetFloatBase(Param(pov->getOp(), "Viewport"));
  // Nine digits of this float would be 0.100000001, but "0.1" already reads back to the same bits.
  viewport[0] = 0.1f;
  // Seven digits are shorter than 1.234567e+06, so this number stays in plain form, while 1e6
  // becomes "1e+06" because that is shorter than "1000000".
  viewport[1] = 1234567.0f;
  viewport[2] = 1e6f;
  const std::string text = Save();
  // The closing quote in the pattern matters: without it "0.1" would also match the start of
  // "0.100000001".
  EXPECT_NE(text.find("value0=\"0.1\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("value1=\"1234567\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("value2=\"1e+06\"\r\n"), std::string::npos);
  ASSERT_TRUE(Load(text));
  // The pointer is fetched anew from the loaded operator, as the earlier one belongs to the
  // document before the load.
  const tF32* back = OnlyOp()->GetFloatBase(Param(OnlyOp(), "Viewport"));
  EXPECT_EQ(back[0], 0.1f);
  EXPECT_EQ(back[1], 1234567.0f);
}

TEST_F(ProjectFileValues, DenormalsSurviveTheEditorsFloatMode) {
  // Values are given as bits so that neither the compiler nor the float mode can alter them. They
  // include the smallest denormal, the negative denormal of largest size, and 0.1 as an ordinary
  // number for comparison.
  struct {
    tU32 bits;
    const char* text;
  } cases[] = {
      {0x000116C2u, "9.99995e-41"},  // 1e-40f
      {0x00000001u, "1.4013e-45"},
      {0x807FFFFFu, "-1.1754942e-38"},
      {0x3DCCCCCDu, "0.1"},
  };
  tGuiOp* pov = AddOp(AddPage(), "Misc", "POV", 0, 0);
  ASSERT_TRUE(pov);
  tF32* viewport = pov->getOp()->GetFloatBase(Param(pov->getOp(), "Viewport"));
  for (int c = 0; c < 4; c++) viewport[c] = tBitsFloat(cases[c].bits);
  // The float mode belongs to the thread and would carry over into later tests, so the control
  // register is kept here and put back below.
  const unsigned saved = _mm_getcsr();
  tSetGuiFloatMode();  // as the editor saves and loads
  const std::string text = Save();
  // The result is stored and asserted only after the mode is restored. A fatal assertion at this
  // point would return with the editor's mode still set.
  const bool loaded = Load(text);
  const tF32* back = OnlyOp()->GetFloatBase(Param(OnlyOp(), "Viewport"));
  const std::string again = Save();
  _mm_setcsr(saved);
  ASSERT_TRUE(loaded);
  for (int c = 0; c < 4; c++) {
    const std::string attr = "value" + std::to_string(c) + "=\"" + cases[c].text + "\"\r\n";
    EXPECT_NE(text.find(attr), std::string::npos) << attr << text;
    // Bits are compared, not floats, so a value turned to zero or a changed sign can't pass as
    // equal.
    EXPECT_EQ(tFloatBits(back[c]), cases[c].bits) << cases[c].text;
  }
  EXPECT_EQ(again, text);
}

TEST_F(ProjectFileValues, FloatTextsAreTrimmedAndReadWhateverTheirLength) {
  // The 70 zeros make the number 2.5e-71, and the exponent e71 brings it back to 2.5. A reader
  // with a short fixed buffer would cut off the digits or the exponent.
  const std::string longOne = "0." + std::string(70, '0') + "25e71";  // 2.5 in 80 characters
  // Space around a number is trimmed and a leading plus is accepted. Other text after the number,
  // as in "2.5 x", voids the whole value instead of giving 2.5. 1e-50 lies below the smallest
  // float denormal, about 1.4e-45, and gives zero.
  const struct {
    std::string text;
    float value;
  } cases[] = {
      {" 2.5\t", 2.5f}, {longOne, 2.5f},
      {"+0.5", 0.5f},   {"\xEF\xBC\x92", 0.0f},  // a full-width digit two is no number
      {"1e-50", 0.0f},  {"2.5 x", 0.0f},
  };
  const std::string pov = "class=\"Misc\" name=\"POV\" id=\"200\" xpos=\"0\" ypos=\"0\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(Load(File(
        "<page id=\"1\">" +
            Op(pov, "<parameter name=\"Ortho size\" value0=\"" + c.text + "\" value1=\"7\"/>") +
            "</page>",
        "")));
    const tF32* ortho = OnlyOp()->GetFloatBase(Param(OnlyOp(), "Ortho size"));
    EXPECT_EQ(ortho[0], c.value);
    // The 7 shows that a rejected value0 neither ends the reading of the parameter nor shifts its
    // neighbours.
    EXPECT_EQ(ortho[1], 7.0f);
  }
}

TEST_F(ProjectFileValues, BoolAndFlagsAreBaseTwo) {
  tGuiOp* mat = AddOp(AddPage(), "Misc", "Material", 0, 0);
  ASSERT_TRUE(mat);
  *mat->getOp()->GetIntBase(Param(mat->getOp(), "Diffuse flags")) = 5;
  *mat->getOp()->GetIntBase(Param(mat->getOp(), "Two sided")) = 1;
  const std::string text = Save();
  // The name is part of the pattern, so the match can't come from another parameter. The ten
  // spaces are the attributes' depth of 5.
  EXPECT_NE(text.find("name=\"Diffuse flags\"\r\n          value0=\"101\"\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("name=\"Two sided\"\r\n          value0=\"1\"\r\n"), std::string::npos);
}

TEST_F(ProjectFileValues, EqualKeyTimesKeepTheirFileOrder) {
  const std::string path = "class=\"Misc\" name=\"Path\" id=\"7\" xpos=\"0\" ypos=\"0\"";
  std::string keys;
  for (int i = 0; i < 12; i++) {
    // Keys 0, 3, 6 and 9 get time 0.5 and the others time 1, so the two times alternate in the
    // file. Each key's value is its position in the file.
    keys += "<key interpol=\"1\" time=\"" + std::string(i % 3 ? "1" : "0.5") + "\" value=\"" +
            std::to_string(i) + "\"/>";
  }
  ASSERT_TRUE(
      Load(File("<page id=\"1\">" +
                    Op(path, "<parameter name=\"Path\"><path><channel index=\"0\" loop=\"0\">" +
                                 keys + "</channel></path></parameter>") +
                    "</page>",
                "")));
  const tPath* p = static_cast<const tPath*>(OnlyOp()->params[0].baseValue);
  ASSERT_EQ(p->channels[0].keys.count, 12u);
  std::vector<float> values;
  for (const tPathKey& k : p->channels[0].keys) values.push_back(k.value);
  // Sorting by time moves 0, 3, 6, 9 to the front, and within one time the file order stays. An
  // unstable sort could shuffle equal times and so change the curve between loads.
  EXPECT_EQ(values, (std::vector<float>{0, 3, 6, 9, 1, 2, 4, 5, 7, 8, 10, 11}));
  const std::string first = Save();
  // Keys already in order must stay put, otherwise a project would change each time it is saved.
  EXPECT_EQ(Cycle(), first);
}

using ProjectFileEncoding = tOpViewTest;

TEST_F(ProjectFileEncoding, NonAsciiTextsSurviveTenCycles) {
  // The three texts use characters of two and three UTF-8 bytes. They go to a user name, a string
  // parameter and a page name, which are stored in different places.
  const char* names[] = {"caf\xC3\xA9", "\xE2\x82\xAC 5", "\xE9\xA1\xB5\xE9\x9D\xA2"};
  tGuiOpPage* scene = AddPage(names[2]);
  tGuiOp* text = AddOp(scene, "Bitmap", "Text", 0, 0);
  ASSERT_TRUE(text);
  text->getOp()->userName = names[0];
  text->getOp()->SetString(Param(text->getOp(), "Text"), names[1]);
  // A conversion that is wrong by one encoding step would grow or damage the text with each pass,
  // so repeating it exposes errors that a single cycle could hide.
  for (int i = 0; i < 10; i++) Cycle();
  tOp* op = OnlyOp();
  EXPECT_STREQ(op->userName.c_str(), names[0]);
  EXPECT_STREQ(op->GetString(Param(op, "Text")), names[1]);
  EXPECT_STREQ(g_demoDoc->pages[0]->name.c_str(), names[2]);
  // The model holds UTF-8 bytes but the tree shows a QString, so the label has to be decoded and
  // not taken byte by byte.
  EXPECT_EQ(view->getPageTree()->topLevelItem(0)->text(0), QString::fromUtf8(names[2]));
}

TEST_F(ProjectFileEncoding, HandEditedUtf8IsReadAsWritten) {
  // Typed straight into the file as UTF-8 rather than through the byte rule.
  ASSERT_TRUE(Load(File("<page id=\"1\" name=\"caf\xC3\xA9 \xE2\x82\xAC\"/>",
                        "<item name=\"\xE2\x82\xAC\" pageid=\"1\" expanded=\"0\"/>")));
  EXPECT_STREQ(g_demoDoc->pages[0]->name.c_str(), "caf\xC3\xA9 \xE2\x82\xAC");
  // The item's name differs from the page's on purpose: the label comes from the tree item in the
  // file, not from the page.
  EXPECT_EQ(view->getPageTree()->topLevelItem(0)->text(0), QString::fromUtf8("\xE2\x82\xAC"));
}

using ProjectFileFailures = tOpViewTest;

TEST_F(ProjectFileFailures, UnwritableTargetKeepsTheModifiedFlag) {
  AddPage("P");
  view->setWindowModified(true);
  tLogCapture log;
  // A path below an ordinary file can't be opened, whatever the user's rights. A write-protected
  // folder would not stop a test that runs as root.
  QFile plain(Path("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  EXPECT_FALSE(view->saveProject(Path("plain") + "/project.tprj", false));
  EXPECT_TRUE(view->isWindowModified());
  // The failed target must not become the current project file, or the next plain save would go
  // there.
  EXPECT_TRUE(view->getProjectFile().isEmpty());
  EXPECT_EQ(log.Count("Failed to save project. Could not open file."), 1) << log.Text();
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Couldn't save project file!");
}

TEST_F(ProjectFileFailures, FailedWriteKeepsTheOldFileByteForByte) {
  const QByteArray old = "old project bytes";
  {
    QFile f(Path("keep.tprj"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old);
  }
  tGuiOpPage* scene = AddPage("P");
  // Twenty operators make the text far longer than the 512 bytes allowed below, so the write fails
  // partway and not at the opening.
  for (int i = 0; i < 20; i++) AddOp(scene, "Bitmap", "Fill", 0, i);
  view->setWindowModified(true);
  tLogCapture log;
  // Writes beyond 512 bytes fail for real (EFBIG) while the limit holds.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 512;
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error that the save can handle.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is checked only after limit and handler are back. Until then the limit covers every
  // file this process writes, including a log of the test's own output.
  const bool saved_ok = view->saveProject(Path("keep.tprj"), false);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved_ok);
  QFile f(Path("keep.tprj"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), old);
  EXPECT_TRUE(view->isWindowModified());
  EXPECT_EQ(log.Count("Failed to save project. Could not write file."), 1) << log.Text();
  // The one entry is keep.tprj itself, so a leftover temporary file would make it two.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "temporary file left behind";
  // Without the limit the same save succeeds and replaces the file.
  EXPECT_TRUE(view->saveProject(Path("keep.tprj"), false));
  EXPECT_FALSE(view->isWindowModified());
  // The project file is named only now, after a save that succeeded.
  EXPECT_EQ(view->getProjectFile(), Path("keep.tprj"));
}

TEST_F(ProjectFileFailures, DamagedFileIsRefusedAndTheDocumentKept) {
  tGuiOpPage* scene = AddPage("Current");
  AddOp(scene, "Bitmap", "Fill", 0, 0);
  view->setProjectFile(Path("current.tprj"));
  view->setWindowModified(true);
  std::string text = Save();
  // The text ends with the 11 bytes of "</tavrin>" and CR LF, so removing 8 leaves "</t". The
  // pages are complete by then: a reader that filled the document while parsing would already have
  // replaced it.
  text.resize(text.size() - 8);  // cut short before the root's closing tag
  EXPECT_FALSE(Load(text));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "Error");
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message. The parser's own text with the position follows it.
  EXPECT_EQ(boxes()[0].text.rfind("Couldn't read project file!\n", 0), 0u) << boxes()[0].text;
  EXPECT_NE(boxes()[0].text.find("line "), std::string::npos);
  EXPECT_NE(boxes()[0].text.find("column "), std::string::npos);
  ASSERT_EQ(g_demoDoc->pages.count, 1u);
  // The page and its operator are still there, which means the text must be parsed to its end
  // before the old document is given up.
  EXPECT_EQ(g_demoDoc->pages[0]->ops.count, 1u);
  EXPECT_EQ(view->getProjectFile(), Path("current.tprj"));
  EXPECT_TRUE(view->isWindowModified());
}

TEST_F(ProjectFileFailures, OtherVersionAnsweredNoChangesNothing) {
  AddPage("Current");
  view->setProjectFile(Path("current.tprj"));
  view->setWindowModified(true);
  // The answer is set before the load, because the question is asked and answered while Load runs.
  answer() = QMessageBox::No;
  // The page itself is valid, so the version number alone causes the question.
  const std::string other = File("<page id=\"9\" name=\"Old\"/>", "", "4");
  EXPECT_FALSE(Load(other));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "Warning");
  EXPECT_EQ(boxes()[0].text,
            "This project was created using another version of Tavrin Bench.\nDo you want to try "
            "opening this project anyway (could crash)?");
  // Declining has to leave the document, the file name and the modified flag as they were, just as
  // a damaged file does.
  ASSERT_EQ(g_demoDoc->pages.count, 1u);
  EXPECT_STREQ(g_demoDoc->pages[0]->name.c_str(), "Current");
  EXPECT_EQ(view->getProjectFile(), Path("current.tprj"));
  EXPECT_TRUE(view->isWindowModified());
  answer() = QMessageBox::Yes;
  // The very same text loads after Yes, so the version is a warning and not a reason to refuse.
  EXPECT_TRUE(Load(other));
  ASSERT_EQ(g_demoDoc->pages.count, 1u);
  EXPECT_STREQ(g_demoDoc->pages[0]->name.c_str(), "Old");
  EXPECT_FALSE(view->isWindowModified());
}

TEST_F(ProjectFileFailures, MissingFileIsReported) {
  EXPECT_FALSE(view->loadProject(Path("none.tprj")));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "Couldn't open project file!");
}

using ProjectFileRepair = tOpViewTest;

TEST_F(ProjectFileRepair, InvalidInputIsSkippedOrRepairedWithALogLine) {
  // Neither width nor height is given, so these operators take the defaults and are told apart by
  // id and position.
  auto fill = [](const char* id, const char* x, const char* y) {
    return Op(std::string("class=\"Bitmap\" name=\"Fill\" id=\"") + id + "\" xpos=\"" + x +
              "\" ypos=\"" + y + "\"");
  };
  // The first channel 0 has three keys: interpolation 7 is replaced by cubic, while the infinite
  // time and the nan value drop their keys, leaving one. The second channel 0 and index 9 are
  // skipped, and index 3 is valid but leaves 1 and 2 unlisted.
  const std::string pathOp =
      Op("class=\"Misc\" name=\"Path\" id=\"50\" xpos=\"0\" ypos=\"20\"",
         "<parameter name=\"Path\"><path>"
         "<channel index=\"0\" loop=\"1\"><key interpol=\"7\" time=\"1\" value=\"2\"/>"
         "<key interpol=\"1\" time=\"inf\" value=\"2\"/><key interpol=\"1\" time=\"2\" "
         "value=\"nan\"/></channel>"
         "<channel index=\"0\" loop=\"0\"><key interpol=\"1\" time=\"5\" value=\"5\"/></channel>"
         "<channel index=\"9\" loop=\"0\"><key interpol=\"1\" time=\"5\" value=\"5\"/></channel>"
         "<channel index=\"3\" loop=\"0\"><key interpol=\"2\" time=\"4\" value=\"1\"/></channel>"
         "</path></parameter>");
  const std::string emptyPath = Op("class=\"Misc\" name=\"Path\" id=\"51\" xpos=\"10\" ypos=\"20\"",
                                   "<parameter name=\"Path\"><path/></parameter>");
  // Ids 10 (the second one) and -5 get replaced. Fills 11, 12 and 13 start outside the grid and 16
  // is too high, which gives the four creation failures counted below. Fill 15 has a width that,
  // added to its position of 50, would overflow a signed 32-bit integer; it is clamped instead.
  const std::string pages =
      "<page id=\"1\" name=\"one\">" + fill("10", "0", "0") + fill("10", "0", "2") +
      fill("-5", "0", "4") + fill("11", "194", "0") + fill("12", "-1", "0") +
      fill("13", "0", "95") + Op("class=\"Bitmap\" name=\"Nope\" id=\"14\" xpos=\"5\" ypos=\"5\"") +
      Op("class=\"Bitmap\" name=\"Fill\" id=\"15\" xpos=\"50\" ypos=\"50\" width=\"2147483647\"") +
      Op("class=\"Bitmap\" name=\"Fill\" id=\"16\" xpos=\"50\" ypos=\"60\" height=\"2147483647\"") +
      pathOp + emptyPath + "</page><page id=\"1\" name=\"again\"/><page id=\"-3\" name=\"neg\"/>";
  // Page 77 doesn't exist, so "ghost" is dropped and its child moves up. That child names page 1,
  // which already has an item, so it is dropped as a repeat, and "one again" goes the same way.
  const std::string tree =
      "<item name=\"one\" pageid=\"1\" expanded=\"1\"><item name=\"ghost\" pageid=\"77\" "
      "expanded=\"0\">"
      "<item name=\"rescued\" pageid=\"1\" expanded=\"0\"/></item></item>"
      "<item name=\"one again\" pageid=\"1\" expanded=\"0\"/>";
  tLogCapture log;
  ASSERT_TRUE(Load(File(pages, tree)));
  const char* lines[] = {
      "Operator id 10 is invalid or already taken: the operator gets a fresh id.",
      "Operator id -5 is invalid or already taken: the operator gets a fresh id.",
      "An operator of type 'Bitmap :: Fill' could not be created!",
      "An operator of type 'Bitmap :: Nope' could not be created!",
      "Page id 1 is invalid or already taken: the page gets a fresh id.",
      "Page id -3 is invalid or already taken: the page gets a fresh id.",
      "Path key interpolation 7 lies outside 0 to 2: the key is cubic.",
      "Path channel 0 holds a key without finite time or value: the key was skipped.",
      "Path channel index 0 is repeated: the channel was skipped.",
      "Path channel index 9 lies outside 0 to 5: the channel was skipped.",
      "Page tree item names no page (77): the item was skipped.",
      "Page tree item for page 1 is repeated: the item was skipped.",
      "Path holds no channel: one empty channel was kept.",
  };
  // At least one match is asked for, since a line may come more than once: the repeated page tree
  // item is reported for two items here.
  for (const char* line : lines) EXPECT_GE(log.Count(line), 1) << line << "\n" << log.Text();
  EXPECT_EQ(log.Count("An operator of type 'Bitmap :: Fill' could not be created!"), 4)
      << log.Text();
  // The pages with a repeated and a negative id are kept under fresh ids, so no content is lost
  // over a bad number.
  ASSERT_EQ(g_demoDoc->pages.count, 3u);
  tOpPage* one = g_demoDoc->pages[0];
  EXPECT_EQ(one->id, 1u);
  for (tOpPage* p : g_demoDoc->pages) {
    EXPECT_GE(p->id, 1u);
    // The limit is 2147483646, one below the largest signed 32-bit integer. It applies to the ids
    // in this test; a file may itself bring the top value, as the next test shows.
    EXPECT_LE(p->id, 0x7FFFFFFEu);
  }
  EXPECT_NE(g_demoDoc->pages[1]->id, 1u);
  // Fills at rows 0, 2 and 4 (two with fresh ids), the clamped wide one, two paths.
  EXPECT_EQ(one->ops.count, 6u);
  tOp* wide = g_demoDoc->FindOp(15);
  ASSERT_TRUE(wide);
  // The grid is 194 columns wide, so an operator at column 50 can be at most 144 wide.
  EXPECT_EQ(wide->size.x, 194 - 50);
  EXPECT_EQ(wide->size.y, 1);
  for (tOp* o : one->ops) {
    EXPECT_GE(o->id, 1u);
    EXPECT_LE(o->id, 0x7FFFFFFEu);
  }
  const tPath* p = static_cast<const tPath*>(g_demoDoc->FindOp(50)->params[0].baseValue);
  EXPECT_EQ(p->channelCount, 4u);  // index 3 kept: no channel hidden behind a gap
  ASSERT_EQ(p->channels[0].keys.count, 1u);
  // Interpolation 0 is the cubic kind that the log line announces for the invalid 7.
  EXPECT_EQ(p->channels[0].keys[0].interpolation, 0u);
  // The first channel 0 had loop="1" and the repeated one loop="0", so a 1 here shows that the
  // skipped channel didn't overwrite the flag either.
  EXPECT_EQ(p->channels[0].holdLast, 1u);
  EXPECT_EQ(p->channels[3].keys.count, 1u);
  EXPECT_EQ(static_cast<const tPath*>(g_demoDoc->FindOp(51)->params[0].baseValue)->channelCount,
            1u);
  // The tree: "one" with "rescued" moved up a level skipped; the two pages it missed appended.
  tPageTree* t = view->getPageTree();
  // One item comes from the file and two are added for the pages the tree didn't mention. Without
  // them those pages could not be reached through the tree.
  ASSERT_EQ(t->topLevelItemCount(), 3);
  EXPECT_EQ(t->topLevelItem(0)->text(0), QString("one"));
  EXPECT_EQ(t->topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(tPageTree::itemPage(t->topLevelItem(1)), g_demoDoc->pages[1]);
  EXPECT_EQ(tPageTree::itemPage(t->topLevelItem(2)), g_demoDoc->pages[2]);
  // The repaired document saves and loads to itself.
  const std::string first = Save();
  // Repairs must settle at once: if the fresh ids or the added tree items were invalid in turn,
  // the next load would change the document again.
  EXPECT_EQ(Cycle(), first);
}

TEST_F(ProjectFileRepair, EveryPositiveIdIsKept) {
  // 2147483647 is the largest signed 32-bit integer. A page and an operator share it here and both
  // keep it, so the ids of pages and operators are not checked against each other.
  const std::string pages =
      "<page id=\"2147483647\" name=\"top\">" +
      Op("class=\"Bitmap\" name=\"Fill\" id=\"2147483647\" xpos=\"0\" ypos=\"0\"") +
      "</page><page id=\"2147483646\" name=\"below\">" +
      Op("class=\"Bitmap\" name=\"Fill\" id=\"1\" xpos=\"0\" ypos=\"0\"") + "</page>";
  tLogCapture log;
  ASSERT_TRUE(Load(File(pages,
                        "<item name=\"top\" pageid=\"2147483647\" expanded=\"0\"/>"
                        "<item name=\"below\" pageid=\"2147483646\" expanded=\"0\"/>")));
  // A silent replacement would break links to the id, so the test checks both that nothing is
  // logged and that the ids are found again.
  EXPECT_FALSE(log.Contains("invalid or already taken")) << log.Text();
  ASSERT_EQ(g_demoDoc->pages.count, 2u);
  EXPECT_EQ(g_demoDoc->pages[0]->id, 2147483647u);
  EXPECT_EQ(g_demoDoc->pages[1]->id, 2147483646u);
  EXPECT_NE(g_demoDoc->FindOp(2147483647u), nullptr);
  EXPECT_NE(g_demoDoc->FindOp(1), nullptr);
  EXPECT_EQ(view->getPageTree()->topLevelItemCount(), 2);
  EXPECT_FALSE(log.Contains("has no item in the page tree")) << log.Text();
}

TEST_F(ProjectFileRepair, FileWithoutPageTreeGetsOneItemPerPage) {
  tLogCapture log;
  // The "-" leaves the pagetree element out, which is not an error: the items are made from the
  // pages, in page order and with the pages' names.
  ASSERT_TRUE(Load(File("<page id=\"1\" name=\"a\"/><page id=\"2\" name=\"b\"/>", "-")));
  tPageTree* t = view->getPageTree();
  ASSERT_EQ(t->topLevelItemCount(), 2);
  EXPECT_EQ(t->topLevelItem(0)->text(0), QString("a"));
  EXPECT_EQ(t->topLevelItem(1)->text(0), QString("b"));
  EXPECT_EQ(t->currentItem(), t->topLevelItem(0));
  // The first page is also put into the view, so the current tree item and the scene on display
  // agree.
  EXPECT_EQ(view->getPageView()->scene(), view->getScene(g_demoDoc->pages[0]));
}

TEST_F(ProjectFileRepair, TextReaderTakesLatinBytesOrUtf8) {
  // In the first case the characters C3 and A9 both fit into one byte and together form valid
  // UTF-8, so they are taken as bytes. In the second the single character E9 would not be valid
  // UTF-8 as a lone byte, and its UTF-8 form is expected. The literal "a\x01" is split before "b"
  // because b is a hex digit and would otherwise become part of the escape.
  struct {
    QString value;
    QByteArray bytes;
  } cases[] = {
      {QString::fromUtf8("caf\xC3\x83\xC2\xA9"), "caf\xC3\xA9"},  // the writer's form of "café"
      {QString::fromUtf8("caf\xC3\xA9"), "caf\xC3\xA9"},          // typed as UTF-8
      {QString::fromUtf8("\xE2\x82\xAC"), "\xE2\x82\xAC"},        // beyond Latin-1
      {QString("a\x01"
               "b\tc"),
       "ab\tc"},  // control dropped, tab kept
      {QString("plain"), "plain"},
  };
  for (auto& c : cases) EXPECT_EQ(tProjectTextBytes(c.value), c.bytes) << c.value.toStdString();
}

}  // namespace

TEST_F(ProjectFileFailures, EveryFixtureAndCorpusFileOpensAndItsCutsAreRefused) {
  QStringList files;
  for (const QString& folder : {QString(TAVRIN_TEST_DATA), QString(TAVRIN_TEST_DATA) + "/project",
                                QString(TAVRIN_TEST_DATA) + "/../fuzz/corpus/fuzz_project"}) {
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) {
      // From a folder whose path ends in "data" only files with the tprj suffix are taken, as it
      // may hold other test data. The other folders contribute all their files, whatever the
      // suffix.
      if (!folder.endsWith("data") || f.suffix() == "tprj") files.append(f.absoluteFilePath());
    }
  }
  // Listing a folder that doesn't exist gives an empty list, so without this check a wrong path
  // would let the test pass with nothing tested.
  ASSERT_GE(files.size(), 4);
  for (const QString& path : files) {
    SCOPED_TRACE(path.toStdString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string whole = f.readAll().toStdString();
    // Boxes from the file before are removed first, so the message printed on failure belongs to
    // this one.
    boxes().clear();
    ASSERT_TRUE(Load(whole)) << (boxes().empty() ? "" : boxes()[0].text);
    // The reference is the document as saved after loading, not the file's own text, because an
    // input need not be in the writer's layout.
    const std::string opened = Save();
    // The cuts fall at a quarter, half and three quarters of the file, and so at different depths
    // of the element tree.
    for (size_t cut : {whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4}) {
      boxes().clear();
      EXPECT_FALSE(Load(whole.substr(0, cut), "cut.tprj")) << cut;
      ASSERT_EQ(boxes().size(), 1u) << cut;
      EXPECT_EQ(boxes()[0].text.rfind("Couldn't read project file!\n", 0), 0u) << boxes()[0].text;
      // Checked after each cut, this also makes sure that the next one starts from the same
      // complete document.
      EXPECT_EQ(Save(), opened) << "a refused file changed the document";
    }
  }
}
