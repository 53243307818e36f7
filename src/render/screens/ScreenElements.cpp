/*
 * Draws the building blocks of the full-screen screens with Direct3D 9: plain shapes, textured
 * quads, a cycling indicator and Bink movies. Positions are screen pixels, and the vertices go
 * straight from memory to the device, so there are no vertex buffers to keep. The shaders are
 * shared by the elements of a kind and counted, so CreateDeviceObjects has to come before drawing
 * and is balanced by ReleaseDeviceObjects or the destructor. A movie is decoded into a texture of
 * its own, which its quad then draws like a picture.
 */
#include "render/screens/ScreenElements.h"

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Clock.h"
#include "platform/win32/TextConvert.h"
#include "render/movies/MovieTexture.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using namespace plat::d3d9;

namespace
{
const char* const SolidVertexText = "struct V { float4 Position : POSITION; float4 Colour : COLOR0; };\n"
                                    "V main(V In) { return In; }\n";
const char* const SolidPixelText = "float4 main(float4 Colour : COLOR0) : COLOR { return Colour; }\n";
const char* const TexturedVertexText = "struct V { float4 Position : POSITION; float2 Tex : TEXCOORD0; };\n"
                                       "V main(V In) { return In; }\n";
// Replaces the texture's alpha by the constant, where the next shader multiplies the two. A texel
// alpha of 0.5 drawn with alpha 0.5 gives 0.5 here and 0.25 there.
const char* const ReplacePixelText = "sampler2D s0 : register(s0);\nfloat alpha : register(c0);\n"
                                     "float4 main(float2 Tex : TEXCOORD0) : COLOR\n"
                                     "{ float4 color = tex2D(s0, Tex); color.a=alpha; return color; }\n";
const char* const ModulatePixelText = "sampler2D s0 : register(s0);\nfloat alpha : register(c0);\n"
                                      "float4 main(float2 Tex : TEXCOORD0) : COLOR\n"
                                      "{ float4 color = tex2D(s0, Tex); color.a*=alpha; return color; }\n";

// Accepts null and clears the caller's pointer, so a second call on the same pointer does nothing.
template <class T>
void ReleaseHeld(T*& Object)
{
    if (Object)
        Object->Release();
    Object = nullptr;
}

// Shaders compiled once for the process and shared by the elements of a
// kind; the last element to let go releases them.
struct FSharedShaders
{
    // Guards the count and the creation of the shaders, so two threads cannot create or release
    // them at the same time.
    std::mutex Lock;
    int32_t Users = 0;
    IDirect3DVertexShader9* Vertex = nullptr;
    IDirect3DPixelShader9* Pixel[2] = {};

    // Counts the user even without a device, so each Acquire needs exactly one Release. Shaders
    // that already exist are kept, and one that failed is tried again by the next caller. They
    // belong to the device that created them, so all users have to let go before another device
    // can be used.
    void Acquire(IDirect3DDevice9* Device, const char* VertexText, const char* PixelA, const char* PixelB)
    {
        std::lock_guard<std::mutex> Guard(Lock);
        ++Users;
        if (!Device)
            return;
        if (!Vertex)
            if (ID3DXBuffer* Code = Compile(VertexText, "vs_3_0"))
            {
                Device->CreateVertexShader(static_cast<const DWORD*>(Code->GetBufferPointer()), &Vertex);
                Code->Release();
            }
        const char* Texts[2] = {PixelA, PixelB};
        for (int32_t I = 0; I < 2; ++I)
            if (Texts[I] && !Pixel[I])
                if (ID3DXBuffer* Code = Compile(Texts[I], "ps_3_0"))
                {
                    Device->CreatePixelShader(static_cast<const DWORD*>(Code->GetBufferPointer()), &Pixel[I]);
                    Code->Release();
                }
    }
    void Release()
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (Users > 0 && --Users == 0)
        {
            ReleaseHeld(Vertex);
            ReleaseHeld(Pixel[0]);
            ReleaseHeld(Pixel[1]);
        }
    }
    // Returns null when the text does not compile; the shader then stays null. Otherwise the
    // caller owns the buffer and releases it.
    static ID3DXBuffer* Compile(const char* Text, const char* Profile)
    {
        ID3DXBuffer* Code = nullptr;
        if (D3DXCompileShader(Text, 0, nullptr, nullptr, "main", Profile, 0, &Code, nullptr, nullptr) != D3D_OK)
            ReleaseHeld(Code);
        return Code;
    }
};

