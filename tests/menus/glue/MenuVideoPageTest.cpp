// The video options page against a render device, engine and viewport
// stood in by a recording target: rows and states of the id space, the
// immediate settings saved at once, the resolution list by class, applying
// with "SETRES" and the confirmation countdown that reverts unless kept.

#include "../MenuTestSupport.h"

#include "menus/glue/MenuVideoPage.h"
#include "menus/manager/MenuManager.h"

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Device and engine settings live in two separate maps, so a test can tell which store a setting
// went to. Both getters use operator[], which adds a missing name with the value 0: an unset
// setting reads as 0, but the read itself leaves a key behind.
class FRecordingVideoTarget final : public FMenuVideoTarget
{
public:
    bool HasRenderDevice() override { return Device; }
    int32_t GetDeviceValue(const char16_t* Name) override { return DeviceValues[Name]; }
    void SetDeviceValue(const char16_t* Name, int32_t Value) override { DeviceValues[Name] = Value; }
    void SaveDeviceConfig() override { ++DeviceSaves; }
    bool IsGameEngine() override { return GameEngine; }
    int32_t GetEngineValue(const char16_t* Name) override { return EngineValues[Name]; }
    void SetEngineValue(const char16_t* Name, int32_t Value) override { EngineValues[Name] = Value; }
    void SaveEngineConfig() override { ++EngineSaves; }
    void SetLevelImpactDecals(int32_t On) override { LevelDecals = On; }
    int32_t GetResolutionClass() override { return Class; }
    FString GetCurrentResolution() override { return FString(Current.c_str()); }
    // Records the command text and runs nothing, so Current keeps its value after a "SETRES"; a
    // test that wants another current mode sets it by hand.
    bool QueueCommand(const FString& Line) override
    {
        Queued.push_back(*Line);
        return true;
    }
    void WriteProfile() override { ++ProfileWrites; }

    bool Device = true;
    bool GameEngine = true;
    int32_t Class = 4;
    std::u16string Current = u"800x600";
    std::map<std::u16string, int32_t> DeviceValues;
    std::map<std::u16string, int32_t> EngineValues;
    std::vector<std::u16string> Queued;
    int32_t DeviceSaves = 0;
    int32_t EngineSaves = 0;
    int32_t ProfileWrites = 0;
    // Starts at -1, which is neither off nor on, so a test can see whether the level was told at
    // all.
    int32_t LevelDecals = -1;
};

// Replaces the manager's outward effects with counters and a list of events. ScrollOffset is a
// plain field shared in both directions: filling the resolution rows writes the chosen index to
// it, and applying reads the player's choice from it.
class FVideoMenuManager : public FMenuManager
{
public:
    FVideoMenuManager() : FMenuManager(nullptr) {}
    // Copies the values out of the record, which belongs to the caller and need not outlive the
    // call.
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override { Events.push_back({Kind, Record.Param1, Record.Param2}); }
    void RefreshPageGroup() override { ++GroupRefreshes; }
    void RefreshCurrentPage() override { ++PageRefreshes; }
    int32_t GetScrollOffset() override { return ScrollOffset; }
    void SetScrollOffset(int32_t Offset) override { ScrollOffset = Offset; }
    struct FEvent
    {
        int32_t Kind, Param1, Param2;
    };
    std::vector<FEvent> Events;
    int32_t GroupRefreshes = 0;
    int32_t PageRefreshes = 0;
    int32_t ScrollOffset = 0;
};

// Puts the recording target in place of the current one for the length of a test. Manager is a
// plain alias of Owned and dangles once Owned is reset.
class MenuVideoPageTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Owned = std::make_unique<FVideoMenuManager>();
        Manager = Owned.get();
        // The call hands back the target it replaces, which TearDown needs to restore the global
        // state for the tests that follow.
        Previous = SetMenuVideoTarget(&Target);
    }
    void TearDown() override
    {
        // Must happen before the fixture goes away, because Target is a member of it and the
        // global pointer would otherwise outlive it.
        SetMenuVideoTarget(Previous);
        Owned.reset();
        MenuTest::TearDown();
    }
    // Builds the request a slider row sends: the option id travels in RowValue and the position as
    // a float in Param2.
    FMenuRequest Slider(int32_t Id, float Value)
    {
        FMenuRequest Request;
        Request.RowValue = Id;
        Request.SetParam2Float(Value);
        return Request;
    }
    std::vector<std::u16string> ResolutionNames()
    {
        std::vector<std::u16string> Names;
        for (int32_t I = 0; I < Manager->Resolutions.Num(); ++I)
            Names.push_back(*Manager->Resolutions[I]);
        return Names;
    }

    FRecordingVideoTarget Target;
    FMenuVideoTarget* Previous = nullptr;
    std::unique_ptr<FVideoMenuManager> Owned;
    FVideoMenuManager* Manager = nullptr;
};

