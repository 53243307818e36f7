// The video options page and its resolution confirmation (see the header).

#include "menus/glue/MenuVideoPage.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/ViewportCommandQueue.h"
#include "engine/input/PlayerProfile.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/glue/MenuProfilePages.h"
#include "menus/glue/MenuTextProvider.h"
#include "menus/manager/MenuManagerBase.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <cstring>

namespace
{
// A config value of an object by property name: only 32-bit integer and
// word-sized truth values are read or written; anything else answers 0 and
// stays as it is.
int32_t* IntValueOf(UObject* Object, const char16_t* Name)
{
    // A null object or class gives no field, so callers may pass an engine pointer that is null:
    // the getters turn the null result into 0 and the setters then write nothing.
    if (!Object || !Object->GetClass())
        return nullptr;
    UProperty* Property = FindPropertyInClass(Object->GetClass(), FName(Name));
    // Four bytes alone do not make an integer, as a float has the same size; the casts rule out
    // the property types whose bits must not be read or written as an int32_t.
    if (!Property || Property->ElementBytes != 4 || dynamic_cast<UFloatProperty*>(Property) ||
        dynamic_cast<UNameProperty*>(Property) || dynamic_cast<UBoolProperty*>(Property))
        return nullptr;
    // The pointer leads into the object itself, so a write through it changes the live value at
    // once; it must not be kept beyond the object's life.
    return reinterpret_cast<int32_t*>(Property->ElementIn(reinterpret_cast<uint8_t*>(Object)));
}

// The engine's own target: the render device's and the engine's reflected
// configuration values and the client's first viewport.
class FEngineVideoTarget final : public FMenuVideoTarget
{
public:
    explicit FEngineVideoTarget(UGameEngine* InEngine) : Engine(InEngine) {}

    bool HasRenderDevice() override { return Engine && Engine->RenderDevice; }
    int32_t GetDeviceValue(const char16_t* Name) override
    {
        // Engine is tested here because its RenderDevice is read before IntValueOf can check
        // anything; the engine getters below pass Engine itself and need no such test.
        const int32_t* Value = Engine ? IntValueOf(Engine->RenderDevice, Name) : nullptr;
        return Value ? *Value : 0;
    }
    void SetDeviceValue(const char16_t* Name, int32_t Value) override
    {
        if (int32_t* Field = Engine ? IntValueOf(Engine->RenderDevice, Name) : nullptr)
            *Field = Value;
    }
    void SaveDeviceConfig() override
    {
        if (Engine && Engine->RenderDevice)
            Engine->RenderDevice->SaveConfigProperties();
    }
    // A non-null pointer is proof enough: GetMenuVideoTarget fills it from a dynamic_cast to
    // UGameEngine, which gives null for any other engine.
    bool IsGameEngine() override { return Engine != nullptr; }
    int32_t GetEngineValue(const char16_t* Name) override
    {
        const int32_t* Value = IntValueOf(Engine, Name);
        return Value ? *Value : 0;
    }
    void SetEngineValue(const char16_t* Name, int32_t Value) override
    {
        if (int32_t* Field = IntValueOf(Engine, Name))
            *Field = Value;
    }
    void SaveEngineConfig() override
    {
        if (Engine)
            Engine->SaveConfigProperties();
    }
    // The level info keeps no impact-decal switch of its own in this build;
    // the engine's option bit is the one the decals read.
    void SetLevelImpactDecals(int32_t) override {}
    int32_t GetResolutionClass() override
    {
        // With no device or no viewport there is no class to tell; BuildResolutionList takes the
        // negative answer as "offer the two fixed modes only".
        if (!HasRenderDevice() || !FirstViewport())
            return -1;
        return PlaceholderResolutionClass();
    }
    FString GetCurrentResolution() override
    {
        UViewport* Viewport = FirstViewport();
        if (!Viewport)
            return FString();
        // Client needs no check of its own: FirstViewport answers a viewport only when both Engine
        // and Engine->Client are set.
        const UClient* Client = Engine->Client;
        // The format has to match the spelling of the names in the resolution list, since
        // FindCurrentResolution compares the two as text: 1280 and 720 give "1280x720".
        return Viewport->IsFullscreen()
                   ? FString::FromFormat(u"%ix%i", Client->FullscreenViewportX, Client->FullscreenViewportY)
                   : FString::FromFormat(u"%ix%i", Client->WindowedViewportX, Client->WindowedViewportY);
    }
    bool QueueCommand(const FString& Line) override
    {
        return GLogOutput && QueueViewportCommand(FirstViewport(), *Line, *GLogOutput);
    }
    void WriteProfile() override
    {
        if (UPlayerProfile* Profile = GetCurrentPlayerProfile())
            Profile->WriteProfileFile();
    }

private:
    UViewport* FirstViewport() const { return Engine && Engine->Client ? Engine->Client->GetFirstViewport() : nullptr; }
    // Placeholder: the render device does not classify its display modes
    // yet; until it does every mode of the list is offered (class 4).
    static int32_t PlaceholderResolutionClass() { return 4; }

