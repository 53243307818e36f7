// Movie frames and screen text.
//
// Packing: a decoded 1280 x 720 frame with alpha becomes the device's 32-bit
// texels (cB, cR, Y, A per texel, one chroma pair per 2 x 2 block); libyuv's
// I420AlphaToARGB on the same planes is the peer, and a memcpy of the
// output's size the limit.
// Glyphs: 10,000 glyph quads through the screens' bitmap font drawer on the
// recording device, against Dear ImGui's ImDrawList::AddText on the same text.

#include "platform/bink/Bink.h"
#include "platform/d3d9/Backend.h"
#include "platform/d3d9/CommandLog.h"
#include "platform/d3d9/D3D9.h"
#include "render/movies/MovieTexture.h"
#include "render/screens/BitmapFont.h"

#include <benchmark/benchmark.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>
#include <libyuv.h>

#include <cstring>
#include <string>
#include <vector>

using namespace plat::d3d9;

namespace
{
// Both sizes must be even, because the chroma planes hold one sample per 2 x 2 block. The frame
// has 1280 x 720 = 921,600 texels, so the packed output is 3,686,400 bytes.
constexpr int32_t Width = 1280;
constexpr int32_t Height = 720;

// Info holds raw pointers into the vectors beside it. Resizing Y, A, CR or CB after construction,
// or copying the struct, would leave those pointers aimed at the wrong storage.
struct FPlanes
{
    FPlanes()
    {
        Y.resize(size_t(Width) * Height);
        A.resize(Y.size());
        CR.resize(Y.size() / 4);
        CB.resize(Y.size() / 4);
        for (size_t I = 0; I < Y.size(); ++I)
        {
            // The products wrap modulo 256, so Y at I = 37 is 259 - 256 = 3. The multipliers are
            // odd, so each plane runs through all 256 byte values before it repeats.
            Y[I] = uint8_t(I * 7);
            A[I] = uint8_t(I * 3);
        }
        for (size_t I = 0; I < CR.size(); ++I)
        {
            CR[I] = uint8_t(I * 5);
            CB[I] = uint8_t(I * 11);
        }
        // Only slot 0 of Frames gets planes, which is why PackTexels asks for frame 0.
        Info.TotalFrames = 2;
        Info.YABufferWidth = Width;
        Info.YABufferHeight = Height;
        Info.cRcBBufferWidth = Width / 2;
        Info.cRcBBufferHeight = Height / 2;
        // The last value of each plane is its row length in bytes. Rows are tightly packed, so it
        // equals the plane's width: 1280 for Y and A, 640 for the chroma planes.
        Info.Frames[0].YPlane = {1, Y.data(), uint32_t(Width)};
        Info.Frames[0].cRPlane = {1, CR.data(), uint32_t(Width / 2)};
        Info.Frames[0].cBPlane = {1, CB.data(), uint32_t(Width / 2)};
        Info.Frames[0].APlane = {1, A.data(), uint32_t(Width)};
        Out.resize(size_t(Width) * Height * 4);
    }
    std::vector<uint8_t> Y, CR, CB, A, Out;
    BINKFRAMEBUFFERS Info;
};

void PackTexels(benchmark::State& State)
{
    FPlanes P;
    for (auto _ : State)
    {
        // The output pitch is 1280 * 4 = 5120 bytes, so 720 rows fill Out exactly.
        PackMovieTexels(P.Info, 0, Width, Height, true, P.Out.data(), Width * 4);
        benchmark::DoNotOptimize(P.Out.data());
    }
    // Throughput counts output bytes, not plane bytes. The libyuv and memcpy rows count the same
    // way, so the three compare directly.
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(P.Out.size()));
}
BENCHMARK(PackTexels)->Unit(benchmark::kMicrosecond);

void LibyuvI420AlphaToARGB(benchmark::State& State)
{
    FPlanes P;
    for (auto _ : State)
    {
        // libyuv takes U before V, hence CB before CR. The final 0 turns off premultiplying the
        // colours by alpha.
        libyuv::I420AlphaToARGB(P.Y.data(), Width, P.CB.data(), Width / 2, P.CR.data(), Width / 2, P.A.data(), Width,
                                P.Out.data(), Width * 4, Width, Height, 0);
        benchmark::DoNotOptimize(P.Out.data());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(P.Out.size()));
}
BENCHMARK(LibyuvI420AlphaToARGB)->Unit(benchmark::kMicrosecond);

void MemcpyOutputSize(benchmark::State& State)
{
    FPlanes P;
    // Allocated and filled ahead of the loop, so that only the copy is timed.
    std::vector<uint8_t> Source(P.Out.size(), 1);
    for (auto _ : State)
    {
        std::memcpy(P.Out.data(), Source.data(), Source.size());
        benchmark::DoNotOptimize(P.Out.data());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(P.Out.size()));
}
BENCHMARK(MemcpyOutputSize)->Unit(benchmark::kMicrosecond);