// The static is built on first use. Solid and textured elements have separate instances, so one
// kind can let go of its shaders while the other still draws.
FSharedShaders& SolidShaders()
{
    static FSharedShaders Shaders;
    return Shaders;
}

FSharedShaders& TexturedShaders()
{
    static FSharedShaders Shaders;
    return Shaders;
}

// The layout has to match SolidFVF: four floats for the position, then the colour as 0xAARRGGBB,
// 20 bytes in all. Rhw is 1 because the positions are already in screen space.
struct FSolidVertex
{
    float X, Y, Z, Rhw;
    uint32_t Colour;
};
constexpr DWORD SolidFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct FTexturedVertex
{
    float X, Y, Z, Rhw;
    float U, V;
};
constexpr DWORD TexturedFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Ordinary alpha blending with D3DBLEND_SRCALPHA (5) and D3DBLEND_INVSRCALPHA (6): an alpha of
// 0.25 mixes a quarter of the new colour with three quarters of what is already there.
void SetBlending(IDirect3DDevice9* Device)
{
    Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Device->SetRenderState(D3DRS_SRCBLEND, 5);
    Device->SetRenderState(D3DRS_DESTBLEND, 6);
}

void DrawSolid(IDirect3DDevice9* Device, D3DPRIMITIVETYPE Type, UINT Primitives, const FSolidVertex* Vertices)
{
    SetBlending(Device);
    FSharedShaders& Shaders = SolidShaders();
    Device->SetFVF(SolidFVF);
    Device->SetVertexShader(Shaders.Vertex);
    Device->SetPixelShader(Shaders.Pixel[0]);
    Device->DrawPrimitiveUP(Type, Primitives, Vertices, sizeof(FSolidVertex));
    Device->SetVertexShader(nullptr);
    Device->SetPixelShader(nullptr);
}

const char16_t* const CyclerPictures[3] = {u"..\\Packages\\_Common\\LoadingScreen\\PC\\Loading1.dds",
                                           u"..\\Packages\\_Common\\LoadingScreen\\PC\\Loading2.dds",
                                           u"..\\Packages\\_Common\\LoadingScreen\\PC\\Loading3.dds"};
} // namespace

// Maps the profile's scale to 0..1, so 16384 becomes 0.5. SetVideoVolume multiplies by the same
// 32768 again.
float ProfileVideoVolume() { return float(MovieVolumeFromProfile()) / 32768.0f; }

// ---------------------------------------------------------------------------

FSolidDrawer::~FSolidDrawer()
{
    if (bHolds)
        SolidShaders().Release();
}

void FSolidDrawer::CreateDeviceObjects(IDirect3DDevice9* Device)
{
    // bHolds keeps an element to one share of the shaders: creating twice counts once, and the
    // destructor gives back only what is still held.
    if (bHolds)
        return;
    SolidShaders().Acquire(Device, SolidVertexText, SolidPixelText, nullptr);
    bHolds = true;
}

void FSolidDrawer::ReleaseDeviceObjects(IDirect3DDevice9*)
{
    if (bHolds)
        SolidShaders().Release();
    bHolds = false;
}

void FSolidDrawer::DrawRect(IDirect3DDevice9* Device, float X, float Y, float Width, float Height, uint32_t Colour)
{
    // Top left, top right, bottom left, bottom right: the order in which a strip of two triangles
    // covers the rectangle.
    const FSolidVertex Quad[4] = {{X, Y, 0, 1, Colour},
                                  {X + Width, Y, 0, 1, Colour},
                                  {X, Y + Height, 0, 1, Colour},
                                  {X + Width, Y + Height, 0, 1, Colour}};
    DrawSolid(Device, D3DPT_TRIANGLESTRIP, 2, Quad);
}

