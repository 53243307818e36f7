/*
 * Stores, scores and compares the records that decide which menu state applies and how it looks.
 * Both Serialize methods use one sequence of steps for loading and saving, with the archive
 * version choosing which fields are present; a field too new for a loaded archive gets a neutral
 * value. Scoring goes through the record's plain requirements first and gives up at the first that
 * fails, then asks CombineStateConditions about the state queries.
 */
#include "menus/content/MenuRecords.h"

#include "core/SerializeTypes.h"
#include "engine/actor/Actor.h"
#include "menus/content/MenuStreams.h"
#include "render_base/curves/Curve.h"

#include <cstring>

// Archive versions that added fields to the records.
namespace
{
constexpr int32_t RequiredEnabledVersion = 236;
constexpr int32_t FirstArgumentVersion = 224;
constexpr int32_t FocusedItemVersion = 265;
constexpr int32_t ItemEnabledVersion = 272;
constexpr int32_t ThreeConditionsVersion = 273;
constexpr int32_t SetTextVersion = 238;
constexpr int32_t ColourVersion = 267;
} // namespace

// The order of the steps is the stored format, and it differs from the order of declaration, so a
// new field needs its own version test at the place where it is stored.
void FMenuDataRecord::Serialize(FSerializer& Ar)
{
    const int32_t V = Ar.Version;
    Ar << RequireCurrentPage << RequiredDisplayMode;
    // Older data knows nothing of this requirement, so a load sets 2, which matches any page; a
    // value left from before could otherwise make the record fail.
    if (V >= RequiredEnabledVersion)
        Ar << RequiredEnabled;
    else if (Ar.IsLoading())
        RequiredEnabled = 2;
    Ar << RequiredFocusSlot << RequiredFocusItem;
    // All three conditions are reset first, because old data fills only part of States[0]. Version
    // 230 holds type and both arguments; version 220 lacks the first argument, which then stays
    // -1, and States[1] and States[2] stay unused in both.
    if (V < ThreeConditionsVersion)
    {
        // The old single state condition: type, (first argument,) second argument.
        if (Ar.IsLoading())
            for (FMenuStateCondition& Condition : States)
                Condition = FMenuStateCondition();
        Ar << States[0].ConditionType;
        if (V >= FirstArgumentVersion)
            Ar << States[0].ConditionArg1;
        Ar << States[0].ConditionArg2;
    }
    if (V >= FocusedItemVersion)
        Ar << RequireFocusedItem;
    else if (Ar.IsLoading())
        RequireFocusedItem = 0;
    if (V >= ItemEnabledVersion)
        Ar << RequiredItemEnabled;
    else if (Ar.IsLoading())
        RequiredItemEnabled = 2;
    // Sufficient is stored before Negate, the reverse of their order in the struct.
    if (V >= ThreeConditionsVersion)
        for (FMenuStateCondition& Condition : States)
            Ar << Condition.ConditionType << Condition.ConditionArg1 << Condition.ConditionArg2 << Condition.Sufficient
               << Condition.Negate;
}

bool FMenuDataRecord::operator==(const FMenuDataRecord& Other) const
{
    // A byte comparison works because the record holds nothing but int32 values, so it has no
    // padding. It also covers the Unused numbers, and a float, pointer or smaller field added to
    // the record would make it unreliable.
    return std::memcmp(this, &Other, sizeof(*this)) == 0;
}

// The order of the conditions matters, since a later one can overturn the result so far. A failing
// ordinary condition followed by a holding sufficient one gives true; the same two in reverse
// order give false.
bool CombineStateConditions(const FMenuStateCondition* Conditions, int32_t Count, const FMenuConditionFacts& Facts,
                            bool& UsedOut)
{
    bool Result = true;
    UsedOut = false;
    for (int32_t I = 0; I < Count; ++I)
    {
        const FMenuStateCondition& Condition = Conditions[I];
        if (Condition.ConditionType == 0)
            continue;
        UsedOut = true;
        // Without a query function the answer is false, so a negated condition then holds and a
        // plain one fails.
        const bool Answer =
            Facts.QueryState &&
            Facts.QueryState(Facts.QueryContext, Condition.ConditionType, Condition.ConditionArg1,
                             Condition.ConditionArg2) != 0;
        const bool Holds = Condition.Negate ? !Answer : Answer;
        if (Holds && Condition.Sufficient)
            Result = true;
        else if (!Holds && !Condition.Sufficient)
            Result = false;
    }
    return Result;
}

