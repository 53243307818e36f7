// The menu model and its slot definitions: stored form, version defaults,
// sounds and look-ups.

#include "MenuTestSupport.h"

#include "engine/SoundResource.h"
#include "menus/content/commands/MenuSound.h"
#include "menus/content/pages/MenuModel.h"
#include "render_base/canvas/Font.h"
#include "render_base/curves/Curve.h"

namespace
{
// A slot definition body as stored at a version, with marked values.
void WriteSlotBody(FMenuBytes& Out, int32_t Version, UObject* Curve)
{
    // Values are written bare and in order, so a field too many or too few shifts everything after
    // it. That is why the tests compare the reader's final position with the number of bytes.
    Out.Vec(1, 2, 3).Vec(4, 5, 6).R(Curve).R(nullptr);
    if (Version > 194)
        Out.R(nullptr);
    // Some limits are exclusive and others inclusive: version 197 gets this block but not the
    // value below that needs more than 197, while version 219 itself gets the second vector.
    if (Version > 196)
    {
        Out.Vec(7, 8, 9);
        if (Version >= 219)
            Out.Vec(10, 11, 12);
        Out.R(nullptr).R(nullptr);
    }
    if (Version > 197)
        Out.I(251);
    Out.I(8).I(1).I(2);
    if (Version >= 227)
        Out.I(1);
    Out.Vec(0, -48, 0).Vec(0, 0, 1).F(48).Rot(0, 0, 0);
    if (Version >= 230)
        Out.I(4);
    Out.I(3);
    Out.Vec(0, -48, -60).Vec(0, 0, 1).F(15).Rot(0, 0, 0);
    if (Version >= 230)
        Out.I(-1);
    Out.I(2);
    // Lists are stored as a count followed by their entries, here one entry with the id 19.
    Out.I(1).I(19); // one event id
    Out.S(u"retired");
    if (Version > 196)
        Out.I(0);
    if (Version >= 231)
    {
        // Colours take three bytes each, without alpha: 1, 2, 3 is read back as the text colour
        // with alpha 255. From 268 on six more bytes follow, and 7, 8, 9 become the disabled text
        // colour.
        Out.F(2.0f).I(480).B(1).B(2).B(3).B(4).B(5).B(6);
        if (Version >= 268)
            Out.B(7).B(8).B(9).B(10).B(11).B(12);
        Out.I(1).I(2).F(0.5f).R(nullptr).R(nullptr);
    }
    if (Version >= 232)
        Out.Vec(0, 1, 0).Vec(0, 0, 1);
    if (Version >= 246)
        Out.I(0).I(0).I(0).I(0).I(1).I(1);
    // One entry for id 19 with kind 0, which stands for no sound and has no body after it.
    if (Version >= 233)
        Out.I(1).I(19).I(0); // the sound entry of event 19: none
}
} // namespace

TEST_F(MenuTest, ModelKeepsEverythingThroughASaveAtTheCurrentVersion)
{
    auto* Curve = Make<UCurve>(u"Curve");
    auto* Sound = Make<USound>(u"Click");
    UMenuModel* Model = MakeModel({3, 9});
    // One above the highest slot id in use, 9.
    Model->NextSlotId = 10;
    Model->PointC = FVector(1, 1, 1);
    Model->PageCurve = Curve;
    Model->AnchorPoint = FVector(5, 6, 7);
    Model->AnchorRotation = FRotator(100, 200, 300);
    Model->Mode = 2;
    Model->UsePageCondition = Model->ScrollFocusMode = Model->ClickMode = Model->ForceOptionAOff = 1;
    FMenuSound* PageSound = CreateMenuSound(1);
    PageSound->Sound = Sound;
    PageSound->UseSecondChannel = 1;
    Model->SetEventSound(7, PageSound);
    FMenuSlotDef* Def = Model->FindSlotDef(9);
    Def->ItemKind = 5;
    Def->LayoutKind = 3;
    Def->VisibleRows = 4;
    Def->HideCurve = Curve;
    Def->AxisB = FVector(0, 0, 1);
    Def->DisabledFocusTextColour = FColor(1, 2, 3, 255);
    Def->LabelLineAbove = 1;
    // The second kind of sound is used on a slot here, where it survives the save with its kind
    // intact. On the model itself it would load as none, as a later test shows.
    FMenuSound* ItemSound = CreateMenuSound(2);
    ItemSound->Sound = Sound;
    Def->SetEventSound(19, ItemSound);

    auto* Loaded = static_cast<UMenuModel*>(RoundTrip(Model));
    ASSERT_EQ(Loaded->SlotDefs.Num(), 2);
    // Slot 3 was left as MakeModel built it, so its 8 shows that the changes to slot 9 stayed with
    // slot 9.
    EXPECT_EQ(Loaded->FindSlotDef(3)->ItemKind, 8);
    const FMenuSlotDef* LoadedDef = Loaded->FindSlotDef(9);
    EXPECT_EQ(LoadedDef->ItemKind, 5);
    EXPECT_EQ(LoadedDef->VisibleRows, 4);
    EXPECT_EQ(LoadedDef->HideCurve, Curve);
    EXPECT_EQ(LoadedDef->DisabledFocusTextColour, FColor(1, 2, 3, 255));
    ASSERT_NE(LoadedDef->FindEventSound(19), nullptr);
    EXPECT_EQ(LoadedDef->FindEventSound(19)->Kind, 2);
    EXPECT_EQ(LoadedDef->FindEventSound(19)->Target, nullptr);
    ASSERT_NE(Loaded->FindEventSound(7), nullptr);
    EXPECT_EQ(Loaded->FindEventSound(7)->UseSecondChannel, 1);
    EXPECT_EQ(Loaded->FindEventSound(0), nullptr);
    EXPECT_EQ(Loaded->Mode, 2);
    EXPECT_EQ(Loaded->ClickMode, 1);
    EXPECT_EQ(Loaded->AnchorRotation, FRotator(100, 200, 300));
}

