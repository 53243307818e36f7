// The radial choice: the stick's quarter picks a detected object, the offset
// in the quarter one of its actions; a single action is chosen without
// direction until the stick points into the cancelling half.

#include "game/actors/InteractionChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
TArray<FDetectedInteraction> Records(std::initializer_list<int32_t> ChoiceCounts)
{
    TArray<FDetectedInteraction> Out;
    for (int32_t Count : ChoiceCounts)
    {
        FDetectedInteraction Record;
        for (int32_t I = 0; I < Count; ++I)
            Record.Choices.AddItem(FInteractionChoice{uint8_t(10 + I), 1});
        Record.AvailableCount = Count;
        Record.RecordFlags = 1;
        Out.AddItem(std::move(Record));
    }
    return Out;
}

// The stick at angle B of the choice's circle (B = 180 - the stick's angle).
FInteractionSelection At(const TArray<FDetectedInteraction>& List, int32_t Total, float B, uint32_t Flags = 0)
{
    const float Radians = (180.0f - B) * std::numbers::pi_v<float> / 180.0f;
    return ComputeInteractionSelection(List, Total, Flags, std::cos(Radians), std::sin(Radians));
}

TEST(InteractionChoiceTest, QuartersPickRecordsAndOffsetsPickActions)
{
    const auto Four = Records({3, 2, 1, 3});
    struct FCase
    {
        float B;
        FInteractionSelection Expected;
    };
    const FCase Cases[] = {
        {10.0f, {1, 0}},   // [0, 90): record 1 (two actions), o / 45
        {60.0f, {1, 1}},   //
        {100.0f, {0, 1}},  // [90, 180): record 0 (three actions), g 0 -> 1
        {130.0f, {0, 0}},  // g 1 -> 0
        {170.0f, {0, 2}},  // g 2 -> 2
        {200.0f, {3, 1}},  // [180, 270): record 3 (three actions)
        {300.0f, {2, 0}},  // [270, 360): record 2 (one action)
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(At(Four, 9, Case.B), Case.Expected) << Case.B;
    // With two records the quarters of records 2 and 3 choose nothing.
    const auto Two = Records({1, 2});
    EXPECT_EQ(At(Two, 3, 20.0f), (FInteractionSelection{1, 0}));
    EXPECT_EQ(At(Two, 3, 200.0f), FInteractionSelection{});
    EXPECT_EQ(At(Two, 3, 300.0f), FInteractionSelection{});
    // No actions: nothing; more than three choices: the record without an action.
    EXPECT_EQ(At(Two, 0, 20.0f), FInteractionSelection{});
    EXPECT_EQ(At(Records({5}), 5, 100.0f), (FInteractionSelection{0, -1}));
}

TEST(InteractionChoiceTest, ASingleActionIsChosenWithoutDirectionUntilCancelled)
{
    const auto One = Records({1});
    uint32_t Flags = IMF_SingleChoice;
    EXPECT_EQ(ComputeInteractionSelection(One, 1, Flags, 0.1f, 0.1f), (FInteractionSelection{0, 0}));
    EXPECT_EQ(ComputeInteractionSelection(One, 1, Flags, 1.0f, 0.1f), (FInteractionSelection{0, 0})); // b below 180
    EXPECT_EQ(ComputeInteractionSelection(One, 1, Flags, 0.0f, -1.0f), FInteractionSelection{});    // b = 270
    EXPECT_EQ(Flags & IMF_SingleChoice, 0u);
    // Cancelled for the rest of the selection: the centre chooses nothing now.
    EXPECT_EQ(ComputeInteractionSelection(One, 1, Flags, 0.0f, 0.0f), FInteractionSelection{});
    // More than one action clears the single choice at once.
    uint32_t Many = IMF_SingleChoice;
    EXPECT_EQ(ComputeInteractionSelection(Records({2}), 2, Many, 0.0f, 0.0f), FInteractionSelection{});
    EXPECT_EQ(Many, 0u);
}
} // namespace
