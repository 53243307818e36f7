// The processor's cost of a normal view's frame end on the recording
// backend: 64 deferred lights and the post-process chain, against a loop
// that replays the same device calls; and the EMP ripples of 16 hits with
// the heat vision screen.

#include "BenchRenderDevice.h"
#include "platform/d3d9/CommandLog.h"
#include "render_base/resources/RenderResource.h"
#include "render_d3d9/frame/D3DLightVolumes.h"
#include "render_d3d9/frame/D3DPostProcess.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
using namespace plat::d3d9;

// A closed volume mesh: positions only, indices in order.
class FVolumePositions final : public FVertexStream
{
public:
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 12; }
    // 36 positions of three floats, 12 bytes each, give 432 bytes. CopyData clears exactly that
    // many, so the two must change together.
    int32_t GetByteSize() override { return 12 * 36; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Out) override
    {
        Out[0] = {VCT_Float3, VU_Position};
        return 1;
    }
    void CopyData(void* Destination) override { std::memset(Destination, 0, 12 * 36); }
    // Made once per object, so every GetCacheId call answers the same id for as long as the mesh
    // lives.
    uint64_t Id = MakeRenderCacheId(RCT_VertexStream);
};

class FVolumeIndices final : public FIndexBuffer
{
public:
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return 1; }
    int32_t GetByteSize() override { return 2 * 36; }
    void CopyData(void* Destination) override
    {
        auto* Out = static_cast<uint16_t*>(Destination);
        // Writes 0 to 35, so each vertex is used once and the 36 indices make 12 triangles.
        for (uint16_t I = 0; I < 36; ++I)
            Out[I] = I;
    }
    uint64_t Id = MakeRenderCacheId(RCT_IndexBuffer);
};

// The callback and the list nodes hold raw pointers into this object, so it must stay at one
// address while the device can still use them.
struct FFrameEnd
{
    FVolumePositions Positions;
    FVolumeIndices Indices;
    std::vector<FD3DLightRecord> Lights;
    std::vector<FD3DLightListNode> Nodes;
    FD3DLightFrame Frame;
    float Time = 1.0f;

    FFrameEnd()
    {
        FD3DRenderContext& C = Bench().Device->RenderContext;
        // Ignores the requested name and answers the same mesh for every light volume. The lambda
        // captures this and stays in the shared render context after the constructor ends.
        C.LightVolumes.FindVolumeMesh = [this](const char*, FD3DLightVolumeMesh& Out)
        {
            Out = {&Positions, &Indices, 36, 12};
            return true;
        };
        // Both vectors get their final size before the loop takes addresses of their elements;
        // growing either one later would leave the nodes dangling.
        Lights.resize(64);
        Nodes.resize(64);
        for (size_t I = 0; I < Lights.size(); ++I)
        {
            FD3DLightRecord& L = Lights[I];
            L.Type = uint8_t(I % 2 ? D3DLight_Point : D3DLight_Spot);
            // An 8 by 8 grid at one depth: light 10 has column 2 and row 1, which puts it at
            // (-400, -300, 1500).
            L.Position = FVector(float(I % 8) * 200.0f - 800.0f, float(I / 8) * 100.0f - 400.0f, 1500.0f);
            L.Radius = 300.0f;
            L.Attenuation[0] = 0.01f;
            L.ConeByte = 60;
            // Each node points to the next element and the last one to null, so Nodes[0] heads a
            // list of all 64 lights.
            Nodes[I] = {&L, I + 1 < Nodes.size() ? &Nodes[I + 1] : nullptr};
        }
    }
    void Run()
    {
        UD3DRenderDevice& D = *Bench().Device;
        FD3DRenderContext& C = D.RenderContext;
        D.BeginFrame(&Bench().Viewport, 0, nullptr);
        C.SetTransform(1, IdentityMatrix);
        C.SetTransform(2, D3DPerspectiveMatrix(10000.0f, 1.0f, 0.8f, 0.6f, 1.0f, 1.0f));
        const uint64_t Visible[2] = {~0ull, ~0ull};
        C.LightVolumes.RenderLights(&Nodes[0], Visible, Frame);
        // Time is kept in the fixture, so each run sets a later time than the one before, starting
        // at 1.016, whatever another benchmark left in LevelTime.
        C.LevelTime = (Time += 0.016f);
        C.PostProcess.PostProcessNormal(nullptr);
        C.PostProcess.FinishFrame(640, 480);
        D.EndFrame(&Bench().Viewport);
    }
};

FFrameEnd& FrameEnd()
{
    // Built on first use, so either benchmark can run alone, and never deleted, because the render
    // context keeps a callback into it.
    static FFrameEnd* Made = new FFrameEnd();
    return *Made;
}