TEST_F(MenuVideoPageTest, ResolutionListFollowsTheClass)
{
    struct FCase
    {
        int32_t Class;
        size_t Count;
    };
    // Classes outside 0 to 4 act like the nearest end: -1 gives the two modes of class 0, and 9
    // gives the nine of class 4. The exact counts also show that each build replaces the list
    // instead of adding to it. Class 9 comes last, so the full list is in place for the comparison
    // below.
    for (const FCase& Case : {FCase{-1, 2}, FCase{0, 2}, FCase{1, 3}, FCase{2, 5}, FCase{3, 7}, FCase{4, 9}, FCase{9, 9}})
    {
        Target.Class = Case.Class;
        BuildResolutionList(*Manager);
        EXPECT_EQ(ResolutionNames().size(), Case.Count) << Case.Class;
    }
    const std::vector<std::u16string> All = {u"640x400",  u"640x480",  u"800x600",   u"848x480",  u"1024x768",
                                             u"1280x720", u"1280x1024", u"1440x900", u"1600x1200"};
    EXPECT_EQ(ResolutionNames(), All);
    EXPECT_EQ(Manager->VideoSettings.ResolutionIndex, 2); // "800x600"

    // A mode not in the list selects the first entry; without a class the
    // index stays 1.
    Target.Current = u"1920x1080";
    BuildResolutionList(*Manager);
    EXPECT_EQ(Manager->VideoSettings.ResolutionIndex, 0);
    Target.Class = -1;
    BuildResolutionList(*Manager);
    EXPECT_EQ(Manager->VideoSettings.ResolutionIndex, 1);

    // The rows carry index + 1 and put the carousel on the chosen entry.
    Target.Class = 4;
    // The capital X checks that the current mode is matched without regard to case: it still
    // selects entry 4, "1024x768".
    Target.Current = u"1024X768";
    BuildResolutionList(*Manager);
    TArray<FMenuListRow> Rows;
    FillResolutionRows(*Manager, Rows);
    ASSERT_EQ(Rows.Num(), 9);
    EXPECT_EQ(Rows[4].Value, 5);
    EXPECT_EQ(Str(Rows[4].Text), u"1024x768");
    // The carousel takes the zero-based index 4, while the same row's Value is 5.
    EXPECT_EQ(Manager->ScrollOffset, 4);
}

TEST_F(MenuVideoPageTest, BuildingSnapshotsTheDeviceIntoBothCopies)
{
    // The values must be in place before the build, which is the moment the page reads the device.
    Target.DeviceValues = {{u"UseVSync", 1}, {u"UseZPrepass", 1}, {u"UseFullHDR", 0},
                           {u"UseLetterboxing", 1}, {u"UseDOF", 1}, {u"ShadowQuality", 3}};
    BuildResolutionList(*Manager);
    const FVideoSettings& S = Manager->VideoSettings;
    EXPECT_EQ(S.VSync, 1);
    EXPECT_EQ(S.ZPrepass, 1);
    EXPECT_EQ(S.Letterboxing, 1);
    EXPECT_EQ(S.DepthOfField, 1);
    EXPECT_EQ(S.ShadowQuality, 3);
    EXPECT_TRUE(Manager->ConfirmedVideoSettings == S);
}

