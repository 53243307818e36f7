// Binding objects, the player controller's input properties and the parser
// of binding strings.

#include "engine/input/InputBindings.h"

#include "core/CommandParse.h"
#include "core/HashMap.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "core/Serializer.h"
#include "engine/input/Input.h"
#include "engine/input/InputReflection.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/ScriptVM.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Characters of one command of a binding string, and of a property name.
constexpr int32_t SegmentCapacity = 256;
// Also limits the function name after "Function" and the word after the two stick-button commands.
constexpr int32_t PropertyNameCapacity = 64;

// ---------------------------------------------------------------------------
// Input properties.

TMapBase<UClass*, TArray<UProperty*>>& PropertyCache()
{
    // Keyed by class and holding plain property pointers, hence the reset when an input object is
    // torn down.
    static TMapBase<UClass*, TArray<UProperty*>> Cache;
    return Cache;
}

bool IsInputProperty(UProperty* Property)
{
    // Arrays are refused because the bindings read and write the slot as one single byte or float.
    return Property && (Property->PropFlags & PropInput) && Property->ElementCount == 1 &&
           (CastToByteProperty(Property) || CastToFloatProperty(Property));
}

// The property's value in Actor, or null when Actor's class lacks it.
uint8_t* InputValueOf(UObject* Actor, UProperty* Property, UClass* PropertyClass)
{
    // The property was looked up in the class the actor had at parse time. The viewport may have
    // another actor by now; its class must be that one or derive from it for the property's offset
    // to be valid.
    if (!Actor || !Property || !Actor->GetClass() || !Actor->GetClass()->IsChildOf(PropertyClass))
        return nullptr;
    return MemberAddressOf(Actor, Property);
}

// ---------------------------------------------------------------------------
// The binding kinds.

// A binding of a byte or float property of the player controller.
class FPropertyBinding : public FInputBinding
{
public:
    FPropertyBinding(UProperty* InProperty, UClass* InClass) : Property(InProperty), PropertyClass(InClass) {}

protected:
    // Resolved anew at each act, so no address into an actor is kept between events.
    uint8_t* Value(UInput& Input) const { return InputValueOf(Input.GetViewportActor(), Property, PropertyClass); }
    bool Blocked(UInput& Input, bool Gated) const
    {
        // Callers test Value first, so the actor is known to exist when the flag is read.
        return Gated && ReadBoolMember(Input.GetViewportActor(), u"bBlockGatedBindings");
    }

    UProperty* Property;
    UClass* PropertyClass;
};

// Holds a byte at 1 from press to release. Other actions, such as the per-frame hold, leave it
// alone, and a blocked gated button changes nothing on either event.
class FButtonBinding final : public FPropertyBinding
{
public:
    FButtonBinding(UProperty* InProperty, UClass* InClass, bool InGated)
        : FPropertyBinding(InProperty, InClass), Gated(InGated)
    {
    }
    void Act(UInput& Input) override
    {
        uint8_t* Byte = Value(Input);
        if (!Byte || Blocked(Input, Gated))
            return;
        if (Input.CurrentAction == InputEventKind::Press)
            *Byte = 1;
        else if (Input.CurrentAction == InputEventKind::Release && *Byte)
            *Byte = 0;
    }

private:
    bool Gated;
};

// Each press flips the byte's top bit: 0 becomes 0x80 and the next press makes it 0 again. The
// lower bits survive, so a 1 written by a button becomes 0x81.
class FToggleBinding final : public FPropertyBinding
{
public:
    FToggleBinding(UProperty* InProperty, UClass* InClass, bool InGated)
        : FPropertyBinding(InProperty, InClass), Gated(InGated)
    {
    }
    void Act(UInput& Input) override
    {
        uint8_t* Byte = Value(Input);
        if (Byte && !Blocked(Input, Gated) && Input.CurrentAction == InputEventKind::Press)
            *Byte ^= 0x80;
    }

private:
    bool Gated;
};

// Sets the byte to 1 on a press and ignores the release. The object never clears it; whoever reads
// the byte has to, or ClearInputState does.
class FPulseBinding final : public FPropertyBinding
{
public:
    using FPropertyBinding::FPropertyBinding;
    void Act(UInput& Input) override
    {
        if (uint8_t* Byte = Value(Input); Byte && Input.CurrentAction == InputEventKind::Press)
            *Byte = 1;
    }
};