// A record with no requirements scores 0 and so still beats a failed one at -1. One that asks for
// the current page, display mode 1 and focus slot 3 with item 5 scores 1 + 1 + 2 = 4 when all are
// met.
int32_t ScoreMenuCondition(const FMenuDataRecord& Record, const FMenuConditionFacts& Facts, bool* FocusPairMatched)
{
    if (FocusPairMatched)
        *FocusPairMatched = false;
    int32_t Score = 0;
    if (Record.RequireCurrentPage)
    {
        if (!Facts.IsCurrentPage)
            return -1;
        ++Score;
    }
    if (Record.RequiredDisplayMode != 4)
    {
        if (Facts.PageDisplayMode != Record.RequiredDisplayMode)
            return -1;
        ++Score;
    }
    if (Record.RequiredEnabled != 2)
    {
        if (Facts.PageEnabled != Record.RequiredEnabled)
            return -1;
        ++Score;
    }
    if (Record.RequiredItemEnabled != 2)
    {
        if (int32_t(Facts.ItemAvailable ? 1 : 0) != Record.RequiredItemEnabled)
            return -1;
        ++Score;
    }
    if (Record.RequireFocusedItem)
    {
        if (!Facts.IsFocusedItem)
            return -1;
        ++Score;
    }
    if (Record.RequiredFocusSlot != -1)
    {
        if (!Facts.HasFocusSlots || Facts.FocusedSlotId != Record.RequiredFocusSlot)
            return -1;
        // The item is looked at only after its slot has matched. FocusPairMatched is set here,
        // before the state conditions are tested, so it can be true while the score returned is
        // -1.
        if (Record.RequiredFocusItem != -1)
        {
            if (Facts.FocusedItemIndex != Record.RequiredFocusItem)
                return -1;
            Score += 2;
            if (FocusPairMatched)
                *FocusPairMatched = true;
        }
        else
            ++Score;
    }
    bool Used = false;
    const bool Combined = CombineStateConditions(Record.States, FMenuDataRecord::StateConditionCount, Facts, Used);
    // Unused conditions neither add a point nor fail the record.
    if (Used)
    {
        if (!Combined)
            return -1;
        ++Score;
    }
    return Score;
}

void FMenuDataRecordB::ClearPresentation()
{
    // Alpha is saved first because the assignment below overwrites the whole record, colour
    // included.
    const uint8_t Alpha = Colour.A;
    *this = FMenuDataRecordB();
    Colour.A = Alpha;
}

void FMenuDataRecordB::TakeFromOwner(const AActor* Owner)
{
    if (!Owner)
        return;
    // Only placement and Value are taken; the apply flags, curve, text and colour keep what they
    // had.
    Location = Owner->msPosition.Location;
    Rotation = Owner->msPosition.Rotation;
    Value = Owner->GetHidden() ? 0.0f : 1.0f;
}

void FMenuDataRecordB::Serialize(FSerializer& Ar)
{
    const int32_t V = Ar.Version;
    Ar << ApplyValue;
    SerializeMenuFloat(Ar, Value);
    Ar << PresentValue2;
    SerializeMenuRef(Ar, PresentObject1);
    Ar << ApplyPlacement << FollowItem;
    SerializeMenuVector(Ar, Location);
    SerializeMenuRotator(Ar, Rotation);
    SerializeMenuRef(Ar, BlendCurve);
    if (V >= SetTextVersion)
    {
        Ar << SetText;
        SerializeMenuRef(Ar, TextObject);
    }
    else if (Ar.IsLoading())
    {
        SetText = 0;
        TextObject = nullptr;
    }
    if (V >= ColourVersion)
    {
        Ar << UseColour;
        SerializeColourRGBA(Ar, Colour);
    }
    else if (Ar.IsLoading())
    {
        // Alpha is left alone here, as in ClearPresentation, so a load of older data keeps the
        // alpha the record already had.
        UseColour = 0;
        Colour.R = Colour.G = Colour.B = 0;
    }
}

bool FMenuDataRecordB::operator==(const FMenuDataRecordB& Other) const
{
    // Fields are compared one by one because the pointers among the 4-byte fields can bring
    // padding, whose bytes mean nothing. Objects are equal only when they are the same object.
    return ApplyValue == Other.ApplyValue && Value == Other.Value && PresentValue2 == Other.PresentValue2 &&
           PresentObject1 == Other.PresentObject1 && ApplyPlacement == Other.ApplyPlacement &&
           FollowItem == Other.FollowItem && Location == Other.Location && Rotation == Other.Rotation &&
           BlendCurve == Other.BlendCurve && SetText == Other.SetText && TextObject == Other.TextObject &&
           UseColour == Other.UseColour && Colour == Other.Colour;
}