// Draws a sector as a triangle fan around X, Y. Angle is in degrees, starts at the left and runs
// clockwise over the top, since Y grows downwards on the screen.
void FSolidDrawer::DrawPie(IDirect3DDevice9* Device, float X, float Y, float Radius, uint32_t Colour, float Angle)
{
    constexpr float Step = 7.2f;
    constexpr float DegreesToRadians = 3.14159265f / 180.0f;
    std::vector<FSolidVertex> Fan;
    Fan.reserve(5 + size_t(std::max(Angle, 0.0f) / Step));
    Fan.push_back({X, Y, 0, 1, Colour});
    // One rim point every 7.2 degrees, 50 steps for a full circle, and a last one exactly at
    // Angle. For 90 degrees that is 13 points up to 86.4 plus the last one; with the centre 15
    // vertices, or 13 triangles.
    for (int32_t I = 0; float(I) * Step < Angle; ++I)
    {
        const float A = float(I) * Step * DegreesToRadians;
        Fan.push_back({X - Radius * std::cos(A), Y - Radius * std::sin(A), 0, 1, Colour});
    }
    const float Last = Angle * DegreesToRadians;
    Fan.push_back({X - Radius * std::cos(Last), Y - Radius * std::sin(Last), 0, 1, Colour});
    // An angle of 0 or less leaves only the centre and the last point, which make no triangle, so
    // nothing is drawn.
    if (Fan.size() >= 3)
        DrawSolid(Device, D3DPT_TRIANGLEFAN, UINT(Fan.size() - 2), Fan.data());
}

void FSolidDrawer::DrawProgress(IDirect3DDevice9* Device, float X, float Y, float Radius, float Fraction)
{
    // From 0.99 on the disc is plain red and counts as complete.
    if (Fraction >= 0.99f)
    {
        DrawPie(Device, X, Y, Radius, 0xFFFF0000u, 360.0f);
        return;
    }
    // The cyan disc goes first and the smaller blue sector on top, so a cyan rim stays visible. A
    // fraction of 0.25 gives a sector of 90 degrees.
    DrawPie(Device, X, Y, Radius, 0xFF00FFFFu, 360.0f);
    if (Fraction > 0.0f)
        DrawPie(Device, X, Y, Radius * 0.85f, 0xFF0000FFu, std::clamp(Fraction * 360.0f, 0.0f, 360.0f));
}

// ---------------------------------------------------------------------------

FTexturedQuad::~FTexturedQuad()
{
    ReleaseHeld(Texture);
    if (bHolds)
        TexturedShaders().Release();
}

void FTexturedQuad::CreateDeviceObjects(IDirect3DDevice9* Device)
{
    if (bHolds)
        return;
    TexturedShaders().Acquire(Device, TexturedVertexText, ReplacePixelText, ModulatePixelText);
    bHolds = true;
}

void FTexturedQuad::ReleaseDeviceObjects(IDirect3DDevice9*)
{
    // The texture and the path both go, so after the next creation the picture has to be loaded or
    // set again.
    Path = FString();
    ReleaseHeld(Texture);
    if (bHolds)
        TexturedShaders().Release();
    bHolds = false;
}

void FTexturedQuad::SetTexture(IDirect3DTexture9* NewTexture)
{
    // The new reference is taken before the old one is released. Otherwise setting the same
    // texture again could destroy it in between. The caller keeps its own reference.
    if (NewTexture)
        NewTexture->AddRef();
    ReleaseHeld(Texture);
    Texture = NewTexture;
}

bool FTexturedQuad::GetSize(int32_t& Width, int32_t& Height) const
{
    D3DSURFACE_DESC Desc;
    if (!Texture || Texture->GetLevelDesc(0, &Desc) != D3D_OK)
        return false;
    Width = int32_t(Desc.Width);
    Height = int32_t(Desc.Height);
    return true;
}

void FTexturedQuad::LoadPicture(IDirect3DDevice9* Device, const FString& NewPath)
{
    // A texture that is already present is kept and only the path changes. To load another
    // picture, the old texture has to be released first.
    Path = NewPath;
    if (Texture || !Device || !Path.Num())
        return;
    const std::string File = plat::ToUtf8(Path.GetData());
    IDirect3DTexture9* Loaded = nullptr;
    // Keeps the size of the file and makes a single mip level, so GetSize gives the picture's real
    // pixels. Textures in the default pool must be released before a device reset, which
    // ReleaseDeviceObjects does. On failure Texture stays null and the draw calls do nothing.
    if (D3DXCreateTextureFromFileExA(Device, File.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                     D3DFMT_FROM_FILE, D3DPOOL_DEFAULT, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr,
                                     nullptr, &Loaded) == D3D_OK)
        Texture = Loaded;
}

