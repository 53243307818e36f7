#pragma once
// The two loading screens ("Loading Screen Thread"). The map loading screen
// shows a background, a title on a slanted band, a description, one tip
// (picture and text) and the loading indicator; the online layer asks for it
// when a map loads and the message popup queue uses it while no menu can
// show a message. The menu return screen shows a fixed background, a
// "Loading main menu" line, the indicator and a small looping movie. Texts
// are drawn once into textures with the bitmap fonts; layouts are in the
// 1280 x 720 design space.

#include "render/screens/BitmapFont.h"
#include "render/screens/FullScreenVideo.h"
#include "render/screens/ScreenElements.h"

#include <memory>

class FLoadingScreen : public FFullScreenVideo
{
public:
    // Takes the request.
    FLoadingScreen(const FScreenSetup& Setup, FLoadingRequest* InRequest);
    ~FLoadingScreen() override;
    const char16_t* GetThreadName() override { return u"Loading Screen Thread"; }
    const char* GetThreadNameAnsi() override { return "Loading Screen Thread"; }

    void DrawFrame(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void OnSuspend(plat::d3d9::IDirect3DDevice9* Target) override;
    void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Target) override;
    void OnDeviceAcquired(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void OnDeviceReleased(plat::d3d9::IDirect3DDevice9* Target) override;

    std::unique_ptr<FLoadingRequest> Request;
    std::unique_ptr<FBitmapFont> TitleFont;
    std::unique_ptr<FBitmapFont> DescriptionFont;
    std::unique_ptr<FBitmapFont> TipFont;
    FTexturedQuad TitleQuad;
    FTexturedQuad DescriptionQuad;
    FTexturedQuad TipTextQuad;
    FTexturedQuad BackgroundQuad;
    FTexturedQuad TipPictureQuad;
    FPictureCycler Indicator;

private:
    FScreenElement* Elements[6] = {&TitleQuad, &DescriptionQuad, &TipTextQuad, &BackgroundQuad, &TipPictureQuad,
                                   &Indicator};
    void SetFontsDevice(plat::d3d9::IDirect3DDevice9* Target);
};

class FMenuReturnScreen : public FFullScreenVideo
{
public:
    FMenuReturnScreen(const FScreenSetup& Setup, FMenuReturnRequest* InRequest);
    ~FMenuReturnScreen() override;
    const char16_t* GetThreadName() override { return u"Loading Screen Thread"; }
    const char* GetThreadNameAnsi() override { return "Loading Screen Thread"; }

    void DrawFrame(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void OnSuspend(plat::d3d9::IDirect3DDevice9* Target) override;
    void CreateDeviceObjects(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void ReleaseDeviceObjects(plat::d3d9::IDirect3DDevice9* Target) override;
    void OnDeviceAcquired(plat::d3d9::IDirect3DDevice9* Target, int32_t W, int32_t H) override;
    void OnDeviceReleased(plat::d3d9::IDirect3DDevice9* Target) override;

    std::unique_ptr<FMenuReturnRequest> Request;
    FString MessageText;
    int32_t TextWidth = 0;
    int32_t TextHeight = 0;
    int32_t FrameCounter = 0;
    std::unique_ptr<FBitmapFont> MessageFont;
    FTexturedQuad BackgroundQuad;
    FSolidDrawer Solid;
    FBinkVideoElement Video;
    FPictureCycler Indicator;
    FTexturedQuad MessageQuad;

private:
    FScreenElement* Elements[5] = {&BackgroundQuad, &Solid, &Video, &Indicator, &MessageQuad};
};

// Where the loading screens find their pictures and fonts.
inline constexpr const char16_t* LoadingScreenFolder = u"..\\Packages\\_Common\\LoadingScreen\\PC\\";

// The online layer's request for a map load: the title ("Loading map ..."
// when null or empty), the background picture of the loading screen folder
// ("default_back.dds" when null or empty) and, when the map is named, the
// map's picture there (MapPicture, "<map>.dds" when null or empty) as the
// one tip, with the indicator shown.
FLoadingRequest* MakeMapLoadingRequest(const char16_t* Title, const char16_t* BackgroundFile,
                                       const char16_t* MapName, const char16_t* MapPicture = nullptr);
