#pragma once
// Small records the menu content classes share.

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Color.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <utility>

class FMenuDataElement;
class FMenuManager;
class UFont;
class UMenuPage;

// The screen a layout is made for: canvas size in pixels and the display's
// aspect ratio (above 1.5 counts as a wide screen).
struct FMenuScreenInfo
{
    int32_t Width = 0;
    int32_t Height = 0;
    float AspectRatio = 0.0f;

    bool operator==(const FMenuScreenInfo& Other) const = default;
    bool IsWide() const { return AspectRatio > 1.5f; }
};

// A screen measure as whole pixels, cut toward zero. Sizes and fractions
// come from packages, and points projected near the camera plane lie far
// off the canvas, so the value is bounded before it is cut.
inline int32_t MenuPixel(float Value)
{
    constexpr float Bound = 1.0e6f;
    if (!(Value > -Bound))
        return -int32_t(Bound);
    return Value < Bound ? int32_t(Value) : int32_t(Bound);
}

// One availability condition of a page or an item: a menu variable test
// (variable id, argument, expected value) that holds when it passes,
// inverted by Negate. Sufficient: holding makes the whole test pass.
struct FMenuPageCondition
{
    int32_t ConditionType = 0;
    int32_t ConditionArg1 = 0;
    int32_t ConditionArg2 = 0;
    int32_t Negate = 0;
    int32_t Sufficient = 0;
    int32_t Reserved = 0; // always 0
    UMenuPage* OwnerPage = nullptr;
    FMenuDataElement* OwnerItem = nullptr;
};

// Runs a page's or an item's conditions in order against the manager's
// menu variables: a failing necessary condition clears the result, a
// holding sufficient one sets it again, so the last deciding one wins.
// Without a manager no variable is found.
bool MenuConditionsHold(const TArray<FMenuPageCondition>& Conditions, FMenuManager* Manager);

// One 3D-anchored label of a frame, as an item hands it to the menu
// manager's draw lists.
struct FMenuLabel
{
    UMenuPage* Page = nullptr;
    FMenuDataElement* Item = nullptr;
    // The item's handle for the hit rectangle (made on the game thread).
    int32_t ItemHandle = -1;
    FVector Facing;
    int32_t Alignment = 0;
    int32_t Visible = 1;
    int32_t LineAbove = 0;
    int32_t LeaderLine = 1;
    UFont* Font = nullptr;
    FColor Colour;
    int32_t DistanceFade = 1;
    FVector Anchor;
    FVector Offset;
    int32_t Reveal = 0;
    float Scale = 1.0f;
    TArray<FString> Lines;
    FString Text;
};

// The labels of a frame. Emptying keeps the entries, and their strings keep
// their storage, so a frame of the same labels as the last allocates
// nothing: a label taken again starts in its first state but for that
// storage, and its lines are filled with AssignMenuLines.
class FMenuLabelList
{
public:
    FMenuLabel& Add()
    {
        if (Count == Entries.Num())
            Entries.Add();
        FMenuLabel& Label = Entries[Count++];
        TArray<FString> Lines = std::move(Label.Lines);
        FString Text = std::move(Label.Text);
        Label = FMenuLabel();
        Label.Lines = std::move(Lines);
        Label.Text = std::move(Text);
        return Label;
    }
    void Empty() { Count = 0; }
    int32_t Num() const { return Count; }
    FMenuLabel& operator[](int32_t Index) { return Entries[Checked(Index)]; }
    const FMenuLabel& operator[](int32_t Index) const { return Entries[Checked(Index)]; }
    FMenuLabel* begin() { return Count ? &Entries[0] : nullptr; }
    FMenuLabel* end() { return Count ? &Entries[0] + Count : nullptr; }
    const FMenuLabel* begin() const { return Count ? &Entries[0] : nullptr; }
    const FMenuLabel* end() const { return Count ? &Entries[0] + Count : nullptr; }

private:
    // An index past the frame's labels is as wrong as one past the array.
    int32_t Checked(int32_t Index) const { return Index >= 0 && Index < Count ? Index : Entries.Num(); }

    TArray<FMenuLabel> Entries;
    int32_t Count = 0;
};

// Lines copied into a label's lines, reusing the strings it holds.
inline void AssignMenuLines(TArray<FString>& To, const TArray<FString>& From)
{
    if (To.Num() > From.Num())
        To.Remove(From.Num(), To.Num() - From.Num());
    for (int32_t I = 0; I < From.Num(); ++I)
    {
        if (I < To.Num())
            To[I] = From[I];
        else
            To.AddItem(From[I]);
    }
}
