// The adapter profile of the OpenGL backend: the default profile with the
// identity, limits, video memory and optional formats of the GL driver,
// read once from a context made for the purpose.

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/opengl/GLContext.h"
#include "platform/d3d9/opengl/GLFunctions.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace plat::d3d9
{
namespace
{

bool HasGLExtension(gl::FFunctions& F, const char* Name)
{
    GLint Count = 0;
    F.GetIntegerv(GL_NUM_EXTENSIONS, &Count);
    for (GLint I = 0; I < Count; ++I)
        if (const auto* Extension = reinterpret_cast<const char*>(F.GetStringi(GL_EXTENSIONS, GLuint(I))))
            if (std::strcmp(Extension, Name) == 0)
                return true;
    return false;
}

uint32_t VendorIdOf(const std::string& Vendor)
{
    // The device acts on the vendor ids it knows; a software rasterizer is none of them.
    if (Vendor.find("NVIDIA") != std::string::npos)
        return 0x10DE;
    if (Vendor.find("ATI") != std::string::npos || Vendor.find("AMD") != std::string::npos)
        return 0x1002;
    if (Vendor.find("Intel") != std::string::npos)
        return 0x8086;
    return 0;
}

std::optional<FAdapterProfile> ProbeOnce()
{
    std::string Error;
    std::unique_ptr<gl::FContext> Context = gl::MakeContext(nullptr, Error);
    if (!Context)
        return std::nullopt;
    gl::FFunctions& F = gl::Functions();
    FAdapterProfile P = MakeDefaultAdapterProfile();
    const auto* Vendor = reinterpret_cast<const char*>(F.GetString(GL_VENDOR));
    const auto* Renderer = reinterpret_cast<const char*>(F.GetString(GL_RENDERER));
    const auto* Version = reinterpret_cast<const char*>(F.GetString(GL_VERSION));
    P.Description = Renderer ? Renderer : "OpenGL";
    P.Driver = std::string("OpenGL ") + (Version ? Version : "");
    P.VendorId = VendorIdOf(Vendor ? Vendor : "");
    GLint MaxSize = 4096;
    F.GetIntegerv(GL_MAX_TEXTURE_SIZE, &MaxSize);
    P.Caps.MaxTextureWidth = P.Caps.MaxTextureHeight = DWORD(std::min(MaxSize, 8192));
    GLint Anisotropy = 1;
    F.GetIntegerv(0x84FF, &Anisotropy);
    F.GetError();
    P.Caps.MaxAnisotropy = DWORD(std::max(Anisotropy, 1));
    // Video memory: the vendors' queries when the driver has one (kilobytes).
    GLint Kilobytes = 0;
    if (HasGLExtension(F, "GL_NVX_gpu_memory_info"))
        F.GetIntegerv(0x9048 /* TOTAL_AVAILABLE_MEMORY_NVX */, &Kilobytes);
    else if (HasGLExtension(F, "GL_ATI_meminfo"))
    {
        GLint Free[4] = {};
        F.GetIntegerv(0x87FC /* TEXTURE_FREE_MEMORY_ATI */, Free);
        Kilobytes = Free[0];
    }
    F.GetError();
    if (Kilobytes > 0)
        P.VideoMemoryBytes = uint64_t(Kilobytes) * 1024;
    if (HasGLExtension(F, "GL_EXT_depth_bounds_test"))
        P.Formats.push_back({D3DFMT_NVDB, 0, 0, 0, false, false, true});
    if (!HasGLExtension(F, "GL_EXT_texture_compression_s3tc"))
        std::erase_if(P.Formats, [](const FFormatSupport& S)
                      { return S.Format >= D3DFMT_DXT1 && S.Format <= D3DFMT_DXT5 && S.Format != D3DFMT_UNKNOWN &&
                               (S.Format == D3DFMT_DXT1 || S.Format == D3DFMT_DXT2 || S.Format == D3DFMT_DXT3 ||
                                S.Format == D3DFMT_DXT4 || S.Format == D3DFMT_DXT5); });
    Context->ReleaseCurrent();
    return P;
}

} // namespace

FAdapterProfile OpenGLAdapterProfile()
{
    static std::mutex Mutex;
    static std::optional<FAdapterProfile> Probed;
    static bool Done = false;
    std::lock_guard<std::mutex> Lock(Mutex);
    if (!Done)
    {
        Probed = ProbeOnce();
        Done = true;
    }
    if (Probed)
        return *Probed;
    // No context: an empty profile tells Direct3DCreate9 there is no adapter.
    FAdapterProfile None;
    None.Formats.clear();
    return None;
}

} // namespace plat::d3d9
