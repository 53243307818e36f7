#pragma once
// Writes a colour surface as an image file: ".tga" (32-bit, uncompressed) or
// anything else as ".bmp" (32-bit). Used by the recording backend's Present.

#include "platform/d3d9/Resources.h"

#include <string>

namespace plat::d3d9
{

bool WriteSurfaceImage(const FSurface& Surface, const std::string& Path);

} // namespace plat::d3d9
