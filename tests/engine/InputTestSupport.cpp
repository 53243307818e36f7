/*
 * Builds, for each test, script classes at run time, native functions that note their calls as
 * text, and a client, viewport, input and player wired together by hand. SetUp registers the
 * natives and builds the classes; a test then sets the input config and calls MakeWorld, which
 * creates the engine side around the objects already made. Events go in through the engine, and
 * their effects are read back from the player's members by name, from the viewport's records or
 * from the shared list of calls. That list and several engine globals outlive a test, so SetUp and
 * TearDown reset them.
 */
#include "InputTestSupport.h"

#include "object/ScriptAssembler.h"

#include "EngineTestClient.h"
#include "core/SettingsStore.h"
#include "engine/EngineGlobals.h"
#include "engine/PendingSubsystems.h"
#include "engine/actor/InfoActors.h"
#include "engine/input/InputBindings.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptVM.h"

#include <string>

MG_IMPLEMENT_CLASS(UInputTestViewport)

using namespace ScriptAsm;

namespace
{
// These numbers are the only link between a native function and its script declaration: SetUp
// registers the function under one, and BuildClasses declares the script function with the same
// one.
constexpr int32_t SwitchWeaponIndex = 4001;
constexpr int32_t GrabIndex = 4002;
constexpr int32_t TeaseIndex = 4003;
constexpr int32_t TauntIndex = 4004;
constexpr int32_t SimpleStringIndex = 4005;

std::u16string Number(int32_t Value)
{
    std::string Text = std::to_string(Value);
    return std::u16string(Text.begin(), Text.end());
}

// std::to_string prints a float with six decimals, so the padding is cut to keep expected texts
// short: 2.5 gives "2.500000" and then "2.5".
std::u16string NumberF(float Value)
{
    std::string Text = std::to_string(Value);
    Text.erase(Text.find_last_not_of('0') + 1);
    // A whole number is left with a bare point, as 3.0 becomes "3.", so the point goes too. The
    // trimming of zeros stopped at that point, which is why 10.0 ends as "10" and not "1".
    if (!Text.empty() && Text.back() == '.')
        Text.pop_back();
    return std::u16string(Text.begin(), Text.end());
}

void SwitchWeapon(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    RecordedCalls().push_back(u"SwitchWeapon " + Number(P.Get<int32_t>()));
}

void Grab(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // Arguments are taken in the order BuildClasses declares them. Separate statements fix that
    // order, which reads placed inside one + expression would not. A null object is recorded as
    // "None".
    UObject* Who = P.Get<UObject*>();
    const int32_t Amount = P.Get<int32_t>();
    RecordedCalls().push_back(u"Grab " + std::u16string(Who ? Who->GetName() : u"None") + u" " + Number(Amount));
}

void Tease(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // Asked before Optional reads the argument, because afterwards a left-out Style and a passed
    // empty name would both be the default FName.
    const bool Omitted = P.NextOmitted();
    const FName Style = P.Optional<FName>(FName());
    RecordedCalls().push_back(u"Tease " + (Omitted ? std::u16string(u"omitted") : std::u16string(Style.GetText())));
}

void Taunt(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const FName Mood = P.Get<FName>();
    const std::u16string Line = P.GetString().CharsOrEmpty();
    RecordedCalls().push_back(u"Taunt " + std::u16string(Mood.GetText()) + u" " + Line);
}

// The fields are joined with "|" because the text may itself hold spaces: "hi there", 1, 2, 2.5 is
// recorded as "Message hi there|1|2|2.5".
void SimpleStringToTeam(UObject*, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const std::u16string Text = P.GetString().CharsOrEmpty();
    const int32_t Team = P.Get<int32_t>();
    const uint8_t Kind = P.Get<uint8_t>();
    const float Seconds = P.Get<float>();
    RecordedCalls().push_back(u"Message " + Text + u"|" + Number(Team) + u"|" + Number(Kind) + u"|" + NumberF(Seconds));
}

// Adds an object member and sets the class it may refer to, so that class must be finished before
// this is called.
template <class T>
T* ObjectMember(FScriptClassBuilder& Builder, const char16_t* Name, UClass* Of)
{
    T* Property = Builder.Member<T>(Name);
    Property->ObjectClass = Of;
    return Property;
}
} // namespace

