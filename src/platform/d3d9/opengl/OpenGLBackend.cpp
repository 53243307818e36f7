// The OpenGL backend: contexts per thread, resources, uploads and read-backs,
// clears, copies, presentation and queries. The draw path is in OpenGLDraw.cpp.

#include "platform/d3d9/opengl/OpenGLBackend.h"

#include "platform/d3d9/Device.h"
#include "platform/win32/DisplayWindows.h"

#include <algorithm>
#include <cstring>

namespace plat::d3d9::gl
{
namespace
{

// Carries out Direct3D 9 resource work, clears, copies, presentation and queries through OpenGL.
// Start makes the main context, and EnterCall then picks or creates the calling thread's context
// and discards what was remembered about its bindings. The creation hooks hang OpenGL objects on
// the device's resources; uploads send system memory to them and DownloadSurface reads it back.
// Clears, fills, copies and read-backs share a per-context framebuffer cache keyed by the attached
// images. Operations that change OpenGL state behind the draw path mark the matching device state
// dirty so that it is applied again.
constexpr GLint Zero = GL_ZERO, One = GL_ONE, Red = GL_RED, Green = GL_GREEN;

struct FFormatRow
{
    D3DFORMAT Format;
    FGLFormat GL;
};

// The braces after the transfer type are the swizzle used when sampling. X8R8G8B8 reads alpha as
// One because its fourth byte carries no alpha, L8 spreads red to (r, r, r, 1), and A8 gives (0,
// 0, 0, r). DXT2 and DXT3 share a storage format because they differ in premultiplied alpha, not
// in block layout; DXT4 and DXT5 likewise. In the depth rows the flags after the swizzle are
// compressed, depth and stencil, so D24X8 has packed storage but a false stencil flag.
const FFormatRow FormatRows[] = {
    {D3DFMT_A8R8G8B8, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}},
    {D3DFMT_X8R8G8B8, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, One}}},
    {D3DFMT_A8B8G8R8, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}},
    {D3DFMT_X8B8G8R8, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, One}}},
    {D3DFMT_R5G6B5, {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}},
    {D3DFMT_A1R5G5B5, {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}},
    {D3DFMT_X1R5G5B5, {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {GL_RED, GL_GREEN, GL_BLUE, One}}},
    {D3DFMT_A4R4G4B4, {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}},
    {D3DFMT_X4R4G4B4, {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {GL_RED, GL_GREEN, GL_BLUE, One}}},
    {D3DFMT_A2R10G10B10, {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV}},
    {D3DFMT_A2B10G10R10, {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV}},
    {D3DFMT_A8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Zero, Zero, Zero, Red}}},
    {D3DFMT_L8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Red, Red, Red, One}}},
    {D3DFMT_A8L8, {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {Red, Red, Red, Green}}},
    {D3DFMT_L16, {GL_R16, GL_RED, GL_UNSIGNED_SHORT, {Red, Red, Red, One}}},
    {D3DFMT_G16R16, {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, One, One}}},
    {D3DFMT_A16B16G16R16, {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT}},
    {D3DFMT_R16F, {GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, One, One, One}}},
    {D3DFMT_G16R16F, {GL_RG16F, GL_RG, GL_HALF_FLOAT, {GL_RED, GL_GREEN, One, One}}},
    {D3DFMT_A16B16G16R16F, {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}},
    {D3DFMT_R32F, {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, One, One, One}}},
    {D3DFMT_G32R32F, {GL_RG32F, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, One, One}}},
    {D3DFMT_A32B32G32R32F, {GL_RGBA32F, GL_RGBA, GL_FLOAT}},
    {D3DFMT_V8U8, {GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, One, One}}},
    {D3DFMT_Q8W8V8U8, {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE}},
    {D3DFMT_DXT1, {0x83F1 /* COMPRESSED_RGBA_S3TC_DXT1 */, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true}},
    {D3DFMT_DXT2, {0x83F2, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true}},
    {D3DFMT_DXT3, {0x83F2, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true}},
    {D3DFMT_DXT4, {0x83F3, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true}},
    {D3DFMT_DXT5, {0x83F3, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true}},
    {D3DFMT_D24S8, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {Red, Red, Red, One}, false, true, true}},
    {D3DFMT_D24X8, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {Red, Red, Red, One}, false, true, false}},
    {D3DFMT_D24X4S4, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {Red, Red, Red, One}, false, true, true}},
    {D3DFMT_D24FS8, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {Red, Red, Red, One}, false, true, true}},
    {D3DFMT_INTZ, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {Red, Red, Red, One}, false, true, true}},
    {D3DFMT_DF24, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {Red, Red, Red, One}, false, true, false}},
    {D3DFMT_D16, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {Red, Red, Red, One}, false, true}},
    {D3DFMT_D16_LOCKABLE, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {Red, Red, Red, One}, false, true}},
    {D3DFMT_DF16, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {Red, Red, Red, One}, false, true}},
    {D3DFMT_D32, {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {Red, Red, Red, One}, false, true}},
    {D3DFMT_D32F_LOCKABLE, {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {Red, Red, Red, One}, false, true}},
};

} // namespace

// Linear search. The pointer refers to the static table, so it may be kept for the life of the
// program; null means the format has no OpenGL counterpart and callers must check for it.
const FGLFormat* FindGLFormat(D3DFORMAT Format)
{
    for (const FFormatRow& Row : FormatRows)
        if (Row.Format == Format)
            return &Row.GL;
    return nullptr;
}

FGLTexture::~FGLTexture()
{
    // A texture can outlive its device, hence the check on the owner before any OpenGL call.
    // ForgetTexture goes first: OpenGL may hand the freed name out again, and a cached framebuffer
    // or binding under that name would then be mistaken for the new texture.
    if (Owner && Owner->Alive() && Name)
    {
        Owner->ForgetTexture(Name);
        Functions().DeleteTextures(1, &Name);
    }
}

