/*
 * Builds a small scripted world for the level tests and logs what happens in it. Event functions
 * assembled here call one native function that appends to a shared event log, while a probe actor
 * adds its ticks to a second log; the tests read both back. Set-up has to register the native
 * functions, then the native classes, and then build the scripted base class, because the classes
 * made later derive from it. A test asks for its level after that, and the spawning and ticking
 * helpers need that level. Both logs outlive a single test, so each set-up empties them.
 */
#include "LevelTestSupport.h"

#include "engine/actor/ActorNatives.h"
#include "engine/actor/NamedEvents.h"
#include "engine/level/ActorKinds.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "object/script/ScriptVM.h"
#include "object/startup/CoreNatives.h"

using namespace ScriptAsm;

namespace
{
// RecordEvent(name Event, optional Object Other, optional int Value, optional name Detail)
void RecordEventNative(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    // The parameters are read one after another, so these reads must follow the order in which
    // SetUp declares them. The optional bits tell which of the last three were passed; the others
    // take the default given here.
    FNativeParams P(Params, OptionalBits);
    const FName Event = P.Get<FName>();
    UObject* Other = P.Optional<UObject*>(nullptr);
    const int32_t Value = P.Optional<int32_t>(0);
    const FName Detail = P.Optional<FName>(FName());
    std::u16string Text = Event.GetText();
    // A detail is joined to the event's name: onSMS with the detail Door is logged as
    // "onSMS:Door".
    if (!Detail.IsNone())
        Text += std::u16string(u":") + Detail.GetText();
    RecordedEvents().push_back({static_cast<AActor*>(Object), Text, Other, Value});
}

// The text is used both as the name of the script function and as the name in the log, so it must
// be spelled exactly as the engine looks the event up.
const char16_t* EventName(EActorEvent Event)
{
    switch (Event)
    {
    case EActorEvent::PreBeginPlay: return u"PreBeginPlay";
    case EActorEvent::BeginPlay: return u"BeginPlay";
    case EActorEvent::PostBeginPlay: return u"PostBeginPlay";
    case EActorEvent::PostNetBeginPlay: return u"PostNetBeginPlay";
    case EActorEvent::Destroyed: return u"Destroyed";
    case EActorEvent::Tick: return u"Tick";
    case EActorEvent::Timer: return u"Timer";
    case EActorEvent::LostChild: return u"LostChild";
    case EActorEvent::GainedChild: return u"GainedChild";
    case EActorEvent::EndState: return u"EndState";
    case EActorEvent::onSMS: return u"onSMS";
    case EActorEvent::ActorIsRelevant: return u"ActorIsRelevant";
    case EActorEvent::UnTouch: return u"UnTouch";
    case EActorEvent::Touch: return u"Touch";
    case EActorEvent::Bump: return u"Bump";
    case EActorEvent::ZoneChange: return u"ZoneChange";
    case EActorEvent::Landed: return u"Landed";
    case EActorEvent::HitWall: return u"HitWall";
    case EActorEvent::PostNetReceive: return u"PostNetReceive";
    case EActorEvent::ClientNameChange: return u"ClientNameChange";
    }
    // Reached by a value without a case above; a new event needs its case, or its function would
    // be named None.
    return u"None";
}
} // namespace

MG_IMPLEMENT_CLASS(ATickProbe)

int32_t ATickProbe::TickActor(float DeltaSeconds, int32_t TickType)
{
    // A handled call isn't always a tick of its own. Comparing the ticked mark before and after
    // the base call logs an actor only when this very call set it, so repeated calls in one tick
    // add one record.
    const bool Before = OwningLevel && HasTickedIn(OwningLevel);
    const int32_t Handled = AActor::TickActor(DeltaSeconds, TickType);
    if (Handled && !Before && OwningLevel && HasTickedIn(OwningLevel))
        TickLog().push_back({this, DeltaSeconds});
    return Handled;
}

std::vector<FTickRecord>& TickLog()
{
    static std::vector<FTickRecord> Log;
    return Log;
}

// A function's static, so the one log is shared by the native function and the tests. The records
// hold plain actor pointers and keep nothing alive.
std::vector<FRecordedEvent>& RecordedEvents()
{
    static std::vector<FRecordedEvent> Events;
    return Events;
}