// Adds one for each press, so several presses between two reads are not lost. The byte wraps from
// 255 to 0.
class FCountBinding final : public FPropertyBinding
{
public:
    using FPropertyBinding::FPropertyBinding;
    void Act(UInput& Input) override
    {
        if (uint8_t* Byte = Value(Input); Byte && Input.CurrentAction == InputEventKind::Press)
            *Byte = uint8_t(*Byte + 1);
    }
};

// Writes a frame's amount to a float property, which ApplyHeldKeys later divides by the frame
// time. A positive SpeedBase selects the direct mode, where Speed is the stick's position;
// otherwise Speed is the factor itself.
class FAxisBinding final : public FPropertyBinding
{
public:
    FAxisBinding(UProperty* InProperty, UClass* InClass, float InSpeed, float InSpeedBase, int32_t InInvert,
                 float InDeadZone)
        : FPropertyBinding(InProperty, InClass), Speed(InSpeed), SpeedBase(InSpeedBase), DeadZone(InDeadZone),
          Invert(InInvert)
    {
    }
    void Act(UInput& Input) override
    {
        uint8_t* Slot = Value(Input);
        const int32_t Action = Input.CurrentAction;
        // Presses and releases are ignored: a held key contributes through the hold that
        // ApplyHeldKeys runs each frame.
        if (!Slot || (Action != InputEventKind::Hold && Action != InputEventKind::Axis))
            return;
        float& V = ValueAt<float>(Slot);
        if (SpeedBase > 0.0f)
        {
            // A direct axis: the stick's value beyond the dead zone, rescaled
            // to the range left. A dead zone of the whole range leaves the
            // value as it is (nothing lies outside it).
            const float Range = 1.0f - DeadZone;
            // Inside the dead zone nothing is written, and the axis keeps the 0 that
            // SnapshotKeyState gave it at the start of the frame.
            if (std::fabs(Speed) > DeadZone && Range > 0.0f)
            {
                // Subtracting the dead zone makes the output start from 0 at its edge instead of
                // jumping. With DeadZone 0.2 and Speed 0.6 the result is 0.4 / 0.8 = 0.5; a Speed
                // of 1 still gives 1, and negative values mirror this.
                const float Outside = (Speed > 0.0f ? Speed - DeadZone : Speed + DeadZone) / Range;
                V = float(Invert) * Input.CurrentDelta * SpeedBase * Outside;
            }
            return;
        }
        // For an axis event CurrentDelta carries the event's own amount: 5 with Speed 2 and Invert
        // 1 gives 1. For a hold it is the frame time.
        if (Action == InputEventKind::Axis)
            V = float(Invert) * Input.CurrentDelta * Speed * 0.1f;
        else
            V = float(Invert) * Input.CurrentDelta * Speed;
    }
    // Replaces the speed parsed from the string, so an object fed by FeedAxis works with the
    // latest value, not with its SPEED= setting.
    void SetValue(float InValue) override { Speed = InValue; }
    void Modify(const char16_t* Text) override
    {
        // Each setting goes straight into its field, so the object can be changed without parsing
        // its string again.
        ReadParamInt(u"INVERT=", Text, Invert);
        ReadParamFloat(u"SPEED=", Text, Speed);
        ReadParamFloat(u"SPEEDBASE=", Text, SpeedBase);
        ReadParamFloat(u"DEADZONE=", Text, DeadZone);
        const char16_t* Cursor = Text;
        // Only recognised at the start of the text. It flips the current sign, so giving it twice
        // restores the first direction, whereas INVERT= sets the factor outright.
        if (TryConsumeCommand(u"INVERTAXIS", Cursor))
            Invert = -Invert;
    }

    float Speed;
    float SpeedBase;
    float DeadZone;
    // A factor rather than a flag: 1 is normal, -1 is reversed, and any other number scales the
    // axis too.
    int32_t Invert;
};

// The latch of a stick-as-buttons key.
uint8_t& Latch(UInput& Input, int32_t Key)
{
    // Key must be one of the four stick keys, as the index is not checked here.
    return Input.AxisButtonLatch[AxisButtonLatchIndex(Key)];
}

