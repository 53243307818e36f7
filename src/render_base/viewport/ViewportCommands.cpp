// The console commands of viewports and clients.

#include "render_base/canvas/TextMath.h"
#include "render_base/viewport/ViewportBase.h"

#include "core/CommandParse.h"
#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/render/EngineRenderWorld.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "render_base/materials/Texture.h"

#include <algorithm>
#include <cstdlib>

// Routes a viewport's console text to whichever handler accepts it first, and keeps the client's
// display settings in range, applied and saved. A viewport command passes in turn through the
// input object, the render device, the table of built-in words, the command files, the console and
// the player's chain; a command file feeds its lines back in at the top of that route. On the
// client, console commands and property edits end the same way: a bounded value, the gamma pushed
// to each viewport's device, then a save of the config properties. The static constructors tie
// those same fields to named properties carrying the PropConfig flag that the save asks for.
// GCurrentClient is shared process state, which a client clears in its tear-down only if it is the
// current one.
UClient* GCurrentClient = nullptr;

namespace
{
// Asks for the active services at each use instead of keeping a reference, so a change of the
// active world takes effect with the next command.
FRenderWorldServices& World()
{
    return ActiveRenderWorld();
}

using FViewportCommand = bool (*)(UViewportBase& Viewport, const char16_t* Rest, FLogOutput& Output);

// One built-in word and its action. The handler is a plain function pointer, so the lambdas in the
// table can capture nothing and get the viewport, the text after the word and the output as
// arguments. Its result becomes the result of Exec.
struct FViewportCommandRow
{
    const char16_t* Word;
    FViewportCommand Handler;
};

// Text made only of spaces and tabs counts as no argument, so "CINEMATICS" followed by blanks
// still toggles.
bool HasArgument(const char16_t* Rest)
{
    while (*Rest == u' ' || *Rest == u'\t')
        ++Rest;
    return *Rest != 0;
}

// The rows are tried from the top and the first match ends the search. CINEMATICS stands before
// CINEMATICSRATIO, so the table relies on TryConsumeCommand matching whole words; a bare prefix
// match would send the longer command to the shorter one's handler.
const FViewportCommandRow ViewportCommands[] = {
    {u"ISFULLSCREEN",
     [](UViewportBase& V, const char16_t*, FLogOutput& Out)
     {
         FLogOutput::WriteLine(&Out, V.IsFullscreen() ? u"true" : u"false");
         return true;
     }},
    {u"GETPING",
     [](UViewportBase&, const char16_t*, FLogOutput& Out)
     {
         FLogOutput::WriteLine(&Out, u"0");
         return true;
     }},
    {u"INJECT",
     [](UViewportBase&, const char16_t* Rest, FLogOutput& Out)
     {
         if (GNetDriver && GNetDriver->ServerConnection)
             FLogOutput::WriteFormatted(&Out, u"Injecting: %s", Rest);
         return true;
     }},
    {u"NETSPEED",
     [](UViewportBase&, const char16_t* Rest, FLogOutput&)
     {
         // With no net driver the speed is dropped, yet the command still counts as handled and
         // goes no further down the chain.
         if (GNetDriver)
             World().SetNetSpeed(GNetDriver, ParseDecimalInt(Rest));
         return true;
     }},
    {u"SHOWALL",
     [](UViewportBase& V, const char16_t*, FLogOutput&)
     {
         World().ShowAllActors(V.Actor ? V.Actor->OwningLevel : nullptr);
         return true;
     }},
    {u"REPORT",
     [](UViewportBase& V, const char16_t*, FLogOutput&)
     {
         // The report is gathered in a string of its own and ends up on the clipboard; the console
         // output gets nothing from this command.
         FStringLogOutput Report(u"");
         FLogOutput::WriteLine(&Report, u"Report:\r\n");
         FLogOutput::WriteFormatted(&Report, u"   Version: %s %s\r\n", u"Nov 28 2006", u"13:26:38");
         AActor* Player = V.Actor;
         ULevel* Level = Player ? Player->OwningLevel : nullptr;
         // Without a player the class reads "None", the URL stays empty and the last line says
         // "Network client", because the level and its info are reached only through the player.
         FLogOutput::WriteFormatted(&Report, u"   Player class: %s\r\n",
                                    Player && Player->GetClass() ? Player->GetClass()->GetName() : u"None");
         const FString URL = Level ? Level->URL.ToString() : FString();
         FLogOutput::WriteFormatted(&Report, u"   URL: %s\r\n", URL.CharsOrEmpty());
         const FVector Location = World().GetActorLocation(Player);
         // The format takes integers, so each coordinate goes through PixelInt first; passing the
         // floats themselves to %i would be undefined.
         FLogOutput::WriteFormatted(&Report, u"   Location: %i %i %i\r\n", PixelInt(Location.X), PixelInt(Location.Y),
                                    PixelInt(Location.Z));
         ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
         if (Info && Info->Game)
             FLogOutput::WriteFormatted(&Report, u"   Game class: %s\r\n", Info->Game->GetClass()->GetName());
         else
             FLogOutput::WriteLine(&Report, u"   Network client\r\n");
         CopyTextToClipboard(Report.Collected.CharsOrEmpty());
         return true;
     }},
    {u"SHOT",
     [](UViewportBase& V, const char16_t*, FLogOutput&)
     {
         V.CaptureScreenshot();
         return true;
     }},
    {u"DRAWNVIEW",
     [](UViewportBase& V, const char16_t*, FLogOutput& Out)
     {
         // Works on a copy taken under the record's lock, so the frame number, the position and
         // the names printed below belong to the same frame even while the rendering task notes
         // the next one.
         const UViewportBase::FDrawnView Drawn = V.LastDrawnView();
         if (Drawn.Frames == 0)
         {
             FLogOutput::WriteLine(&Out, u"DrawnView: no frame drawn yet");
             return true;
         }
         FLogOutput::WriteFormatted(
             &Out, u"DrawnView: frame %i at (X=%f,Y=%f,Z=%f) rotation (Pitch=%i,Yaw=%i,Roll=%i) through %s (%s)",
             Drawn.Frames, double(Drawn.Location.X), double(Drawn.Location.Y), double(Drawn.Location.Z),
             Drawn.Rotation.Pitch, Drawn.Rotation.Yaw, Drawn.Rotation.Roll, Drawn.ViewActor.GetText(),
             Drawn.ViewActorClass.GetText());
         // The actor is printed from the names in the record, so the command never touches an
         // actor that may be gone by now.
         return true;
     }},
    {u"REND", [](UViewportBase&, const char16_t*, FLogOutput&) { return false; }},
    {u"CINEMATICS",
     [](UViewportBase& V, const char16_t* Rest, FLogOutput&)
     {
         // A number sets the mode. A bare command flips it: 0 becomes 1, and a nonzero value
         // becomes 0.
         V.CinematicsMode = HasArgument(Rest) ? ParseDecimalInt(Rest) : (V.CinematicsMode ? 0 : 1);
         return true;
     }},
    {u"CINEMATICSRATIO",
     [](UViewportBase& V, const char16_t* Rest, FLogOutput&)
     {
         V.CinematicsRatio = float(ParseDecimalFloat(Rest));
         return true;
     }},
    {u"FIXEDVISIBILITY",
     [](UViewportBase& V, const char16_t*, FLogOutput&)
     {
         World().ToggleFixedVisibility(V.Actor);
         return true;
     }},
    {u"TOGGLEREFRAST",
     [](UViewportBase& V, const char16_t*, FLogOutput&)
     {
         // The flag flips before the device is called, so it already holds the new value while the
         // mode is set again with the same size and fullscreen state. Without a device only the
         // flag changes.
         V.RefRastEnabled = !V.RefRastEnabled;
         if (V.RenderDevice)
             V.RenderDevice->SetDeviceMode(&V, V.SizeX, V.SizeY, V.IsFullscreen(), 0, 1);
         return true;
     }},
};
} // namespace