    // Not owned. It may be null, and every method has to cope with that.
    UGameEngine* Engine;
};

// Not owned: whoever installs a target keeps it alive until it is replaced. Null means that the
// engine's own target is used.
FMenuVideoTarget* GInstalledTarget = nullptr;

// The ids of the pending toggles and where they live in the working copy.
int32_t* PendingToggleField(FVideoSettings& Settings, int32_t Id)
{
    // These ids change only the manager's working copy. The device sees them when
    // ApplyVideoOptions pushes the copy, and RevertVideoOptions can still take them back. Null
    // tells ToggleVideoOption to try the immediate options instead.
    switch (Id)
    {
    case 0: return &Settings.VSync;
    case 1: return &Settings.ZPrepass;
    case 2: return &Settings.FullHDR;
    case 3: return &Settings.Letterboxing;
    case 4: return &Settings.DepthOfField;
    default: return nullptr;
    }
}

// The immediate sliders that live in the render device.
const char16_t* DeviceSliderName(int32_t Id)
{
    // Id 14 is left out because it writes engine and device values together; the null answer lets
    // SetVideoSlider go on to its own branch for it.
    switch (Id)
    {
    case 9: return u"ParticleDetails";
    case 12: return u"TagDetails";
    case 13: return u"ViewRange";
    case 15: return u"LightingRange";
    default: return nullptr;
    }
}

// A logical negation, not a bitwise one: 0 gives 1, and any other value, 5 as well as 1, gives 0.
int32_t Negated(int32_t Value)
{
    return Value == 0 ? 1 : 0;
}

// The resolution names offered from each class up.
struct FResolutionStep
{
    // The lowest class that offers the mode; higher classes offer it too.
    int32_t MinClass;
    const char16_t* Name;
};
// The order here is the order in the list after its two fixed modes, and ResolutionIndex counts in
// it. Class 3 takes the first five steps, which makes seven entries; class 4 takes all seven and
// makes nine.
constexpr FResolutionStep ResolutionSteps[] = {
    {1, u"800x600"},   {2, u"848x480"},   {2, u"1024x768"},  {3, u"1280x720"},
    {3, u"1280x1024"}, {4, u"1440x900"}, {4, u"1600x1200"},
};

// Queues "SETRES <name>" for the resolution at the index; an index outside
// the list queues nothing.
void QueueResolution(FMenuManagerBase& Manager, FMenuVideoTarget& Target, int32_t Index)
{
    // The index comes from stored settings, so it is checked against the list as it is now. With
    // the full list, index 3 queues "SETRES 848x480".
    if (Index < 0 || Index >= Manager.Resolutions.Num())
        return;
    Target.QueueCommand(FString::FromFormat(u"SETRES %s", *Manager.Resolutions[Index]));
}

// Hands the pending values to the render device without saving its configuration; KeepVideoOptions
// does that once the choice is confirmed. Both ApplyVideoOptions and RevertVideoOptions come
// through here, so a new pending setting needs a line here and one in BuildResolutionList.
void PushVideoSettings(const FVideoSettings& Settings, FMenuVideoTarget& Target)
{
    if (!Target.IsGameEngine() || !Target.HasRenderDevice())
        return;
    Target.SetDeviceValue(u"UseVSync", Settings.VSync);
    Target.SetDeviceValue(u"UseZPrepass", Settings.ZPrepass);
    Target.SetDeviceValue(u"UseFullHDR", Settings.FullHDR);
    Target.SetDeviceValue(u"UseLetterboxing", Settings.Letterboxing);
    Target.SetDeviceValue(u"UseDOF", Settings.DepthOfField);
    Target.SetDeviceValue(u"ShadowQuality", Settings.ShadowQuality);
}

// Ends a confirmation: the current page's close command runs.
void CloseConfirmation(FMenuManagerBase& Manager)
{
    // The timer is reset before the event goes out, so whatever runs while the event is handled no
    // longer finds the old remaining time.
    Manager.ResolutionTimer = -1.0f;
    FMenuRequest Request;
    Request.Kind = 4;
    Request.Param1 = 0;
    Manager.HandleEvent(4, Request);
}
} // namespace

