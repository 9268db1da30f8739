#pragma once
// Private to platform/gpu: the few X11 calls the device needs, kept apart so that Xlib's macros
// never meet the GL code.

#include <cstdint>

namespace tGpu {

void* X11Open();  // a new connection to the default display, or null
void X11Close(void* display);
// Size of the default screen of the default display; false when none is reachable.
bool X11ScreenSize(uint32_t* width, uint32_t* height);

}  // namespace tGpu
