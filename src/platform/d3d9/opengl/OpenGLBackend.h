#pragma once
// The OpenGL backend of the device. Every surface is a GL texture stored top
// row first (so memory rows, Direct3D rows and GL rows agree); render
// targets are attached to framebuffer objects; the back buffer is one too,
// blitted mirrored into the window's framebuffer by Present. Draws apply the
// device's state as GL state, with programs linked per pair of shaders (or
// fixed-function programs generated from the stage states), the constant
// registers in one uniform block per stage, and vertex declarations as
// attribute arrays of the context's vertex array object.

#include "platform/d3d9/DeviceBackend.h"
#include "platform/d3d9/opengl/GLContext.h"
#include "platform/d3d9/opengl/GLFixedFunction.h"
#include "platform/d3d9/opengl/GLFunctions.h"
#include "platform/d3d9/opengl/GLShaderTranslate.h"

#include <array>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plat::d3d9::gl
{

// How a format is stored in GL.
struct FGLFormat
{
    GLenum Internal = 0, Format = 0, Type = 0;
    GLint Swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool Compressed = false;
    bool Depth = false, Stencil = false;
};
const FGLFormat* FindGLFormat(D3DFORMAT Format);

struct FGLTexture final : FBackendData
{
    ~FGLTexture() override;
    class FOpenGLBackend* Owner = nullptr;
    GLuint Name = 0;
    GLenum Target = GL_TEXTURE_2D;
    const FGLFormat* Format = nullptr;
};

struct FGLBuffer final : FBackendData
{
    ~FGLBuffer() override;
    class FOpenGLBackend* Owner = nullptr;
    GLuint Name = 0;
    GLenum Target = GL_ARRAY_BUFFER;
    uint32_t Size = 0;
};

struct FGLShader final : FBackendData
{
    ~FGLShader() override;
    class FOpenGLBackend* Owner = nullptr;
    FTranslatedShader Translated;
    GLuint PixelObject = 0; // pixel shaders are compiled once; vertex shaders per program
    uint32_t BlockRegisters = 0; // the registers of the constant block the shader reads (0: none)
};

struct FGLQuery final : FBackendData
{
    ~FGLQuery() override;
    class FOpenGLBackend* Owner = nullptr;
    GLuint Name = 0;
    GLsync Fence = nullptr;
};

// A linked program and what it needs set.
struct FProgram
{
    GLuint Name = 0;
    GLint PosFixup = -1, PixelState = -1, Transform = -1, ViewportRect = -1, TextureFactor = -1;
    // (GL sampler unit, device sampler slot) of every sampler the program reads.
    std::vector<std::pair<uint32_t, uint32_t>> Units;
    uint32_t BlockRegisters[2] = {}; // per stage (vertex, pixel): registers of the constant block
    float LastPosFixup[4] = {-1, -1, -1, -1};
    float LastPixelState[4] = {-1, -1, -1, -1};
};

// What each thread's context holds: container objects cannot be shared.
struct FContextState
{
    std::unique_ptr<FContext> Context;
    GLuint Vao = 0;
    GLuint StreamVertices = 0, StreamIndices = 0;
    std::map<std::array<uint64_t, 5>, GLuint> Framebuffers;
    GLuint BoundFramebuffer = ~0u;
    GLuint BoundProgram = ~0u;
    uint32_t EnabledAttributes = 0;
    FProgram* LastProgram = nullptr;
    bool ConstantBuffersBound = false;
};

class FOpenGLBackend final : public FDeviceBackend
{
public:
    ~FOpenGLBackend() override;
    bool Start(FDevice& Device, std::string& Error) override;
    void Stop() override;
    void OnTextureCreated(FTextureBase& Texture) override;
    void OnSurfaceCreated(FSurface& Surface) override;
    void OnBufferCreated(FBuffer& Buffer, bool Index) override;
    bool OnShaderCreated(FShader& Shader, std::string& Error) override;
    void OnQueryCreated(FQuery& Query) override;
    void UploadSurface(FSurface& Surface) override;
    void UploadBuffer(FBuffer& Buffer, uint32_t Offset, uint32_t Size, bool Discard) override;
    bool TakesBufferUploads() const override { return true; }
    bool TakesSurfaceUploads() const override { return true; }
    void DownloadSurface(FSurface& Surface) override;
    void Clear(FDeviceState& State, DWORD Count, const RECT* Rects, DWORD Flags, D3DCOLOR Colour, float Z,
               DWORD Stencil) override;
    void StretchRect(FSurface& Source, const RECT& SourceRect, FSurface& Target, const RECT& TargetRect,
                     D3DTEXTUREFILTERTYPE Filter) override;
    void ColorFill(FSurface& Surface, const RECT& Rect, D3DCOLOR Colour) override;
    void Draw(FDeviceState& State, const FDrawCall& Call) override;
    bool Present(FSurface& BackBuffer, const RECT* SourceRect, HWND Window) override;
    void IssueQuery(FQuery& Query, DWORD Flags) override;
    bool PollQuery(FQuery& Query, bool Flush) override;
    void EnterCall() override;

    // Called by the objects' data as they go.
    void ForgetTexture(GLuint Name);
    void ForgetShader(FGLShader* Shader);
    bool Alive() const { return Running; }

private:
    FContextState& Current() { return *CurrentState; }
    GLuint TextureNameOf(const FSurface& Surface, GLenum& Target, GLint& Level) const;
    GLuint FramebufferFor(FSurface* const* Colours, uint32_t ColourCount, FSurface* Depth);
    void BindFramebuffer(GLuint Name);
    void ApplyTargets(FDeviceState& State);
    void ApplyViewport(FDeviceState& State);
    void ApplyRenderStates(FDeviceState& State);
    FProgram* ProgramFor(FDeviceState& State);
    FProgram* LinkProgram(const std::string& VertexText, GLuint PixelObject, const std::string& PixelText,
                          const FGLShader* Vertex, const FGLShader* Pixel);
    void ApplyConstants(FDeviceState& State, const FProgram& Program);
    void ApplySamplers(FDeviceState& State, FProgram& Program);
    GLuint SamplerObject(const DWORD (&States)[SamplerStateCount], bool Mipmapped);
    void ApplyVertexInput(FDeviceState& State, const FDrawCall& Call);
    void MarkTargetsWritten(FDeviceState& State);
    GLuint CompileObject(GLenum Kind, const std::string& Text, std::string& Error);

    FDevice* Device = nullptr;
    bool Running = false;
    std::unordered_map<std::thread::id, std::unique_ptr<FContextState>> Contexts;
    FContextState* CurrentState = nullptr;
    FContextState* MainState = nullptr;
    // Constants stream through one ring buffer per stage: each change is
    // written behind the last (the driver never copies a buffer in use) and
    // bound as a range.
    GLuint ConstantBuffers[2] = {};
    uint32_t RingOffsets[2] = {};
    GLint RingAlignment = 256;
    const FProgram* RingProgram = nullptr;
    std::vector<uint8_t> ConstantScratch;
    GLint MaxAnisotropy = 1;
    // Programs by (vertex shader or fixed key, pixel shader or fixed key).
    std::map<std::pair<const void*, const void*>, std::unique_ptr<FProgram>> ShaderPrograms;
    std::vector<std::pair<std::pair<FFixedVertexKey, const void*>, std::unique_ptr<FProgram>>> FixedVertexPrograms;
    std::vector<std::pair<std::pair<const void*, FFixedPixelKey>, std::unique_ptr<FProgram>>> FixedPixelPrograms;
    std::vector<std::pair<std::pair<FFixedVertexKey, FFixedPixelKey>, std::unique_ptr<FProgram>>> FixedPrograms;
    std::map<std::array<uint32_t, 9>, GLuint> Samplers;
    DWORD Applied[RenderStateCount] = {};
    bool AppliedValid = false;
    // What the last draw bound, to skip unchanged work.
    const void* LastVertexKey = nullptr;
    const void* LastPixelKey = nullptr;
    FProgram* CachedProgram = nullptr;
    GLuint BoundTextures[32] = {};
    GLuint BoundSamplers[32] = {};
    // The sampler object made last for each device sampler, by its state version.
    GLuint SlotSamplers[SamplerCount] = {};
    uint32_t SlotSamplerVersions[SamplerCount] = {};
    bool SlotSamplerMipmapped[SamplerCount] = {};
    std::vector<uint8_t> Scratch;
};

} // namespace plat::d3d9::gl