// An installed target wins over the engine. Otherwise the result refers to one object per thread,
// which each call points at the given manager's engine again, so callers fetch it anew and do not
// store it.
FMenuVideoTarget& GetMenuVideoTarget(FMenuManagerBase& Manager)
{
    if (GInstalledTarget)
        return *GInstalledTarget;
    // A target per call: it only holds the engine pointer.
    thread_local FEngineVideoTarget EngineTarget(nullptr);
    EngineTarget = FEngineVideoTarget(dynamic_cast<UGameEngine*>(Manager.Engine));
    return EngineTarget;
}

// The previous target is returned so that the caller can put it back afterwards; passing null
// returns to the engine's own target.
FMenuVideoTarget* SetMenuVideoTarget(FMenuVideoTarget* Target)
{
    FMenuVideoTarget* Previous = GInstalledTarget;
    GInstalledTarget = Target;
    return Previous;
}

// The numbers are option ids, not positions: ToggleVideoOption and GetVideoOptionState switch on
// the same ones. These five are the pending toggles, which wait for ApplyVideoOptions.
void FillVideoRows(TArray<FMenuListRow>& Rows)
{
    AddGameStringRow(Rows, 0, u"PC_HUD_VIDEO_USE_VSYNC");
    AddGameStringRow(Rows, 1, u"PC_HUD_VIDEO_USE_ZPREPASS");
    AddGameStringRow(Rows, 2, u"PC_HUD_VIDEO_POST_PROCESSING_QUALITY");
    AddGameStringRow(Rows, 3, u"PC_MENU_VIDEO_USE_LETTER_BOXING");
    AddGameStringRow(Rows, 4, u"PC_HUD_VIDEO_USE_DOF");
}

// Unlike the rows above, these three toggles take effect and are saved as soon as they are
// switched, so reverting the page does not undo them.
void FillVideoCheckRows(TArray<FMenuListRow>& Rows)
{
    AddGameStringRow(Rows, 5, u"PC_MENU_CHECK_VIDEO_DECAL_IMPACT");
    AddGameStringRow(Rows, 7, u"PC_MENU_CHECK_VIDEO_PHYSICS_STATIC");
    AddGameStringRow(Rows, 11, u"PC_MENU_VIDEO_ANTI_ALIASING");
}

// The rows are added in an order that differs from their ids (9, 10, 8 and so on); the id passed
// with each row is what ties it to SetVideoSlider.
void FillVideoDetailRows(TArray<FMenuListRow>& Rows)
{
    AddGameStringRow(Rows, 9, u"PC_MENU_CHECK_VIDEO_DOWNGRADE_FX");
    AddGameStringRow(Rows, 10, u"PC_MENU_VIDEO_WEAPONDETAILS");
    AddGameStringRow(Rows, 8, u"PC_MENU_VIDEO_LOD");
    AddGameStringRow(Rows, 12, u"PC_MENU_VIDEO_TAGDETAILS");
    AddGameStringRow(Rows, 13, u"PC_MENU_VIDEO_VIEWRANGE");
    AddGameStringRow(Rows, 14, u"PC_MENU_VIDEO_LIGHTINGDETAILS");
    AddGameStringRow(Rows, 15, u"PC_MENU_VIDEO_LIGHTINGRANGE");
}

