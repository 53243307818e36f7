#pragma once
// The fixture of the level and actor tests: the object system with the Core
// and engine classes, the script machine with the Core and actor natives,
// Actor's script side (ActorScriptMirror.h), a clock the tests move, and a
// level built in code with its level info. Script actor classes come from the
// tests' class builder; their event functions record each event they receive
// (with its actor, argument and value) through a test native.

#include "ActorScriptMirror.h"
#include "EngineTestSupport.h"
#include "object/ScriptAssembler.h"

#include "engine/LevelRecords.h"
#include "platform/win32/Clock.h"

#include <functional>
#include <string>
#include <vector>

// Events a test actor class can record.
enum class EActorEvent
{
    PreBeginPlay,
    BeginPlay,
    PostBeginPlay,
    PostNetBeginPlay,
    Destroyed,
    Tick,
    Timer,
    LostChild,
    GainedChild,
    EndState,
    onSMS,
    ActorIsRelevant,
    UnTouch,
    Touch,
    Bump,
    ZoneChange,
    Landed,  // records no argument
    HitWall, // records the wall
    PostNetReceive,
    ClientNameChange,
};

struct FRecordedEvent
{
    AActor* Actor;
    std::u16string Event;
    UObject* Other;
    int32_t Value;
};

// The events recorded so far (in order).
std::vector<FRecordedEvent>& RecordedEvents();
// The names of the events one actor received, in order.
std::vector<std::u16string> EventsOf(const AActor* Actor);
int32_t CountEvents(const AActor* Actor, const std::u16string& Event);

// A native actor class that logs every tick it takes (after its owners'),
// with the delta it was given.
class ATickProbe : public AActor
{
    MG_DECLARE_CLASS(ATickProbe, AActor, u"TickProbe")

public:
    ATickProbe() = default;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
};

struct FTickRecord
{
    AActor* Actor;
    float Delta;
};
std::vector<FTickRecord>& TickLog();

// Native indices of the test natives.
inline constexpr int32_t RecordEventNativeIndex = 4000;

// A script actor class: Super's subclass with recording event functions and
// whatever Extra adds (functions with code, members, states).
using FClassExtra = std::function<void(ScriptAsm::FScriptClassBuilder&)>;

class LevelTest : public EngineTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The script base class of the test actors: declares the natives the
    // tests call from code (RecordEvent, Spawn, Destroy, SetTimer, SetOwner
    // and the skin natives).
    UClass* TestActorClass() const { return BaseClass; }
    UClass* MakeActorClass(const char16_t* Name, std::initializer_list<EActorEvent> Recorded,
                           const FClassExtra& Extra = {}, UClass* Super = nullptr);
    // Adds a recording event function to a class under construction.
    ScriptAsm::FScriptFunctionBuilder& AddRecordingEvent(ScriptAsm::FScriptClassBuilder& Builder, EActorEvent Event,
                                                         UStruct* Owner = nullptr);

    // A new level with its level info (play begun, a local player stand-in).
    void MakeLevel();
    AActor* Spawn(UClass* Class, AActor* Owner = nullptr, const FVector& Location = FVector());
    // One level tick: the level clock advances by the dilated delta first.
    void Tick(float DeltaSeconds);
    // A tick and the clean-up after the frame.
    void Frame(float DeltaSeconds);
    // The actors of list 0 that are not holes, in order.
    std::vector<AActor*> ListedActors(int32_t ListIndex = ActorList_All) const;

    // Runs a function of the actor (through its script call).
    void Call(AActor* Actor, const char16_t* FunctionName);

    plat::ManualClock Clock;
    UPackage* Package = nullptr;
    UClass* BaseClass = nullptr;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    UStruct* VectorStruct = nullptr;
    UStruct* RotatorStruct = nullptr;
};

// A saved package and everything inside it go from memory (its loaders
// detached), so the next load reads the file.
void PurgePackageFromMemory(UPackage* Pkg);

// The bytecode of one recording call: RecordEvent(Event, Other, Value).
void EmitRecord(ScriptAsm::FScriptAssembler& Code, const char16_t* Event, const UProperty* Other = nullptr,
                const UProperty* Value = nullptr);