// Returns 1 as soon as one handler accepts the command. The order is part of the behaviour: the
// input object and the render device come before the table, so either can take over a built-in
// word. A missing input object or device is skipped, since dynamic_cast of a null pointer gives
// null.
int32_t UViewportBase::Exec(const char16_t* Command, FLogOutput& Output)
{
    if (FExec* InputCommands = dynamic_cast<FExec*>(Input); InputCommands && InputCommands->Exec(Command, Output))
        return 1;
    if (FExec* DeviceCommands = dynamic_cast<FExec*>(RenderDevice);
        DeviceCommands && DeviceCommands->Exec(Command, Output))
        return 1;

    // A separate cursor, moved past the matched word so that the handler sees only the arguments.
    // Command itself stays whole for the console and the player chain, which need the word too.
    const char16_t* Rest = Command ? Command : u"";
    for (const FViewportCommandRow& Row : ViewportCommands)
        if (TryConsumeCommand(Row.Word, Rest))
            return Row.Handler(*this, Rest, Output) ? 1 : 0;
    if (TryConsumeCommand(u"EXEC", Rest))
    {
        char16_t FileName[1024];
        // EXEC counts as handled whether or not a file name follows and whether or not the file
        // can be read; ExecFile reports its failures to the output instead of returning them.
        if (ReadNextToken(Rest, FileName, 1024, false))
            ExecFile(FileName, Output);
        return 1;
    }
    if (Console && Console->ExecCommandFunction(Command, Output, this))
        return 1;
    return World().ExecPlayerCommandChain(this, Command, Output) ? 1 : 0;
}