// Turns a stick axis into presses of the four stick keys. A latch for each key makes a deflection
// count once, and the stick must come back into the dead zone before the same key can fire again.
class FAxisButtonsBinding final : public FInputBinding
{
public:
    FAxisButtonsBinding(bool InHorizontal, const FAxisButtonsParams& InParams)
        : Horizontal(InHorizontal), Params(InParams)
    {
    }
    void Act(UInput& Input) override
    {
        const float V = Params.Value, D = Params.DeadZone;
        // Leaving the dead zone is not enough to fire: with SpeedBase 2 and Limit 1 a value of 0.4
        // gives 0.8 and does nothing, while 0.6 gives 1.2 and presses the key.
        const bool Beyond = std::fabs(Params.SpeedBase * V) > Params.Limit;
        if (Horizontal)
        {
            // The dead zone includes both its edges: with D at 0.2, values from -0.2 to 0.2 clear
            // the two latches of this axis. Only its own pair is cleared; the vertical object
            // looks after the other.
            if (V - D > 0.0f)
                Fire(Input, Beyond, InputKey::StickRight,
                     {InputKey::StickUp, InputKey::StickDown, InputKey::StickRight});
            else if (V + D >= 0.0f)
                Latch(Input, InputKey::StickRight) = Latch(Input, InputKey::StickLeft) = 0;
            else
                Fire(Input, Beyond, InputKey::StickLeft, {InputKey::StickUp, InputKey::StickDown, InputKey::StickLeft});
        }
        else
        {
            // Negative values are up and positive ones down, with the same dead zone as the
            // horizontal case.
            if (V + D < 0.0f)
                Fire(Input, Beyond, InputKey::StickUp, {InputKey::StickRight, InputKey::StickLeft, InputKey::StickUp});
            else if (V - D <= 0.0f)
                Latch(Input, InputKey::StickUp) = Latch(Input, InputKey::StickDown) = 0;
            else
                Fire(Input, Beyond, InputKey::StickDown,
                     {InputKey::StickRight, InputKey::StickLeft, InputKey::StickDown});
        }
    }
    void SetValue(float InValue) override { Params.Value = InValue; }

private:
    // Presses Key once, unless one of the blocking latches is set.
    static void Fire(UInput& Input, bool Beyond, int32_t Key, std::initializer_list<int32_t> Blocking)
    {
        // The list holds the key itself, which stops repeats, and both keys of the other axis, so
        // a diagonal push presses only the direction that came first. The opposite key of the same
        // axis does not block.
        for (int32_t Other : Blocking)
            if (Latch(Input, Other))
                return;
        if (!Beyond)
            return;
        // Set before the key's bindings run, so a command among them that feeds the stick again
        // cannot fire the key twice.
        Latch(Input, Key) = 1;
        // The run in progress is the stick's: it comes back after the key's.
        const int32_t SavedAction = Input.CurrentAction;
        const float SavedDelta = Input.CurrentDelta;
        Input.RunBindings(*GLogOutput, Key, InputEventKind::Press, 0.0f);
        Input.CurrentAction = SavedAction;
        Input.CurrentDelta = SavedDelta;
    }

    bool Horizontal;
    FAxisButtonsParams Params;
};

// Runs an alias's objects in place of the key's own. It keeps the index, not the objects, so it
// finds the current list even after the aliases were parsed again.
class FAliasBinding final : public FInputBinding
{
public:
    explicit FAliasBinding(int32_t InAlias) : Alias(InAlias) {}
    void Act(UInput& Input) override
    {
        const int32_t Action = Input.CurrentAction;
        const float Delta = Input.CurrentDelta;
        TArray<FInputBinding*>& Objects = Input.AliasBindingObjects[Alias];
        // Walks the live array and reads its size on each pass, so a command that empties the list
        // ends the loop. The object just run stays in memory, because the key's run is still
        // counted.
        for (int32_t I = 0; I < Objects.Num(); ++I)
        {
            // Set again for each object, since a command of the one before may have cleared the
            // state through ClearInputState.
            Input.CurrentAction = Action;
            Input.CurrentDelta = Delta;
            Objects[I]->Act(Input);
        }
    }

private:
    int32_t Alias;
};

// Calls a script function of the player controller with arguments read from
// the binding's text.
class FFunctionBinding final : public FInputBinding
{
public:
    FFunctionBinding(FName InFunction, const char16_t* InArguments) : Function(InFunction), Arguments(InArguments) {}
    void Act(UInput& Input) override
    {
        // A press alone triggers the call; holds and releases of the key do not repeat it.
        if (Input.CurrentAction == InputEventKind::Press)
            CallOn(Input.GetViewportActor());
    }
    void CountMemory(FSerializer& Ar) override
    {
        // The text's own storage is added, as sizeof covers only the string object.
        const int32_t Bytes = int32_t(sizeof(*this)) + Arguments.Num() * int32_t(sizeof(char16_t));
        Ar.AccountMemory(Bytes, Bytes);
    }

private:
    void CallOn(UObject* Player) const;

