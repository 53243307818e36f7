// Interactions, the console and the interaction master.

#include "engine/input/Interactions.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/input/InputKeys.h"
#include "engine/input/InteractionCanvas.h"
#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/StreamForms.h"
#include "object/packages/ObjectLoad.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "object/script/ScriptVM.h"

#include <cstring>

MG_IMPLEMENT_CLASS(UInteractions)
MG_IMPLEMENT_CLASS(UInteraction)
MG_IMPLEMENT_CLASS(UConsole)
MG_IMPLEMENT_CLASS(UInteractionMaster)

namespace
{

UInteraction* AsInteraction(UObject* Object)
{
    return Cast<UInteraction>(Object);
}

// Every bit of Flags has to be set, not just one of them; a null interaction, such as a failed
// cast, has none.
bool HasFlags(UInteraction* Interaction, uint32_t Flags)
{
    return Interaction && (Interaction->InteractionFlags & Flags) == Flags;
}

// "Process_KeyEvent" of the master: true when the script consumed the event.
bool ScriptKeyEvent(UInteractionMaster* Master, const TArray<UObject*>& Interactions, uint8_t& Key, uint8_t& Kind,
                    float Delta)
{
    FScriptEventCall Event(Master, FName(u"Process_KeyEvent"));
    if (!Event.IsFound())
        return false;
    // Key and Kind go in by reference, so what the script writes to them is seen by the later
    // stages of the dispatch. The arguments must follow the parameter order of the script
    // function.
    Event.Add(Interactions).AddReference(&Key).AddReference(&Kind).Add(FScriptEventValue(Delta));
    Event.Call();
    // A script bool comes back as a word; its low bit is the answer.
    return (Event.ResultWord() & 1) != 0;
}

// The same contract as ScriptKeyEvent, except that the character travels as a string by value, so
// the script can change only Key.
bool ScriptKeyType(UInteractionMaster* Master, const TArray<UObject*>& Interactions, uint8_t& Key,
                   const FString& Character)
{
    FScriptEventCall Event(Master, FName(u"Process_KeyType"));
    if (!Event.IsFound())
        return false;
    Event.Add(Interactions).AddReference(&Key).Add(Character);
    Event.Call();
    return (Event.ResultWord() & 1) != 0;
}

// "Process_Tick", "Process_PreRender" and "Process_PostRender" of the master.
void ScriptProcess(UInteractionMaster* Master, const char16_t* Event, const TArray<UObject*>& Interactions,
                   FScriptEventValue Argument)
{
    // A master without this event is passed over silently; the native handlers still run, since
    // the callers invoke them separately.
    FScriptEventCall Call(Master, FName(Event));
    if (Call.IsFound())
        Call.Add(Interactions).Add(Argument).Call();
}

// The global interactions served natively that have every one of Flags, in order.
TArray<UInteraction*> NativeGlobals(const TArray<UObject*>& Shared, uint32_t Flags)
{
    // The result is a separate list, so a handler may add or remove shared interactions while the
    // caller walks it; such a change takes effect at the next dispatch.
    TArray<UInteraction*> Result;
    for (UObject* Object : Shared)
        if (UInteraction* Interaction = AsInteraction(Object);
            HasFlags(Interaction, Flags | InteractionFlag_NativeHandlers))
            Result.AddItem(Interaction);
    return Result;
}

// The viewports of the master's client (a copy: handlers may change the list).
TArray<UViewport*> ClientViewports(UClient* Client)
{
    return Client ? Client->Viewports : TArray<UViewport*>();
}

// The renders of a copy of the array, from its last element to its first,
// of the script-served interactions that are drawn.
void ScriptRenderEach(const TArray<UObject*>& Interactions, UObject* Canvas, const char16_t* Event)
{
    // The copy keeps the walk valid when a script changes the list while drawing. Going backwards
    // draws element 0 last, so it ends up on top of the others.
    const TArray<UObject*> Copy = Interactions;
    for (int32_t I = Copy.Num() - 1; I >= 0; --I)
    {
        UInteraction* Interaction = AsInteraction(Copy[I]);
        // Natively served interactions get their render calls from DispatchPreRender and
        // DispatchPostRender; drawing them here too would show them twice.
        if (!Interaction || !(Interaction->InteractionFlags & InteractionFlag_Drawn) ||
            (Interaction->InteractionFlags & InteractionFlag_NativeHandlers))
            continue;
        FScriptEventCall Call(Interaction, FName(Event));
        Call.Add(FScriptEventValue(Canvas)).Call();
    }
}

// ---------------------------------------------------------------------------
// Natives.

void ReturnBool(void* Result, bool Value)
{
    if (Result)
    {
        // The script side holds a bool as a 32-bit word, so all four bytes are written.
        const int32_t Word = Value ? 1 : 0;
        std::memcpy(Result, &Word, sizeof(Word));
    }
}

void execInitialize(UObject* Object, void*, void*, uint32_t*)
{
    if (UInteraction* Interaction = AsInteraction(Object))
        Interaction->Initialize();
}

void execConsoleCommand(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // The arguments are read through one advancing reader, so the reads must keep the order of the
    // script declaration.
    const FString& Command = P.GetString();
    UInteraction* Interaction = AsInteraction(Object);
    ReturnBool(Result, Interaction && Interaction->ConsoleCommand(Command.CharsOrEmpty()));
}

void execWorldToScreen(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FVector Location = P.GetStruct<FVector>();
    // NextOmitted has to be asked before Optional, because Optional moves on to the following
    // parameter. The answer is kept to tell an omitted camera location from one given with the
    // default value.
    const bool CameraLocationGiven = !P.NextOmitted();
    const FVector CameraLocation = P.Optional<FVector>(FVector(), 4);
    const bool CameraRotationGiven = !P.NextOmitted();
    const FRotator CameraRotation = P.Optional<FRotator>(FRotator(), 4);
    FVector Answer;
    UInteraction* Interaction = AsInteraction(Object);
    UViewport* Viewport = Interaction ? Interaction->OwningViewport : nullptr;
    // An interaction without a viewport of its own projects through the first viewport of its
    // master's client.
    if (!Viewport && Interaction && Interaction->OwningMaster && Interaction->OwningMaster->Client)
        Viewport = Interaction->OwningMaster->Client->GetFirstViewport();
    if (Viewport)
    {
        // The view actor's camera fills in what the caller left out.
        const FPlayerView View = GetPlayerViewOf(Viewport->Actor);
        Viewport->ProjectToScreen(Location, CameraLocationGiven ? CameraLocation : View.Location,
                                  CameraRotationGiven ? CameraRotation : View.Rotation, Answer);
    }
    if (Result)
        std::memcpy(Result, &Answer, sizeof(Answer));
}

void execTyping_PostRender(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    UObject* Canvas = P.Get<UObject*>();
    UConsole* Console = Cast<UConsole>(Object);
    // The canvas interface is not derived from UObject, so only dynamic_cast can cross over to it.
    // A null canvas, or an object that does not implement the interface, gives null and nothing is
    // drawn.
    if (FInteractionCanvas* Drawing = dynamic_cast<FInteractionCanvas*>(Canvas); Console && Drawing)
        Console->TypingPostRender(*Drawing);
}

// Process_PreRender and Process_PostRender: (interaction array, canvas).
void ProcessRenderNative(void* Params, uint32_t* Bits, const char16_t* Event)
{
    if (!Params)
        return;
    // The array is the first parameter and is read in place at the start of Params, without a
    // copy; ScriptRenderEach makes its own.
    const auto& Interactions = *static_cast<const TArray<UObject*>*>(Params);
    FNativeParams P(Params, Bits);
    // Steps over the array by its size and alignment so that the next read finds the canvas.
    P.Skip(int32_t(sizeof(FArray)), int32_t(alignof(FArray)));
    ScriptRenderEach(Interactions, P.Get<UObject*>(), Event);
}

void execProcess_PreRender(UObject*, void* Params, void*, uint32_t* Bits)
{
    ProcessRenderNative(Params, Bits, u"PreRender");
}

void execProcess_PostRender(UObject*, void* Params, void*, uint32_t* Bits)
{
    ProcessRenderNative(Params, Bits, u"PostRender");
}

const FNativeFunctionRow InteractionNativeRows[] = {
    {1217, &execInitialize, u"UInteraction", u"execInitialize"},
    {1218, &execConsoleCommand, u"UInteraction", u"execConsoleCommand"},
    {1219, &execWorldToScreen, u"UInteraction", u"execWorldToScreen"},
    {3086, &execTyping_PostRender, u"UConsole", u"execTyping_PostRender"},
    {3087, &execProcess_PreRender, u"UInteractionMaster", u"execProcess_PreRender"},
    {3088, &execProcess_PostRender, u"UInteractionMaster", u"execProcess_PostRender"},
};

} // namespace

