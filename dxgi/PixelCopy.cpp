// Placeholder until the pixel routines land.
#include "dxgi/PixelCopy.h"
void InitPixelRoutines() {}