FGLBuffer::~FGLBuffer()
{
    if (Owner && Owner->Alive() && Name)
        Functions().DeleteBuffers(1, &Name);
}

FGLShader::~FGLShader()
{
    // Linked programs are keyed by the address of this object, so they must go before it does; a
    // later shader allocated at the same address would otherwise find them. Vertex shaders have no
    // object of their own to delete, since OnShaderCreated compiles them just as a check.
    if (Owner && Owner->Alive())
    {
        Owner->ForgetShader(this);
        if (PixelObject)
            Functions().DeleteShader(PixelObject);
    }
}

FGLQuery::~FGLQuery()
{
    // Name is filled for occlusion and timestamp queries, Fence once an event query has been
    // issued, so each is tested separately.
    if (Owner && Owner->Alive())
    {
        if (Name)
            Functions().DeleteQueries(1, &Name);
        if (Fence)
            Functions().DeleteSync(Fence);
    }
}

FOpenGLBackend::~FOpenGLBackend()
{
    Stop();
}

// Returns false with Error from MakeContext when no context can be made; Running is then not set
// here. On success the main context's state is stored under the calling thread's id.
bool FOpenGLBackend::Start(FDevice& InDevice, std::string& Error)
{
    Device = &InDevice;
    void* Window = plat::GetDisplayWindowHandle(Device->GetDeviceWindow());
    auto State = std::make_unique<FContextState>();
    State->Context = MakeContext(Window, Error);
    if (!State->Context)
        return false;
    FFunctions& F = Functions();
    F.GenVertexArrays(1, &State->Vao);
    F.BindVertexArray(State->Vao);
    F.GenBuffers(1, &State->StreamVertices);
    F.GenBuffers(1, &State->StreamIndices);
    // Two uniform buffers of ConstantRingBytes each, 4 MiB. A full register block takes 288 * 16 =
    // 4608 bytes.
    F.GenBuffers(2, ConstantBuffers);
    for (GLuint Buffer : ConstantBuffers)
    {
        F.BindBuffer(GL_UNIFORM_BUFFER, Buffer);
        F.BufferData(GL_UNIFORM_BUFFER, ConstantRingBytes, nullptr, GL_STREAM_DRAW);
    }
    F.GetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &RingAlignment);
    // Offsets of uniform ranges must be multiples of the adapter's alignment. The floor of 16 also
    // keeps them on whole registers: a reported 4 becomes 16, a reported 256 stays.
    RingAlignment = std::max(RingAlignment, 16);
    F.GetIntegerv(0x84FF /* MAX_TEXTURE_MAX_ANISOTROPY */, &MaxAnisotropy);
    F.GetError(); // an adapter without anisotropy reports an error here
    // With a floor of 1, an adapter that lacks the feature ends up with plain, non-anisotropic
    // sampling.
    MaxAnisotropy = std::max(MaxAnisotropy, 1);
    F.FrontFace(GL_CCW);
    // Surface memory is passed as tightly packed rows. With OpenGL's default alignment of 4, a row
    // of three L8 pixels would be taken as 4 bytes instead of 3 and each following row would
    // shift.
    F.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    F.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // A plain pointer taken before the map receives ownership below. Moving the unique_ptr does
    // not move the object, so it stays valid until Stop clears Contexts.
    MainState = State.get();
    CurrentState = MainState;
    Contexts[std::this_thread::get_id()] = std::move(State);
    Running = true;
    return true;
}

void FOpenGLBackend::Stop()
{
    // Makes a repeated Stop harmless, including the one from the destructor after an explicit
    // call.
    if (!Running)
        return;
    FFunctions& F = Functions();
    // Programs, samplers and constant buffers are deleted with the main context current, as OpenGL
    // calls need one. If it cannot be made current, the lists below are still emptied and the
    // objects go with the contexts.
    if (MainState && MainState->Context->MakeCurrent())
    {
        for (auto& Entry : ShaderPrograms)
            F.DeleteProgram(Entry.second->Name);
        for (auto& Entry : FixedVertexPrograms)
            F.DeleteProgram(Entry.second->Name);
        for (auto& Entry : FixedPixelPrograms)
            F.DeleteProgram(Entry.second->Name);
        for (auto& Entry : FixedPrograms)
            F.DeleteProgram(Entry.second->Name);
        for (auto& Entry : Samplers)
            F.DeleteSamplers(1, &Entry.second);
        F.DeleteBuffers(2, ConstantBuffers);
    }
    ShaderPrograms.clear();
    FixedVertexPrograms.clear();
    FixedPixelPrograms.clear();
    FixedPrograms.clear();
    Samplers.clear();
    // Resources that outlive the device keep no GL object: the contexts go with everything in them.
    Running = false;
    for (auto& Entry : Contexts)
        if (Entry.second->Context)
            Entry.second->Context->ReleaseCurrent();
    Contexts.clear();
    // Both pointed into Contexts, which has just been emptied. ForgetTexture tests CurrentState
    // for null.
    CurrentState = MainState = nullptr;
}