std::vector<std::u16string>& RecordedCalls()
{
    // One list for the whole process, created on first use. It keeps its entries between tests
    // until SetUp clears it.
    static std::vector<std::u16string> Calls;
    return Calls;
}

// ---------------------------------------------------------------------------
// The viewport.

int32_t UInputTestViewport::Exec(const char16_t* Command, FLogOutput& Output)
{
    // Recorded before anything runs, so a forwarded command is listed too. A null command is kept
    // as an empty string.
    Commands.push_back(Command ? Command : u"");
    // An exact, case-sensitive match: REBUILD makes the attached input restore its default
    // bindings, whether or not the command is also forwarded.
    if (Commands.back() == u"REBUILD" && Input)
        Input->RestoreDefaultBindings();
    if (ForwardToEngine && Client && Client->Engine)
        return Client->Engine->Exec(Command, Output);
    return 1;
}

void UInputTestViewport::PollDevices(int32_t Reset, float)
{
    // Only polls that ask for a reset are counted; ordinary polls leave no trace.
    if (Reset)
        ++DeviceResets;
}

void UInputTestViewport::GetKeyNameText(int32_t Key, FString& Out)
{
    // Uses find and not operator[], so asking for an unnamed key does not add it to the test's
    // table.
    auto Found = KeyNames.find(Key);
    Out = Found == KeyNames.end() ? u"UNKNOWN" : Found->second.c_str();
}

int32_t UInputTestViewport::StartForceFeedback(int32_t EffectIndex, uint8_t Intensity, int32_t Reuse)
{
    // Effect 3 at intensity 200 without reuse is kept as "3 200 0".
    Effects.push_back(Number(EffectIndex) + u" " + Number(Intensity) + u" " + Number(Reuse));
    return 0;
}

// ---------------------------------------------------------------------------
// The fixture.

void InputTest::SetUp()
{
    EngineTest::SetUp();
    RecordedCalls().clear();
    ScriptsEnabled = 1;
    // The class is only queued here; the next call processes the queue, before MakeWorld creates a
    // viewport of it.
    RegisterNativeClass<UInputTestViewport>(FName(u"Engine"), CLASS_Transient, UClient::StaticClass());
    ProcessPendingRegistrations();
    UClass::RegisterNativeFunction(SwitchWeaponIndex, &SwitchWeapon, u"ATestPlayerController", u"execSwitchWeapon");
    UClass::RegisterNativeFunction(GrabIndex, &Grab, u"ATestPlayerController", u"execGrab");
    UClass::RegisterNativeFunction(TeaseIndex, &Tease, u"ATestPlayerController", u"execTease");
    UClass::RegisterNativeFunction(TauntIndex, &Taunt, u"ATestPlayerController", u"execTaunt");
    UClass::RegisterNativeFunction(SimpleStringIndex, &SimpleStringToTeam, u"ATestMessageManager",
                                   u"execSimpleStringToTeam");
    BuildClasses();
}

void InputTest::TearDown()
{
    // MakeWorld points this global at the test's engine, so it is cleared before the base fixture
    // tears down.
    GEngine = nullptr;
    ResetInputPropertyCache();
    ScriptsEnabled = 0;
    EngineTest::TearDown();
    ResetNativeTables();
}