void UViewportBase::ExecFile(const char16_t* FileName, FLogOutput& Output)
{
    // A file that runs itself (directly or through others) would nest without
    // end: the nesting is capped.
    if (ExecFileNesting >= MaxExecFileNesting)
    {
        FLogOutput::WriteEventFormatted(&Output, NAME_ExecWarning, u"Command files nest deeper than %i: '%s' not run",
                                        MaxExecFileNesting, FileName);
        return;
    }
    FString Text;
    if (!ReadTextFileToString(GFileService, Text, FileName))
    {
        FLogOutput::WriteEventFormatted(&Output, NAME_ExecWarning, u"Can't find file '%s'", FileName);
        return;
    }
    // Raised only once the file has been read, so both early returns leave the count as it was and
    // it stays balanced with the decrement after the loop. For a file that runs itself, the first
    // call sees 0 and the 32nd sees 31, and both run; the 33rd sees 32 and is refused with a
    // warning.
    ++ExecFileNesting;
    // Stream points into Text, which must therefore live until the loop ends. Text and Line are
    // locals, so a nested file cannot disturb the place its caller has reached.
    const char16_t* Stream = Text.CharsOrEmpty();
    char16_t Line[256];
    // The result of a line is ignored: an unknown command does not stop the rest of the file. Each
    // line takes the full route through Exec, which is how an EXEC line inside a file comes back
    // here.
    while (ReadLine(Line, Stream, 256, false))
        Exec(Line, Output);
    --ExecFileNesting;
}

// ---------------------------------------------------------------------------
// The client.

namespace
{
// "+" steps the value (wrapping to Wrapped at Top), a number sets it
// clamped, nothing gives the default.
bool DisplaySetting(const char16_t*& Rest, const char16_t* Word, float& Value, float Top, float Wrapped, float Low,
                    float High, float Default)
{
    // On false neither Value nor the caller's position may change, because the caller tries the
    // next word on the same text.
    if (!TryConsumeCommand(Word, Rest))
        return false;
    while (*Rest == u' ' || *Rest == u'\t')
        ++Rest;
    // A leading plus is a step whatever follows it, so "GAMMA +2" adds 0.1 and does not set 2. Top
    // lies one step below High, which keeps a step in range: brightness 0.85 goes to 0.95, and the
    // next step, being at or over 0.9, wraps to 0. A plain number is clamped, so "GAMMA 9" gives
    // 2.5.
    if (*Rest == u'+')
        Value = Value >= Top ? Wrapped : Value + 0.1f;
    else if (*Rest)
        Value = std::clamp(float(ParseDecimalFloat(Rest)), Low, High);
    else
        Value = Default;
    return true;
}

void UpdateGamma(UClient* Client)
{
    // The engine's gamma update reaches every viewport through the client.
    if (Client)
        Client->ApplyGammaAll();
}
} // namespace