// Makes the calling thread's context current before other work on it. The caches below describe a
// single context, so they are reset on every call that gets that far, even when the thread is the
// same as last time.
void FOpenGLBackend::EnterCall()
{
    if (!Running)
        return;
    const std::thread::id Self = std::this_thread::get_id();
    auto It = Contexts.find(Self);
    if (It == Contexts.end())
    {
        // Another thread: its own context sharing the main one's objects
        // (what the other thread sent was flushed by its Present).
        auto State = std::make_unique<FContextState>();
        State->Context = MainState->Context->MakeShared();
        if (!State->Context)
        {
            ReportRefusedCall("OpenGL thread", "no OpenGL context could be made for another thread");
            return;
        }
        State->Context->MakeCurrent();
        FFunctions& F = Functions();
        // Vertex array objects are not shared between OpenGL contexts, so each thread needs its
        // own. Pixel store settings are per context too and must repeat those of Start.
        F.GenVertexArrays(1, &State->Vao);
        F.BindVertexArray(State->Vao);
        F.GenBuffers(1, &State->StreamVertices);
        F.GenBuffers(1, &State->StreamIndices);
        F.FrontFace(GL_CCW);
        F.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        F.PixelStorei(GL_PACK_ALIGNMENT, 1);
        It = Contexts.emplace(Self, std::move(State)).first;
    }
    else
        It->second->Context->MakeCurrent();
    CurrentState = It->second.get();
    // The new context knows nothing of what the last one was given.
    Device->GetState().Dirty = Dirty_All;
    AppliedValid = false;
    CachedProgram = nullptr;
    LastVertexKey = LastPixelKey = nullptr;
    // ~0u stands for unknown. Zero would not do, because it is a real binding, that of no texture
    // or no sampler, and a request for it would then be skipped.
    std::fill(std::begin(BoundTextures), std::end(BoundTextures), ~0u);
    std::fill(std::begin(BoundSamplers), std::end(BoundSamplers), ~0u);
    CurrentState->BoundFramebuffer = ~0u;
    CurrentState->BoundProgram = ~0u;
    CurrentState->ConstantBuffersBound = false;
    RingProgram = nullptr;
}

// Must run before the texture is deleted. It removes from the current context whatever would still
// match the name if OpenGL reused it.
void FOpenGLBackend::ForgetTexture(GLuint Name)
{
    // Framebuffers of this context that hold the texture go with it.
    if (!CurrentState)
        return;
    FFunctions& F = Functions();
    for (auto It = CurrentState->Framebuffers.begin(); It != CurrentState->Framebuffers.end();)
    {
        bool Uses = false;
        // The upper half of a framebuffer key entry is the texture name, as packed in
        // FramebufferFor. Empty slots are 0 and cannot match, since the destructor passes non-zero
        // names.
        for (uint64_t Attachment : It->first)
            Uses |= uint32_t(Attachment >> 32) == Name;
        if (Uses)
        {
            // Deleting the bound framebuffer makes OpenGL fall back to framebuffer 0, so the
            // remembered binding no longer holds.
            if (CurrentState->BoundFramebuffer == It->second)
                CurrentState->BoundFramebuffer = ~0u;
            F.DeleteFramebuffers(1, &It->second);
            It = CurrentState->Framebuffers.erase(It);
        }
        else
            ++It;
    }
    for (GLuint& Bound : BoundTextures)
        if (Bound == Name)
            Bound = ~0u;
}

// Drops each linked program that contains the shader, from the shader pairs and from the two lists
// that pair a shader with a fixed-function half. FixedPrograms is left alone, as no shader is
// dropped from it here.
void FOpenGLBackend::ForgetShader(FGLShader* Shader)
{
    FFunctions& F = Functions();
    for (auto It = ShaderPrograms.begin(); It != ShaderPrograms.end();)
        if (It->first.first == Shader || It->first.second == Shader)
        {
            // CachedProgram is a plain pointer to an object the map owns, so it has to be cleared
            // before the erase destroys that object.
            if (CachedProgram == It->second.get())
                CachedProgram = nullptr;
            F.DeleteProgram(It->second->Name);
            It = ShaderPrograms.erase(It);
        }
        else
            ++It;
    auto Drop = [&](auto& List)
    {
        for (auto It = List.begin(); It != List.end();)
        {
            // The two lists hold the shader pointer on different sides of their key. The choice is
            // made at compile time from the type of the first half, so one lambda serves both, and
            // the unsuitable comparison is not instantiated.
            const bool Uses = [&]
            {
                if constexpr (std::is_same_v<decltype(It->first.first), const void*>)
                    return It->first.first == Shader;
                else
                    return It->first.second == Shader;
            }();
            if (Uses)
            {
                if (CachedProgram == It->second.get())
                    CachedProgram = nullptr;
                F.DeleteProgram(It->second->Name);
                It = List.erase(It);
            }
            else
                ++It;
        }
    };
    Drop(FixedVertexPrograms);
    Drop(FixedPixelPrograms);
    // The two keys identify the last program together, so both are cleared even if just one of
    // them is the shader.
    if (LastVertexKey == Shader || LastPixelKey == Shader)
        LastVertexKey = LastPixelKey = nullptr;
    for (auto& Entry : Contexts)
        if (Entry.second->LastProgram && !CachedProgram)
            Entry.second->LastProgram = nullptr;
}

// --- Resources -------------------------------------------------------------------

