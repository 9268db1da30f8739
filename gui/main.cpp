// Process entry of the editor.
#include "gui/startup.hpp"

int main(int argc, char** argv) { return tEditorMain(argc, argv); }
