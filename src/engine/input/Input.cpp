// The input object: class properties, key state, running the bindings, the
// per-frame update and the life of the binding objects.

#include "engine/input/Input.h"

#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "engine/EngineGlobals.h"
#include "engine/LevelRecords.h"
#include "engine/input/InputBindings.h"
#include "engine/input/InputReflection.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"

#include <cstring>
#include <vector>

// Turns key events and axis values into runs of binding objects, whose writes end up as per-frame
// input values on the viewport's actor. Alias and key strings, registered here as config
// properties, are parsed into those objects; RunBindings and FeedAxis set CurrentAction and
// CurrentDelta, which the objects read back while they act. A frame needs SnapshotKeyState first,
// then the device reads, then ApplyHeldKeys, which turns the amounts written in between into
// rates. A command run by an object may rebuild the bindings, so lists emptied during a run are
// parked and freed when the outermost run ends.
MG_IMPLEMENT_CLASS(UInput)

namespace
{

// Objects whose array was emptied while bindings were acting: freed when
// the outermost run ends (a command run by a binding may rebuild them all).
struct FBindingRuns
{
    // Runs now on the stack, nested ones included, for all input objects together; parked objects
    // may be freed only when it is back at 0.
    int32_t Depth = 0;
    std::vector<FInputBinding*> Retired;
};

FBindingRuns& Runs()
{
    static FBindingRuns Instance;
    return Instance;
}

void RetireBindings(TArray<FInputBinding*>& Bindings)
{
    // Outside a run no snapshot refers to the objects, so they can go at once. During one only the
    // list is emptied and the pointers wait in Retired.
    if (Runs().Depth == 0)
    {
        DestroyBindings(Bindings);
        return;
    }
    for (FInputBinding* Binding : Bindings)
        Runs().Retired.push_back(Binding);
    Bindings.Empty();
}

// Lets a snapshot of the objects act; the snapshot outlives a rebuild that
// a command of one of them starts.
class FBindingRun
{
public:
    // The copy is made before Depth rises: if it throws, the destructor does not run and the count
    // is still right.
    explicit FBindingRun(const TArray<FInputBinding*>& Bindings) : Snapshot(Bindings.begin(), Bindings.end())
    {
        ++Runs().Depth;
    }
    ~FBindingRun()
    {
        // Only the outermost run frees. A stick object acting at depth 1 can press a key whose run
        // is depth 2; objects retired there may still be in the outer snapshot, so they live until
        // the count falls from 1 to 0.
        if (--Runs().Depth == 0)
        {
            std::vector<FInputBinding*> Dead;
            // Swapped out first, so that Retired is already empty while the objects are being
            // deleted.
            Dead.swap(Runs().Retired);
            for (FInputBinding* Binding : Dead)
                delete Binding;
        }
    }
    // A copy would lower Depth a second time and free objects that a run still uses.
    FBindingRun(const FBindingRun&) = delete;
    FBindingRun& operator=(const FBindingRun&) = delete;

    std::vector<FInputBinding*> Snapshot;
};

// Guards every array indexed by key code: 0 and 254 pass, -1 and 255 do not.
bool IsKey(int32_t Key)
{
    return Key >= 0 && Key < InputKeyCount;
}

// The byte offset of a member of a value, measured on an instance.
template <class TStruct, class TMember>
int32_t OffsetInside(TMember TStruct::*Member)
{
    static const TStruct Sample{};
    return int32_t(reinterpret_cast<const char*>(&(Sample.*Member)) - reinterpret_cast<const char*>(&Sample));
}

} // namespace

UInput::UInput()
{
    KeyEnum = FindKeyEnum();
}

UInput::~UInput()
{
    TearDownOnceInDestructor();
}

void UInput::TearDown()
{
    // The objects go before the base class tears down; during a run they are parked rather than
    // freed.
    DestroyAllBindings(true);
    // The cache is shared by all input objects; the next GetInputProperties call for a class fills
    // its entry again.
    ResetInputPropertyCache();
    USubsystem::TearDown();
}

