// The smaller content classes: page groups, zones, formats and elements,
// the menu cube and the error table.

#include "MenuTestSupport.h"

#include "engine/actor/Actor.h"
#include "menus/content/MenuActors.h"
#include "menus/content/MenuErrors.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/elements/MenuZone.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "object/startup/GameString.h"
#include "render_base/materials/Material.h"

// Covers the small menu classes, with each test building its own objects on the shared fixture so
// that no state passes between them. Storage is checked with hand-written streams on either side
// of a version gate or with repeated keys, where the consumed count must equal the stream's
// length, and with RoundTrip for the current form. The other checks drive live behaviour: the list
// of shown pages, zone layout, the cube's actor and its state transitions, and lookups in the
// error table.
TEST_F(MenuTest, PageGroupsStoreTheObjectPartFromVersion264)
{
    auto* Page = Make<UMenuPage>(u"Start");
    auto* Other = Make<UMenuPage>(u"Other");
    auto* Group = Make<UMenuPageGroup>(u"Front");
    Group->AddPage(Page);
    Group->AddPage(Other);
    RoundTrip(Group);

    // 263: the page count comes first; 264: after the object part.
    FMenuBytes Old = Bytes(263);
    // No object part is written: at 263 the first number read is already the page count.
    Old.I(1).R(Other);
    auto* FromOld = Make<UMenuPageGroup>();
    int32_t Consumed = 0;
    ASSERT_EQ(Load(FromOld, Old.Bytes, 263, &Consumed), 0);
    EXPECT_EQ(Consumed, Old.Bytes.Num());
    ASSERT_EQ(FromOld->Pages.Num(), 1);
    EXPECT_EQ(FromOld->Pages[0], Other);
    FMenuBytes New = Bytes(264);
    // An object part and a zero count: a group without pages is valid.
    New.ObjectPart().I(0);
    auto* Empty = Make<UMenuPageGroup>();
    ASSERT_EQ(Load(Empty, New.Bytes, 264, &Consumed), 0);
    EXPECT_EQ(Consumed, New.Bytes.Num());
    EXPECT_EQ(Empty->Pages.Num(), 0);

    // Shown pages are kept once each.
    EXPECT_EQ(Group->AddShownPage(Other), 0);
    // The result is the page's position in the shown list. A new page gets the next one, and
    // adding Other again returns its old position 0.
    EXPECT_EQ(Group->AddShownPage(Page), 1);
    EXPECT_EQ(Group->AddShownPage(Other), 0);
    EXPECT_EQ(Group->ShownPages.Num(), 2);
    Group->RemoveShownPage(Other);
    // Removing an entry closes the gap, so Page moves from position 1 to 0 and earlier results of
    // AddShownPage no longer hold.
    EXPECT_EQ(Group->ShownPages.FindItemIndex(Page), 0);
}