namespace
{

// Allocates storage for each level of each face. The texture must already be bound to its target
// on the active unit.
void DefineLevels(FFunctions& F, GLenum Target, const FGLFormat& Format, uint32_t Width, uint32_t Height,
                  uint32_t Levels, uint32_t Faces)
{
    for (uint32_t Face = 0; Face < Faces; ++Face)
    {
        // The six cube face targets have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z,
        // which is also the order of Direct3D's faces.
        const GLenum FaceTarget = Faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + Face : Target;
        for (uint32_t L = 0; L < Levels; ++L)
        {
            // Each level halves the size, but no side drops below 1: level 7 of a 256 x 64 texture
            // is 2 x 1, as 64 >> 7 would give 0.
            const GLsizei W = GLsizei(std::max(Width >> L, 1u)), H = GLsizei(std::max(Height >> L, 1u));
            if (Format.Compressed)
            {
                // S3TC stores 4 x 4 blocks, so partial blocks are rounded up. A 10 x 6 level has 3
                // * 2 = 6 blocks: 48 bytes at 8 per block for DXT1, 96 at 16 for the others.
                const GLsizei Bytes = ((W + 3) / 4) * ((H + 3) / 4) * (Format.Internal == 0x83F1 ? 8 : 16);
                std::vector<uint8_t> Empty(size_t(Bytes), 0);
                F.CompressedTexImage2D(FaceTarget, GLint(L), Format.Internal, W, H, 0, Bytes, Empty.data());
            }
            else
                F.TexImage2D(FaceTarget, GLint(L), GLint(Format.Internal), W, H, 0, Format.Format, Format.Type,
                             nullptr);
        }
    }
}

// Returns null for a format without a table row. Faces is 6 for a cube and anything else makes a
// 2D texture. Levels must be at least 1, since the last level is computed as Levels - 1.
std::unique_ptr<FGLTexture> MakeTexture(FOpenGLBackend* Owner, D3DFORMAT Format, uint32_t Width, uint32_t Height,
                                        uint32_t Levels, uint32_t Faces)
{
    const FGLFormat* GLFormat = FindGLFormat(Format);
    if (!GLFormat)
        return nullptr;
    FFunctions& F = Functions();
    auto Made = std::make_unique<FGLTexture>();
    Made->Owner = Owner;
    Made->Format = GLFormat;
    Made->Target = Faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    F.GenTextures(1, &Made->Name);
    // Unit 31 serves for edits here and in UploadSurface, which leaves the bindings of the other
    // units untouched.
    F.ActiveTexture(GL_TEXTURE0 + 31);
    F.BindTexture(Made->Target, Made->Name);
    F.TexParameteri(Made->Target, GL_TEXTURE_BASE_LEVEL, 0);
    // OpenGL's default last level is 1000. A texture with a shorter chain would count as
    // incomplete under mipmapped filtering, so the limit is set to the real last level, 2 for
    // three levels.
    F.TexParameteri(Made->Target, GL_TEXTURE_MAX_LEVEL, GLint(Levels - 1));
    // The swizzle acts when a shader samples the texture; uploads, read-backs and rendering into
    // it still use the stored channels.
    F.TexParameteriv(Made->Target, GL_TEXTURE_SWIZZLE_RGBA, GLFormat->Swizzle);
    DefineLevels(F, Made->Target, *GLFormat, Width, Height, Levels, Faces);
    F.BindTexture(Made->Target, 0);
    return Made;
}

} // namespace

