#pragma once
// The constant table of compiled code (ID3DXConstantTable).

#include "platform/d3d9/ShaderCode.h"
#include "platform/d3dx9/D3DX9.h"

namespace plat::d3d9
{

ID3DXConstantTable* MakeConstantTable(const FShaderCode& Code);

} // namespace plat::d3d9