void UInput::SerializeContents(FSerializer& Ar)
{
    USubsystem::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, KeyEnum);
    // The binding objects' memory (streams that do not count it ignore it).
    auto CountAll = [&Ar](TArray<FInputBinding*>* Groups, int32_t Count)
    {
        for (int32_t I = 0; I < Count; ++I)
            for (FInputBinding* Binding : Groups[I])
                Binding->CountMemory(Ar);
    };
    CountAll(KeyBindingObjects, InputKeyCount);
    CountAll(AliasBindingObjects, InputAliasCount);
}

int32_t UInput::Exec(const char16_t* Command, FLogOutput& Output)
{
    return ExecInputCommand(Command, Output);
}

// ---------------------------------------------------------------------------
// Class properties.

void UInput::StaticRegisterProperties()
{
    UClass* Class = StaticClass();
    auto* Defaults = static_cast<UInput*>(Class->IsRegistered() ? Class->GetDefaultObject() : nullptr);
    // Member offsets are measured on the default object, so nothing can be declared before it
    // exists.
    if (!Defaults)
        return;
    // The "Aliases" property marks a class that is already set up; a second call skips to reading
    // the config.
    if (!FindNamedProperty(Class, u"Aliases"))
    {
        FSerializer Empty;
        auto* AliasStruct =
            static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Class, FName(u"Alias"), OF_Public));
        if (!AliasStruct)
            return;
        DeclareProperty<UNameProperty>(AliasStruct, u"Alias", OffsetInside(&FInputAlias::Alias), PropConfig);
        DeclareProperty<UStrProperty>(AliasStruct, u"Command", OffsetInside(&FInputAlias::Command), PropConfig);
        // The struct's size and links must be complete before the array property below refers to
        // it.
        AliasStruct->ValueBlockSize = int32_t(sizeof(FInputAlias));
        AliasStruct->LinkProperties(Empty, 0);

        auto* AliasArray = DeclareProperty<UStructProperty>(Class, u"Aliases",
                                                            NativeMemberOffset(Defaults, &UInput::Aliases), PropConfig);
        // Type and element count are filled in before the class is linked at the end of this
        // block.
        AliasArray->StructType = AliasStruct;
        AliasArray->ElementCount = InputAliasCount;

        const int32_t BindingsOffset = NativeMemberOffset(Defaults, &UInput::KeyBindings);
        UEnum* Keys = FindKeyEnum();
        for (int32_t Key = 0; Key < InputKeyCount; ++Key)
        {
            // A code without a name gets no property. The offsets of the others do not shift,
            // since each is computed from the code itself: key 32 always maps to KeyBindings[32].
            const FName KeyName = KeyNameOf(Keys, Key);
            if (KeyName.IsNone())
                continue;
            DeclareProperty<UStrProperty>(Class, KeyName.GetText(), BindingsOffset + Key * int32_t(sizeof(FString)),
                                          PropConfig, FName(u"RawKeys"));
        }
        Class->LinkProperties(Empty, 0);
    }
    Defaults->ReadConfig(Class, 1);
}

// ---------------------------------------------------------------------------
// Key state and bindings.

UObject* UInput::GetViewportActor() const
{
    return Viewport ? Viewport->Actor : nullptr;
}

int32_t UInput::FindAlias(FName Name) const
{
    // Without this test None would match the first unused alias slot.
    if (Name.IsNone())
        return -1;
    for (int32_t I = 0; I < InputAliasCount; ++I)
        if (Aliases[I].Alias == Name)
            return I;
    return -1;
}

void UInput::Attach(UViewport* InViewport)
{
    Viewport = InViewport;
    // Without an actor there is no class whose input properties the parser could look up, so
    // parsing waits for a later attach or rebuild.
    if (GetViewportActor())
    {
        ClearInputState();
        ParseAliases();
        // A second attach parses the strings afresh rather than doubling the objects.
        DestroyAllBindings(false);
        ParseKeyBindings();
    }
    ApplyCurrentProfile();
}

