/*
 * Draws two loading screens on top of the FFullScreenVideo thread. CreateDeviceObjects renders the
 * texts into textures and loads the pictures once; DrawFrame then places those quads, back to
 * front, on each pass until a stop or finish request. Device events from the base class are passed
 * on to the screen's elements through its Elements array, while the fonts have their device
 * pointer set or cleared separately. MakeMapLoadingRequest builds the request for a map load that
 * FLoadingScreen can show.
 */
#include "render/screens/LoadingScreens.h"

#include "core/TextUtil.h"
#include "platform/win32/TextConvert.h"

#include <string>

using namespace plat::d3d9;

namespace
{
constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t TipColour = 0xFF34C8FAu;     // 255, 52, 200, 250
constexpr uint32_t MessageColour = 0xFF4F963Fu; // 255, 79, 150, 63

FString LoadingPath(const char16_t* File) { return FString(LoadingScreenFolder) + FString(File); }

// The pointer belongs to S, so S must outlive its use; an empty string yields a literal instead of
// its data pointer.
const char16_t* Text(const FString& S) { return S.Num() ? S.GetData() : u""; }

// A font of the loading folder with a text area, or null when it cannot be
// made (its texts then stay blank).
std::unique_ptr<FBitmapFont> MakeFont(IDirect3DDevice9* Device, const char16_t* File, int32_t AreaWidth,
                                      int32_t AreaHeight)
{
    // The font object is returned whatever LoadFont does, so callers can dereference the result
    // without a check.
    auto Font = std::make_unique<FBitmapFont>();
    LoadFont(LoadingPath(File).GetData(), *Font, Device);
    Font->Device = Device;
    Font->ViewRight = AreaWidth;
    Font->ViewBottom = AreaHeight;
    return Font;
}

// The text drawn once into a texture given to the quad.
void RenderTextInto(FTexturedQuad& Quad, FBitmapFont& Font, const char16_t* String, uint32_t Colour, bool bArea)
{
    // The reference that comes with the new texture is dropped below, so the quad must hold its
    // own to keep it. A null texture is still passed to the quad.
    IDirect3DTexture9* Texture = CreateTextTexture(Font, String, 0, Colour, bArea, D3DFMT_A8R8G8B8);
    Quad.SetTexture(Texture);
    if (Texture)
        Texture->Release();
}

void DrawDesignCorners(FTexturedQuad& Quad, IDirect3DDevice9* Device, const float (&Design)[4][2], int32_t W,
                       int32_t H, bool bModulate)
{
    float Corners[4][2];
    for (int32_t I = 0; I < 4; ++I)
    {
        Corners[I][0] = DesignX(Design[I][0], W);
        Corners[I][1] = DesignY(Design[I][1], H);
    }
    Quad.DrawCorners(Device, Corners, 1.0f, bModulate);
}

// Lowers the case of Language but not of Code, so Code must be lower case: "DEU" matches "deu",
// while "de" fails on length. The cast to unsigned char keeps tolower defined for bytes above 127.
bool SameLanguage(const FString& Language, const char* Code)
{
    const std::string Have = plat::ToUtf8(Text(Language));
    if (Have.size() != std::char_traits<char>::length(Code))
        return false;
    for (size_t I = 0; I < Have.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(Have[I])) != Code[I])
            return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------

FLoadingScreen::FLoadingScreen(const FScreenSetup& Setup, FLoadingRequest* InRequest)
    : FFullScreenVideo(Setup), Request(InRequest ? InRequest : new FLoadingRequest)
{
}

// The quads and fonts are destroyed before the base destructor runs and releases any device
// reference still held.
FLoadingScreen::~FLoadingScreen() = default;

// A font may be missing: TipFont is made only when the request has tips.
void FLoadingScreen::SetFontsDevice(IDirect3DDevice9* Target)
{
    for (FBitmapFont* Font : {TitleFont.get(), DescriptionFont.get(), TipFont.get()})
        if (Font)
            Font->Device = Target;
}

void FLoadingScreen::CreateDeviceObjects(IDirect3DDevice9* Target, int32_t, int32_t)
{
    TitleFont = MakeFont(Target, u"FoundryGridnik_28.xpr", 595, 69);
    RenderTextInto(TitleQuad, *TitleFont, Text(Request->Title), White, true);
    DescriptionFont = MakeFont(Target, u"FoundryGridnik_18.xpr", 449, 398);
    // Held in a local because Text returns a pointer into it. The 449 x 398 area equals the
    // rectangle used in DrawFrame: 1167 - 718 by 559 - 161.
    const FString Description = ExpandLoadingText(Text(Request->Description));
    RenderTextInto(DescriptionQuad, *DescriptionFont, Text(Description), White, true);
    if (Request->Tips.Num() > 0)
    {
        // The area again matches the drawn rectangle: 680 - 133 = 547 by 564 - 513 = 51.
        TipFont = MakeFont(Target, u"FoundryGridnik_24.xpr", 547, 51);
        RenderTextInto(TipTextQuad, *TipFont, Text(Request->Tips[0].Text), TipColour, true);
    }
    BackgroundQuad.LoadPicture(Target, Request->BackgroundPath);
    // The first tip with its picture flag set supplies the picture, while the text comes from tip
    // 0, so the two can belong to different tips.
    for (const FStringPairRecord& Tip : Request->Tips)
        if (Tip.bShowPicture)
        {
            TipPictureQuad.LoadPicture(Target, Tip.Path);
            break;
        }
    for (FScreenElement* Element : Elements)
        Element->CreateDeviceObjects(Target);
}

void FLoadingScreen::ReleaseDeviceObjects(IDirect3DDevice9* Target)
{
    // ExitDevice calls OnDeviceReleased before this, so the fonts' device pointers are already
    // null when they go, provided the screen still had a device.
    TitleFont.reset();
    DescriptionFont.reset();
    TipFont.reset();
    for (FScreenElement* Element : Elements)
        Element->ReleaseDeviceObjects(Target);
}

void FLoadingScreen::OnSuspend(IDirect3DDevice9* Target)
{
    for (FScreenElement* Element : Elements)
        Element->OnSuspend(Target);
}

void FLoadingScreen::OnDeviceAcquired(IDirect3DDevice9* Target, int32_t, int32_t)
{
    SetFontsDevice(Target);
    for (FScreenElement* Element : Elements)
        Element->OnDeviceAcquired(Target);
}

void FLoadingScreen::OnDeviceReleased(IDirect3DDevice9* Target)
{
    // The base class drops its device reference right after this step, so the fonts must not keep
    // the pointer. OnDeviceAcquired sets it again.
    SetFontsDevice(nullptr);
    for (FScreenElement* Element : Elements)
        Element->OnDeviceReleased(Target);
}

void FLoadingScreen::DrawFrame(IDirect3DDevice9* Target, int32_t W, int32_t H)
{
    // Returning early is fine here, because DrawOneFrame still closes the scene it opened.
    if (IsStopRequested())
        return;
    // The finish request is turned into a stop, which ends the loop in Run. Game audio is switched
    // back on first.
    if (IsFinishRequested())
    {
        bGameAudio = 1;
        RequestStop();
        return;
    }
    // With depth testing off, draw order decides what covers what, so the background goes first.
    BackgroundQuad.DrawRect(Target, 0, 0, float(W), float(H), 1.0f, true);
    DrawDesignCorners(TipPictureQuad, Target, {{138, 161}, {675, 161}, {138, 484}, {675, 484}}, W, H, false);
    // Corners run top left, top right, bottom left, bottom right. The right edge sits lower than
    // the left, 67 against 31 at the top, which slants the title.
    DrawDesignCorners(TitleQuad, Target, {{584, 31}, {1178, 67}, {584, 98}, {1178, 135}}, W, H, true);
    DrawDesignCorners(DescriptionQuad, Target, {{718, 161}, {1167, 161}, {718, 559}, {1167, 559}}, W, H, false);
    DrawDesignCorners(TipTextQuad, Target, {{133, 513}, {680, 513}, {133, 564}, {680, 564}}, W, H, false);
    if (Request->bShowIndicator)
        Indicator.DrawCentered(Target, DesignX(1178, W), DesignY(670, H), 1.0f, true);
}

// ---------------------------------------------------------------------------

FMenuReturnScreen::FMenuReturnScreen(const FScreenSetup& Setup, FMenuReturnRequest* InRequest)
    : FFullScreenVideo(Setup), Request(InRequest)
{
    // A language other than these four, or an empty one, falls through to the English text.
    if (SameLanguage(Setup.Language, "deu"))
        MessageText = FString(u"Lade Hauptmen\u00fc ... ");
    else if (SameLanguage(Setup.Language, "fra"))
        MessageText = FString(u"Chargement du menu principal ... ");
    else if (SameLanguage(Setup.Language, "esp"))
        MessageText = FString(u"Cargando al men\u00fa principal ... ");
    else if (SameLanguage(Setup.Language, "ita"))
        MessageText = FString(u"Caricamento menu principale ... ");
    else
        MessageText = FString(u"Loading main menu ... ");
}

FMenuReturnScreen::~FMenuReturnScreen() = default;

void FMenuReturnScreen::CreateDeviceObjects(IDirect3DDevice9* Target, int32_t, int32_t)
{
    // No text area is used for this line: its size is 0 by 0 and the area flag is false. The size
    // of the result is read back from the quad instead.
    MessageFont = MakeFont(Target, u"Title_28.xpr", 0, 0);
    RenderTextInto(MessageQuad, *MessageFont, Text(MessageText), MessageColour, false);
    MessageQuad.GetSize(TextWidth, TextHeight);
    BackgroundQuad.LoadPicture(Target, LoadingPath(u"SoloToMulti.dds"));
    for (FScreenElement* Element : Elements)
        Element->CreateDeviceObjects(Target);
}

void FMenuReturnScreen::ReleaseDeviceObjects(IDirect3DDevice9* Target)
{
    MessageFont.reset();
    for (FScreenElement* Element : Elements)
        Element->ReleaseDeviceObjects(Target);
}

void FMenuReturnScreen::OnSuspend(IDirect3DDevice9* Target)
{
    for (FScreenElement* Element : Elements)
        Element->OnSuspend(Target);
}

void FMenuReturnScreen::OnDeviceAcquired(IDirect3DDevice9* Target, int32_t, int32_t)
{
    // The font exists between CreateDeviceObjects and ReleaseDeviceObjects, hence the check.
    if (MessageFont)
        MessageFont->Device = Target;
    for (FScreenElement* Element : Elements)
        Element->OnDeviceAcquired(Target);
}

void FMenuReturnScreen::OnDeviceReleased(IDirect3DDevice9* Target)
{
    if (MessageFont)
        MessageFont->Device = nullptr;
    for (FScreenElement* Element : Elements)
        Element->OnDeviceReleased(Target);
}

void FMenuReturnScreen::DrawFrame(IDirect3DDevice9* Target, int32_t W, int32_t H)
{
    if (IsStopRequested())
        return;
    if (IsFinishRequested())
    {
        bGameAudio = 1;
        RequestStop();
        return;
    }
    BackgroundQuad.DrawRect(Target, 0, 0, float(W), float(H), 1.0f, true);
    // 640 is the middle of the 1280-wide design space; the indicator shares the text's height,
    // 591, further right.
    MessageQuad.DrawCentered(Target, DesignX(640, W), DesignY(591, H), 1.0f, true);
    Indicator.DrawCentered(Target, DesignX(1010, W), DesignY(591, H), 1.0f, true);
    // Pass 0 draws the screen without the movie, pass 1 opens it and later passes play it, so a
    // picture is presented before the opening can delay anything. The open is tried once; without
    // a handle the movie is left out.
    if (FrameCounter == 1)
    {
        const std::string Movie = plat::ToUtf8(u"..\\Packages\\_Common\\Video\\LSReturnFromOffline.bik");
        Video.OpenVideo(4194304, Target, Movie.c_str(), BINKALPHA);
    }
    else if (FrameCounter >= 2 && Video.BinkHandle)
    {
        Video.UpdateVideoFrame();
        Video.Quad.DrawRect(Target, DesignX(678, W), DesignY(85, H), 600.0f, 332.0f, 1.0f, true);
    }
    // Once the last frame is reached the movie is sent back to its start, which makes it loop.
    if (Video.BinkHandle && Video.BinkHandle->LastFrameNum == Video.BinkHandle->Frames)
        BinkGoto(Video.BinkHandle, 0, 0);
    ++FrameCounter;
}

// Returns a request the caller owns; FLoadingScreen takes it over when given it. For a map named
// "Harbour" with no MapPicture, the tip shows Harbour.dds from the folder with the text "Harbour".
FLoadingRequest* MakeMapLoadingRequest(const char16_t* Title, const char16_t* BackgroundFile, const char16_t* MapName,
                                       const char16_t* MapPicture)
{
    // This repeats LoadingScreenFolder, and MessagePopupQueue.cpp holds the same path, so the
    // three must change together.
    const FString Folder(u"..\\Packages\\_Common\\LoadingScreen\\PC\\");
    auto* Request = new FLoadingRequest;
    Request->Title = FString(Title && *Title ? Title : u"Loading map ...");
    Request->BackgroundPath = Folder + FString(BackgroundFile && *BackgroundFile ? BackgroundFile : u"default_back.dds");
    // Without a map name there is no tip, and MapPicture is ignored.
    if (MapName && *MapName)
    {
        FStringPairRecord Tip;
        Tip.Path = Folder + (MapPicture && *MapPicture ? FString(MapPicture) : FString(MapName) + FString(u".dds"));
        Tip.Text = FString(MapName);
        Tip.bShowPicture = 1;
        Request->Tips.AddItem(Tip);
    }
    Request->bShowIndicator = 1;
    return Request;
}