TEST_F(MenuTest, ZonesTurnTheirFractionsIntoPixelsForEachScreen)
{
    auto* Zone = Make<UMenuZone>();
    Zone->UpdateLayout(FMenuScreenInfo{640, 480, 4.0f / 3.0f});
    // The default fractions at work: half of 640 by 480 gives 320 by 240, and an offset of 0.075
    // gives 48 and 36.
    EXPECT_EQ(Zone->Rect.Width, 320);
    EXPECT_EQ(Zone->Rect.Height, 240);
    EXPECT_EQ(Zone->Rect.X, 48);
    EXPECT_EQ(Zone->Rect.Y, 36);
    EXPECT_EQ(Zone->BackgroundRect.Width, 320);
    EXPECT_EQ(Zone->BackgroundRect.Y, 36);

    // The same screen again changes nothing, even after new fractions.
    Zone->SizeFraction = {0.25f, 0.25f};
    Zone->SizeFractionWide = {0.1f, 0.1f};
    // The layout is redone only when the screen differs from the last one, so the new fraction,
    // which would give 160, has no effect yet.
    Zone->UpdateLayout(FMenuScreenInfo{640, 480, 4.0f / 3.0f});
    EXPECT_EQ(Zone->Rect.Width, 320);
    // Exactly 1.5 is not wide; a wider aspect with the same pixels takes the wide fractions.
    Zone->UpdateLayout(FMenuScreenInfo{640, 480, 1.5f});
    // 0.25 of 640: the changed aspect alone was enough to redo the layout, and the normal
    // fractions still apply.
    EXPECT_EQ(Zone->Rect.Width, 160);
    Zone->UpdateLayout(FMenuScreenInfo{640, 480, 1.78f});
    // 0.1 of 640, from the wide fractions.
    EXPECT_EQ(Zone->Rect.Width, 64);
    // Products truncate toward zero.
    Zone->OffsetFraction = {-0.5f / 640.0f, 0.999f};
    // A new aspect again, to force the layout, and a narrow one so that OffsetFraction is used. X
    // is -0.5, which becomes 0 and not -1; Y is 479.52, which becomes 479.
    Zone->UpdateLayout(FMenuScreenInfo{640, 480, 1.0f});
    EXPECT_EQ(Zone->Rect.X, 0);
    EXPECT_EQ(Zone->Rect.Y, 479);

    RoundTrip(Zone);
    // Before version 255 the background takes the content fractions.
    FMenuBytes Old = Bytes(254);
    // Four pairs in the order size, wide size, offset, wide offset. Eight different values make
    // any mix-up between the pairs visible.
    Old.ObjectPart().F(0.1f).F(0.2f).F(0.3f).F(0.4f).F(0.5f).F(0.6f).F(0.7f).F(0.8f);
    auto* FromOld = Make<UMenuZone>();
    int32_t Consumed = 0;
    ASSERT_EQ(Load(FromOld, Old.Bytes, 254, &Consumed), 0);
    EXPECT_EQ(Consumed, Old.Bytes.Num());
    // Exact comparison works because the stored floats are copied without arithmetic.
    EXPECT_EQ(FromOld->BackgroundSizeFraction.X, 0.1f);
    EXPECT_EQ(FromOld->BackgroundSizeFractionWide.Y, 0.4f);
    EXPECT_EQ(FromOld->BackgroundOffsetFractionWide.Y, 0.8f);
}

TEST_F(MenuTest, FormatsMapAlignmentsAndStoreForceDefaultsFrom274)
{
    struct FCase
    {
        int32_t Version;
        int32_t Stored;
        int32_t Loaded;
        int32_t Bytes; // after the object part
    };
    // Alignments outside the known range load as 1: both 7 and -1 do, at either version, while 0
    // and 2 are kept. The last column is three numbers of four bytes, or four numbers from 274 on.
    const FCase Cases[] = {{273, 7, 1, 12}, {273, 2, 2, 12}, {274, 0, 0, 16}, {274, -1, 1, 16}};
    for (const FCase& Case : Cases)
    {
        FMenuBytes Out = Bytes(Case.Version);
        Out.ObjectPart();
        // Consumed includes the object part, so its length is taken off before the format's own
        // bytes are compared.
        const int32_t Start = Out.Bytes.Num();
        Out.I(Case.Stored).I(Case.Stored).I(9);
        if (Case.Version >= 274)
            Out.I(1);
        auto* Format = Make<UMenuFormat>();
        int32_t Consumed = 0;
        ASSERT_EQ(Load(Format, Out.Bytes, Case.Version, &Consumed), 0);
        EXPECT_EQ(Consumed - Start, Case.Bytes);
        EXPECT_EQ(Format->VerticalAlignment, Case.Loaded);
        EXPECT_EQ(Format->HorizontalAlignment, Case.Loaded);
        EXPECT_EQ(Format->FormatKind, 9); // kept as stored
        EXPECT_EQ(Format->ForceDefaults, Case.Version >= 274 ? 1 : 0);
    }
    EXPECT_EQ(Make<UMenuFormat>()->FormatKind, MenuFormatKind_Plain);

    auto* Element = Make<UMenuElement>();
    Element->Zone = Make<UMenuZone>(u"Zone");
    Element->Format = Make<UMenuFormat>(u"Format");
    Element->Background = Make<UConstantColor>(u"Back");
    auto* Loaded = static_cast<UMenuElement*>(RoundTrip(Element));
    // The zone and background are stored as references, so the copy points to the same objects.
    EXPECT_EQ(Loaded->Zone, Element->Zone);
    EXPECT_EQ(Loaded->Background, Element->Background);
    // Without any arguments to work on, the refresh returns 0.
    EXPECT_EQ(Loaded->RefreshContent(nullptr, nullptr), 0);
}