void FillResolutionRows(FMenuManagerBase& Manager, TArray<FMenuListRow>& Rows)
{
    // A page that fills the list before preparing it (a start page, or one
    // opened without the prepare action) still lists the modes it can set: a
    // built list holds at least its two fixed modes, the manager's default
    // only one.
    if (Manager.Resolutions.Num() < 2)
        BuildResolutionList(Manager);
    // Row ids count from 1 while the list and the scroll offset count from 0: the entry at index 0
    // gets row id 1.
    for (int32_t I = 0; I < Manager.Resolutions.Num(); ++I)
        AddTextRow(Rows, I + 1, Manager.Resolutions[I]);
    // The carousel starts on the stored choice. ApplyVideoOptions reads the offset back as the
    // index, so without this an untouched carousel could change the resolution.
    Manager.SetScrollOffset(Manager.VideoSettings.ResolutionIndex);
}

void ToggleVideoOption(FMenuManagerBase& Manager, int32_t Id)
{
    FMenuVideoTarget& Target = GetMenuVideoTarget(Manager);
    if (!Target.IsGameEngine() || !Target.HasRenderDevice())
        return;
    // Tried first, because a null field is what separates the immediate options below from the
    // pending ones.
    if (int32_t* Field = PendingToggleField(Manager.VideoSettings, Id))
        *Field = Negated(*Field);
    else if (Id == 5)
    {
        // Flips bit 0 alone and keeps the other option bits: 6 becomes 7, and 7 becomes 6 again.
        const int32_t Flags = Target.GetEngineValue(u"EngineOptionFlags") ^ 1;
        Target.SetEngineValue(u"EngineOptionFlags", Flags);
        Target.SetLevelImpactDecals(Flags & 1);
        Target.SaveEngineConfig();
    }
    else if (Id == 7)
    {
        Target.SetEngineValue(u"StaticPhysicsEnabled", Negated(Target.GetEngineValue(u"StaticPhysicsEnabled")));
        Target.SaveEngineConfig();
    }
    else if (Id == 11)
    {
        Target.SetDeviceValue(u"UseAntiAliasing", Negated(Target.GetDeviceValue(u"UseAntiAliasing")));
        Target.SaveDeviceConfig();
    }
    // Runs for an unknown id as well, which changes nothing but still refreshes the pages.
    Manager.RefreshPageGroup();
}

void SetVideoSlider(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    FMenuVideoTarget& Target = GetMenuVideoTarget(Manager);
    if (!Target.IsGameEngine() || !Target.HasRenderDevice())
        return;
    const int32_t Id = Request.RowValue;
    // Converting a float outside the int32_t range is undefined in C++, hence the check before the
    // cast. Within the range the fraction is cut off: 2.9 gives 2.
    const float Raw = Request.Param2Float();
    // A slider value outside the integer range (or not a number) counts as 0.
    const int32_t Value = Raw == Raw && Raw > -2147483648.0f && Raw < 2147483648.0f ? int32_t(Raw) : 0;
    // Shadow quality is the one slider that stays in the working copy until the options are
    // applied; the branches below write and save at once.
    if (Id == 6)
        Manager.VideoSettings.ShadowQuality = Value;
    else if (Id == 8 || Id == 10)
    {
        Target.SetEngineValue(Id == 8 ? u"EngineDetailLevel" : u"WeaponDetailLevel", Value);
        Target.SaveEngineConfig();
    }
    else if (const char16_t* Name = DeviceSliderName(Id))
    {
        Target.SetDeviceValue(Name, Value);
        Target.SaveDeviceConfig();
    }
    else if (Id == 14)
    {
        Target.SetEngineValue(u"LightingDetailLevel", Value);
        // One level drives two device switches: 0 turns both off, 1 turns on the light beams only,
        // and 2 or any other value turns on both. As the level lives in the engine and the
        // switches in the device, both configurations are saved.
        Target.SetDeviceValue(u"FullLighting", Value == 0 || Value == 1 ? 0 : 1);
        Target.SetDeviceValue(u"RenderLightBeams", Value == 0 ? 0 : 1);
        Target.SaveEngineConfig();
        Target.SaveDeviceConfig();
    }
    Manager.RefreshPageGroup();
}