const FNativeFunctionRow* GetInteractionNativeRows(int32_t& Count)
{
    // Derived from the table, so an added row is counted without another edit.
    Count = int32_t(sizeof(InteractionNativeRows) / sizeof(InteractionNativeRows[0]));
    return InteractionNativeRows;
}

// ---------------------------------------------------------------------------
// Interactions.

void UInteractions::StaticConstructor(UObject* Defaults)
{
    // The enumeration has to sit inside the class itself, because FindKeyEnum searches there. If
    // the class already holds one, it is kept.
    MakeNativeKeyEnum(Defaults->GetClass());
}

void UInteraction::SerializeContents(FSerializer& Ar)
{
    UInteractions::SerializeContents(Ar);
    // The owners are visited only by passes that neither load nor save, such as a walk over
    // references. They are links of the running game and stay out of the stored data.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, OwningViewport);
        ObjStream::TypedRef(Ar, OwningMaster);
    }
}

void UInteraction::NotifyMessage(const FString&, int32_t)
{
}

int32_t UInteraction::KeyType(uint8_t&, char16_t)
{
    return 0;
}

int32_t UInteraction::KeyEvent(uint8_t&, uint8_t&, float)
{
    return 0;
}

void UInteraction::Tick(float)
{
}

void UInteraction::PreRender(UObject*)
{
}