// Backend stays null for a format that FindGLFormat does not know, and the initial upload is then
// skipped.
void FOpenGLBackend::OnTextureCreated(FTextureBase& Texture)
{
    if (!Running || Texture.Format == D3DFMT_NULL)
        return;
    Texture.Backend = MakeTexture(this, Texture.Format, Texture.Width, Texture.Height, Texture.LevelCount, Texture.Faces);
    // Render targets start cleared on the GPU as in memory: nothing to send.
    if (!(Texture.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && Texture.Backend)
        for (auto& Level : Texture.Levels)
            UploadSurface(*Level);
}

void FOpenGLBackend::OnSurfaceCreated(FSurface& Surface)
{
    // Surfaces in system memory or scratch pools get no OpenGL texture, so TextureNameOf returns 0
    // for one that has no container either.
    if (!Running || Surface.Desc.Format == D3DFMT_NULL || Surface.Desc.Pool == D3DPOOL_SYSTEMMEM ||
        Surface.Desc.Pool == D3DPOOL_SCRATCH)
        return;
    Surface.Backend = MakeTexture(this, Surface.Desc.Format, Surface.Desc.Width, Surface.Desc.Height, 1, 1);
}

// Creates the buffer at full size with the current memory as its contents. Size is kept because
// UploadBuffer compares against it to recognise a full replacement.
void FOpenGLBackend::OnBufferCreated(FBuffer& Buffer, bool Index)
{
    if (!Running)
        return;
    FFunctions& F = Functions();
    auto Made = std::make_unique<FGLBuffer>();
    Made->Owner = this;
    Made->Target = Index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    Made->Size = uint32_t(Buffer.Memory.size());
    F.GenBuffers(1, &Made->Name);
    // Buffers are filled through the copy target: the vertex array's element binding stays as it is.
    F.BindBuffer(GL_COPY_WRITE_BUFFER, Made->Name);
    F.BufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(Made->Size), Buffer.Memory.data(),
                 (Buffer.Usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    Buffer.Backend = std::move(Made);
}

// Returns 0 and puts the compiler log in Error on failure, with the failed object already deleted.
// A non-zero result belongs to the caller, who must delete it.
GLuint FOpenGLBackend::CompileObject(GLenum Kind, const std::string& Text, std::string& Error)
{
    FFunctions& F = Functions();
    const GLuint Object = F.CreateShader(Kind);
    const char* Source = Text.c_str();
    F.ShaderSource(Object, 1, &Source, nullptr);
    F.CompileShader(Object);
    GLint Compiled = 0;
    F.GetShaderiv(Object, GL_COMPILE_STATUS, &Compiled);
    if (!Compiled)
    {
        // The zeroed buffer and the size less one keep the text terminated; a longer log is cut
        // off.
        char Log[2048] = {};
        F.GetShaderInfoLog(Object, sizeof(Log) - 1, nullptr, Log);
        Error = std::string("GLSL did not compile: ") + Log;
        F.DeleteShader(Object);
        return 0;
    }
    return Object;
}

bool FOpenGLBackend::OnShaderCreated(FShader& Shader, std::string& Error)
{
    FShaderCode Code;
    // Parsing comes before the Running test, so malformed code is refused even when the backend is
    // not running. Well-formed code is then accepted without a backend object.
    if (!ParseShaderCode(Shader.Code.data(), Shader.Code.size(), Code))
        return false;
    if (!Running)
        return true;
    auto Made = std::make_unique<FGLShader>();
    Made->Owner = this;
    if (!TranslateShader(Code, Made->Translated, Error))
        return false;
    // The block reaches the last float register read, or the whole file when
    // integer or boolean registers are read too.
    for (const FShaderConstant& C : Code.Constants)
        if (C.Set == EConstantSet::Float4)
            Made->BlockRegisters = std::max(Made->BlockRegisters, C.RegisterIndex + C.RegisterCount);
        else if (C.Set != EConstantSet::Sampler)
            Made->BlockRegisters = ConstantBlockRegisters;
    // Example for the sizes above: float constants from c4 spanning 3 registers need 4 + 3 = 7
    // registers, while any integer or boolean constant raises this to 288, because those lie
    // behind the 256 float slots. A translated shader without a constant block needs none.
    if (!Made->Translated.HasConstants)
        Made->BlockRegisters = 0;
    // The pixel object is kept, so its text need not be compiled again for each vertex shader it
    // is linked with.
    if (Shader.Pixel && !(Made->PixelObject = CompileObject(GL_FRAGMENT_SHADER, Made->Translated.Glsl, Error)))
        return false;
    if (!Shader.Pixel)
    {
        // Checked now, linked with its pixel shader later.
        const GLuint Check = CompileObject(GL_VERTEX_SHADER, Made->Translated.Glsl, Error);
        if (!Check)
            return false;
        // Just the text is kept: AddExtraOutputs can change it depending on which semantics the
        // paired pixel shader reads.
        Functions().DeleteShader(Check);
    }
    Shader.Backend = std::move(Made);
    return true;
}

void FOpenGLBackend::OnQueryCreated(FQuery& Query)
{
    if (!Running)
        return;
    auto Made = std::make_unique<FGLQuery>();
    Made->Owner = this;
    // Other query types keep no query name. Event queries use a fence made when they are issued,
    // and the rest are answered directly in PollQuery.
    if (Query.Type == D3DQUERYTYPE_OCCLUSION || Query.Type == D3DQUERYTYPE_TIMESTAMP)
        Functions().GenQueries(1, &Made->Name);
    Query.Backend = std::move(Made);
}

// Finds the texture holding the surface: the container's when there is one, otherwise the
// surface's own. Without one it returns 0 and leaves Target and Level untouched, which
// FramebufferFor relies on to get an all-zero key.
GLuint FOpenGLBackend::TextureNameOf(const FSurface& Surface, GLenum& Target, GLint& Level) const
{
    const FBackendData* Data = Surface.Container ? Surface.Container->Backend.get() : Surface.Backend.get();
    const auto* Texture = static_cast<const FGLTexture*>(Data);
    if (!Texture)
        return 0;
    Target = Texture->Target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + Surface.Face : GL_TEXTURE_2D;
    Level = GLint(Surface.Level);
    return Texture->Name;
}

// Sends the whole surface from system memory to its texture level. Depth formats are not uploaded.
void FOpenGLBackend::UploadSurface(FSurface& Surface)
{
    if (!Running)
        return;
    GLenum Target = 0;
    GLint Level = 0;
    const GLuint Name = TextureNameOf(Surface, Target, Level);
    const FGLFormat* Format = FindGLFormat(Surface.Desc.Format);
    if (!Name || !Format || Format->Depth)
        return;
    FFunctions& F = Functions();
    F.ActiveTexture(GL_TEXTURE0 + 31);
    // A single cube face can be written to but not bound; the bind has to name the cube map as a
    // whole.
    F.BindTexture(Target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && Target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? GL_TEXTURE_CUBE_MAP
                                                                                                    : GL_TEXTURE_2D,
                  Name);
    // Unit 31 now holds this texture, so the remembered binding is dropped and the next use of the
    // unit binds afresh.
    BoundTextures[31] = ~0u;
    const GLsizei W = GLsizei(Surface.Desc.Width), H = GLsizei(Surface.Desc.Height);
    // Replaces the level at the same size; the byte count must match the block layout, which
    // FormatSurfaceBytes supplies from the format information.
    if (Format->Compressed)
        F.CompressedTexImage2D(Target, Level, Format->Internal, W, H, 0,
                               GLsizei(FormatSurfaceBytes(*Surface.Info, Surface.Desc.Width, Surface.Desc.Height)),
                               Surface.Memory);
    else
        F.TexSubImage2D(Target, Level, 0, 0, W, H, Format->Format, Format->Type, Surface.Memory);
}

void FOpenGLBackend::UploadBuffer(FBuffer& Buffer, uint32_t Offset, uint32_t Size, bool Discard)
{
    auto* Data = static_cast<FGLBuffer*>(Buffer.Backend.get());
    if (!Running || !Data || Size == 0)
        return;
    FFunctions& F = Functions();
    F.BindBuffer(GL_COPY_WRITE_BUFFER, Data->Name);
    // Redefining the storage lets the driver keep the old contents for draws still reading them
    // instead of waiting. That is valid just when everything is replaced: a discard of 1024 bytes
    // in a 4096-byte buffer takes the partial path.
    if (Discard && Offset == 0 && Size == Data->Size)
        F.BufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(Data->Size), Buffer.Memory.data(), GL_STREAM_DRAW);
    else
        F.BufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(Offset), GLsizeiptr(Size), Buffer.Memory.data() + Offset);
}