void InputTest::BuildClasses()
{
    // Classes are built in order of dependence: the team before the replication info that refers
    // to it, and all of them before the controller.
    Package = FindOrMakePackage(nullptr, FName(u"InputTests"));

    FScriptClassBuilder PawnBuilder(Package, u"TestPawn", AActor::StaticClass());
    PawnClass = PawnBuilder.Finish();

    FScriptClassBuilder TeamBuilder(Package, u"TestTeam", AActor::StaticClass());
    TeamBuilder.Member<UIntProperty>(u"TeamIndex");
    UClass* TeamClass = TeamBuilder.Finish();

    FScriptClassBuilder InfoBuilder(Package, u"TestReplicationInfo", AActor::StaticClass());
    InfoBuilder.Member<UStrProperty>(u"PlayerName");
    ObjectMember<UObjectProperty>(InfoBuilder, u"Team", TeamClass);
    UClass* InfoClass = InfoBuilder.Finish();

    FScriptClassBuilder MessageBuilder(Package, u"TestMessageManager", AActor::StaticClass());
    FScriptFunctionBuilder& Message = MessageBuilder.NativeFunction(u"SimpleStringToTeam", SimpleStringIndex);
    Message.Param<UStrProperty>(u"Text");
    Message.Param<UIntProperty>(u"Team");
    Message.Param<UByteProperty>(u"Kind");
    Message.Param<UFloatProperty>(u"Seconds");
    UClass* MessageClass = MessageBuilder.Finish();

    FScriptClassBuilder Controller(Package, u"TestPlayerController", AActor::StaticClass());
    for (const char16_t* Name : {u"bJump", u"bFire", u"bDuck", u"bGrab", u"bCounter", u"bPulse"})
        Controller.Member<UByteProperty>(Name, PropInput);
    // Declared without PropInput, unlike the byte members above, so tests have a member of the
    // same type that is not an input.
    Controller.Member<UByteProperty>(u"bNotInput");
    for (const char16_t* Name : {u"aForward", u"aStrafe", u"aMouseX", u"aTurn"})
        Controller.Member<UFloatProperty>(Name, PropInput);
    Controller.Member<UBoolProperty>(u"bBlockGatedBindings");
    ObjectMember<UObjectProperty>(Controller, u"Pawn", PawnClass);
    ObjectMember<UObjectProperty>(Controller, u"PlayerReplicationInfo", InfoClass);
    ObjectMember<UObjectProperty>(Controller, u"MessageManager", MessageClass);
    ObjectMember<UObjectProperty>(Controller, u"EvolutionManager", AActor::StaticClass());
    Controller.NativeFunction(u"SwitchWeapon", SwitchWeaponIndex).Param<UIntProperty>(u"Slot");
    FScriptFunctionBuilder& GrabFunction = Controller.NativeFunction(u"Grab", GrabIndex);
    GrabFunction.Param<UObjectProperty>(u"Who")->ObjectClass = PawnClass;
    GrabFunction.Param<UIntProperty>(u"Amount");
    Controller.NativeFunction(u"Tease", TeaseIndex).Optional<UNameProperty>(u"Style");
    FScriptFunctionBuilder& TauntFunction = Controller.NativeFunction(u"Taunt", TauntIndex);
    TauntFunction.Param<UNameProperty>(u"Mood");
    TauntFunction.Param<UStrProperty>(u"Line"); // a text takes the rest of the arguments
    ControllerClass = Controller.Finish();

    Pawn = UObject::MakeObject(PawnClass, Package, FName(u"ThePawn"), 0);
    TeamInfo = UObject::MakeObject(TeamClass, Package, FName(u"TheTeam"), 0);
    ReplicationInfo = UObject::MakeObject(InfoClass, Package, FName(u"TheInfo"), 0);
    MessageManager = UObject::MakeObject(MessageClass, Package, FName(u"TheMessages"), 0);
}

void InputTest::SetInputConfig(const char16_t* Text)
{
    GSettingsStore->ParseFileText(u"PC_input", true, FString(Text));
}

