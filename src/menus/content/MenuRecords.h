#pragma once
// The condition record that picks a text variant or an item state, and the
// presentation record an item state applies.
//
// FMenuDataRecord is scored against what the menu manager knows of the page
// and item being tested (FMenuConditionFacts): -1 when a requirement fails,
// else one point per requirement that is not "any" (two for a focused slot
// and item pair), and one more when its state conditions, asked of the
// front-end's state query, combine to true. Callers take the candidate with
// the highest score, the first of equal scores.

#include "core/Serializer.h"
#include "core/math/Color.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class UCurve;
class UObject;

// One state condition: a front-end state query (type, two arguments) that
// holds when its answer, inverted by Negate, is true. Type 0 is unused.
struct FMenuStateCondition
{
    int32_t ConditionType = 0;
    int32_t ConditionArg1 = -1;
    int32_t ConditionArg2 = -1;
    int32_t Negate = 0;
    int32_t Sufficient = 0;
    int32_t Unused[2] = {}; // never stored
};

struct FMenuDataRecord
{
    static constexpr int32_t StateConditionCount = 3;

    int32_t RequireCurrentPage = 0;
    int32_t RequiredDisplayMode = 4; // 4: any
    int32_t RequiredEnabled = 2;     // 2: any
    int32_t RequireFocusedItem = 0;
    int32_t RequiredItemEnabled = 2; // 2: any
    int32_t RequiredFocusSlot = -1;  // -1: any
    int32_t RequiredFocusItem = -1;  // -1: any; tested only with a slot
    FMenuStateCondition States[StateConditionCount];

    // Every field back to its default (the first step of every variant and
    // item state constructor).
    void ResetCondition() { *this = FMenuDataRecord(); }
    void Serialize(FSerializer& Ar);
    bool operator==(const FMenuDataRecord& Other) const;
};

// The front-end state query behind a state condition: nonzero when it holds.
using FMenuStateQuery = int32_t (*)(void* Context, int32_t Type, int32_t Arg1, int32_t Arg2);

// What the menu manager knows when it scores a condition for a page and an item.
struct FMenuConditionFacts
{
    bool IsCurrentPage = false;
    int32_t PageDisplayMode = 1;
    int32_t PageEnabled = 1;
    bool IsFocusedItem = false;
    bool ItemAvailable = true; // the front-end availability test of the item's id and index
    bool HasFocusSlots = false;
    int32_t FocusedSlotId = -1;
    int32_t FocusedItemIndex = -1;
    FMenuStateQuery QueryState = nullptr; // null: every used condition's query answers 0
    void* QueryContext = nullptr;
};

// The combination of the record's used state conditions, from true: one that
// holds and is sufficient makes it true, one that fails and is not
// sufficient makes it false, the others leave it. UsedOut: whether any
// condition was used.
bool CombineStateConditions(const FMenuStateCondition* Conditions, int32_t Count, const FMenuConditionFacts& Facts,
                            bool& UsedOut);
// The score (see above). FocusPairMatched, when given, tells whether both a
// focused slot and a focused item were required and met.
int32_t ScoreMenuCondition(const FMenuDataRecord& Record, const FMenuConditionFacts& Facts,
                           bool* FocusPairMatched = nullptr);

// The presentation of an item state.
struct FMenuDataRecordB
{
    int32_t ApplyValue = 0;
    float Value = 0.0f;
    int32_t PresentValue2 = 0;
    UObject* PresentObject1 = nullptr;
    int32_t ApplyPlacement = 0;
    int32_t FollowItem = 0;
    FVector Location;
    FRotator Rotation;
    UCurve* BlendCurve = nullptr;
    int32_t SetText = 0;
    UObject* TextObject = nullptr;
    int32_t UseColour = 0;
    FColor Colour{0, 0, 0, 0};

    // Every field 0 or null, the colour's red, green and blue 0 (alpha kept).
    void ClearPresentation();
    // The owner's placement and visibility (1 shown, 0 hidden) when there is
    // an owner; nothing without one.
    void TakeFromOwner(const AActor* Owner);
    void Serialize(FSerializer& Ar);
    bool operator==(const FMenuDataRecordB& Other) const;
};