// Returns the current context's framebuffer for these attachments, building it on first use.
// Framebuffers are not shared between contexts, hence the cache per context. A newly built one is
// left bound while a cached one is not, so callers still have to bind the result.
GLuint FOpenGLBackend::FramebufferFor(FSurface* const* Colours, uint32_t ColourCount, FSurface* Depth)
{
    std::array<uint64_t, 5> Key{};
    auto Encode = [&](FSurface* S) -> uint64_t
    {
        if (!S)
            return 0;
        GLenum Target = 0;
        GLint Level = 0;
        const GLuint Name = TextureNameOf(*S, Target, Level);
        // Name in the upper 32 bits, target from bit 8, level in the low 8. Texture 5,
        // GL_TEXTURE_2D (0x0DE1), level 2 gives 0x00000005000DE102. The attachment calls below
        // unpack the same layout.
        return (uint64_t(Name) << 32) | (uint64_t(Target & 0xFFFF) << 8) | uint64_t(Level & 0xFF);
    };
    for (uint32_t I = 0; I < ColourCount && I < 4; ++I)
        Key[I] = Encode(Colours[I]);
    Key[4] = Encode(Depth);
    FContextState& C = Current();
    if (auto It = C.Framebuffers.find(Key); It != C.Framebuffers.end())
        return It->second;
    FFunctions& F = Functions();
    GLuint Name = 0;
    F.GenFramebuffers(1, &Name);
    F.BindFramebuffer(GL_FRAMEBUFFER, Name);
    C.BoundFramebuffer = Name;
    GLenum Buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    GLsizei BufferCount = 0;
    for (uint32_t I = 0; I < 4; ++I)
    {
        const uint64_t K = Key[I];
        if (!K)
            continue;
        F.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + I, GLenum((K >> 8) & 0xFFFF), GLuint(K >> 32),
                               GLint(K & 0xFF));
        Buffers[I] = GL_COLOR_ATTACHMENT0 + I;
        BufferCount = GLsizei(I + 1);
    }
    if (Key[4])
    {
        // Packed depth and stencil storage is attached to both points at once; depth-only storage
        // would not be valid at the combined one. A non-zero key implies that Depth is not null.
        const FGLFormat* Format = FindGLFormat(Depth->Desc.Format);
        F.FramebufferTexture2D(GL_FRAMEBUFFER,
                               Format && Format->Internal == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                 : GL_DEPTH_ATTACHMENT,
                               GLenum((Key[4] >> 8) & 0xFFFF), GLuint(Key[4] >> 32), GLint(Key[4] & 0xFF));
    }
    // A depth-only framebuffer still passes one entry, which is GL_NONE, and its read buffer is
    // GL_NONE too, so no missing colour attachment is referred to.
    F.DrawBuffers(std::max<GLsizei>(BufferCount, 1), Buffers);
    F.ReadBuffer(Key[0] ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    C.Framebuffers.emplace(Key, Name);
    return Name;
}

// Skips the call when the name is already bound. Code that binds the read and draw framebuffers
// separately must set BoundFramebuffer to ~0u, or a needed bind would be skipped here.
void FOpenGLBackend::BindFramebuffer(GLuint Name)
{
    if (Current().BoundFramebuffer == Name)
        return;
    Functions().BindFramebuffer(GL_FRAMEBUFFER, Name);
    Current().BoundFramebuffer = Name;
}

// Copies the texture level back into Surface.Memory, waiting for the GPU as a read into client
// memory does. Rows need no flip because targets are stored top row first. Compressed formats are
// left as they are, and GpuNewer is not changed here.
void FOpenGLBackend::DownloadSurface(FSurface& Surface)
{
    if (!Running)
        return;
    const FGLFormat* Format = FindGLFormat(Surface.Desc.Format);
    if (!Format || Format->Compressed)
        return;
    FSurface* Self = &Surface;
    const GLuint Framebuffer = Format->Depth ? FramebufferFor(nullptr, 0, Self) : FramebufferFor(&Self, 1, nullptr);
    BindFramebuffer(Framebuffer);
    FFunctions& F = Functions();
    if (!Format->Depth)
        F.ReadBuffer(GL_COLOR_ATTACHMENT0);
    F.ReadPixels(0, 0, GLsizei(Surface.Desc.Width), GLsizei(Surface.Desc.Height), Format->Format, Format->Type,
                 Surface.Memory);
}

// --- Clears and copies --------------------------------------------------------------