void UInteraction::PostRender(UObject*)
{
}

void UInteraction::Initialize()
{
    CreateStateFrame();
    FScriptEventCall(this, FName(u"Initialized")).Call();
}

bool UInteraction::ConsoleCommandAllowed(const char16_t* Command)
{
    // Cursor is a fresh copy for each word, so a match that advances it leaves Command whole for
    // the later Exec. Only the leading word is tested; whatever follows it is accepted.
    for (const char16_t* Word : {u"SHOT", u"SAY", u"TEAMSAY", u"QUIT", u"EXIT"})
    {
        const char16_t* Cursor = Command;
        if (TryConsumeCommand(Word, Cursor))
            return true;
    }
    return false;
}

bool UInteraction::ConsoleCommand(const char16_t* Command)
{
    if (!OwningMaster)
    {
        FLogOutput::WriteLine(GWarningOutput,
                              u"Attempt to execute a console command through an Interaction that is without a master");
        return false;
    }
    // The command goes to the first viewport of the client even when the interaction has an
    // OwningViewport. A missing viewport, a null command and a refused word all answer false
    // without a log line; only a missing master is reported.
    UViewport* Viewport = OwningMaster->Client ? OwningMaster->Client->GetFirstViewport() : nullptr;
    if (!Viewport || !Command || !ConsoleCommandAllowed(Command))
        return false;
    return Viewport->Exec(Command, *GLogOutput) != 0;
}

// ---------------------------------------------------------------------------
// The console.

UConsole::UConsole()
{
    // InteractionFlag_Ticked is left out, so with these flags NativeGlobals does not pick the
    // console for DispatchTick.
    InteractionFlags = InteractionFlag_AcceptsInput | InteractionFlag_Drawn | InteractionFlag_NativeHandlers;
    HistoryCursor = 0;
}

void UConsole::SerializeContents(FSerializer& Ar)
{
    UInteraction::SerializeContents(Ar);
    // Unlike the owners in the base class, the two textures take part in every pass, loading and
    // saving included. The order of these calls is the order in the stream.
    ObjStream::TypedRef(Ar, TypingBackground);
    ObjStream::TypedRef(Ar, TypingTopLine);
}

// Opening and closing do the same reset: the line is emptied and the cursor set past the newest
// history entry. A caller that still needs the typed text must copy it first.
void UConsole::SetTyping(bool Typing)
{
    bTyping = Typing ? 1 : 0;
    TypingLine.Empty();
    HistoryCursor = History.Num();
}