TEST_F(MenuVideoPageTest, TogglesAndStatesOfTheIdSpace)
{
    BuildResolutionList(*Manager);
    Manager->VideoSettings.ZPrepass = 1;
    // The Z pre-pass and letterboxing rows show the check mark when off.
    EXPECT_EQ(GetVideoOptionState(*Manager, 1), 0);
    ToggleVideoOption(*Manager, 1);
    EXPECT_EQ(Manager->VideoSettings.ZPrepass, 0);
    EXPECT_EQ(GetVideoOptionState(*Manager, 1), 1);
    // Letterboxing was never set, so it was read as 0, and its inverted row reports 1.
    EXPECT_EQ(GetVideoOptionState(*Manager, 3), 1);
    // Pending toggles touch neither device nor configuration.
    EXPECT_EQ(Target.DeviceSaves + Target.EngineSaves, 0);

    // Immediate toggles are written and saved at once.
    ToggleVideoOption(*Manager, 5);
    EXPECT_EQ(Target.EngineValues[u"EngineOptionFlags"], 1);
    EXPECT_EQ(Target.LevelDecals, 1);
    EXPECT_EQ(GetVideoOptionState(*Manager, 5), 1);
    ToggleVideoOption(*Manager, 7);
    EXPECT_EQ(GetVideoOptionState(*Manager, 7), 1);
    // Options 5 and 7 each saved the engine configuration once; option 11 below goes to the device
    // configuration instead.
    EXPECT_EQ(Target.EngineSaves, 2);
    ToggleVideoOption(*Manager, 11);
    EXPECT_EQ(Target.DeviceValues[u"UseAntiAliasing"], 1);
    EXPECT_EQ(Target.DeviceSaves, 1);
    ToggleVideoOption(*Manager, 12); // a slider id: nothing but the refresh
    // One refresh for each of the toggles 1, 5, 7, 11 and 12.
    EXPECT_EQ(Manager->GroupRefreshes, 5);

    // Without a render device nothing at all happens.
    Target.Device = false;
    ToggleVideoOption(*Manager, 0);
    EXPECT_EQ(Manager->VideoSettings.VSync, 0);
    // The engine flag behind option 5 is still set from above, yet the state reads 0, because the
    // missing device is checked first.
    EXPECT_EQ(GetVideoOptionState(*Manager, 5), 0);
    EXPECT_EQ(Manager->GroupRefreshes, 5);
}