// Keeps the order of the log, and details stay part of the names.
std::vector<std::u16string> EventsOf(const AActor* Actor)
{
    std::vector<std::u16string> Names;
    for (const FRecordedEvent& Event : RecordedEvents())
        if (Event.Actor == Actor)
            Names.push_back(Event.Event);
    return Names;
}

// Matches the whole text: counting "onSMS" doesn't find an entry logged as "onSMS:Door".
int32_t CountEvents(const AActor* Actor, const std::u16string& Event)
{
    int32_t Count = 0;
    for (const FRecordedEvent& Recorded : RecordedEvents())
        Count += Recorded.Actor == Actor && Recorded.Event == Event ? 1 : 0;
    return Count;
}

void EmitRecord(FScriptAssembler& Code, const char16_t* Event, const UProperty* Other, const UProperty* Value)
{
    // Other and Value are passed by position, so a missing one still needs an empty argument in
    // its place; the native function then uses null or 0. The detail is not written here at all.
    Code.Native(RecordEventNativeIndex, FName(u"RecordEvent")).NameConst(FName(Event));
    if (Other)
        Code.Local(Other);
    else
        Code.Nothing();
    if (Value)
        Code.Local(Value);
    else
        Code.Nothing();
    Code.End();
}

void LevelTest::SetUp()
{
    EngineTest::SetUp();
    // Level tests run on the fixture's own clock, which TearDown takes out again after the base
    // class has finished.
    plat::SetClock(&Clock);
    Package = FindOrMakePackage(nullptr, FName(u"LevelTests"));
    // The tables are emptied before anything is registered, so the indices start without entries
    // from an earlier test.
    ResetNativeTables();
    RegisterCoreNatives();
    RegisterActorNatives();
    // RecordEvent must be in the table before script code that calls it by this index can run.
    UClass::RegisterNativeFunction(RecordEventNativeIndex, &RecordEventNative, u"ATestActor", u"execRecordEvent");
    ScriptsEnabled = 1;
    ResetNamedEventTables();
    ResetActorKindClasses();
    RecordedEvents().clear();
    TickLog().clear();
    // This only queues the class; the call after it carries the registration out.
    RegisterNativeClass<ATickProbe>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();

    // The mirror has to be declared before Vector and Rotator can be looked up in it, and the
    // parameters below need both structs.
    DeclareActorScriptMirror();
    VectorStruct = FindMirrorStruct(u"Vector");
    RotatorStruct = FindMirrorStruct(u"Rotator");

    FScriptClassBuilder B(Package, u"TestActor", AActor::StaticClass());
    // The declared order is Event, Other, Value, Detail, the same in which RecordEventNative reads
    // them.
    FScriptFunctionBuilder& Record = B.NativeFunction(u"RecordEvent", RecordEventNativeIndex);
    Record.Param<UNameProperty>(u"Event");
    Record.Optional<UObjectProperty>(u"Other")->ObjectClass = UObject::StaticClass();
    Record.Optional<UIntProperty>(u"Value");
    Record.Optional<UNameProperty>(u"Detail");

    // The numbers given here and below tie each script function to an entry of the native table,
    // so they have to agree with what RegisterActorNatives puts there. The parameters likewise
    // follow the order in which the native function takes them.
    FScriptFunctionBuilder& SpawnNative = B.NativeFunction(u"Spawn", 278);
    SpawnNative.Param<UObjectProperty>(u"SpawnClass")->ObjectClass = UClass::StaticClass();
    SpawnNative.Optional<UObjectProperty>(u"SpawnOwner")->ObjectClass = AActor::StaticClass();
    SpawnNative.Optional<UNameProperty>(u"SpawnTag");
    SpawnNative.Optional<UStructProperty>(u"SpawnLocation")->StructType = VectorStruct;
    SpawnNative.Optional<UStructProperty>(u"SpawnRotation")->StructType = RotatorStruct;
    SpawnNative.Optional<UBoolProperty>(u"bSpawnFlag");
    SpawnNative.Return<UObjectProperty>()->ObjectClass = AActor::StaticClass();

    B.NativeFunction(u"Destroy", 279).Return<UBoolProperty>();
    FScriptFunctionBuilder& Timer = B.NativeFunction(u"SetTimer", 280);
    Timer.Param<UFloatProperty>(u"Rate");
    Timer.Param<UBoolProperty>(u"bLoop");
    B.NativeFunction(u"SetOwner", 272).Param<UObjectProperty>(u"NewOwner")->ObjectClass = AActor::StaticClass();

    FScriptFunctionBuilder& SetSkin = B.NativeFunction(u"msVisual_SetSkin", 1789);
    SetSkin.Param<UIntProperty>(u"Index");
    SetSkin.Param<UObjectProperty>(u"Skin")->ObjectClass = UObject::StaticClass();
    FScriptFunctionBuilder& InsertSkin = B.NativeFunction(u"msVisual_InsertSkin", 1792);
    InsertSkin.Param<UIntProperty>(u"Index");
    InsertSkin.Param<UIntProperty>(u"Count");
    FScriptFunctionBuilder& RemoveSkin = B.NativeFunction(u"msVisual_RemoveSkin", 1793);
    RemoveSkin.Param<UIntProperty>(u"Index");
    RemoveSkin.Param<UIntProperty>(u"Count");
    FScriptFunctionBuilder& GetSkin = B.NativeFunction(u"msVisual_GetSkin", 1787);
    GetSkin.Param<UIntProperty>(u"Index");
    GetSkin.Return<UObjectProperty>()->ObjectClass = UObject::StaticClass();
    B.NativeFunction(u"msVisual_GetSkinsNumber", 1728).Return<UIntProperty>();
    B.NativeFunction(u"Sleep", 383).Param<UFloatProperty>(u"Seconds");
    // MakeActorClass uses this as the default parent, which is how test classes come by
    // RecordEvent and the other functions above.
    BaseClass = B.Finish();
}

