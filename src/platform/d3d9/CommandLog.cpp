/*
 * Lets tests look into a device and keeps a process-wide record of refused calls. Functions that
 * take a device go through DeviceOf and give an empty or default answer, or do nothing, when it
 * yields null. The refusal record belongs to no device, so refusals from several devices add up in
 * it. ReadSurfaceColours works on a surface instead, and asks the surface's device for the GPU
 * copy when that is newer than memory.
 */
#include "platform/d3d9/CommandLog.h"

#include "platform/d3d9/Device.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

namespace plat::d3d9
{
namespace
{
// Guards the last message and the set of kinds; the count is atomic and is read without it.
std::mutex GRefusedMutex;
std::atomic<uint32_t> GRefusedCount{0};
std::string GLastRefused;
std::set<std::string> GLoggedKinds;
} // namespace

// Kind decides whether a line is printed, Message is what is kept: two different messages of one
// kind raise the count by 2 but print once. The count rises before the lock is taken, so another
// thread can briefly see the new count with the previous message.
void ReportRefusedCall(const char* Kind, const std::string& Message)
{
    ++GRefusedCount;
    std::lock_guard<std::mutex> Lock(GRefusedMutex);
    GLastRefused = Message;
    // A driver might crash on such a call: it is refused, and said once per kind.
    if (GLoggedKinds.insert(Kind).second)
        std::fprintf(stderr, "Direct3D: refused: %s\n", Message.c_str());
}

uint32_t GetRefusedCallCount()
{
    return GRefusedCount;
}

std::string GetLastRefusedCall()
{
    std::lock_guard<std::mutex> Lock(GRefusedMutex);
    return GLastRefused;
}

// The answer is a copy, so later calls on the device do not change it.
std::vector<FCommand> GetCommandLog(IDirect3DDevice9* Device)
{
    FDevice* D = DeviceOf(Device);
    return D ? D->FrameLog : std::vector<FCommand>();
}

std::vector<FCommand> GetLastFrameLog(IDirect3DDevice9* Device)
{
    FDevice* D = DeviceOf(Device);
    return D ? D->LastFrameLog : std::vector<FCommand>();
}

void ClearCommandLog(IDirect3DDevice9* Device)
{
    if (FDevice* D = DeviceOf(Device))
        D->FrameLog.clear();
}

size_t CountCommands(IDirect3DDevice9* Device, ECommand Kind)
{
    size_t Count = 0;
    if (FDevice* D = DeviceOf(Device))
        for (const FCommand& C : D->FrameLog)
            Count += C.Kind == Kind;
    return Count;
}

const char* CommandName(ECommand Kind)
{
    // Indexed by the value of ECommand, so the order must match the enum: SetRenderState is 0 and
    // Reset is 28. A kind added to the enum needs its name at the same place here.
    static constexpr const char* Names[] = {
        "SetRenderState", "SetSamplerState", "SetTextureStageState", "SetTexture", "SetStreamSource",
        "SetIndices", "SetVertexDeclaration", "SetFVF", "SetVertexShader", "SetPixelShader",
        "SetVertexShaderConstant", "SetPixelShaderConstant", "SetRenderTarget", "SetDepthStencilSurface",
        "SetViewport", "SetScissorRect", "SetTransform", "Clear", "BeginScene", "EndScene", "DrawPrimitive",
        "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP", "StretchRect", "ColorFill",
        "GetRenderTargetData", "Present", "Reset"};
    const size_t Index = size_t(Kind);
    return Index < sizeof(Names) / sizeof(Names[0]) ? Names[Index] : "?";
}

void InjectDeviceState(IDirect3DDevice9* Device, HRESULT State)
{
    if (FDevice* D = DeviceOf(Device))
        D->InjectedState = State;
}

void SetPresentImagePath(IDirect3DDevice9* Device, const std::string& Path)
{
    if (FDevice* D = DeviceOf(Device))
        D->PresentImagePath = Path;
}

// A null device also answers Recording, so this cannot tell whether there is a device.
EGraphicsBackend GetDeviceBackend(IDirect3DDevice9* Device)
{
    FDevice* D = DeviceOf(Device);
    return D ? D->GetKind() : EGraphicsBackend::Recording;
}

bool ReadSurfaceColours(IDirect3DSurface9* SurfaceInterface, std::vector<uint32_t>& Out, uint32_t& Width,
                        uint32_t& Height)
{
    auto* Surface = static_cast<FSurface*>(SurfaceInterface);
    if (!Surface || !Surface->Info || !Surface->Info->Colour || !Surface->Memory)
        return false;
    // Memory is refreshed only when the GPU holds newer pixels and the device still runs; after a
    // shutdown the pixels already in memory are used. Clearing the flag spares the next read a
    // second download.
    if (Surface->Device && !Surface->Device->IsShutDown() && Surface->GpuNewer)
    {
        auto Lock = Surface->Device->Enter();
        Surface->Device->GetBackend().DownloadSurface(*Surface);
        Surface->GpuNewer = false;
    }
    Width = Surface->Desc.Width;
    Height = Surface->Desc.Height;
    Out.resize(size_t(Width) * Height);
    for (uint32_t Y = 0; Y < Height; ++Y)
        for (uint32_t X = 0; X < Width; ++X)
        {
            FColour C;
            // Rows are Pitch bytes apart, which may be more than the pixels need: with a pitch of
            // 256 and 4-byte pixels, pixel (3, 2) is at 2 * 256 + 3 * 4 = 524. Out has no such
            // gaps.
            UnpackColour(Surface->Desc.Format, Surface->Memory + size_t(Y) * Surface->Pitch + X * Surface->Info->BlockBytes,
                         C);
            Out[size_t(Y) * Width + X] = ColourToD3D(C);
        }
    return true;
}

} // namespace plat::d3d9