// Ids 0 to 4 and 6 answer from the working copy, so the page shows choices not yet applied; the
// others read the live engine or device value. Without a game engine and a render device every id
// answers 0.
int32_t GetVideoOptionState(FMenuManagerBase& Manager, int32_t Id)
{
    FMenuVideoTarget& Target = GetMenuVideoTarget(Manager);
    if (!Target.IsGameEngine() || !Target.HasRenderDevice())
        return 0;
    const FVideoSettings& Settings = Manager.VideoSettings;
    switch (Id)
    {
    case 0: return Settings.VSync;
    // Rows 1 and 3 answer the opposite of their field: a stored 0 answers 1, and any other value
    // answers 0.
    case 1: return Settings.ZPrepass == 0 ? 1 : 0;
    case 2: return Settings.FullHDR;
    case 3: return Settings.Letterboxing == 0 ? 1 : 0;
    case 4: return Settings.DepthOfField;
    case 5: return Target.GetEngineValue(u"EngineOptionFlags") & 1;
    case 6: return Settings.ShadowQuality;
    case 7: return Target.GetEngineValue(u"StaticPhysicsEnabled");
    case 8: return Target.GetEngineValue(u"EngineDetailLevel");
    case 9: return Target.GetDeviceValue(u"ParticleDetails");
    case 10: return Target.GetEngineValue(u"WeaponDetailLevel");
    case 11: return Target.GetDeviceValue(u"UseAntiAliasing");
    case 12: return Target.GetDeviceValue(u"TagDetails");
    case 13: return Target.GetDeviceValue(u"ViewRange");
    case 14: return Target.GetEngineValue(u"LightingDetailLevel");
    case 15: return Target.GetDeviceValue(u"LightingRange");
    default: return 0;
    }
}

// Falls back to index 0 when there is no viewport or when the current size, such as that of a
// freely sized window, is not in the list.
int32_t FindCurrentResolution(FMenuManagerBase& Manager)
{
    const FString Current = GetMenuVideoTarget(Manager).GetCurrentResolution();
    if (Current.IsEmpty())
        return 0;
    for (int32_t I = 0; I < Manager.Resolutions.Num(); ++I)
        if (Manager.Resolutions[I].MatchesNoCase(Current))
            return I;
    return 0;
}

// Rebuilds the list and reloads the working copy from the device, so pending choices that were not
// applied are lost. The list has to be filled before FindCurrentResolution searches it.
void BuildResolutionList(FMenuManagerBase& Manager)
{
    FMenuVideoTarget& Target = GetMenuVideoTarget(Manager);
    Manager.Resolutions.Empty();
    Manager.Resolutions.AddItem(FString(u"640x400"));
    Manager.Resolutions.AddItem(FString(u"640x480"));
    // Index 1 is 640x480; it stands when the target can name no resolution class.
    Manager.VideoSettings.ResolutionIndex = 1;
    if (const int32_t Class = Target.GetResolutionClass(); Class >= 0)
    {
        for (const FResolutionStep& Step : ResolutionSteps)
            if (Class >= Step.MinClass)
                Manager.Resolutions.AddItem(FString(Step.Name));
        Manager.VideoSettings.ResolutionIndex = FindCurrentResolution(Manager);
    }
    // Separate from the class check: a device without a viewport still supplies its settings,
    // although the list then holds the fixed modes only.
    if (Target.HasRenderDevice())
    {
        FVideoSettings& Settings = Manager.VideoSettings;
        Settings.VSync = Target.GetDeviceValue(u"UseVSync");
        Settings.ZPrepass = Target.GetDeviceValue(u"UseZPrepass");
        Settings.FullHDR = Target.GetDeviceValue(u"UseFullHDR");
        Settings.Letterboxing = Target.GetDeviceValue(u"UseLetterboxing");
        Settings.DepthOfField = Target.GetDeviceValue(u"UseDOF");
        Settings.ShadowQuality = Target.GetDeviceValue(u"ShadowQuality");
    }
    // Taken last, so that the snapshot RevertVideoOptions returns to holds the index and the
    // device values just read.
    Manager.ConfirmedVideoSettings = Manager.VideoSettings;
}

