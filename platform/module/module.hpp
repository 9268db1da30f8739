#pragma once
// Loading of shared libraries and lookup of their exported functions (dlopen/dlsym). Names are
// looked up in the library itself only, never in the libraries it depends on or in the
// program. Any thread, though the editor loads on the GUI thread only.

struct tPlatformModule;

// Null on failure; tPlatformModuleError then tells why.
tPlatformModule* tPlatformModuleOpen(const char* path);
void tPlatformModuleClose(tPlatformModule* module);
// The address of the function the library itself exports under name; null otherwise.
void* tPlatformModuleSymbol(tPlatformModule* module, const char* name);
// The text of the last failure on this thread ("" when there is none).
const char* tPlatformModuleError();