void FOpenGLBackend::Clear(FDeviceState& State, DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Colour,
                           float Z, DWORD Stencil)
{
    if (!Running)
        return;
    // The clears below act on the bound framebuffer, so the device's targets have to be bound
    // first.
    ApplyTargets(State);
    FFunctions& F = Functions();
    // A clear writes every channel and the whole depth and stencil, whatever the masks say.
    F.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    F.DepthMask(GL_TRUE);
    F.StencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
    // OpenGL clears have no rectangle argument but obey the scissor, so each Direct3D rectangle
    // becomes a scissor box.
    F.Enable(GL_SCISSOR_TEST);
    AppliedValid = false;
    // The masks and scissor set here are not those of the device state, which must be applied
    // again before the next draw.
    State.Dirty |= Dirty_RenderStates | Dirty_Scissor;
    const D3DVIEWPORT9& V = State.Viewport;
    RECT Area{int32_t(V.X), int32_t(V.Y), int32_t(V.X + V.Width), int32_t(V.Y + V.Height)};
    // With the scissor test on, the area is the overlap of viewport and scissor. An empty overlap
    // is dropped in ClearArea.
    if (State.RenderStates[D3DRS_SCISSORTESTENABLE])
        Area = {std::max(Area.left, State.Scissor.left), std::max(Area.top, State.Scissor.top),
                std::min(Area.right, State.Scissor.right), std::min(Area.bottom, State.Scissor.bottom)};
    const FColour C = ColourFromD3D(Colour);
    const float Values[4] = {C.R, C.G, C.B, C.A};
    auto ClearArea = [&](RECT R)
    {
        // For a viewport of 800 x 600 at the origin, the rectangle (700, 500)-(900, 700) is cut to
        // (700, 500)-(800, 600), a scissor of 100 x 100. No y flip is needed, since the top row is
        // stored first.
        R = {std::max(R.left, Area.left), std::max(R.top, Area.top), std::min(R.right, Area.right),
             std::min(R.bottom, Area.bottom)};
        // A negative width or height would make glScissor fail and leave the previous box in
        // force.
        if (R.right <= R.left || R.bottom <= R.top)
            return;
        F.Scissor(R.left, R.top, R.right - R.left, R.bottom - R.top);
        if (Flags & D3DCLEAR_TARGET)
            for (int32_t I = 0; I < 4; ++I)
                if (State.RenderTargets[I] && State.RenderTargets[I]->Desc.Format != D3DFMT_NULL)
                    F.ClearBufferfv(GL_COLOR, I, Values);
        const bool Depth = (Flags & D3DCLEAR_ZBUFFER) != 0, StencilToo = (Flags & D3DCLEAR_STENCIL) != 0;
        // Depth and stencil asked for together are written in one call, which suits their packed
        // storage. Stencil values are cut to 8 bits, so 0x1FF clears to 0xFF.
        if (Depth && StencilToo)
            F.ClearBufferfi(GL_DEPTH_STENCIL, 0, Z, GLint(Stencil & 0xFF));
        else if (Depth)
        {
            const float Value = Z;
            F.ClearBufferfv(GL_DEPTH, 0, &Value);
        }
        else if (StencilToo)
        {
            const GLint Value = GLint(Stencil & 0xFF);
            F.ClearBufferiv(GL_STENCIL, 0, &Value);
        }
    };
    // No rectangles means the whole area; the loop below then does not run.
    if (Count == 0)
        ClearArea(Area);
    for (DWORD I = 0; I < Count; ++I)
        ClearArea(Rects[I]);
    MarkTargetsWritten(State);
    if (!(Flags & D3DCLEAR_TARGET))
        for (FSurface* Target : State.RenderTargets)
            if (Target)
                Target->GpuNewer = Target->GpuNewer; // untouched colour
}

void FOpenGLBackend::StretchRect(FSurface& Source, const RECT& From, FSurface& Target, const RECT& To,
                                 D3DTEXTUREFILTERTYPE Filter)
{
    if (!Running)
        return;
    FFunctions& F = Functions();
    if (Source.Desc.Pool == D3DPOOL_DEFAULT && !Source.Backend && !Source.Container)
        return;
    if (Source.GpuNewer == false && (Source.Container ? !Source.Container->Backend : !Source.Backend))
        return;
    const bool Depth = Source.Info->Depth;
    FSurface* S = &Source;
    FSurface* T = &Target;
    // Both framebuffers are fetched before either is bound, because building a new one binds it
    // for reading and drawing alike.
    const GLuint Read = Depth ? FramebufferFor(nullptr, 0, S) : FramebufferFor(&S, 1, nullptr);
    const GLuint Draw = Depth ? FramebufferFor(nullptr, 0, T) : FramebufferFor(&T, 1, nullptr);
    F.BindFramebuffer(GL_READ_FRAMEBUFFER, Read);
    F.BindFramebuffer(GL_DRAW_FRAMEBUFFER, Draw);
    Current().BoundFramebuffer = ~0u;
    // A blit obeys the scissor test, so a box left from drawing would crop the copy.
    F.Disable(GL_SCISSOR_TEST);
    F.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    AppliedValid = false;
    Device->GetState().Dirty |= Dirty_RenderStates | Dirty_Scissor | Dirty_Targets;
    // Filtering matters just when the sizes differ: 640 x 480 to 1280 x 720 with D3DTEXF_LINEAR
    // uses GL_LINEAR, an equal-sized copy GL_NEAREST. Depth has to use GL_NEAREST, as OpenGL
    // rejects a linear depth blit.
    const bool Scaled = (From.right - From.left) != (To.right - To.left) || (From.bottom - From.top) != (To.bottom - To.top);
    F.BlitFramebuffer(From.left, From.top, From.right, From.bottom, To.left, To.top, To.right, To.bottom,
                      Depth ? (GL_DEPTH_BUFFER_BIT | (Source.Info->Stencil ? GL_STENCIL_BUFFER_BIT : 0))
                            : GL_COLOR_BUFFER_BIT,
                      (!Depth && Scaled && Filter != D3DTEXF_POINT && Filter != D3DTEXF_NONE) ? GL_LINEAR : GL_NEAREST);
    Target.GpuNewer = true;
}

// Clears one rectangle of the surface through a framebuffer that has it as its sole colour
// attachment, with the scissor as the limit. The device's own targets are marked dirty, as they
// are no longer bound.
void FOpenGLBackend::ColorFill(FSurface& Surface, const RECT& Rect, D3DCOLOR Colour)
{
    if (!Running)
        return;
    FSurface* S = &Surface;
    BindFramebuffer(FramebufferFor(&S, 1, nullptr));
    FFunctions& F = Functions();
    F.Enable(GL_SCISSOR_TEST);
    F.Scissor(Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top);
    F.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    AppliedValid = false;
    Device->GetState().Dirty |= Dirty_RenderStates | Dirty_Scissor | Dirty_Targets;
    const FColour C = ColourFromD3D(Colour);
    const float Values[4] = {C.R, C.G, C.B, C.A};
    F.ClearBufferfv(GL_COLOR, 0, Values);
    Surface.GpuNewer = true;
}