    FName Function;
    FString Arguments;
};

// A parameter whose slot holds a pointer to the caller's variable.
bool IsByReference(const UProperty* Property)
{
    // Arrays go by reference as well as out parameters, so their slot is pointer-sized whatever
    // the size of the value.
    return (Property->PropFlags & PropOutParameter) || Property->ElementCount > 1;
}

// Builds the parameter block by hand: every parameter is read from the text into its slot, or into
// a separate variable when passed by reference, and the function is called unless a required one
// fails. The function is looked up at each call, so a new actor's own version is used, and an
// actor without it does nothing.
void FFunctionBinding::CallOn(UObject* Player) const
{
    UFunction* Found = Player ? LookupScriptFunction(Player, Function) : nullptr;
    if (!Found)
        return;
    // The block, and the variables of by-reference parameters beside it.
    std::vector<uint8_t> Block(size_t(Found->ParamBlockSize) + sizeof(void*), 0);
    // Growing the outer vector moves the inner ones but keeps their buffers, so pointers already
    // written into the block stay valid.
    std::vector<std::vector<uint8_t>> Variables;
    // Values the text import has filled, kept so they can be destroyed after the call.
    std::vector<std::pair<UProperty*, uint8_t*>> Imported;
    uint32_t OptionalBits = Found->OptionalParmBits();
    UObject* Pawn = ReadObjectMember(Player, u"Pawn");
    const char16_t* Cursor = Arguments.CharsOrEmpty();
    bool Cancelled = false;
    int32_t Index = 0;
    for (UField* Child = Found->FirstChild; Child; Child = Child->NextField, ++Index)
    {
        UProperty* Parameter = CastToProperty(Child);
        // The parameters come first in the child list; the first return value or local variable
        // ends them.
        if (!Parameter || (Parameter->PropFlags & (PropParameter | PropReturnValue)) != PropParameter)
            break;
        const int64_t SlotBytes = IsByReference(Parameter) ? int64_t(sizeof(void*)) : Parameter->GetValueBytes();
        // Summed in 64 bits, so a large offset cannot wrap past the test. An 8-byte pointer at
        // offset 8 in a block of 12 bytes ends at 16 and cancels the call before anything is
        // written there.
        if (Parameter->ValueOffset < 0 || Parameter->ValueOffset + SlotBytes > int64_t(Found->ParamBlockSize))
        {
            Cancelled = true;
            break;
        }
        uint8_t* Slot = Block.data() + Parameter->ValueOffset;
        uint8_t* Value = Slot;
        if (IsByReference(Parameter))
        {
            Variables.emplace_back(size_t(Parameter->GetValueBytes()), 0);
            Value = Variables.back().data();
            // The slot gets the variable's address; copying bytes makes no demand on the slot's
            // alignment.
            std::memcpy(Slot, &Value, sizeof(Value));
        }
        UObjectProperty* ObjectParameter = CastToObjectProperty(Parameter);
        // When the first parameter is an object that the player's pawn can fill, the pawn is
        // passed and no text is consumed, so the binding's first word goes to the second
        // parameter. Otherwise the text supplies the first one too.
        if (Index == 0 && Pawn && ObjectParameter && ObjectParameter->ObjectClass &&
            Pawn->IsA(ObjectParameter->ObjectClass))
        {
            ValueAt<UObject*>(Value) = Pawn;
            continue;
        }
        SkipBlanksAndComments(Cursor);
        const char16_t* After = Parameter->ImportValueText(Cursor, Value, 0);
        if (!After)
        {
            // Text that is missing or unreadable cancels the call for a required parameter. For an
            // optional one the call goes ahead with what was read so far.
            if (!(Parameter->PropFlags & PropOptional))
                Cancelled = true;
            else if (Index < 16)
            {
                // This and every later optional parameter are left out.
                for (int32_t Left = Index; Left < 16; ++Left)
                    if (OptionalBits & (0x10000u << Left))
                        OptionalBits |= 1u << Left;
            }
            break;
        }
        // Recorded only after a successful import, so the clean-up below does not touch a value
        // that was never filled.
        Imported.emplace_back(Parameter, Value);
        Cursor = After;
    }
    if (!Cancelled)
        Player->CallScriptFunction(Found, Block.data(), OptionalBits);
    // Runs for cancelled calls as well, since parameters read before the failure may already own
    // memory.
    for (auto& [Parameter, Value] : Imported)
        if (Parameter->NeedsConstruct())
            Parameter->DestroyElements(Value);
}