// 100 lines of 100 letters: 10,000 glyph quads.
std::u16string GlyphText()
{
    // Each line starts again at A and ends at V (99 % 26 = 21). The 100 line breaks come on top of
    // the 10,000 letters.
    std::u16string Text;
    for (int Line = 0; Line < 100; ++Line)
    {
        for (int I = 0; I < 100; ++I)
            Text += char16_t(u'A' + (I % 26));
        Text += u'\n';
    }
    return Text;
}

// Appends the low Bytes bytes of V, highest first: 0x0F00 in 2 bytes becomes 0F, 00. Higher bits
// of V are dropped.
void PutBig(std::vector<uint8_t>& Out, uint32_t V, int Bytes)
{
    for (int Shift = (Bytes - 1) * 8; Shift >= 0; Shift -= 8)
        Out.push_back(uint8_t(V >> Shift));
}

void BitmapFontGlyphs(benchmark::State& State)
{
    SetGraphicsBackend(EGraphicsBackend::Recording);
    IDirect3D9* Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS Parameters;
    Parameters.BackBufferWidth = 1280;
    Parameters.BackBufferHeight = 720;
    Parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    Parameters.BackBufferCount = 1;
    IDirect3DDevice9* Device = nullptr;
    Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &Parameters, &Device);
    IDirect3DTexture9* Texture = nullptr;
    Device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Texture, nullptr);
    // The glyph file is built in memory: 20 bytes of header, a 2-byte last character code, 128 map
    // entries, a 4-byte glyph count and 27 records of 16 bytes, 714 bytes in all.
    std::vector<uint8_t> File;
    for (uint32_t V : {5u, 16u, 0u, 0u, 18u})
        PutBig(File, V, 4);
    PutBig(File, 127, 2);
    // The bound is inclusive, giving 128 entries to match the 127 written before. A maps to glyph
    // 1 and Z to 26; every other code, the line break included, maps to glyph 0.
    for (uint32_t C = 0; C <= 127; ++C)
        PutBig(File, C >= 'A' && C <= 'Z' ? C - 'A' + 1 : 0, 2);
    PutBig(File, 27, 4);
    for (uint32_t G = 0; G < 27; ++G)
        for (uint32_t V : {G * 8, 0u, G * 8 + 8, 16u, 0u, 8u, 9u, 0x0F00u})
            PutBig(File, V, 2);
    FBitmapFont Font;
    Font.Device = Device;
    ParseGlyphFile(Texture, Font, File.data(), File.size());
    const std::u16string Text = GlyphText();
    for (auto _ : State)
    {
        // Without this the recorded commands of every iteration would pile up. The clearing is
        // part of the measured time.
        plat::d3d9::ClearCommandLog(Device);
        Font.DrawText(0, 0, 0xFFFFFFFFu, Text.c_str(), 0, 0);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * 10000);
    // Released in reverse order of creation, so the device outlives what was made from it.
    ReleaseFont(Font);
    Texture->Release();
    Device->Release();
    Direct3D->Release();
}
BENCHMARK(BitmapFontGlyphs)->Unit(benchmark::kMicrosecond);

void ImGuiAddText(benchmark::State& State)
{
    ImGui::CreateContext();
    ImGuiIO& Io = ImGui::GetIO();
    Io.IniFilename = nullptr; // no settings file left in the working folder
    Io.DisplaySize = ImVec2(1280, 720);
    Io.Fonts->AddFontDefault();
    unsigned char* Pixels = nullptr;
    int W = 0, H = 0;
    // Fetching the pixels makes ImGui build the font atlas, which has to exist before NewFrame.
    // The pixels themselves are not used.
    Io.Fonts->GetTexDataAsRGBA32(&Pixels, &W, &H);
    ImGui::NewFrame();
    std::string Text;
    // Narrowing loses nothing here: the text is only A to Z and line breaks, which are also valid
    // UTF-8.
    for (char16_t C : GlyphText())
        Text += char(C);
    // Made after NewFrame, which sets the current font and the full-screen clip rectangle in the
    // shared data that the list reads.
    ImDrawList List(ImGui::GetDrawListSharedData());
    for (auto _ : State)
    {
        // The reset empties the buffers but keeps their memory, so later iterations do not pay for
        // growth. It also empties the clip and texture stacks, so both are pushed again each time.
        List._ResetForNewFrame();
        List.PushClipRectFullScreen();
        List.PushTextureID(Io.Fonts->TexID);
        List.AddText(ImVec2(0, 0), 0xFFFFFFFFu, Text.c_str(), Text.c_str() + Text.size());
        benchmark::DoNotOptimize(List.VtxBuffer.Data);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * 10000);
    ImGui::EndFrame();
    ImGui::DestroyContext();
}
BENCHMARK(ImGuiAddText)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