void BM_NormalFrameEnd(benchmark::State& State)
{
    FFrameEnd& F = FrameEnd();
    Bench().Device->UseFullHDR = 1;
    // One frame before the timing gives the log a finished frame to count.
    F.Run();
    const size_t Calls = GetLastFrameLog(Bench().Device->Direct3DDevice).size();
    for (auto _ : State)
        F.Run();
    State.counters["device_calls"] = double(Calls);
}

// The floor: the last frame's calls issued again straight to the device.
void BM_ReplayFrameEndCalls(benchmark::State& State)
{
    FFrameEnd& F = FrameEnd();
    Bench().Device->UseFullHDR = 1;
    F.Run();
    IDirect3DDevice9* D = Bench().Device->Direct3DDevice;
    // A copy of its own, because the loop below issues calls to the same device that keeps the
    // log.
    const std::vector<FCommand> Log = GetLastFrameLog(D);
    // Room for 16 registers of four floats, which is why the constant cases below stop at a count
    // of 16; 17 would read past the end.
    static const float Zero[4 * 16] = {};
    // Four vertices of 24 bytes, as many as a fan of two triangles reads.
    static const float Quad[4 * 6] = {};
    for (auto _ : State)
    {
        // The switch has no case for the scene calls or Present, so they are issued here once per
        // replayed frame.
        D->BeginScene();
        for (const FCommand& C : Log)
            switch (C.Kind)
            {
            case ECommand::SetRenderState: D->SetRenderState(D3DRENDERSTATETYPE(C.Args[0]), C.Args[1]); break;
            case ECommand::SetSamplerState:
                D->SetSamplerState(C.Args[0], D3DSAMPLERSTATETYPE(C.Args[1]), C.Args[2]);
                break;
            case ECommand::SetTexture:
                D->SetTexture(C.Args[0], static_cast<IDirect3DBaseTexture9*>(const_cast<void*>(C.Object)));
                break;
            case ECommand::SetPixelShader:
                D->SetPixelShader(static_cast<IDirect3DPixelShader9*>(const_cast<void*>(C.Object)));
                break;
            case ECommand::SetVertexShader:
                D->SetVertexShader(static_cast<IDirect3DVertexShader9*>(const_cast<void*>(C.Object)));
                break;
            case ECommand::SetPixelShaderConstant:
                if (C.Args[0] == 0 && C.Args[2] <= 16)
                    D->SetPixelShaderConstantF(C.Args[1], Zero, C.Args[2]);
                break;
            case ECommand::SetVertexShaderConstant:
                if (C.Args[0] == 0 && C.Args[2] <= 16)
                    D->SetVertexShaderConstantF(C.Args[1], Zero, C.Args[2]);
                break;
            case ECommand::DrawPrimitive: D->DrawPrimitive(D3DPRIMITIVETYPE(C.Args[0]), C.Args[1], C.Args[2]); break;
            // Every user-memory draw is replayed as this same fan, whatever its recorded arguments
            // were.
            case ECommand::DrawPrimitiveUP: D->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, Quad, 24); break;
            default: break;
            }
        D->EndScene();
        D->Present(nullptr, nullptr, nullptr, nullptr);
    }
    State.counters["device_calls"] = double(Log.size());
}

void BM_EMPAndHeatVision(benchmark::State& State)
{
    UD3DRenderDevice& D = *Bench().Device;
    FD3DRenderContext& C = D.RenderContext;
    FD3DPostProcess& P = C.PostProcess;
    // Sixteen hits in front of the camera; without the curve content each
    // hit is looked up and skipped, so this measures the walk and the screen.
    P.View.EMPHits.clear();
    // The hits stand 20 units apart, from X = -160 to X = 140.
    for (int32_t I = 0; I < 16; ++I)
        P.View.EMPHits.push_back({float(I * 20 - 160), 0.0f, 600.0f, 40.0f, 0.5f});
    for (auto _ : State)
    {
        D.BeginFrame(&Bench().Viewport, 0, nullptr);
        C.SetTransform(1, IdentityMatrix);
        C.SetTransform(2, D3DPerspectiveMatrix(10000.0f, 1.0f, 0.8f, 0.6f, 1.0f, 1.0f));
        C.LevelTime += 0.016f;
        C.ComposeVisionC(640, 480, nullptr);
        D.EndFrame(&Bench().Viewport);
    }
    // The hit list belongs to the shared device's context, so it is emptied for whatever runs
    // next.
    P.View.EMPHits.clear();
}
} // namespace

BENCHMARK(BM_NormalFrameEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayFrameEndCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EMPAndHeatVision)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