TEST_F(MenuTest, CubeStoresItsStatesAndSwitchesItsActor)
{
    auto* Cube = Make<UMenuCube>();
    Cube->StateAnimations.SetValue(1, FName(u"Open", FNAME_Add));
    Cube->StateAnimations.SetValue(3, FName(u"Spin", FNAME_Add));
    // State 3 gets flags of its own and state 1 does not, so the copy must answer 5 for one and
    // the default for the other.
    Cube->StateAnimFlags.SetValue(3, 5);
    Cube->DisplayOption1 = 1;
    Cube->DisplayOption2 = 0;
    auto* Loaded = static_cast<UMenuCube*>(RoundTrip(Cube));
    EXPECT_EQ(Loaded->FindStateAnimation(3), FName(u"Spin", FNAME_Find));
    EXPECT_EQ(Loaded->FindStateFlags(3), 5);
    EXPECT_EQ(Loaded->FindStateFlags(1), MenuCubeDefaultFlags);
    // A cube that has just been loaded is in state 9, outside the states 0 to 8 of the transition
    // table.
    EXPECT_EQ(Loaded->State, 9);

    // Version 250: no play flags (every state plays with 257), a repeated state keeps its last name.
    FMenuBytes Old = Bytes(250);
    // Two entries of state and name, both for state 4, followed by the two display options.
    Old.ObjectPart().R(nullptr).I(2).I(4).N(u"First").I(4).N(u"Last").I(1).I(0);
    auto* FromOld = Make<UMenuCube>();
    int32_t Consumed = 0;
    ASSERT_EQ(Load(FromOld, Old.Bytes, 250, &Consumed), 0);
    EXPECT_EQ(Consumed, Old.Bytes.Num());
    EXPECT_EQ(FromOld->FindStateAnimation(4), FName(u"Last", FNAME_Find));
    EXPECT_EQ(FromOld->FindStateFlags(4), MenuCubeDefaultFlags);
    EXPECT_EQ(FromOld->DisplayOption1, 1);
    EXPECT_EQ(FromOld->DisplayOption2, 0);

    // Without a mesh a state change is only recorded; with an actor and a
    // mesh, state 0 hides the actor and any other state shows it.
    auto* Actor = Make<AMenuActor>();
    Cube->Actor = Actor;
    Cube->PlayCubeState(0, 1, nullptr, 1.0f);
    EXPECT_EQ(Cube->State, 0);
    EXPECT_EQ(Cube->AltPlay, 1);
    EXPECT_FALSE(Actor->GetHidden());
    // Any object serves as the mesh here; a zone is enough to leave the case without a mesh.
    Cube->Mesh = Make<UMenuZone>(u"NotAMesh");
    Cube->PlayCubeState(0, 0, nullptr, 1.0f);
    EXPECT_TRUE(Actor->GetHidden());
    Cube->PlayCubeState(2, 0, nullptr, 1.0f);
    EXPECT_FALSE(Actor->GetHidden());

    // Placing hands the mesh to the actor and keeps the location as BaseLocation and the rotation
    // as MoveToRotation.
    Cube->PlaceActor(FVector(1, 2, 3), FRotator(4, 5, 6));
    EXPECT_EQ(Actor->GetDrawType(), DT_Mesh);
    EXPECT_EQ(Actor->GetMesh(), Cube->Mesh);
    EXPECT_EQ(Cube->BaseLocation, FVector(1, 2, 3));
    EXPECT_EQ(Cube->MoveToRotation, FRotator(4, 5, 6));
    EXPECT_NE(Actor->msDisplay.DisplayFlags & MenuCubeDisplayFlagA, 0u);
    // DisplayOption1 is 1 and DisplayOption2 is 0 on this cube: flag A must be set and flag B
    // clear, and flag C is set too.
    EXPECT_EQ(Actor->msDisplay.DisplayFlags & MenuCubeDisplayFlagB, 0u);
    EXPECT_NE(Actor->msDisplay.DisplayFlags & MenuCubeDisplayFlagC, 0u);
}