// Corners come as top left, top right, bottom left, bottom right, matching the UV table below.
// They need not form a rectangle, which is how the tilted movie frame is drawn.
void FTexturedQuad::DrawCorners(IDirect3DDevice9* Device, const float (&Corners)[4][2], float Alpha, bool bModulate)
{
    if (!Texture || !Device)
        return;
    SetBlending(Device);
    Device->SetTexture(0, Texture);
    // Linear filtering (2) with clamped addresses (3), so that the edges of a stretched picture do
    // not blend with the opposite side.
    Device->SetSamplerState(0, D3DSAMP_MAGFILTER, 2);
    Device->SetSamplerState(0, D3DSAMP_MINFILTER, 2);
    Device->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
    Device->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
    Device->SetSamplerState(0, D3DSAMP_ADDRESSW, 3);
    const float Constant[4] = {Alpha, 0.0f, 0.0f, 0.0f};
    Device->SetPixelShaderConstantF(0, Constant, 1);
    FSharedShaders& Shaders = TexturedShaders();
    Device->SetFVF(TexturedFVF);
    Device->SetVertexShader(Shaders.Vertex);
    Device->SetPixelShader(Shaders.Pixel[bModulate ? 1 : 0]);
    const float UV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    FTexturedVertex Quad[4];
    for (int32_t I = 0; I < 4; ++I)
        Quad[I] = {Corners[I][0], Corners[I][1], 0.0f, 1.0f, UV[I][0], UV[I][1]};
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, Quad, sizeof(FTexturedVertex));
    // Unbinding makes the device drop its reference, so the texture can really go when its owner
    // releases it.
    Device->SetTexture(0, nullptr);
    Device->SetVertexShader(nullptr);
    Device->SetPixelShader(nullptr);
}

void FTexturedQuad::DrawRect(IDirect3DDevice9* Device, float X, float Y, float Width, float Height, float Alpha,
                             bool bModulate)
{
    const float Corners[4][2] = {{X, Y}, {X + Width, Y}, {X, Y + Height}, {X + Width, Y + Height}};
    DrawCorners(Device, Corners, Alpha, bModulate);
}

void FTexturedQuad::DrawCentered(IDirect3DDevice9* Device, float X, float Y, float Alpha, bool bModulate)
{
    int32_t Width = 0, Height = 0;
    if (!GetSize(Width, Height))
        return;
    // The halves are whole numbers, so an odd size stays on whole pixels: a width of 101 starts 50
    // to the left of X.
    DrawRect(Device, X - float(Width / 2), Y - float(Height / 2), float(Width), float(Height), Alpha, bModulate);
}

// ---------------------------------------------------------------------------

FPictureCycler::FPictureCycler()
{
    // The counter frequency is one second's worth of ticks, so each picture is shown for about a
    // second.
    SwitchPeriod = plat::PerformanceFrequency;
    NextSwitchTime = plat::ReadPerformanceCounter() + SwitchPeriod;
}

void FPictureCycler::CreateDeviceObjects(IDirect3DDevice9* Device)
{
    for (int32_t I = 0; I < 3; ++I)
    {
        Pictures[I].CreateDeviceObjects(Device);
        Pictures[I].LoadPicture(Device, FString(CyclerPictures[I]));
    }
}

void FPictureCycler::ReleaseDeviceObjects(IDirect3DDevice9* Device)
{
    for (FTexturedQuad& Picture : Pictures)
        Picture.ReleaseDeviceObjects(Device);
}

void FPictureCycler::Advance()
{
    const int64_t Now = plat::ReadPerformanceCounter();
    // Moves on by one picture at most and counts the next second from now, so a long gap between
    // draws does not make the pictures race to catch up. The order is 0, 1, 2, 0.
    if (Now > NextSwitchTime)
    {
        CurrentPicture = (CurrentPicture + 1) % 3;
        NextSwitchTime = Now + SwitchPeriod;
    }
}

void FPictureCycler::DrawCentered(IDirect3DDevice9* Device, float X, float Y, float Alpha, bool bModulate)
{
    // The cycler has no timer of its own; it moves on only when it is drawn, even with an alpha of
    // 0.
    Advance();
    Pictures[CurrentPicture].DrawCentered(Device, X, Y, Alpha, bModulate);
}

void FPictureCycler::DrawCorners(IDirect3DDevice9* Device, const float (&Corners)[4][2], float Alpha, bool bModulate)
{
    Advance();
    Pictures[CurrentPicture].DrawCorners(Device, Corners, Alpha, bModulate);
}

void FPictureCycler::DrawRect(IDirect3DDevice9* Device, float X, float Y, float Width, float Height, float Alpha,
                              bool bModulate)
{
    Advance();
    Pictures[CurrentPicture].DrawRect(Device, X, Y, Width, Height, Alpha, bModulate);
}

