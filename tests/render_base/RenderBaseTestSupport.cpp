/*
 * Sets up and takes down the surroundings a render base test runs in, and makes the viewports,
 * textures and fonts it works on. SetUp points the global log, settings, file and world services
 * at the fixture's own objects, then registers the class rows and starts the object system.
 * TearDown shuts that system down while the replacements are still in place, and only then
 * restores the saved pointers. The Make functions create engine objects, so they can be called
 * only between the two.
 */
#include "RenderBaseTestSupport.h"

#include "core/FileService.h"
#include "core/Names.h"
#include "engine/Engine.h"
#include "engine/EngineClasses.h"
#include "engine/EngineGlobals.h"
#include "engine/LevelRecords.h"
#include "engine/PendingSubsystems.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/canvas/Font.h"
#include "render_base/materials/Texture.h"
#include "render_base/resources/RenderResource.h"

MG_IMPLEMENT_CLASS(UTestViewport)
MG_IMPLEMENT_CLASS(UTestClient)

namespace
{
// The viewport's row also names UClient, which agrees with MakeViewport creating each viewport
// with a client as its outer.
const FNativeClassRow TestRows[] = {
    NativeClassRow<UTestClient>(0),
    NativeClassRow<UTestViewport, UClient>(0),
};
} // namespace

std::u16string Str(const FString& Text)
{
    return Text.CharsOrEmpty();
}

std::vector<std::u16string> CallNames(const FRecordingRenderInterface& Interface)
{
    std::vector<std::u16string> Names;
    for (const FRenderCall& Call : Interface.GetCalls())
        Names.push_back(Str(Call.Name));
    return Names;
}

void RenderBaseTest::SetUp()
{
    // Names outlive a single test, so only the first SetUp in the process registers them. This has
    // to come before the first FName below.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    SavedLog = GLogOutput;
    SavedWarning = GWarningOutput;
    // Logs and warnings share one capture, so Log.Contains searches both.
    GLogOutput = &Log;
    GWarningOutput = &Log;
    Settings = new FIniSettingsStore();
    Settings->Startup(u"RenderSystem.ini", u"RenderUser.ini");
    // Parsing empty text comes before the ResolveFile calls, whose results are dereferenced
    // without a check.
    Settings->ParseFileText(u"System", true, FString(u""));
    Settings->ParseFileText(u"User", true, FString(u""));
    Settings->ResolveFile(u"System", false)->NeverSave = 1;
    Settings->ResolveFile(u"User", false)->NeverSave = 1;
    SavedSettings = GSettingsStore;
    GSettingsStore = Settings;
    SavedFiles = GFileService;
    GFileService = &Files;
    SavedWorld = GEngineServices.RenderWorld;
    GEngineServices.RenderWorld = &World;

    RegisterCorePackage();
    int32_t Count = 0;
    // Count is shared by both row getters, so each table must be registered before the next call
    // overwrites it.
    const FNativeClassRow* EngineRows = GetEngineNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), EngineRows, Count);
    const FNativeClassRow* RenderRows = GetRenderBaseNativeRecords(Count);
    RegisterNativeClassRows(FName(u"Engine"), RenderRows, Count);
    RegisterNativeClassRows(FName(u"Engine"), TestRows);
    RegisterExtraClasses();
    InitObjectSystem(u"");
    // Restarting the counter keeps cache ids independent of the tests that ran earlier.
    SetRenderCacheIdCounter(0);
}

void RenderBaseTest::TearDown()
{
    ResetRenderBaseState();
    ShutdownObjectSystem();
    GEngine = nullptr;
    GEngineServices.RenderWorld = SavedWorld;
    GFileService = SavedFiles;
    GSettingsStore = SavedSettings;
    // Deleted only after the global has stopped pointing at it.
    delete Settings;
    Settings = nullptr;
    GLogOutput = SavedLog;
    GWarningOutput = SavedWarning;
}

UTestViewport* RenderBaseTest::MakeViewport(int32_t Width, int32_t Height)
{
    // The client is made once and shared by later viewports, while Device is replaced on each call
    // and so belongs to the newest viewport.
    if (!Client)
        Client = static_cast<UTestClient*>(
            UObject::MakeObject(UTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
    auto* Viewport = static_cast<UTestViewport*>(UObject::MakeObject(UTestViewport::StaticClass(), Client, FName(), 0));
    Viewport->SizeX = Width;
    Viewport->SizeY = Height;
    Device = static_cast<UNullRenderDevice*>(
        UObject::MakeObject(UNullRenderDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    Device->EnableRecording();
    Viewport->RenderDevice = Device;
    Viewport->InitializeViewport();
    Viewport->Actor =
        static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
    Viewport->CameraActor = Viewport->Actor;
    return Viewport;
}

UTexture* RenderBaseTest::MakeTexture(int32_t Width, int32_t Height, UObject* Outer, const char16_t* Name)
{
    auto* Texture = static_cast<UTexture*>(UObject::MakeObject(
        UTexture::StaticClass(), Outer ? Outer : GetTransientPackage(), Name ? FName(Name) : FName(), OF_Public));
    Texture->USize = Width;
    Texture->VSize = Height;
    Texture->Format = TextureFormat_RGBA8;
    return Texture;
}

UFont* RenderBaseTest::MakeFont(const char16_t* Characters, int32_t Width, int32_t Height, int32_t Kerning,
                                UObject* Outer, const char16_t* Name)
{
    UObject* Owner = Outer ? Outer : GetTransientPackage();
    auto* Font =
        static_cast<UFont*>(UObject::MakeObject(UFont::StaticClass(), Owner, Name ? FName(Name) : FName(), OF_Public));
    const int32_t Count = int32_t(std::u16string(Characters).size());
    // The page is 256 glyphs wide however many characters are given. With Width 8 it is 2048 wide,
    // and the glyphs start at 0, 8, 16 and so on.
    Font->Pages.AddItem(
        MakeTexture(Width * 256, Height, Owner, Name ? (std::u16string(Name) + u"Page").c_str() : nullptr));
    Font->RemapEnabled = 1;
    for (int32_t I = 0; I < Count; ++I)
    {
        FFontGlyph Glyph;
        Glyph.StartU = I * Width;
        Glyph.USize = Width;
        Glyph.VSize = Height;
        Font->Glyphs.AddItem(Glyph);
        // The remap value is the glyph's position in Glyphs, so both must be added in the same
        // pass.
        Font->CharacterRemap.AddPair(uint16_t(Characters[I]), uint16_t(I));
    }
    Font->Kerning = Kerning;
    return Font;
}