void UConsole::SubmitTypingLine()
{
    // Copied before SetTyping empties it. The console is closed before the command runs, so the
    // command finds it already shut.
    FString Line = TypingLine;
    SetTyping(false);
    int32_t Start = 0;
    while (Start < Line.Len() && Line[Start] == u' ')
        ++Start;
    // Drops leading spaces only: for "  QUIT" the length is 6 and Start 2, so the last 4
    // characters remain. A line of nothing but spaces becomes empty and is neither remembered nor
    // run.
    Line = Line.Suffix(Line.Len() - Start);
    if (Line.IsEmpty())
        return;
    History.AddItem(Line);
    // The oldest lines sit at the front: a 17th entry removes one at index 0. Repeated lines are
    // kept as separate entries.
    if (History.Num() > ConsoleHistoryCount)
        History.Remove(0, History.Num() - ConsoleHistoryCount);
    // SetTyping placed the cursor by the old count; after the add and the trim it must be set
    // again to stay past the newest entry.
    HistoryCursor = History.Num();
    FLogOutput::WriteFormatted(GLogOutput, u"(>%s", *Line);
    // False covers both a command that ConsoleCommandAllowed refuses and one the viewport does not
    // handle, so the message serves for both. The line is in the history either way.
    if (!ConsoleCommand(*Line))
        FLogOutput::WriteFormatted(GLogOutput, u"The console does not run '%s'", *Line);
}

// Works in two modes. While closed it consumes only a press of ConsoleKey and lets everything else
// through; while open it consumes every event but acts on presses alone.
int32_t UConsole::KeyEvent(uint8_t& Key, uint8_t& Kind, float)
{
    if (!bTyping)
    {
        if (Kind != InputEventKind::Press || Key != ConsoleKey)
            return 0;
        SetTyping(true);
        return 1;
    }
    // While the line is open the game sees no key.
    if (Kind != InputEventKind::Press)
        return 1;
    switch (Key)
    {
    case InputKey::Escape: SetTyping(false); break;
    case InputKey::Enter: SubmitTypingLine(); break;
    case InputKey::Backspace:
        // An empty line is left alone, as its prefix length would be -1.
        if (!TypingLine.IsEmpty())
            TypingLine = TypingLine.Prefix(TypingLine.Len() - 1);
        break;
    case InputKey::Up:
        // With three entries the cursor rests at 3, so the first Up shows entry 2, the newest. At
        // entry 0 it stops and the line stays as it is.
        if (HistoryCursor > 0)
            TypingLine = History[--HistoryCursor];
        break;
    case InputKey::Down:
        // Moves towards newer entries: from cursor 1 of three it shows entry 2. From the newest
        // entry, or when not browsing, it returns to the resting position with an empty line. An
        // empty history compares 0 < -1 and also ends there.
        if (HistoryCursor < History.Num() - 1)
            TypingLine = History[++HistoryCursor];
        else
        {
            HistoryCursor = History.Num();
            TypingLine.Empty();
        }
        break;
    default:
        // ConsoleKey is a variable and cannot be a case label. The fixed keys are matched first,
        // so a console key set to one of them would open the console but not close it.
        if (Key == ConsoleKey)
            SetTyping(false);
        break;
    }
    return 1;
}

int32_t UConsole::KeyType(uint8_t&, char16_t Character)
{
    if (!bTyping)
        return 0;
    // The console key's own character does not join the line.
    const bool Printable = Character >= 0x20 && Character != 0x7F && Character != u'`' && Character != u'~';
    // Control characters such as those of Backspace and Enter are dropped here because KeyEvent
    // handles these keys. Dropped characters, and those beyond the length limit, still count as
    // consumed so that nothing behind the console receives them.
    if (Printable && TypingLine.Len() < ConsoleMaxLineLength)
    {
        const char16_t Text[2] = {Character, 0};
        TypingLine += Text;
    }
    return 1;
}

void UConsole::PostRender(UObject* Canvas)
{
    if (!bTyping)
        return;
    if (FInteractionCanvas* Drawing = dynamic_cast<FInteractionCanvas*>(Canvas))
        TypingPostRender(*Drawing);
}