class FConsoleBinding final : public FInputBinding
{
public:
    FConsoleBinding(const char16_t* InCommand, int32_t InAction) : Command(InCommand), Action(InAction) {}
    void Act(UInput& Input) override
    {
        // The stored action picks the event, so a held key does not repeat the command. Without a
        // viewport there is nothing to run it.
        if (Input.CurrentAction == Action && Input.Viewport)
            Input.Viewport->Exec(Command.CharsOrEmpty(), *GLogOutput);
    }
    void CountMemory(FSerializer& Ar) override
    {
        const int32_t Bytes = int32_t(sizeof(*this)) + Command.Num() * int32_t(sizeof(char16_t));
        Ar.AccountMemory(Bytes, Bytes);
    }

private:
    FString Command;
    int32_t Action; // Press, or Release for "OnRelease"
};

// ---------------------------------------------------------------------------
// Parsing.

void TrimTrailingBlanks(char16_t* Text)
{
    // Shortens the text in place. A text of blanks alone becomes empty, as the length test stops
    // the loop at 0.
    size_t Length = 0;
    while (Text[Length])
        ++Length;
    while (Length > 0 && (Text[Length - 1] == u' ' || Text[Length - 1] == u'\t'))
        Text[--Length] = 0;
}

const char16_t* SkipLeadingBlanks(const char16_t* Text)
{
    while (*Text == u' ' || *Text == u'\t')
        ++Text;
    return Text;
}

// The next token as a property name (index marker removed); None when empty.
FName ReadPropertyName(const char16_t*& Cursor)
{
    char16_t Token[PropertyNameCapacity];
    if (!ReadNextToken(Cursor, Token, PropertyNameCapacity, false))
        return FName();
    // The marker is cut off before the look-up, which needs the bare name. A None result makes the
    // property searches return null, and the command then adds nothing.
    ExtractIndexMarker(Token);
    return FName(Token, FNAME_Find);
}

struct FParseContext
{
    UInput& Input;
    UObject* Actor;
    UClass* ActorClass;
    // True for key strings, false for alias strings. An alias "Jump" whose command is also "Jump"
    // therefore reaches the script function or console command instead of calling itself.
    bool AliasesAllowed;
};

