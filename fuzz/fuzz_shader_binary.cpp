// Shader cache files as a later run reads them: any bytes, for either
// version. An accepted file's code holds exactly the bytes after the
// version byte, in whole words; anything else is a miss with no code.

#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    for (uint8_t Version : {VertexShaderBinaryVersion, PixelShaderBinaryVersion})
    {
        std::vector<plat::d3d9::DWORD> Code;
        const bool Hit = ParseShaderBinary(Data, Size, Version, Code);
        if (!Hit)
        {
            if (!Code.empty())
                std::abort();
            continue;
        }
        if (Size < 5 || Data[0] != Version || Code.size() * 4 != Size - 1 ||
            std::memcmp(Code.data(), Data + 1, Size - 1) != 0)
            std::abort();
    }
    return 0;
}