void UConsole::TypingPostRender(FInteractionCanvas& Canvas)
{
    float ClipX = 0.0f, ClipY = 0.0f;
    Canvas.GetClipSize(ClipX, ClipY);
    Canvas.SetStyle(1);
    // The font must be chosen before StrLen, which measures in the current font; the positions
    // below all depend on that height.
    Canvas.UseSecondFont();
    const FString Text = FString(u"(>") + TypingLine + u"_";
    float XL = 0.0f, YL = 0.0f;
    Canvas.StrLen(*Text, XL, YL);
    // A texture the console lacks is left out rather than reported each frame.
    Canvas.SetPos(0.0f, ClipY - 22.0f - YL);
    if (TypingBackground)
        Canvas.DrawMaterialTile(TypingBackground, ClipX, YL + 6.0f, 0.0f, 0.0f, 32.0f, 32.0f);
    Canvas.SetPos(0.0f, ClipY - 24.0f - YL);
    // Set after the background tile, so the colour applies to the top line and the text but not to
    // the background.
    Canvas.SetDrawColor(0, 128, 0);
    if (TypingTopLine)
        Canvas.DrawMaterialTile(TypingTopLine, ClipX, 2.0f, 0.0f, 0.0f, 32.0f, 32.0f);
    Canvas.SetPos(0.0f, ClipY - 19.0f - YL);
    Canvas.SetCenter(false);
    Canvas.DrawText(*Text, false);
}

// ---------------------------------------------------------------------------
// The master.

void UInteractionMaster::SerializeContents(FSerializer& Ar)
{
    // The script-visible lists and references are passed on in all modes; the viewports' lists are
    // added only for passes that are not streaming data.
    UInteractions::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, Client);
    ObjStream::TypedRef(Ar, Console);
    ObjStream::TypedRefs(Ar, SharedInteractions);
    // The viewports' own interactions live as long as the master does.
    if (!Ar.IsLoading() && !Ar.IsSaving() && Client)
        for (UViewport* Viewport : Client->Viewports)
            if (Viewport)
                ObjStream::TypedRefs(Ar, Viewport->ViewportInteractions);
}

// Stops at the first consumer. Only the key of a stick event is translated, by the sign of Delta:
// JoyY at -0.5 becomes Down, and a Delta of exactly 0 counts as Right or Up. The kind stays as it
// came, so an axis event is not taken for a press.
int32_t UInteractionMaster::DispatchKeyEvent(int32_t InKey, int32_t InKind, float Delta)
{
    // The stick is a set of arrow keys to the interactions.
    if (InKey == InputKey::JoyX)
        InKey = Delta < 0.0f ? InputKey::Left : InputKey::Right;
    else if (InKey == InputKey::JoyY)
        InKey = Delta < 0.0f ? InputKey::Down : InputKey::Up;
    // Local byte copies: a change made by one stage reaches the next ones, but not the caller.
    uint8_t Key = uint8_t(InKey);
    uint8_t Kind = uint8_t(InKind);
    if (ScriptKeyEvent(this, SharedInteractions, Key, Kind, Delta))
        return 1;
    for (UInteraction* Interaction : NativeGlobals(SharedInteractions, InteractionFlag_AcceptsInput))
        if (Interaction->KeyEvent(Key, Kind, Delta))
            return 1;
    // Viewport lists are offered through the script event alone; the native handlers are called
    // just for the shared list.
    for (UViewport* Viewport : ClientViewports(Client))
        if (Viewport && ScriptKeyEvent(this, Viewport->ViewportInteractions, Key, Kind, Delta))
            return 1;
    return 0;
}

int32_t UInteractionMaster::DispatchKeyType(int32_t InKey, int32_t Character)
{
    // The script takes the character as a one-character string and the native handlers as a
    // char16_t. Both are cut to 16 bits, and character 0 gives the script an empty string.
    const char16_t Text[2] = {char16_t(Character), 0};
    const FString CharacterText(Text);
    uint8_t Key = uint8_t(InKey);
    if (ScriptKeyType(this, SharedInteractions, Key, CharacterText))
        return 1;
    for (UInteraction* Interaction : NativeGlobals(SharedInteractions, InteractionFlag_AcceptsInput))
        if (Interaction->KeyType(Key, char16_t(Character)))
            return 1;
    for (UViewport* Viewport : ClientViewports(Client))
        if (Viewport && ScriptKeyType(this, Viewport->ViewportInteractions, Key, CharacterText))
            return 1;
    return 0;
}