void LevelTest::TearDown()
{
    // Scripts are switched off first, so the tear-down of the objects can't add events to the log
    // just being cleared. The native tables stay until the base class is done.
    ScriptsEnabled = 0;
    ResetNamedEventTables();
    RecordedEvents().clear();
    EngineTest::TearDown();
    ResetNativeTables();
    ResetActorKindClasses();
    plat::ResetClock();
}

// Adds a function that logs its own call. Owner is the state the function belongs to; null puts it
// in the class itself.
FScriptFunctionBuilder& LevelTest::AddRecordingEvent(FScriptClassBuilder& Builder, EActorEvent Event, UStruct* Owner)
{
    FScriptFunctionBuilder& Function = Builder.Function(EventName(Event), 0, Owner);
    FScriptAssembler Code;
    // The parameters must match what the engine passes for the event, even those that aren't
    // logged, since the script finds each one by its place.
    switch (Event)
    {
    case EActorEvent::Tick:
        Function.Param<UFloatProperty>(u"DeltaTime");
        EmitRecord(Code, EventName(Event));
        break;
    case EActorEvent::LostChild:
    case EActorEvent::GainedChild:
    case EActorEvent::UnTouch:
    case EActorEvent::Touch:
    case EActorEvent::Bump:
    case EActorEvent::ZoneChange:
    {
        UObjectProperty* Other = Function.Param<UObjectProperty>(u"Other");
        Other->ObjectClass = UObject::StaticClass();
        EmitRecord(Code, EventName(Event), Other);
        break;
    }
    case EActorEvent::Landed:
        Function.Param<UStructProperty>(u"HitNormal")->StructType = VectorStruct;
        EmitRecord(Code, EventName(Event));
        break;
    case EActorEvent::HitWall:
    {
        // The normal is declared but not logged; it keeps Wall in second place, and Wall is logged
        // as the event's other object.
        Function.Param<UStructProperty>(u"HitNormal")->StructType = VectorStruct;
        UObjectProperty* Wall = Function.Param<UObjectProperty>(u"Wall");
        Wall->ObjectClass = AActor::StaticClass();
        EmitRecord(Code, EventName(Event), Wall);
        break;
    }
    case EActorEvent::onSMS:
    {
        UNameProperty* Name = Function.Param<UNameProperty>(u"EventName");
        UIntProperty* Value = Function.Param<UIntProperty>(u"Value");
        // Written out because EmitRecord has no detail argument. Other is left empty, Value comes
        // third and the message's name last, so the name ends up in the logged text.
        Code.Native(RecordEventNativeIndex, FName(u"RecordEvent")).NameConst(FName(u"onSMS"));
        Code.Nothing().Local(Value).Local(Name).End();
        break;
    }
    default: EmitRecord(Code, EventName(Event)); break;
    }
    Code.ReturnNothing();
    Function.Code(Code);
    return Function;
}