TEST_F(MenuTest, NextCubeStateFollowsTheTransitionTable)
{
    // One row for each kind in Kinds, one column for each current state from 0 to 8. For example,
    // kind 2 in state 2 leads to 3, and kind 0 in state 6 leads to 8. State 4 leads to 0 in all
    // three rows.
    const int32_t Expected[3][9] = {
        {0, 1, 1, 1, 0, 1, 8, 0, 8},
        {1, 1, 3, 3, 0, 5, 5, 5, 5},
        {8, 8, 5, 5, 0, 5, 7, 7, 8},
    };
    const int32_t Kinds[3] = {0, 2, 6};
    auto* Cube = Make<UMenuCube>();
    for (int32_t Row = 0; Row < 3; ++Row)
        for (int32_t State = 0; State < 9; ++State)
        {
            Cube->State = State;
            EXPECT_EQ(UMenuCube::NextCubeState(Kinds[Row], Cube), Expected[Row][State]) << Kinds[Row] << " " << State;
            // Kind 4 has no row of its own: it gives 0 from each of the nine states.
            EXPECT_EQ(UMenuCube::NextCubeState(4, Cube), 0);
        }
    // The first state past the table, which gives 0, as a null cube does.
    Cube->State = 9;
    EXPECT_EQ(UMenuCube::NextCubeState(2, Cube), 0);
    EXPECT_EQ(UMenuCube::NextCubeState(2, nullptr), 0);
}

TEST_F(MenuTest, ErrorTableKeepsTheLastPairOfARepeatedCode)
{
    auto* Page = Make<UMenuPage>(u"ErrorPage");
    auto* Text = Make<UGameString>(u"Message");
    auto* Second = Make<UGameString>(u"Second");
    FMenuBytes Out = Bytes();
    // Three entries of code, page and message. Code 5 comes twice with different messages, and
    // code 6 has neither page nor message.
    Out.ObjectPart().I(3).I(5).R(Page).R(Text).I(6).R(nullptr).R(nullptr).I(5).R(Page).R(Second);
    auto* Errors = Make<UMenuErrors>();
    int32_t Consumed = 0;
    ASSERT_EQ(Load(Errors, Out.Bytes, 275, &Consumed), 0);
    EXPECT_EQ(Consumed, Out.Bytes.Num());
    // The repeated code 5 counts once, and code 6 counts although both its references are null.
    EXPECT_EQ(Errors->Errors.Num(), 2);
    EXPECT_EQ(Errors->FindPage(5), Page);
    EXPECT_EQ(Errors->FindMessage(5), Second);
    EXPECT_EQ(Errors->FindPage(7), nullptr);
    auto* Copy = static_cast<UMenuErrors*>(RoundTrip(Errors));
    EXPECT_EQ(Copy->FindMessage(5), Second);
    auto* Assigned = Make<UMenuErrors>();
    Assigned->SetError(9, nullptr, Text);
    // Assignment replaces the whole table: code 9, set just before, is gone afterwards.
    Assigned->AssignFrom(*Errors);
    EXPECT_EQ(Assigned->FindMessage(9), nullptr);
    // The number of hash buckets after assignment is part of the expected result, so a change in
    // how the table is filled can fail here.
    EXPECT_EQ(Assigned->Errors.GetHashCount(), 8);
    EXPECT_EQ(Assigned->FindPage(5), Page);
}