void InputTest::MakeWorld()
{
    // Comes before the input object is created further down; TearDown resets the property cache
    // again.
    UInput::StaticRegisterProperties();
    World = MakeEngine();
    GEngine = World;
    Client =
        static_cast<UClient*>(UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
    Client->Engine = World;
    World->Client = Client;
    Viewport =
        static_cast<UInputTestViewport*>(UObject::MakeObject(UInputTestViewport::StaticClass(), Client, FName(), 0));
    Viewport->Client = Client;
    Client->Viewports.AddItem(Viewport);
    Master = static_cast<UInteractionMaster*>(
        UObject::MakeObject(UInteractionMaster::StaticClass(), GetTransientPackage(), FName(), 0));
    Master->Client = Client;
    Client->InteractionMaster = Master;
    Viewport->InteractionMaster = Master;
    Console = Cast<UConsole>(Master->AddInteraction(u"Engine.Console", Viewport));
    Master->Console = Console;

    Player = UObject::MakeObject(ControllerClass, Package, FName(u"ThePlayer"), 0);
    // The controller class exists only at run time and has no C++ fields, so its members are
    // written through the address each property gives within the object.
    ValueAt<UObject*>(Member(u"Pawn")->ElementIn(reinterpret_cast<uint8_t*>(Player))) = Pawn;
    ValueAt<UObject*>(Member(u"PlayerReplicationInfo")->ElementIn(reinterpret_cast<uint8_t*>(Player))) =
        ReplicationInfo;
    ValueAt<UObject*>(Member(u"MessageManager")->ElementIn(reinterpret_cast<uint8_t*>(Player))) = MessageManager;
    Input = static_cast<UInput*>(UObject::MakeObject(UInput::StaticClass(), GetTransientPackage(), FName(), 0));
    Viewport->Input = Input;
    Viewport->Actor = static_cast<AActor*>(Player);
    // Script calls into actors are dropped until their level has begun play.
    ALevelInfo* Info =
        static_cast<ALevelInfo*>(UObject::MakeObject(ALevelInfo::StaticClass(), Package, FName(u"TheLevelInfo"), 0));
    Info->LevelFlags |= LevelInfoFlag_PlayBegun;
    for (UObject* Actor : {Player, Pawn, TeamInfo, ReplicationInfo, MessageManager})
        static_cast<AActor*>(Actor)->Level = Info;
    // Attached only once the viewport has its input and its actor, and the actor its members and
    // level.
    Input->Attach(Viewport);
    // Without this the engine's input entry returns 0 and no interaction sees the key.
    SetMainLoopRunning(true);
}

// Takes the engine's full path, so interactions are offered the event before the bindings. The
// result is 1 when an interaction consumes it; Delta carries the axis value.
int32_t InputTest::Key(int32_t Code, int32_t Kind, float Delta)
{
    return World->InputEvent(Viewport, 0, Code, Kind, Delta);
}

void InputTest::Type(const char16_t* Text)
{
    // Sends character events only, one per UTF-16 unit. Keys such as Enter or Backspace have to go
    // through Press.
    for (; *Text; ++Text)
        World->KeyEvent(Viewport, 0, *Text);
}

// Looks in the controller class only, so the name must be one BuildClasses gave it. A failed
// lookup is reported as a test failure.
UProperty* InputTest::Member(const char16_t* Name) const
{
    UProperty* Property = FindNamedProperty(ControllerClass, Name);
    EXPECT_NE(Property, nullptr) << "no member";
    return Property;
}

uint8_t InputTest::Byte(const char16_t* Name) const
{
    return *Member(Name)->ElementIn(reinterpret_cast<uint8_t*>(Player));
}

float InputTest::Float(const char16_t* Name) const
{
    return ValueAt<float>(Member(Name)->ElementIn(reinterpret_cast<uint8_t*>(Player)));
}

void InputTest::SetFloat(const char16_t* Name, float Value)
{
    // The cast is unchecked: the name must belong to a float member such as aForward.
    ValueAt<float>(Member(Name)->ElementIn(reinterpret_cast<uint8_t*>(Player))) = Value;
}

void InputTest::SetBool(const char16_t* Name, bool Value)
{
    auto* Property = static_cast<UBoolProperty*>(Member(Name));
    // Set through the property, which knows how a bool is stored, and not by a plain write as for
    // a float.
    Property->SetValue(Property->ElementIn(reinterpret_cast<uint8_t*>(Player)), Value);
}

UPlayerProfile* InputTest::MakeProfile()
{
    // Needs MakeWorld first. The profile is created inside the persistent data object, and a
    // second call replaces both.
    World->PersistentData = static_cast<UPersistentData*>(
        UObject::MakeObject(UPersistentData::StaticClass(), GetTransientPackage(), FName(), 0));
    World->PersistentData->Profile = static_cast<UPlayerProfile*>(
        UObject::MakeObject(UPlayerProfile::StaticClass(), World->PersistentData, FName(), 0));
    return World->PersistentData->Profile;
}