// ---------------------------------------------------------------------------

FBinkVideoElement::~FBinkVideoElement() { CloseVideo(); }

// FStartupScreen calls this from Idle, so that Bink is also served between drawn frames.
void FBinkVideoElement::Service()
{
    if (BinkHandle)
        BinkService(BinkHandle);
}

void FBinkVideoElement::ReleaseDeviceObjects(IDirect3DDevice9* Device)
{
    // The movie is closed together with its texture, so HasEnded is true afterwards and a screen
    // opens its next entry instead of resuming this one.
    CloseVideo();
    Quad.ReleaseDeviceObjects(Device);
}

int32_t FBinkVideoElement::OpenVideo(uint32_t InputSize, IDirect3DDevice9* Device, const char* Path, uint32_t ExtraFlags)
{
    // The old movie goes first, so after a failed open nothing is left playing and HasEnded is
    // true.
    CloseVideo();
    uint32_t Flags = BINKFILEHANDLE;
    if (RequestedTrack == -1)
        SoundTrackId = 0;
    else
    {
        // Bink takes the track at opening, so it has to be chosen before BinkOpen and announced by
        // the flag. SoundTrackId is kept because SetVideoVolume addresses the same track.
        const uint32_t Track = uint32_t(RequestedTrack);
        BinkSetSoundTrack(1, &Track);
        SoundTrackId = Track;
        Flags |= BINKSNDTRACK;
    }
    if (InputSize)
    {
        BinkSetIOSize(InputSize);
        Flags |= BINKIOSIZE;
    }
    BinkHandle = BinkOpen(Path, ExtraFlags | Flags);
    if (!BinkHandle)
        return 0;
    // A missing device or a failed texture does not fail the call: the movie still runs to its
    // end, only without a picture. The texture is dynamic because it is rewritten for each decoded
    // frame. VideoTexture and Quad hold a reference each, and CloseVideo drops both.
    if (Device && Device->CreateTexture(BinkHandle->Width, BinkHandle->Height, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &VideoTexture, nullptr) == D3D_OK)
        Quad.SetTexture(VideoTexture);
    Quad.CreateDeviceObjects(Device);
    Volume = 1.0f;
    return 1;
}

// Can be called repeatedly, also with nothing open; OpenVideo, ReleaseDeviceObjects and the
// destructor all rely on that.
void FBinkVideoElement::CloseVideo()
{
    if (BinkHandle)
        BinkClose(BinkHandle);
    BinkHandle = nullptr;
    ReleaseHeld(VideoTexture);
    Quad.SetTexture(nullptr);
    Quad.Path = FString();
}

void FBinkVideoElement::ResumeVideo()
{
    if (BinkHandle)
        BinkPause(BinkHandle, 0);
}

void FBinkVideoElement::SetVideoVolume(float NewVolume)
{
    // Without a movie the value is dropped, not kept for later, so the volume has to be set after
    // OpenVideo.
    if (!BinkHandle)
        return;
    Volume = NewVolume;
    // Bink gets 0 to 32768: 0.5 becomes 16384, and anything above 1 is held at 32768.
    BinkSetVolume(BinkHandle, SoundTrackId, int32_t(std::clamp(NewVolume * 32768.0f, 0.0f, 32768.0f)));
}

void FBinkVideoElement::UpdateVideoFrame()
{
    // A non-zero BinkWait means that the next frame is not due yet. The texture keeps the last
    // picture, so drawing may run faster than the movie.
    if (!BinkHandle || BinkWait(BinkHandle) != 0)
        return;
    if (BinkDoFrame(BinkHandle) == 0 && VideoTexture)
    {
        D3DLOCKED_RECT Locked;
        if (VideoTexture->LockRect(0, &Locked, nullptr, 0) == D3D_OK)
        {
            // The pitch comes from the lock, because a texture row may be longer than the picture
            // is wide.
            BinkCopyToBuffer(BinkHandle, Locked.pBits, Locked.Pitch, BinkHandle->Height, 0, 0, 0x200005);
            VideoTexture->UnlockRect(0);
        }
    }
    // Moves on even when the frame was not copied; otherwise the movie would stay on this frame
    // and never end.
    BinkNextFrame(BinkHandle);
}

// No open movie counts as ended. The screens' loops rely on this to open their first entry and to
// pass over files that cannot be opened.
bool FBinkVideoElement::HasEnded() const { return !BinkHandle || BinkHandle->LastFrameNum == BinkHandle->Frames; }