TEST_F(MenuVideoPageTest, SlidersWriteTheirSettings)
{
    struct FCase
    {
        int32_t Id;
        float Value;
        const char16_t* Device;
        const char16_t* Engine;
    };
    // Exactly one of the two names is set in each case and picks the map to look in. Fractions are
    // cut off, not rounded: 2.7 is stored as 2 and 4.9 as 4.
    for (const FCase& Case : {FCase{8, 2.7f, nullptr, u"EngineDetailLevel"}, FCase{10, 1.0f, nullptr, u"WeaponDetailLevel"},
                              FCase{9, 3.0f, u"ParticleDetails", nullptr}, FCase{12, 2.0f, u"TagDetails", nullptr},
                              FCase{13, 4.9f, u"ViewRange", nullptr}, FCase{15, 1.0f, u"LightingRange", nullptr}})
    {
        SetVideoSlider(*Manager, Slider(Case.Id, Case.Value));
        const int32_t Stored = Case.Device ? Target.DeviceValues[Case.Device] : Target.EngineValues[Case.Engine];
        EXPECT_EQ(Stored, int32_t(Case.Value)) << Case.Id;
        EXPECT_EQ(GetVideoOptionState(*Manager, Case.Id), int32_t(Case.Value)) << Case.Id;
    }
    // Shadow quality stays in the working copy.
    const int32_t Saves = Target.DeviceSaves;
    SetVideoSlider(*Manager, Slider(6, 2.0f));
    EXPECT_EQ(Manager->VideoSettings.ShadowQuality, 2);
    // Uses count() because operator[] would create the key. The test also must not build the
    // resolution list beforehand, since that snapshot reads ShadowQuality through the getter and
    // would add the key too.
    EXPECT_EQ(Target.DeviceValues.count(u"ShadowQuality"), 0u);
    EXPECT_EQ(Target.DeviceSaves, Saves);

    // Lighting details 0, 1, 2 give (full lighting, beams) (0,0) (0,1) (1,1).
    const int32_t Expected[3][2] = {{0, 0}, {0, 1}, {1, 1}};
    for (int32_t Level = 0; Level < 3; ++Level)
    {
        SetVideoSlider(*Manager, Slider(14, float(Level)));
        EXPECT_EQ(Target.DeviceValues[u"FullLighting"], Expected[Level][0]);
        EXPECT_EQ(Target.DeviceValues[u"RenderLightBeams"], Expected[Level][1]);
        // The level is recovered from the two flags: beams alone read back as 1, both together as
        // 2.
        EXPECT_EQ(GetVideoOptionState(*Manager, 14), Level);
    }
    // A value that is no number counts as 0; an unknown id only refreshes.
    SetVideoSlider(*Manager, Slider(13, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(Target.DeviceValues[u"ViewRange"], 0);
    const int32_t Refreshes = Manager->GroupRefreshes;
    SetVideoSlider(*Manager, Slider(42, 1.0f));
    EXPECT_EQ(Manager->GroupRefreshes, Refreshes + 1);
}

TEST_F(MenuVideoPageTest, ApplyQueuesSetResAndTheCountdownRevertsUnlessKept)
{
    // Set before the build, so that "640x480" with VSync off becomes the confirmed state the
    // countdown returns to.
    Target.Current = u"640x480";
    BuildResolutionList(*Manager);
    Manager->VideoSettings.VSync = 1;
    Manager->LastMouseY = 77;
    // Applying takes the mode from the scroll offset, not from the index that the build chose.
    Manager->ScrollOffset = 4; // "1024x768"
    ApplyVideoOptions(*Manager);
    ASSERT_EQ(Target.Queued.size(), 1u);
    EXPECT_EQ(Target.Queued[0], u"SETRES 1024x768");
    EXPECT_EQ(Target.DeviceValues[u"UseVSync"], 1);
    EXPECT_EQ(Manager->ResolutionTimer, 15.0f);
    EXPECT_EQ(Manager->SavedMouseY, 77);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0].Kind, 2);
    EXPECT_EQ(Manager->Events[0].Param2, 99);
    EXPECT_EQ(Str(GetVideoConfirmText(*Manager)), u"15");
    Manager->ResolutionTimer = 14.9f;
    // The text shows whole seconds rounded down, so 14.9 reads "14".
    EXPECT_EQ(Str(GetVideoConfirmText(*Manager)), u"14");

    // The page tick: the countdown starts after the settling frames and
    // reverts to the confirmed mode when it runs out.
    Manager->ResolutionTimer = 15.0f;
    int32_t Ticks = 0;
    // The limit of 200 ends the loop if the timer never runs out.
    while (Manager->ResolutionTimer >= 0.0f && Ticks < 200)
    {
        Manager->Tick(0.5f, nullptr, nullptr);
        ++Ticks;
    }
    // The first 30 ticks leave the timer alone. Then 30 ticks of 0.5 bring 15.0 down to 0.0, which
    // still counts as running, and the 31st takes it below zero and reverts.
    EXPECT_EQ(Ticks, 30 + 31);
    ASSERT_EQ(Target.Queued.size(), 2u);
    EXPECT_EQ(Target.Queued[1], u"SETRES 640x480");
    EXPECT_EQ(Target.DeviceValues[u"UseVSync"], 0);
    EXPECT_EQ(Manager->VideoSettings.VSync, 0);
    EXPECT_EQ(Manager->Events.back().Kind, 4);

    // Kept: the new settings become the confirmed ones and are saved.
    Manager->VideoSettings.VSync = 1;
    // The scroll offset is still 4, so this applies "1024x768" a second time.
    ApplyVideoOptions(*Manager);
    KeepVideoOptions(*Manager);
    EXPECT_EQ(Manager->ResolutionTimer, -1.0f);
    EXPECT_EQ(Manager->ConfirmedVideoSettings.ResolutionIndex, 4);
    EXPECT_EQ(Manager->ConfirmedVideoSettings.VSync, 1);
    EXPECT_EQ(Target.ProfileWrites, 1);
    // Reverting after keeping goes to the kept mode, no longer to "640x480", which shows that the
    // confirmed copy was replaced.
    RevertVideoOptions(*Manager);
    EXPECT_EQ(Target.Queued.back(), u"SETRES 1024x768");
}