// The shared list is ticked before the viewports' lists, the opposite of the render order. Nothing
// can consume a tick, so each stage runs regardless of the others.
void UInteractionMaster::DispatchTick(float DeltaSeconds)
{
    ScriptProcess(this, u"Process_Tick", SharedInteractions, FScriptEventValue(DeltaSeconds));
    for (UInteraction* Interaction : NativeGlobals(SharedInteractions, InteractionFlag_Ticked))
        Interaction->Tick(DeltaSeconds);
    for (UViewport* Viewport : ClientViewports(Client))
        if (Viewport)
            ScriptProcess(this, u"Process_Tick", Viewport->ViewportInteractions, FScriptEventValue(DeltaSeconds));
}

// Runs the stages of the input dispatch in reverse, so what is offered input first is drawn last.
void UInteractionMaster::DispatchPreRender(UObject* Canvas)
{
    for (UViewport* Viewport : ClientViewports(Client))
        if (Viewport)
            ScriptProcess(this, u"Process_PreRender", Viewport->ViewportInteractions, FScriptEventValue(Canvas));
    for (UInteraction* Interaction : NativeGlobals(SharedInteractions, InteractionFlag_Drawn))
        Interaction->PreRender(Canvas);
    ScriptProcess(this, u"Process_PreRender", SharedInteractions, FScriptEventValue(Canvas));
}

void UInteractionMaster::DispatchPostRender(UObject* Canvas)
{
    // The same order as in DispatchPreRender, which puts the shared script interactions over the
    // native ones, and both over those of the viewports.
    for (UViewport* Viewport : ClientViewports(Client))
        if (Viewport)
            ScriptProcess(this, u"Process_PostRender", Viewport->ViewportInteractions, FScriptEventValue(Canvas));
    for (UInteraction* Interaction : NativeGlobals(SharedInteractions, InteractionFlag_Drawn))
        Interaction->PostRender(Canvas);
    ScriptProcess(this, u"Process_PostRender", SharedInteractions, FScriptEventValue(Canvas));
}

UObject* UInteractionMaster::AddInteraction(const char16_t* ClassPath, UViewport* Viewport)
{
    FScriptEventCall Script(this, FName(u"AddInteraction"));
    if (Script.IsFound())
    {
        Script.Add(FString(ClassPath)).Add(FScriptEventValue(static_cast<UObject*>(Viewport))).Call();
        UObject* Added = nullptr;
        // Without a result slot Added stays null. Whatever the script answered is final: a null
        // from it does not lead to the native path below.
        if (const uint8_t* Slot = Script.ResultSlot())
            std::memcpy(&Added, Slot, sizeof(Added));
        return Added;
    }
    auto* Class =
        Cast<UClass>(UObject::LoadObjectByPath(UClass::StaticClass(), nullptr, ClassPath, nullptr, LOAD_Quiet));
    // This check is what makes the static_cast of the new object valid; a path that loads some
    // other class must not get past it.
    if (!Class || !Class->IsChildOf(UInteraction::StaticClass()))
    {
        ObjectWarning(NAME_Warning, u"AddInteraction: '%s' is not an interaction class", ClassPath ? ClassPath : u"");
        return nullptr;
    }
    // The object gets no name of its own. Adding it to SharedInteractions below lets the master's
    // SerializeContents report it as referenced.
    auto* Interaction = static_cast<UInteraction*>(UObject::MakeObject(Class, GetTransientPackage(), FName(), 0));
    if (!Interaction)
        return nullptr;
    // The owners and the list entry have to be in place before Initialize, because its
    // "Initialized" event may already run a console command, and ConsoleCommand refuses to work
    // without a master.
    Interaction->OwningMaster = this;
    Interaction->OwningViewport = Viewport;
    SharedInteractions.AddItem(Interaction);
    Interaction->Initialize();
    return Interaction;
}