TEST_F(MenuTest, ModelFromVersion212GetsTheDefaultPointsAndAnOverlayMode)
{
    auto* Curve = Make<UCurve>(u"Curve");
    FMenuBytes Out = Bytes(212);
    // Just two points and one curve are written at this version. PointC, PointD, the anchor and
    // the focus curve have no bytes, so what they hold after the load are defaults.
    Out.ObjectPart().I(4).Vec(1, 1, 1).Vec(2, 2, 2).R(Curve);
    Out.I(1).I(6);
    WriteSlotBody(Out, 212, Curve);
    Out.I(2).I(0).I(1); // page event ids
    auto* Model = Make<UMenuModel>();
    int32_t Consumed = 0;
    ASSERT_EQ(Load(Model, Out.Bytes, 212, &Consumed), 0);
    // All bytes must be used up: leftovers would mean that the reader skipped a field this version
    // has.
    EXPECT_EQ(Consumed, Out.Bytes.Num());
    EXPECT_EQ(Model->PointC, FVector(-128, 0, 96));
    EXPECT_EQ(Model->PointD, FVector(-24, 0, -48));
    EXPECT_EQ(Model->AnchorPoint, FVector());
    EXPECT_EQ(Model->FocusCurve, nullptr);
    // A new model starts with mode 0, as the next check shows, so the 1 was set by loading the old
    // version.
    EXPECT_EQ(Model->Mode, 1);
    EXPECT_EQ(Make<UMenuModel>()->Mode, 0);
    ASSERT_NE(Model->FindSlotDef(6), nullptr);
    EXPECT_EQ(Model->FindSlotDef(6)->LayoutKind, 3);
    EXPECT_EQ(Model->EventIds.Num(), 2);
}