// One command of a binding string; null when it adds nothing.
FInputBinding* ParseCommand(const FParseContext& Context, const char16_t* Segment)
{
    const char16_t* Cursor = Segment;
    UClass* ActorClass = Context.ActorClass;

    struct FPropertyWord
    {
        const char16_t* Word;
        // Selects the class built in the switch below.
        int32_t Kind; // 0 button, 1 gated button, 2 pulse, 3 toggle, 4 gated toggle, 5 count
    };
    static const FPropertyWord ByteWords[] = {
        {u"BUTTON", 0}, {u"INVBUTTON", 1}, {u"PULSE", 2}, {u"TOGGLE", 3}, {u"INVTOGGLE", 4},
    };
    for (const FPropertyWord& Word : ByteWords)
    {
        if (!TryConsumeCommand(Word.Word, Cursor))
            continue;
        // A property command needs the actor's class now, because the property is resolved while
        // parsing and not when the key is pressed.
        if (!ActorClass)
            return nullptr;
        UProperty* Property = FindByteInputProperty(ActorClass, ReadPropertyName(Cursor));
        if (!Property)
            return nullptr;
        switch (Word.Kind)
        {
        case 0: return new FButtonBinding(Property, ActorClass, false);
        // Writes the same values as a plain button; the one difference is that bBlockGatedBindings
        // can hold it back.
        case 1: return new FButtonBinding(Property, ActorClass, true);
        case 2: return new FPulseBinding(Property, ActorClass);
        case 3: return new FToggleBinding(Property, ActorClass, false);
        default: return new FToggleBinding(Property, ActorClass, true);
        }
    }
    if (TryConsumeCommand(u"AXIS", Cursor))
    {
        if (!ActorClass)
            return nullptr;
        UProperty* Property = FindFloatInputProperty(ActorClass, ReadPropertyName(Cursor));
        if (!Property)
            return nullptr;
        // Used when the string leaves a setting out. With SpeedBase at 0 the object works in the
        // plain speed mode.
        float Speed = 1.0f, SpeedBase = 0.0f, DeadZone = 0.0f;
        int32_t Invert = 1;
        ReadParamFloat(u"SPEED=", Cursor, Speed);
        ReadParamFloat(u"SPEEDBASE=", Cursor, SpeedBase);
        ReadParamInt(u"INVERT=", Cursor, Invert);
        ReadParamFloat(u"DEADZONE=", Cursor, DeadZone);
        return new FAxisBinding(Property, ActorClass, Speed, SpeedBase, Invert, DeadZone);
    }
    for (const bool Horizontal : {true, false})
    {
        if (!TryConsumeCommand(Horizontal ? u"HAXISBUTTONS" : u"VAXISBUTTONS", Cursor))
            continue;
        char16_t Word[PropertyNameCapacity];
        // A word must follow the command or nothing is made, but it only moves the cursor on; the
        // object presses the stick keys and writes no property.
        if (!ActorClass || !ReadNextToken(Cursor, Word, PropertyNameCapacity, false))
            return nullptr;
        FAxisButtonsParams Params = ReadAxisButtonsParams(Cursor);
        // Drops the value the call above may have read, so that without SPEED= the stick starts
        // centred.
        Params.Value = 0.0f;
        ReadParamFloat(u"SPEED=", Cursor, Params.Value);
        return new FAxisButtonsBinding(Horizontal, Params);
    }
    if (TryConsumeCommand(u"COUNT", Cursor))
    {
        if (!ActorClass)
            return nullptr;
        UProperty* Property = FindByteInputProperty(ActorClass, ReadPropertyName(Cursor));
        return Property ? new FCountBinding(Property, ActorClass) : nullptr;
    }
    // Keeps the whole rest of the text, arguments included, and runs it when the key comes up.
    if (TryConsumeCommand(u"OnRelease", Cursor))
        return new FConsoleBinding(Cursor, InputEventKind::Release);
    if (Context.AliasesAllowed && TryConsumeCommand(u"Alias", Cursor))
    {
        char16_t Name[SegmentCapacity];
        // The text is the tail of a segment of at most SegmentCapacity characters, so it fits with
        // its terminator. Callers with longer text would overrun the buffer.
        std::memcpy(Name, Cursor, sizeof(char16_t) * (std::char_traits<char16_t>::length(Cursor) + 1));
        ExtractIndexMarker(Name);
        TrimTrailingBlanks(Name);
        const int32_t Alias = Context.Input.FindAlias(FName(Name, FNAME_Find));
        return Alias >= 0 ? new FAliasBinding(Alias) : nullptr;
    }
    if (TryConsumeCommand(u"Function", Cursor))
    {
        char16_t Name[PropertyNameCapacity];
        if (!ReadNextToken(Cursor, Name, PropertyNameCapacity, false))
            return nullptr;
        // The arguments are stored as text and read at each call, so an object named in them is
        // looked up at that moment.
        return new FFunctionBinding(FName(Name), SkipLeadingBlanks(Cursor));
    }
    // The way to bind a console command with arguments, since the fallback at the end keeps a
    // single word.
    if (TryConsumeCommand(u"Console", Cursor))
        return new FConsoleBinding(Cursor, InputEventKind::Press);

    // No keyword matched, so the first word is tried as an alias, then as a script function, then
    // as a console command. Reading starts again from the segment's beginning.
    char16_t First[SegmentCapacity];
    const char16_t* Rest = Segment;
    if (!ReadNextToken(Rest, First, SegmentCapacity, false))
        return nullptr;
    const FName FirstName(First, FNAME_Find);
    if (Context.AliasesAllowed && !FirstName.IsNone())
        if (const int32_t Alias = Context.Input.FindAlias(FirstName); Alias >= 0)
            return new FAliasBinding(Alias);
    // Checked against the actor present while parsing; if it lacks the function, the word becomes
    // a console command for good, until the bindings are rebuilt.
    if (Context.Actor && !FirstName.IsNone() && LookupScriptFunction(Context.Actor, FirstName))
        return new FFunctionBinding(FirstName, SkipLeadingBlanks(Rest));
    // Anything else runs as a console command: its first word alone.
    return new FConsoleBinding(FName(First).GetText(), InputEventKind::Press);
}

} // namespace

