// Assigning a pressed key to an action of the profile's action table: keys of
// the keyboard and the mouse go into a key column, joystick buttons into the
// action's joystick key, and a joystick half-axis given to a movement action
// makes the whole movement pair an axis with an inversion bit.

#include "engine/input/Input.h"
#include "engine/input/PlayerProfile.h"
#include "platform/win32/Text.h"

namespace
{

// A movement pair: its two actions, the field of its axis and its inversion bit.
struct FMovePair
{
    const char16_t* First;  // takes the even half of an axis without inversion
    const char16_t* Second; // takes the odd half without inversion
    int32_t UPlayerProfile::*AxisField;
    int32_t UPlayerProfile::*InvertField;
    int32_t InvertBit;
};

const FMovePair MovePairs[] = {
    {u"MoveLeft", u"MoveRight", &UPlayerProfile::SideAxis, &UPlayerProfile::MoveInvertFlags, 0x2},
    {u"MoveBackward", u"MoveForward", &UPlayerProfile::ForwardAxis, &UPlayerProfile::MoveInvertFlags, 0x1},
    {u"MoveCamLeft", u"MoveCamRight", &UPlayerProfile::CameraHorizontalAxis, &UPlayerProfile::CameraInvertFlags, 0x2},
    {u"MoveCamUp", u"MoveCamDown", &UPlayerProfile::CameraVerticalAxis, &UPlayerProfile::CameraInvertFlags, 0x1},
};

// The movement pair of an action name (only names beginning "Move" are
// looked at, without regard to case); null when none. First is set when the
// name is the pair's first action.
const FMovePair* FindMovePair(const FString& ActionName, bool* First = nullptr)
{
    if (plat::TextCompareNoCase(ActionName.CharsOrEmpty(), u"Move", 4) != 0)
        return nullptr;
    for (const FMovePair& Pair : MovePairs)
    {
        if (ActionName.MatchesTextNoCase(Pair.First))
        {
            if (First)
                *First = true;
            return &Pair;
        }
        if (ActionName.MatchesTextNoCase(Pair.Second))
        {
            if (First)
                *First = false;
            return &Pair;
        }
    }
    return nullptr;
}

// The key's name for the action table: "IK_" and the key's short name.
FString ActionKeyName(int32_t Key)
{
    UInput* Input = GetCurrentViewportInput();
    FString Short;
    if (Input)
        Short = Input->KeyShortName(Key);
    else
    {
        const FString Name = KeyNameOf(FindKeyEnum(), Key).ToString();
        Short = Name.Len() > 3 ? Name.Suffix(Name.Len() - 3) : FString();
    }
    return FString(u"IK_") + Short;
}

void RegenerateBindings()
{
    if (UInput* Input = GetCurrentViewportInput())
        Input->ApplyProfileBindings();
}

} // namespace

int32_t* UPlayerProfile::FindMoveAxisSlot(const FString& ActionName)
{
    const FMovePair* Pair = FindMovePair(ActionName);
    return Pair ? &(this->*(Pair->AxisField)) : nullptr;
}

void UPlayerProfile::ClearKeyFromConflictingActions(int32_t Key, int32_t Group, int32_t Column, bool Joystick)
{
    const FString Name = ActionKeyName(Key);
    for (FProfileActionBinding& Entry : ActionBindings)
    {
        const int32_t Own = Entry.ConflictGroup;
        if (Own == 0 || Own == ConflictGroup_NoBinding || !(Own == Group || Own == 1 || Group == 1))
            continue;
        FString& Slot = Joystick ? Entry.JoyKey : Entry.Keys[Column == 1 ? 1 : 0];
        if (Slot.MatchesNoCase(Name))
            Slot.Empty();
    }
}

int32_t UPlayerProfile::ClearJoyKeyOfAction(const char16_t* ActionName)
{
    for (int32_t I = 0; I < ActionBindings.Num(); ++I)
        if (ActionBindings[I].ActionName.MatchesTextNoCase(ActionName))
        {
            ActionBindings[I].JoyKey.Empty();
            return I;
        }
    return -1;
}

bool UPlayerProfile::AssignKeyToAction(int32_t ActionIndex, int32_t Key, int32_t Column)
{
    if (ActionIndex < 0 || ActionIndex >= ActionBindings.Num() || Key < 0 || Key >= InputKeyCount || Column < 0 ||
        Column >= ProfileKeyColumns)
        return false;
    FProfileActionBinding& Entry = ActionBindings[ActionIndex];
    const FString Name = ActionKeyName(Key);
    const int32_t Group = Entry.ConflictGroup;
    bool First = false;
    const FMovePair* Pair = FindMovePair(Entry.ActionName, &First);
    const int32_t Axis = JoyAxisPairIndex(Key);
    if (Name.FindText(u"IK_Joy") < 0)
    {
        ClearKeyFromConflictingActions(Key, Group, Column, false);
        Entry.Keys[Column] = Name;
    }
    else if (Axis < 0)
    {
        ClearKeyFromConflictingActions(Key, Group, Column, true);
        if (Pair)
            this->*(Pair->AxisField) = -1;
        Entry.JoyKey = Name;
    }
    else
    {
        // The axis leaves every pair that held it.
        for (const FMovePair& Other : MovePairs)
            if (this->*(Other.AxisField) == Axis)
                this->*(Other.AxisField) = -1;
        ClearKeyFromConflictingActions(Key, Group, Column, true);
        if (Pair)
        {
            this->*(Pair->AxisField) = Axis;
            ClearJoyKeyOfAction(Pair->First);
            ClearJoyKeyOfAction(Pair->Second);
            // The even half belongs to the first action, the odd half to the
            // second; any other way round inverts the axis.
            const bool EvenHalf = (Key - InputKey::JoyAxisFirst) % 2 == 0;
            if (EvenHalf == First)
                this->*(Pair->InvertField) &= ~Pair->InvertBit;
            else
                this->*(Pair->InvertField) |= Pair->InvertBit;
        }
        else
            Entry.JoyKey = Name;
    }
    RegenerateBindings();
    return true;
}