TEST_F(MenuTest, SlotDefinitionsOfOlderVersionsKeepTheirDefaults)
{
    auto* Curve = Make<UCurve>(u"Curve");
    UFont* Fonts[2] = {Make<UFont>(u"First"), Make<UFont>(u"Second")};
    // The body holds no font at any of these versions, so both fonts of the definition must come
    // from these global defaults.
    GMenuDefaultFonts[0] = Fonts[0];
    GMenuDefaultFonts[1] = Fonts[1];
    // The versions sit on both sides of a format change: 218 and 219 for the second axis, 230 and
    // 231 for text settings, 267 and 268 for disabled colours. 195 lies below the axis block
    // altogether, so no axis is checked for it.
    for (int32_t Version : {195, 218, 219, 230, 231, 267, 268})
    {
        SCOPED_TRACE(Version);
        FMenuBytes Out = Bytes(Version);
        WriteSlotBody(Out, Version, Curve);
        FMenuSlotDef Def(6);
        FTableReader Reader(Out.Bytes, Table, Version);
        Def.Serialize(Reader);
        ASSERT_EQ(Reader.Error, 0);
        EXPECT_EQ(Reader.GetPosition(), Out.Bytes.Num());
        EXPECT_EQ(Def.MoveCurve, Curve);
        if (Version >= 219)
        {
            EXPECT_EQ(Def.AxisB, FVector(10, 11, 12));
        }
        else if (Version > 196)
        {
            EXPECT_EQ(Def.AxisB, FVector(7, 8, 9)); // a copy of AxisA
        }
        EXPECT_EQ(Def.HasConditions, Version >= 227 ? 1 : 0);
        // The 4 written from 230 on is read back; older data lacks it and the definition keeps -1.
        EXPECT_EQ(Def.VisibleRows, Version >= 230 ? 4 : -1);
        if (Version < 231)
        {
            EXPECT_EQ(Def.TextScale, 1.0f);
            EXPECT_EQ(Def.ReferenceHeight, 600);
            EXPECT_EQ(Def.TextColour, FColor(255, 255, 255, 255));
            EXPECT_EQ(Def.FocusTextColour, FColor(34, 110, 183, 255));
            EXPECT_EQ(Def.WrapFactor, 0.25f);
        }
        else
        {
            EXPECT_EQ(Def.TextColour, FColor(1, 2, 3, 255)); // alpha is never stored
            EXPECT_EQ(Def.DisabledTextColour, Version >= 268 ? FColor(7, 8, 9, 255) : FColor(153, 153, 153, 255));
        }
        EXPECT_EQ(Def.Font, Fonts[0]);
        EXPECT_EQ(Def.FocusFont, Fonts[1]);
        EXPECT_EQ(Def.LabelLineAbove, Version >= 246 ? 1 : 0);
    }
    // The fonts belong to this test, so the globals must not go on pointing to them.
    GMenuDefaultFonts[0] = GMenuDefaultFonts[1] = nullptr;
}

TEST_F(MenuTest, ModelSoundsOfTheSecondKindAreStoredWithoutBodyAndLoadAsNone)
{
    auto* Sound = Make<USound>(u"Click");
    UMenuModel* Model = MakeModel({});
    // Two sounds differ in kind alone. After the load the first is gone while the second is
    // intact, so an entry without a body does not upset the reading of the one after it.
    FMenuSound* OnItem = CreateMenuSound(2);
    OnItem->Sound = Sound;
    Model->SetEventSound(1, OnItem);
    FMenuSound* Plain = CreateMenuSound(1);
    Plain->Sound = Sound;
    Model->SetEventSound(2, Plain);
    const TArray<uint8_t> Saved = Save(Model);
    auto* Loaded = Make<UMenuModel>();
    ASSERT_EQ(Load(Loaded, Saved), 0);
    EXPECT_EQ(Loaded->FindEventSound(1), nullptr);
    ASSERT_NE(Loaded->FindEventSound(2), nullptr);
    EXPECT_EQ(Loaded->FindEventSound(2)->Sound, Sound);
    // The sound table walks the event ids; storing a sound for an id twice keeps the last.
    FMenuSound* Again = CreateMenuSound(1);
    Loaded->SetEventSound(2, Again);
    EXPECT_EQ(Loaded->FindEventSound(2), Again);
}

TEST_F(MenuTest, ModelCountsLargerThanTheirDataAreRefused)
{
    struct FCase
    {
        const char* What;
        void (*Write)(FMenuBytes&);
    };
    // The first two rows spoil the slot count, once far too large and once negative. The third
    // writes 0 slots, which is valid, so that reading gets as far as the event id count before it
    // meets the bad number.
    const FCase Cases[] = {
        {"slot definitions", [](FMenuBytes& Out) { Out.I(0x10000000); }},
        {"negative slot definitions", [](FMenuBytes& Out) { Out.I(-3); }},
        {"event ids", [](FMenuBytes& Out) { Out.I(0).I(0x7FFFFFFF); }},
    };
    for (const FCase& Case : Cases)
    {
        FMenuBytes Out = Bytes();
        // Everything before the count is well formed for the current version, so the load can fail
        // on nothing but the count.
        Out.ObjectPart().I(0).Vec(0, 0, 0).Vec(0, 0, 0).Vec(0, 0, 0).Vec(0, 0, 0).R(nullptr);
        Out.Vec(0, 0, 0).Rot(0, 0, 0).Vec(0, 0, 0).R(nullptr);
        Case.Write(Out);
        auto* Model = Make<UMenuModel>();
        EXPECT_NE(Load(Model, Out.Bytes), 0) << Case.What;
        EXPECT_TRUE(Log.Contains(u"Menu data refused")) << Case.What;
        // Cleared after each row, or the message of the first refusal would satisfy the check for
        // the others.
        Log.Lines.clear();
    }
}