int32_t UClientBase::Exec(const char16_t* Command, FLogOutput&)
{
    const char16_t* Rest = Command ? Command : u"";
    // Each attempt returns true when its word matched, so the chain stops at the first match and
    // one command changes one setting. If none matches, it returns 0 with nothing applied or
    // saved.
    if (!DisplaySetting(Rest, u"BRIGHTNESS", Brightness, 0.9f, 0.0f, 0.0f, 1.0f, 0.5f) &&
        !DisplaySetting(Rest, u"CONTRAST", Contrast, 1.9f, 0.0f, 0.0f, 2.0f, 0.5f) &&
        !DisplaySetting(Rest, u"GAMMA", Gamma, 2.4f, 0.5f, 0.5f, 2.5f, 1.7f))
        return 0;
    UpdateGamma(this);
    SaveConfigProperties(PropConfig);
    return 1;
}

void UClientBase::NotifyPropertyChanged(int32_t, UObject*, int32_t, int32_t)
{
    // An edit writes the fields directly and so bypasses the limits of the console commands. The
    // same ranges are enforced here first, before the values reach the devices or the config.
    Brightness = std::clamp(Brightness, 0.0f, 1.0f);
    Contrast = std::clamp(Contrast, 0.0f, 2.0f);
    Gamma = std::clamp(Gamma, 0.5f, 2.5f);
    UpdateGamma(this);
    for (FObjectIterator It(UTexture::StaticClass()); It; ++It)
        static_cast<UTexture*>(*It)->TextureFlags |= TextureFlag_Changed;
    SaveConfigProperties(PropConfig);
}

UClientBase::~UClientBase()
{
    // Must run in this destructor's body: here a virtual call to TearDown still reaches the
    // version below, while in the base destructor it would reach only UClient's and GCurrentClient
    // could be left pointing at a destroyed client.
    TearDownOnceInDestructor();
}

void UClientBase::TearDown()
{
    // The comparison matters when another client has become current: tearing down an older one
    // must not clear the newer one's pointer.
    if (GCurrentClient == this)
        GCurrentClient = nullptr;
    UClient::TearDown();
}

void UClientBase::FlushAllDevices(int32_t Flag)
{
    // Only flag 0 flushes; any other value makes the call do nothing.
    if (Flag != 0)
        return;
    for (UViewport* Viewport : Viewports)
        if (Viewport && Viewport->RenderDevice)
            Viewport->RenderDevice->FlushAll(Viewport);
}

void UClientBase::ApplyGammaAll()
{
    // A viewport may be listed before it has a render device, or an entry may be null; such
    // entries are passed over and the others still get their ramp.
    for (UViewport* Viewport : Viewports)
        if (Viewport && Viewport->RenderDevice)
            Viewport->RenderDevice->ApplyGammaRamp(Viewport);
}

void UClientBase::ResetGammaAll()
{
    for (UViewport* Viewport : Viewports)
        if (Viewport && Viewport->RenderDevice)
            Viewport->RenderDevice->ResetGammaRamp();
}

// ---------------------------------------------------------------------------
// Config properties.

namespace
{
// Declares one native field as a config property of the class, its place in the object worked out
// from the defaults object and the member pointer. The member's type is deduced but the property
// class is named by the caller, who must choose one that fits the field.
template <class TProperty, class TClass, class TMember>
void ConfigProperty(UClass* Class, UObject* Defaults, const char16_t* Name, TMember TClass::*Member,
                    const char16_t* Category)
{
    DeclareProperty<TProperty>(Class, Name, NativeMemberOffset(Defaults, Member), PropConfig, FName(Category));
}
} // namespace