// Param1 selects between two uses: 0 builds the list and the working copy, any other value
// refreshes the pages and leaves both as they are.
void PrepareVideoPage(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    if (Request.Param1 == 0)
    {
        BuildResolutionList(Manager);
        return;
    }
    Manager.RefreshCurrentPage();
    Manager.RefreshPageGroup();
    Manager.LastMouseX = Manager.SavedMouseY;
    Manager.LastMouseY = Manager.SavedMouseY;
    Manager.ActivatePending = 1;
}

void ApplyVideoOptions(FMenuManagerBase& Manager)
{
    FMenuVideoTarget& Target = GetMenuVideoTarget(Manager);
    Manager.SavedMouseY = Manager.LastMouseY;
    // The resolution list is a carousel whose scroll offset is the chosen
    // entry; an offset outside the list keeps the index it had.
    const int32_t Offset = Manager.GetScrollOffset();
    if (Offset >= 0 && Offset < Manager.Resolutions.Num())
        Manager.VideoSettings.ResolutionIndex = Offset;
    // Does nothing without a render device, yet the steps below need only the game engine, so the
    // resolution change and the confirmation still go ahead.
    PushVideoSettings(Manager.VideoSettings, Target);
    if (!Target.IsGameEngine())
        return;
    QueueResolution(Manager, Target, Manager.VideoSettings.ResolutionIndex);
    // Set before the event is handled, so that a confirmation text made during it counts from the
    // full time and not from the -1 of an earlier close.
    Manager.ResolutionTimer = VideoConfirmSeconds;
    FMenuRequest Request;
    Request.Kind = 2;
    Request.Param2 = 99;
    Manager.HandleEvent(2, Request);
}

// The device already holds the values since ApplyVideoOptions pushed them, so keeping them only
// means saving. The working copy then becomes the state that a later revert returns to.
void KeepVideoOptions(FMenuManagerBase& Manager)
{
    FMenuVideoTarget& Target = GetMenuVideoTarget(Manager);
    if (Target.IsGameEngine())
    {
        Target.SaveDeviceConfig();
        Target.WriteProfile();
    }
    Manager.ConfirmedVideoSettings = Manager.VideoSettings;
    CloseConfirmation(Manager);
}

// Returns to the snapshot of the last list build or the last kept choice and pushes it to the
// device again. Nothing is saved here, and options that were saved at once, such as anti-aliasing,
// stay as they are.
void RevertVideoOptions(FMenuManagerBase& Manager)
{
    FMenuVideoTarget& Target = GetMenuVideoTarget(Manager);
    Manager.VideoSettings = Manager.ConfirmedVideoSettings;
    PushVideoSettings(Manager.VideoSettings, Target);
    if (Target.IsGameEngine())
        QueueResolution(Manager, Target, Manager.VideoSettings.ResolutionIndex);
    CloseConfirmation(Manager);
}

FString GetVideoConfirmText(const FMenuManagerBase& Manager)
{
    const float Timer = Manager.ResolutionTimer;
    // Whole seconds, cut off and not rounded: 9.7 shows 9. The range check guards the cast, and a
    // timer that is not a number shows 0.
    const int32_t Seconds = Timer == Timer && Timer > -2147483648.0f && Timer < 2147483648.0f ? int32_t(Timer) : 0;
    bool Found = false;
    const FString Text = LocalizedMenuText(u"PC_MENU_VIDEO_CONFIRM_OPTION", &Found);
    // Without the localized text the number stands alone; with it, the two are joined by "||", so
    // a text "Keep?" and 9 seconds give "Keep?||9".
    return Found ? FString::FromFormat(u"%s||%i", *Text, Seconds) : FString::FromFormat(u"%i", Seconds);
}

// Actions other than these five are ignored. For 64 the request's RowValue is the option id that
// the fill functions gave the row.
void RunVideoPageAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request)
{
    switch (Action)
    {
    case 9: ApplyVideoOptions(Manager); break;
    case 58: PrepareVideoPage(Manager, Request); break;
    case 64: ToggleVideoOption(Manager, Request.RowValue); break;
    case 74: KeepVideoOptions(Manager); break;
    case 75: RevertVideoOptions(Manager); break;
    default: break;
    }
}