// ---------------------------------------------------------------------------

void FInputBinding::SetValue(float)
{
}

void FInputBinding::CountMemory(FSerializer& Ar)
{
    Ar.AccountMemory(int32_t(sizeof(*this)), int32_t(sizeof(*this)));
}

void FInputBinding::Modify(const char16_t*)
{
}

void* FInputBinding::operator new(size_t Size)
{
    void* Block = AllocateMemory(Size, u"InputBinding");
    // A class's own operator new must not return null unless it is declared noexcept, so a failed
    // allocation is thrown.
    if (!Block)
        throw std::bad_alloc();
    return Block;
}

void FInputBinding::operator delete(void* Block)
{
    if (Block)
        FreeMemory(Block);
}

// Collects a class's input properties on the first request and serves them from the cache
// afterwards. The reference points into the cache, so it must not be kept across
// ResetInputPropertyCache.
const TArray<UProperty*>& GetInputProperties(UClass* Class)
{
    static const TArray<UProperty*> None;
    if (!Class)
        return None;
    TMapBase<UClass*, TArray<UProperty*>>& Cache = PropertyCache();
    if (const TArray<UProperty*>* Found = Cache.FindValue(Class))
        return *Found;
    TArray<UProperty*> Properties;
    for (FPropertyIterator It(Class); It; ++It)
        if (IsInputProperty(*It))
            Properties.AddItem(*It);
    // An empty list is stored too, so a class without input properties is not searched again.
    Cache.SetValue(Class, Properties);
    return *Cache.FindValue(Class);
}

void ResetInputPropertyCache()
{
    PropertyCache().Empty();
}

UProperty* FindByteInputProperty(UClass* Class, FName Name)
{
    if (Name.IsNone())
        return nullptr;
    // The type is tested along with the name, so a float property of that name is passed over and
    // a button cannot write into it.
    for (UProperty* Property : GetInputProperties(Class))
        if (Property->GetFName() == Name && CastToByteProperty(Property))
            return Property;
    return nullptr;
}

UProperty* FindFloatInputProperty(UClass* Class, FName Name)
{
    if (Name.IsNone())
        return nullptr;
    // The counterpart for axes: a byte property of that name does not match, as writing a float
    // there would spill over its neighbours.
    for (UProperty* Property : GetInputProperties(Class))
        if (Property->GetFName() == Name && CastToFloatProperty(Property))
            return Property;
    return nullptr;
}

// Appends to Destination without emptying it, so a caller that parses again must clear the array
// first. Commands that make no object are dropped and the rest of the string still counts.
void ParseInputBinding(UInput& Input, const char16_t* Text, TArray<FInputBinding*>& Destination, bool AliasesAllowed)
{
    UObject* Actor = Input.GetViewportActor();
    // Without an actor the class is null: property commands then add nothing, while console
    // commands still get their objects.
    const FParseContext Context{Input, Actor, Actor ? Actor->GetClass() : nullptr, AliasesAllowed};
    const char16_t* Stream = Text ? Text : u"";
    char16_t Segment[SegmentCapacity];
    while (ReadLine(Segment, Stream, SegmentCapacity, false))
    {
        TrimTrailingBlanks(Segment);
        const char16_t* Command = SkipLeadingBlanks(Segment);
        if (!*Command)
            continue;
        if (FInputBinding* Binding = ParseCommand(Context, Command))
            Destination.AddItem(Binding);
    }
}

// Deletes at once. An array that may belong to a run in progress has to go through RetireBindings
// in Input.cpp.
void DestroyBindings(TArray<FInputBinding*>& Bindings)
{
    for (FInputBinding* Binding : Bindings)
        delete Binding;
    Bindings.Empty();
}

FAxisButtonsParams ReadAxisButtonsParams(const char16_t* Text)
{
    // Starts from the struct's own defaults and hands them to each read along with the text.
    FAxisButtonsParams Params;
    ReadParamFloat(u"LIMIT=", Text, Params.Limit);
    ReadParamFloat(u"SPEEDBASE=", Text, Params.SpeedBase);
    ReadParamFloat(u"DEADZONE=", Text, Params.DeadZone);
    ReadParamFloat(u"SPEED=", Text, Params.Value);
    return Params;
}