// Marks the bound targets and depth surface as newer on the GPU than in system memory. It goes by
// what is bound, not by what was really written.
void FOpenGLBackend::MarkTargetsWritten(FDeviceState& State)
{
    for (FSurface* Target : State.RenderTargets)
        if (Target)
            Target->GpuNewer = true;
    if (State.DepthStencil)
        State.DepthStencil->GpuNewer = true;
}

// --- Presentation and queries --------------------------------------------------------

bool FOpenGLBackend::Present(FSurface& BackBuffer, const RECT* SourceRect, HWND Window)
{
    if (!Running)
        return false;
    FFunctions& F = Functions();
    // A context without a window has nothing to swap. The flush still sends its commands off, so
    // that threads sharing the objects can see the results.
    if (!Current().Context->HasWindow())
    {
        F.Flush();
        return true;
    }
    // The window may have been given another size than the back buffer: scale into it.
    int32_t Width = int32_t(BackBuffer.Desc.Width), Height = int32_t(BackBuffer.Desc.Height);
    // Width and Height go in holding the back buffer size. For a window of 1280 x 720 the blit
    // below runs from y 720 down to 0, which puts the back buffer's row 0 at the window's top
    // edge.
    plat::GetDisplayWindowSize(Window ? Window : Device->GetDeviceWindow(), Width, Height);
    const RECT From = SourceRect ? *SourceRect
                                 : RECT{0, 0, int32_t(BackBuffer.Desc.Width), int32_t(BackBuffer.Desc.Height)};
    FSurface* Back = &BackBuffer;
    // The framebuffer is looked up as an argument, before the read binding is made, so building it
    // cannot undo that binding. Framebuffer 0 is the window.
    F.BindFramebuffer(GL_READ_FRAMEBUFFER, FramebufferFor(&Back, 1, nullptr));
    F.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    F.Disable(GL_SCISSOR_TEST);
    F.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    AppliedValid = false;
    Device->GetState().Dirty |= Dirty_RenderStates | Dirty_Scissor | Dirty_Targets;
    Current().BoundFramebuffer = ~0u;
    // Targets are stored top row first; the window's framebuffer has its first row at the bottom.
    F.BlitFramebuffer(From.left, From.top, From.right, From.bottom, 0, Height, Width, 0, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    Current().Context->Swap();
    return true;
}

// Begin and end matter for occlusion queries alone; a timestamp is taken and an event fence placed
// whatever the flags are.
void FOpenGLBackend::IssueQuery(FQuery& Query, DWORD Flags)
{
    auto* Data = static_cast<FGLQuery*>(Query.Backend.get());
    if (!Running || !Data)
        return;
    FFunctions& F = Functions();
    switch (Query.Type)
    {
    case D3DQUERYTYPE_OCCLUSION:
        if (Flags & D3DISSUE_BEGIN)
            F.BeginQuery(GL_SAMPLES_PASSED, Data->Name);
        if (Flags & D3DISSUE_END)
            F.EndQuery(GL_SAMPLES_PASSED);
        break;
    case D3DQUERYTYPE_TIMESTAMP: F.QueryCounter(Data->Name, GL_TIMESTAMP); break;
    case D3DQUERYTYPE_EVENT:
        // An event can be issued repeatedly. The old fence is deleted first, so the query always
        // refers to the latest point in the command stream.
        if (Data->Fence)
            F.DeleteSync(Data->Fence);
        Data->Fence = F.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        break;
    default: break;
    }
}

// Never waits: false means the result is not ready and the caller should ask again. Without a
// backend object it returns true at once and leaves Query.Result alone.
bool FOpenGLBackend::PollQuery(FQuery& Query, bool Flush)
{
    auto* Data = static_cast<FGLQuery*>(Query.Backend.get());
    if (!Running || !Data)
        return true;
    FFunctions& F = Functions();
    switch (Query.Type)
    {
    case D3DQUERYTYPE_OCCLUSION:
    case D3DQUERYTYPE_TIMESTAMP:
    {
        GLuint Ready = 0;
        F.GetQueryObjectuiv(Data->Name, GL_QUERY_RESULT_AVAILABLE, &Ready);
        if (!Ready)
        {
            // Commands still sitting in the client's queue would never complete the query, so a
            // caller that polls in a loop needs the flush to make progress.
            if (Flush)
                F.Flush();
            return false;
        }
        GLuint64 Value = 0;
        F.GetQueryObjectui64v(Data->Name, GL_QUERY_RESULT, &Value);
        Query.Result = Value;
        return true;
    }
    case D3DQUERYTYPE_EVENT:
    {
        // An event that was never issued has nothing to wait for and counts as finished.
        if (!Data->Fence)
            return true;
        // The timeout of 0 turns the wait into a test. The return value, not Result, tells whether
        // the fence has been reached.
        const GLenum Status = F.ClientWaitSync(Data->Fence, Flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
        Query.Result = 1;
        return Status == GL_ALREADY_SIGNALED || Status == GL_CONDITION_SATISFIED;
    }
    // OpenGL timestamps count nanoseconds, so the frequency is 10^9 per second: two stamps
    // 16,000,000 apart are 16 ms.
    case D3DQUERYTYPE_TIMESTAMPFREQ: Query.Result = 1000000000ull; return true;
    default: Query.Result = 0; return true;
    }
}

} // namespace plat::d3d9::gl

namespace plat::d3d9
{

// Hands over a backend that has not been started; Start has to succeed before it does any OpenGL
// work.
std::unique_ptr<FDeviceBackend> MakeOpenGLBackend()
{
    return std::make_unique<gl::FOpenGLBackend>();
}

} // namespace plat::d3d9
