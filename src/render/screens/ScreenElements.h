#pragma once
// The small drawing elements the screens are built from: solid rectangles,
// pies and the progress disc; textured quads of pictures or text textures;
// the loading indicator that cycles three pictures; and a video played from
// a movie file into a dynamic texture. A screen forwards its device-object
// steps to each of its elements.

#include "core/String.h"
#include "platform/bink/Bink.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

class FScreenElement
{
public:
    virtual void Service() {}
    virtual void OnSuspend(plat::d3d9::IDirect3DDevice9*) {}
    virtual void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9*) {}
    virtual void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9*) {}
    virtual void OnDeviceAcquired(plat::d3d9::IDirect3DDevice9*) {}
    virtual void OnDeviceReleased(plat::d3d9::IDirect3DDevice9*) {}
    virtual ~FScreenElement() = default;
};

class FSolidDrawer final : public FScreenElement
{
public:
    ~FSolidDrawer() override;
    void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9* Device) override;
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Device) override;
    void DrawRect(plat::d3d9::IDirect3DDevice9* Device, float X, float Y, float Width, float Height, uint32_t Colour);
    // A fan from the centre over Angle degrees, in steps of 7.2 degrees.
    void DrawPie(plat::d3d9::IDirect3DDevice9* Device, float X, float Y, float Radius, uint32_t Colour, float Angle);
    // Red at 0.99 and above; else cyan with a blue pie of the fraction.
    void DrawProgress(plat::d3d9::IDirect3DDevice9* Device, float X, float Y, float Radius, float Fraction);

private:
    bool bHolds = false;
};

class FTexturedQuad final : public FScreenElement
{
public:
    ~FTexturedQuad() override;
    void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9* Device) override;
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Device) override;
    void DrawCentered(plat::d3d9::IDirect3DDevice9* Device, float X, float Y, float Alpha, bool bModulate);
    // Corners in the order top left, top right, bottom left, bottom right.
    void DrawCorners(plat::d3d9::IDirect3DDevice9* Device, const float (&Corners)[4][2], float Alpha, bool bModulate);
    void DrawRect(plat::d3d9::IDirect3DDevice9* Device, float X, float Y, float Width, float Height, float Alpha,
                  bool bModulate);
    // Stores the path and loads the picture when there is no texture yet.
    void LoadPicture(plat::d3d9::IDirect3DDevice9* Device, const FString& Path);
    // Takes a reference to Texture (null clears).
    void SetTexture(plat::d3d9::IDirect3DTexture9* NewTexture);
    bool GetSize(int32_t& Width, int32_t& Height) const;

    FString Path;
    plat::d3d9::IDirect3DTexture9* Texture = nullptr;

private:
    bool bHolds = false;
};

class FPictureCycler final : public FScreenElement
{
public:
    FPictureCycler();
    void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9* Device) override;
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Device) override;
    void DrawCentered(plat::d3d9::IDirect3DDevice9* Device, float X, float Y, float Alpha, bool bModulate);
    void DrawCorners(plat::d3d9::IDirect3DDevice9* Device, const float (&Corners)[4][2], float Alpha, bool bModulate);
    void DrawRect(plat::d3d9::IDirect3DDevice9* Device, float X, float Y, float Width, float Height, float Alpha,
                  bool bModulate);
    // Moves to the next picture once a period has passed.
    void Advance();

    FTexturedQuad Pictures[3];
    int32_t CurrentPicture = 0;
    int64_t NextSwitchTime = 0;
    int64_t SwitchPeriod = 0;
};

class FBinkVideoElement final : public FScreenElement
{
public:
    ~FBinkVideoElement() override;
    void Service() override;
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Device) override;
    // 1 when the movie opened (a dynamic texture of its size made for it).
    int32_t OpenVideo(uint32_t InputSize, plat::d3d9::IDirect3DDevice9* Device, const char* Path, uint32_t ExtraFlags);
    void CloseVideo();
    void ResumeVideo();
    void SetVideoVolume(float NewVolume);
    void UpdateVideoFrame();
    // No video is open, or it shows its last frame.
    bool HasEnded() const;

    float Volume = 0.0f;
    HBINK BinkHandle = nullptr;
    uint32_t SoundTrackId = 0;
    plat::d3d9::IDirect3DTexture9* VideoTexture = nullptr;
    FTexturedQuad Quad;
    int32_t RequestedTrack = -1;
};

// The video volume the profile asks for (master * sound * 0.01; 1 without a profile).
float ProfileVideoVolume();

// Design space of the screens' layouts: 1280 x 720 scaled to the viewport.
inline float DesignX(float X, int32_t Width) { return X * 0.00078125f * float(Width); }
inline float DesignY(float Y, int32_t Height) { return Y * 0.0013888889f * float(Height); }