int32_t UInput::UpdateKeyState(int32_t Key, int32_t Kind, float)
{
    // An unknown key has no state to change, so its presses and releases report 0, while other
    // kinds of event pass with 1.
    if (!IsKey(Key))
        return Kind == InputEventKind::Press || Kind == InputEventKind::Release ? 0 : 1;
    if (Kind == InputEventKind::Press)
    {
        // A repeated press of a key that is already down reports 0 and changes nothing.
        if (KeyState[Key])
            return 0;
        KeyState[Key] = 1;
        return 1;
    }
    if (Kind == InputEventKind::Release)
    {
        if (!KeyState[Key])
            return 0;
        KeyState[Key] = 0;
        return 1;
    }
    return 1;
}

int32_t UInput::RunBindings(FLogOutput&, int32_t Key, int32_t Kind, float Delta)
{
    if (!IsKey(Key) || KeyBindingObjects[Key].Num() == 0)
        return 0;
    // The loop walks the snapshot, not KeyBindingObjects, because a binding's command may empty or
    // refill that array.
    FBindingRun Run(KeyBindingObjects[Key]);
    for (FInputBinding* Binding : Run.Snapshot)
    {
        // Set for each object: one that rebuilds the bindings clears them.
        CurrentAction = Kind;
        CurrentDelta = Delta;
        Binding->Act(*this);
    }
    CurrentAction = 0;
    CurrentDelta = 0.0f;
    return 1;
}

void UInput::FeedAxis(int32_t Key, float Value, float Delta)
{
    if (!IsKey(Key) || KeyBindingObjects[Key].Num() == 0)
        return;
    FBindingRun Run(KeyBindingObjects[Key]);
    for (FInputBinding* Binding : Run.Snapshot)
    {
        CurrentAction = InputEventKind::Hold;
        CurrentDelta = Delta;
        // The value must be stored before Act, since the axis objects compute from what SetValue
        // left in them.
        Binding->SetValue(Value);
        Binding->Act(*this);
    }
    CurrentAction = 0;
    CurrentDelta = 0.0f;
}

void UInput::SnapshotKeyState(float Delta)
{
    if (!IsMainLoopRunning() || Delta == -1.0f)
        return;
    std::memcpy(PreviousKeyState, KeyState, sizeof(KeyState));
    // A frame's axes hold what the devices and the held keys give during
    // this read alone: an axis left from the last frame would be made a
    // rate again, and a released key or a still mouse would keep turning.
    if (UObject* Actor = GetViewportActor())
        for (UProperty* Property : GetInputProperties(Actor->GetClass()))
            if (CastToFloatProperty(Property))
                if (uint8_t* Value = MemberAddressOf(Actor, Property))
                    ValueAt<float>(Value) = 0.0f;
}

void UInput::ApplyHeldKeys(float Delta, FLogOutput&)
{
    if (!IsMainLoopRunning())
        return;
    // Stays 0 for a Delta of -1, so held keys do not act and the axes are zeroed below. Otherwise
    // a hold of speed 300 at Delta 0.02 writes 6, and the scale of 50 makes it 300 again, whatever
    // the frame rate.
    float Scale = 0.0f;
    if (Delta != -1.0f)
    {
        for (int32_t Key = 0; Key < InputKeyCount; ++Key)
            if (KeyState[Key])
                RunBindings(*GLogOutput, Key, InputEventKind::Hold, Delta);
        // The frame's amounts become rates; a frame of no time has none.
        Scale = Delta > 0.0f ? 1.0f / Delta : 0.0f;
    }
    // Fetched after the held keys have acted, as one of their commands may have changed the
    // viewport's actor.
    UObject* Actor = GetViewportActor();
    if (!Actor)
        return;
    for (UProperty* Property : GetInputProperties(Actor->GetClass()))
        if (CastToFloatProperty(Property))
            if (uint8_t* Value = MemberAddressOf(Actor, Property))
                ValueAt<float>(Value) *= Scale;
}