void StaticConstructRenderDevice(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    ConfigProperty<UBoolProperty>(Class, Defaults, u"HighDetailActors", &URenderDevice::HighDetailActors, u"Client");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"SuperHighDetailActors", &URenderDevice::SuperHighDetailActors,
                                  u"Client");
}

void StaticConstructClient(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // The enumeration is created inside the client's class. Names are appended in order and their
    // position is their number: UltraHigh is 0, Normal is 4 and UltraLow is 8, so inserting or
    // reordering names changes what a stored byte means.
    auto* TextureDetail =
        static_cast<UEnum*>(UObject::MakeObject(UEnum::StaticClass(), Class, FName(u"ETextureDetail"), OF_Public));
    if (TextureDetail)
        for (const char16_t* Value :
             {u"UltraHigh", u"VeryHigh", u"High", u"Higher", u"Normal", u"Lower", u"Low", u"VeryLow", u"UltraLow"})
            TextureDetail->EnumNames.AddItem(FName(Value));

    // The text is the name the property is known by and may differ from the field: CaptureMouse is
    // stored in bCaptureMouse.
    ConfigProperty<UBoolProperty>(Class, Defaults, u"CaptureMouse", &UClient::bCaptureMouse, u"Display");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"NoLighting", &UClient::NoLighting, u"Display");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"NoFractalAnim", &UClient::NoFractalAnim, u"Display");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"DecoLayers", &UClient::DecoLayers, u"Display");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"ScreenFlashes", &UClient::ScreenFlashes, u"Display");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"Decals", &UClient::Decals, u"Display");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"Coronas", &UClient::Coronas, u"Display");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"Projectors", &UClient::Projectors, u"Display");
    ConfigProperty<UBoolProperty>(Class, Defaults, u"ReportDynamicUploads", &UClient::ReportDynamicUploads, u"Display");
    ConfigProperty<UIntProperty>(Class, Defaults, u"WindowedViewportX", &UClient::WindowedViewportX, u"Client");
    ConfigProperty<UIntProperty>(Class, Defaults, u"WindowedViewportY", &UClient::WindowedViewportY, u"Client");
    ConfigProperty<UFloatProperty>(Class, Defaults, u"MinDesiredFrameRate", &UClient::MinDesiredFrameRate, u"Display");
    ConfigProperty<UIntProperty>(Class, Defaults, u"FullscreenViewportX", &UClient::FullscreenViewportX, u"Client");
    ConfigProperty<UIntProperty>(Class, Defaults, u"FullscreenViewportY", &UClient::FullscreenViewportY, u"Client");
    ConfigProperty<UFloatProperty>(Class, Defaults, u"Brightness", &UClient::Brightness, u"Display");
    ConfigProperty<UFloatProperty>(Class, Defaults, u"Contrast", &UClient::Contrast, u"Display");
    ConfigProperty<UFloatProperty>(Class, Defaults, u"Gamma", &UClient::Gamma, u"Display");
    struct FDetailRow
    {
        const char16_t* Name;
        uint8_t UClient::*Member;
    };
    // The detail levels do not go through ConfigProperty because that helper discards the declared
    // property, and each of these needs it afterwards to attach the enumeration.
    static const FDetailRow Details[] = {
        {u"TextureDetailWorld", &UClient::TextureDetailWorld},
        {u"TextureDetailPlayerSkin", &UClient::TextureDetailPlayerSkin},
        {u"TextureDetailWeaponSkin", &UClient::TextureDetailWeaponSkin},
        {u"TextureDetailInterface", &UClient::TextureDetailInterface},
        {u"TextureDetailRenderMap", &UClient::TextureDetailRenderMap},
        {u"TextureDetailLightmap", &UClient::TextureDetailLightmap},
    };
    for (const FDetailRow& Row : Details)
    {
        auto* Property = DeclareProperty<UByteProperty>(Class, Row.Name, NativeMemberOffset(Defaults, Row.Member),
                                                        PropConfig, FName(u"Display"));
        // If the enumeration could not be made, the properties are still declared, as bytes with a
        // null EnumType.
        if (Property)
            Property->EnumType = TextureDetail;
    }
}