// Extra runs after the recorded events are added and before the class is finished, its last chance
// to add functions or states. A null Super means the test base class.
UClass* LevelTest::MakeActorClass(const char16_t* Name, std::initializer_list<EActorEvent> Recorded,
                                  const FClassExtra& Extra, UClass* Super)
{
    FScriptClassBuilder B(Package, Name, Super ? Super : BaseClass);
    for (EActorEvent Event : Recorded)
        AddRecordingEvent(B, Event);
    if (Extra)
        Extra(B);
    return B.Finish();
}

void LevelTest::MakeLevel()
{
    UObject* Map = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"TestMap"), 0);
    Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Map, FName(u"MyLevel"), 0));
    // A failed assertion leaves only this helper and not the calling test, which would go on with
    // Level still unset.
    ASSERT_NE(Level, nullptr);
    // Spawned before any other actor, so the level info takes entry 0 of the level's list; the
    // list tests count on it.
    Info =
        static_cast<ALevelInfo*>(Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Info, nullptr);
    // Marks play as begun, so actors the tests spawn from here on join a running level.
    Info->LevelFlags |= LevelInfoFlag_PlayBegun;
    Info->LocalPlayerController = Info; // any actor stands in for the local player
    Level->TickParity = 1;              // as for a level the engine builds
}

AActor* LevelTest::Spawn(UClass* Class, AActor* Owner, const FVector& Location)
{
    // The 0 before Owner says the actor belongs to this machine; tests that need a remote one call
    // SpawnActorOfClass themselves.
    return Level->SpawnActorOfClass(Class, FName(), Location, FRotator(), nullptr, 0, Owner);
}

void LevelTest::Tick(float DeltaSeconds)
{
    // The level's clock is scaled by the time dilation here, but Level->Tick gets the plain step:
    // at a dilation of 0.5 a step of 0.2 moves LevelTime by 0.1. Both times are set before the
    // tick, so actors see the new time in it.
    Level->LevelTime += double(DeltaSeconds * Info->TimeDilation);
    Info->TimeSeconds = float(Level->LevelTime);
    Level->Tick(LevelTick_All, DeltaSeconds);
}

// Cleaning up after the tick lets actors destroyed during it stay in place until every actor has
// had its turn.
void LevelTest::Frame(float DeltaSeconds)
{
    Tick(DeltaSeconds);
    Level->CleanupDestroyedActors(0);
}

// Leaves out the null holes and actors already being destroyed, so the result can be shorter than
// the list itself, but it keeps the list's order.
std::vector<AActor*> LevelTest::ListedActors(int32_t ListIndex) const
{
    std::vector<AActor*> Listed;
    for (AActor* Actor : Level->Actors[ListIndex].Actors)
        if (Actor && !Actor->IsBeingDeleted())
            Listed.push_back(Actor);
    return Listed;
}

void LevelTest::Call(AActor* Actor, const char16_t* FunctionName)
{
    FScriptEventCall Call(Actor, FName(FunctionName));
    ASSERT_TRUE(Call.IsFound()) << "no function " << std::string(FunctionName, FunctionName + 0);
    // No arguments are filled in, so this suits functions without parameters.
    Call.Call();
}

void PurgePackageFromMemory(UPackage* Pkg)
{
    // The loaders let go of the package before its objects are marked for removal.
    DetachLoaders(Pkg, 0, 1);
    // The loop only marks; nothing is freed while the iterator is running. With the package and
    // its whole content marked first, the single purge afterwards removes them together, along
    // with other objects that already carry the mark.
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Pkg || UObject::IsInside(*It, Pkg))
            It->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
}