TEST_F(MenuVideoPageTest, ScrollOffsetOutsideTheListDoesNothingToTheIndex)
{
    BuildResolutionList(*Manager);
    const int32_t Before = Manager->VideoSettings.ResolutionIndex;
    // With nine entries the valid offsets are 0 to 8, so 9 is the first one past the end. Applying
    // still queues a command, using the index it had before.
    for (int32_t Offset : {-1, 9, 1000})
    {
        Manager->ScrollOffset = Offset;
        ApplyVideoOptions(*Manager);
        EXPECT_EQ(Manager->VideoSettings.ResolutionIndex, Before) << Offset;
        EXPECT_EQ(Str(Target.Queued.back().c_str()), Str(*FString::FromFormat(u"SETRES %s", *Manager->Resolutions[Before])));
    }
    // Without a game engine nothing is queued and no confirmation starts.
    Target.GameEngine = false;
    const size_t Queued = Target.Queued.size();
    // The applies above left the countdown running, so it is put back to the idle value -1 to make
    // a new start visible.
    Manager->ResolutionTimer = -1.0f;
    ApplyVideoOptions(*Manager);
    EXPECT_EQ(Target.Queued.size(), Queued);
    EXPECT_EQ(Manager->ResolutionTimer, -1.0f);
}

TEST_F(MenuVideoPageTest, PreparingAndTheActionCodes)
{
    FMenuRequest Request;
    Request.Param1 = 0;
    // Emptied first, so the nine entries below can only come from action 58 with Param1 at 0.
    Manager->Resolutions.Empty();
    Manager->RunMenuAction(&Request, 58);
    EXPECT_EQ(Manager->Resolutions.Num(), 9);
    Manager->SavedMouseY = 33;
    Request.Param1 = 1;
    Manager->RunMenuAction(&Request, 58);
    // The one saved value, 33, is written to both mouse coordinates.
    EXPECT_EQ(Manager->LastMouseX, 33);
    EXPECT_EQ(Manager->LastMouseY, 33);
    EXPECT_EQ(Manager->ActivatePending, 1);
    EXPECT_EQ(Manager->PageRefreshes, 1);

    Request.RowValue = 0;
    // Action 64 toggles the option named by RowValue; 9 applies, 75 reverts and 74 keeps, each
    // leading to the same effects as the direct calls in the tests above.
    Manager->RunMenuAction(&Request, 64);
    EXPECT_EQ(Manager->VideoSettings.VSync, 1);
    Manager->ScrollOffset = 3;
    Manager->RunMenuAction(&Request, 9);
    EXPECT_EQ(Target.Queued.back(), u"SETRES 848x480");
    Manager->RunMenuAction(&Request, 75);
    EXPECT_EQ(Manager->VideoSettings.VSync, 0);
    // Action 58 took its snapshot while the target reported "800x600" with VSync off, so that is
    // the state restored.
    EXPECT_EQ(Target.Queued.back(), u"SETRES 800x600");
    Manager->RunMenuAction(&Request, 74);
    EXPECT_EQ(Target.ProfileWrites, 1);

    // The option lists.
    TArray<FMenuListRow> Rows;
    Manager->GetMenuList(&Rows, 67, 0);
    ASSERT_EQ(Rows.Num(), 7);
    // The rows follow this order and not that of the ids. Shadow quality, id 6, is a slider value
    // too but is not in this list.
    const int32_t Order[] = {9, 10, 8, 12, 13, 14, 15};
    for (int32_t I = 0; I < 7; ++I)
        EXPECT_EQ(Rows[I].Value, Order[I]);
    // Emptied between calls so that each count covers one list alone.
    Rows.Empty();
    Manager->GetMenuList(&Rows, 40, 0);
    EXPECT_EQ(Rows.Num(), 5);
    Rows.Empty();
    Manager->GetMenuList(&Rows, 44, 0);
    ASSERT_EQ(Rows.Num(), 3);
    EXPECT_EQ(Rows[2].Value, 11);
}
} // namespace