void UInput::ClearInputState()
{
    std::memset(KeyState, 0, sizeof(KeyState));
    std::memset(PreviousKeyState, 0, sizeof(PreviousKeyState));
    if (UObject* Actor = GetViewportActor())
        for (UProperty* Property : GetInputProperties(Actor->GetClass()))
            if (uint8_t* Value = MemberAddressOf(Actor, Property))
            {
                // A float needs its whole value cleared; the other input properties are single
                // bytes.
                if (CastToFloatProperty(Property))
                    ValueAt<float>(Value) = 0.0f;
                else
                    *Value = 0;
            }
    CurrentAction = 0;
    CurrentDelta = 0.0f;
    if (Viewport)
        Viewport->PollDevices(1, 0.0f);
}

// ---------------------------------------------------------------------------
// Parsing and rebuilding.

void UInput::ParseAliases()
{
    // The command strings are emptied once parsed, so aliases are parsed a single time until
    // RestoreDefaultBindings refills them and clears the flag.
    if (bAliasesParsed)
        return;
    for (int32_t I = 0; I < InputAliasCount; ++I)
    {
        if (Aliases[I].Alias.IsNone())
            continue;
        ParseInputBinding(*this, Aliases[I].Command.CharsOrEmpty(), AliasBindingObjects[I], false);
        // The alias name stays, because FindAlias still looks it up when key strings are parsed.
        Aliases[I].Command.Empty();
    }
    bAliasesParsed = 1;
}

void UInput::ParseKeyBindings()
{
    for (int32_t Key = 0; Key < InputKeyCount; ++Key)
        if (!KeyBindings[Key].IsEmpty())
            ParseInputBinding(*this, KeyBindings[Key].CharsOrEmpty(), KeyBindingObjects[Key], true);
}

void UInput::DestroyAllBindings(bool AlsoAliases)
{
    for (TArray<FInputBinding*>& Bindings : KeyBindingObjects)
        RetireBindings(Bindings);
    if (AlsoAliases)
        for (TArray<FInputBinding*>& Bindings : AliasBindingObjects)
            RetireBindings(Bindings);
}

void UInput::RebuildBindings()
{
    if (!GetViewportActor())
        return;
    ParseAliases();
    // Parsing appends to the arrays, so the old key objects must leave first or each key would act
    // twice.
    DestroyAllBindings(false);
    ParseKeyBindings();
    ClearInputState();
}

void UInput::RestoreDefaultBindings()
{
    const auto* Defaults = static_cast<const UInput*>(GetClass() ? GetClass()->GetDefaultObject() : nullptr);
    if (Defaults && Defaults != this)
    {
        for (int32_t I = 0; I < InputAliasCount; ++I)
            Aliases[I] = Defaults->Aliases[I];
        for (int32_t Key = 0; Key < InputKeyCount; ++Key)
            KeyBindings[Key] = Defaults->KeyBindings[Key];
    }
    DestroyAllBindings(true);
    // Cleared so that RebuildBindings parses the aliases just copied. Without an actor the rebuild
    // returns early, and the flag lets the next Attach parse them.
    bAliasesParsed = 0;
    RebuildBindings();
}

void UInput::PressSyntheticKey(int32_t Key, bool Press, FLogOutput& Output)
{
    // The range also keeps the latch index within its four slots: 212 gives 0 and 215 gives 3.
    if (Key < InputKey::StickUp || Key > InputKey::StickLeft)
        return;
    // Marked down like a real key, so ApplyHeldKeys runs it as a hold each frame until it is
    // released.
    KeyState[Key] = Press ? 1 : 0;
    AxisButtonLatch[AxisButtonLatchIndex(Key)] = Press ? 1 : 0;
    RunBindings(Output, Key, Press ? InputEventKind::Press : InputEventKind::Release, 0.0f);
}
