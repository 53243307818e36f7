// The level's view lists: which actors the local viewer draws and which
// light, the render copies they list, and the render-side references the
// players and AI controllers are handed; the viewer filters of items drawn
// only for some players.

#include "EngineTestClient.h"
#include "LevelTestSupport.h"
#include "NullMeshServices.h"

#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/LevelRenderWork.h"
#include "engine/level/ViewerFilters.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"

#include <vector>

namespace
{
// Mesh services that know one skeletal mesh and count the frame-list resets.
class FSkeletalTestMeshes final : public FNullMeshServices
{
public:
    // Identity alone decides, and the null check keeps a null mesh from matching while Skeletal is
    // itself still null.
    bool IsSkeletalMesh(UObject* Mesh) override { return Mesh && Mesh == Skeletal; }
    void EmptySkeletalFrameLists() override { ++FrameListResets; }

    // Stays null until SetUp fills it; only its address matters, so an object of any class will
    // do.
    UObject* Skeletal = nullptr;
    int32_t FrameListResets = 0;
};

// Swaps the global mesh services for the fixture's own, so a test decides which mesh counts as
// skeletal and can see whether a build reached the frame lists.
class LevelViewListsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first: the MakeObject call below needs the object system, and the
        // tests need the level.
        LevelTest::SetUp();
        MakeLevel();
        // Kept so that TearDown can put it back; the global pointer must not outlive Meshes, which
        // dies with the fixture.
        SavedMeshes = GEngineServices.Meshes;
        GEngineServices.Meshes = &Meshes;
        Meshes.Skeletal = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"SkeletalStandIn"), 0);
        ASSERT_NE(Meshes.Skeletal, nullptr);
    }
    void TearDown() override
    {
        GEngineServices.Meshes = SavedMeshes;
        // Undoes the link made by MakeViewer before the base tear-down runs. Level is null if the
        // set-up failed before making one.
        if (Level)
            Level->Engine = nullptr;
        LevelTest::TearDown();
    }
    // An engine whose client has one viewport driven by a new player controller.
    APlayerController* MakeViewer()
    {
        auto* Engine = static_cast<UEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), Package, FName(), 0));
        auto* Client =
            static_cast<UClient*>(UObject::MakeObject(UEngineTestClient::StaticClass(), Package, FName(), 0));
        auto* Viewport =
            static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), Client, FName(), 0));
        // The links run both ways. From the level, the path is Engine, Client, Viewports[0],
        // Actor, and the controller points back through Player. BuildViewLists and
        // ViewerOfViewport find no viewer if the path from the level is broken.
        Client->Engine = Engine;
        Viewport->Client = Client;
        Client->Viewports.AddItem(Viewport);
        Engine->Client = Client;
        Level->Engine = Engine;
        auto* Viewer = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        Viewer->Player = Viewport;
        Viewport->Actor = Viewer;
        return Viewer;
    }
    // A test actor in the late section of list 0 (the section the view lists walk).
    AActor* SpawnLate(AActor* Owner = nullptr)
    {
        AActor* Actor = Spawn(TestActorClass(), Owner);
        // Spawn has already put the actor in the list by now, so setting the flag is not enough:
        // the sort below is what moves it into the late section.
        Actor->ActorFlags3 |= AF3_LateList;
        Level->Actors.AddActor(nullptr); // sort the sections again
        return Actor;
    }
    // Compares pointers, so a live actor and its render copy count as different entries.
    static bool Holds(const TArray<AActor*>& List, AActor* Actor)
    {
        for (AActor* Listed : List)
            if (Listed == Actor)
                return true;
        return false;
    }

    FSkeletalTestMeshes Meshes;
    FMeshServices* SavedMeshes = nullptr;
};
} // namespace

TEST_F(LevelViewListsTest, ViewFlagsFollowTheOwnerBaseAndHiddenRules)
{
    // GetActorViewFlags takes the viewer as an argument, so a plain actor serves here and no
    // engine or viewport is needed.
    AActor* Viewer = Spawn(TestActorClass());
    AActor* Stranger = Spawn(TestActorClass());
    AActor* SkeletalBase = Spawn(TestActorClass());
    SkeletalBase->msVisual.Mesh = Meshes.Skeletal;
    AActor* PlainBase = Spawn(TestActorClass());

    struct FCase
    {
        const char* Name;
        uint32_t Flags, Flags2, DisplayFlags, Umbrall;
        uint8_t LightType;
        AActor* Owner;
        AActor* Base;
        // OnBone gives the actor an attachment bone, and OwnView goes straight to
        // GetActorViewFlags: false is the first-person view, true the view from behind.
        bool OnBone, OwnView;
        uint32_t Expected;
    };
    // Drawing and lighting are decided separately. With LightType 1, AF_Hidden takes away only the
    // draw bit and leaves ActorView_Light, while either no-view flag takes away both and gives 0.
    // A bone of a skeletal base also costs only the draw bit.
    const FCase Cases[] = {
        {"plain actor is drawn", 0, 0, 0, 0, 0, nullptr, nullptr, false, false, ActorView_Draw},
        {"a light is drawn and lights", 0, 0, 0, 0, 1, nullptr, nullptr, false, false,
         ActorView_Draw | ActorView_Light},
        {"never-in-view flag hides a light too", 0, 0x1000, 0, 0, 1, nullptr, nullptr, false, false, 0},
        {"display no-view flag", 0, 0, 0x1000, 0, 1, nullptr, nullptr, false, false, 0},
        {"hidden light only lights", AF_Hidden, 0, 0, 0, 1, nullptr, nullptr, false, false, ActorView_Light},
        {"hidden but lit-hidden draws", AF_Hidden, 0, 0, 1, 0, nullptr, nullptr, false, false, ActorView_Draw},
        {"drawn-with-base without a base", 0, 0x1, 0, 0, 0, nullptr, nullptr, false, false, 0},
        {"drawn-with-base on a base", 0, 0x1, 0, 0, 0, nullptr, PlainBase, false, false, ActorView_Draw},
        {"owner-no-see in first person", AF_OwnerSeeA, 0, 0, 0, 0, Viewer, nullptr, false, false, 0},
        {"owner-no-see from behind", AF_OwnerSeeA, 0, 0, 0, 0, Viewer, nullptr, false, true, ActorView_Draw},
        {"owner-no-see for a stranger", AF_OwnerSeeA, 0, 0, 0, 0, Stranger, nullptr, false, false, ActorView_Draw},
        {"only-owner-sees for the owner", AF_OwnerSeeB, 0, 0, 0, 0, Viewer, nullptr, false, false, ActorView_Draw},
        {"only-owner-sees for others", AF_OwnerSeeB, 0, 0, 0, 2, Stranger, nullptr, false, false, ActorView_Light},
        {"on a bone of a skeletal base", 0, 0, 0, 0, 1, nullptr, SkeletalBase, true, false, ActorView_Light},
        {"on a bone of a plain base", 0, 0, 0, 0, 0, nullptr, PlainBase, true, false, ActorView_Draw},
        {"on a skeletal base without a bone", 0, 0, 0, 0, 0, nullptr, SkeletalBase, false, false, ActorView_Draw},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // A fresh actor for each row, because the flags are or-ed in and would otherwise pile up
        // from one case to the next.
        AActor* Actor = Spawn(TestActorClass());
        Actor->ActorFlags |= Case.Flags;
        Actor->ActorFlags2 |= Case.Flags2;
        Actor->msDisplay.DisplayFlags |= Case.DisplayFlags;
        Actor->msUmbrallLighting.UmbrallFlags = Case.Umbrall;
        Actor->msLight.LightType = Case.LightType;
        // Owner and Base are written directly, so nothing but the fields that the view rules read
        // is changed.
        Actor->Owner = Case.Owner;
        Actor->msPhysics.Base = Case.Base;
        Actor->AttachmentBone = Case.OnBone ? FName(u"Hand") : FName();
        EXPECT_EQ(GetActorViewFlags(Actor, Case.OwnView, Viewer), Case.Expected);
    }
    // The viewer itself counts as in its own owner chain; a cycle of owners ends.
    AActor* Looped = Spawn(TestActorClass());
    Looped->ActorFlags |= AF_OwnerSeeB;
    Looped->Owner = Stranger;
    Stranger->Owner = Looped;
    // The chain runs Looped, Stranger, Looped and so on without meeting Viewer, so the search has
    // to stop by itself and the only-owner-sees actor stays hidden.
    EXPECT_EQ(GetActorViewFlags(Looped, false, Viewer), 0u);
    EXPECT_EQ(GetActorViewFlags(Looped, false, Looped), ActorView_Draw);
    // Opens the cycle again so that the tear-down does not meet it.
    Stranger->Owner = nullptr;
}

TEST_F(LevelViewListsTest, ListsHoldTheRenderCopiesOfTheLateActorsTheViewerSees)
{
    APlayerController* Viewer = MakeViewer();
    AActor* Ordinary = Spawn(TestActorClass());
    AActor* Shown = SpawnLate();
    AActor* Lamp = SpawnLate();
    Lamp->msLight.LightType = 1;
    Lamp->ActorFlags |= AF_Hidden;
    AActor* Copied = SpawnLate();
    Copied->ActorFlags3 |= AF3_NeedsRenderCopy;
    // State and link go back to undecided so that CreateDuplicate decides afresh, now with the
    // flag set.
    Copied->CopyState = COPY_Undecided;
    Copied->CopyLink = nullptr;
    ASSERT_EQ(Copied->CreateDuplicate(), 1);
    AActor* Copy = Copied->CopyLink;
    // Changed after the copy was made, so the copy is out of date until BuildViewLists refreshes
    // it; the checks on Tag and ChangeCount below rely on this order.
    Copied->ChangeCount = 3;
    Copied->Tag = FName(u"Fresh");
    Level->DrawList.AddItem(Ordinary); // last frame's entries go

    Level->BuildViewLists();
    EXPECT_FALSE(Holds(Level->DrawList, Ordinary)); // ordinary actors are not walked
    EXPECT_TRUE(Holds(Level->DrawList, Shown));
    EXPECT_FALSE(Holds(Level->DrawList, Lamp));
    EXPECT_TRUE(Holds(Level->LightList, Lamp));
    EXPECT_EQ(Level->LightList.Num(), 1);
    // The copy is listed and refreshed, never the live actor.
    EXPECT_TRUE(Holds(Level->DrawList, Copy));
    EXPECT_FALSE(Holds(Level->DrawList, Copied));
    EXPECT_EQ(Copy->Tag, FName(u"Fresh"));
    EXPECT_EQ(Copy->ChangeCount, 3);
    EXPECT_EQ(Meshes.FrameListResets, 1);
    EXPECT_EQ(Viewer->Player->RenderActor, Viewer->CopyLink); // itself while it needs no copy
    // Static lamps are listed too, themselves (a loaded one has no copy),
    // while a static actor that gives no light and an ordinary lamp are not.
    AActor* StaticLamp = Spawn(TestActorClass());
    AActor* LoadedLamp = Spawn(TestActorClass());
    AActor* StaticDark = Spawn(TestActorClass());
    AActor* OrdinaryLamp = Spawn(TestActorClass());
    for (AActor* Static : {StaticLamp, LoadedLamp, StaticDark})
        Static->ActorFlags2 |= AF2_Static;
    StaticLamp->msLight.LightType = 1;
    LoadedLamp->msLight.LightType = 1;
    // Put in the state of an actor without a copy: the list has to fall back on the actor itself
    // instead of following the null link.
    LoadedLamp->CopyState = COPY_Undecided;
    LoadedLamp->CopyLink = nullptr;
    OrdinaryLamp->msLight.LightType = 1;
    Level->Actors.AddActor(nullptr); // sort the sections again
    Level->BuildViewLists();
    EXPECT_TRUE(Holds(Level->LightList, StaticLamp));
    EXPECT_TRUE(Holds(Level->LightList, LoadedLamp));
    EXPECT_TRUE(Holds(Level->LightList, Lamp));
    EXPECT_FALSE(Holds(Level->LightList, StaticDark));
    EXPECT_FALSE(Holds(Level->LightList, OrdinaryLamp));
    // StaticLamp, LoadedLamp and Lamp. The exact count also shows that the second build emptied
    // the list first, as a leftover Lamp entry would make it 4.
    EXPECT_EQ(Level->LightList.Num(), 3);
    // A static lamp is not hidden, yet it enters the light list only.
    EXPECT_FALSE(Holds(Level->DrawList, StaticLamp));
    Level->ReleaseRenderCopies();
}

TEST_F(LevelViewListsTest, WithoutAViewerTheListsStayEmptyAndNoCopyIsRefreshed)
{
    AActor* Shown = SpawnLate();
    Shown->ActorFlags3 |= AF3_NeedsRenderCopy;
    Shown->CopyState = COPY_Undecided;
    Shown->CopyLink = nullptr;
    ASSERT_EQ(Shown->CreateDuplicate(), 1);
    Shown->ChangeCount = 5;
    // A leftover entry, so that the empty list below proves the build clears it even without a
    // viewer.
    Level->LightList.AddItem(Shown);
    Level->BuildViewLists(); // no engine
    EXPECT_EQ(Level->DrawList.Num(), 0);
    EXPECT_EQ(Level->LightList.Num(), 0);
    // The live actor is at 5 and the copy still at 0: without a viewer the refresh is skipped, and
    // so is the frame-list reset.
    EXPECT_EQ(Shown->CopyLink->ChangeCount, 0);
    EXPECT_EQ(Meshes.FrameListResets, 0);
    Level->ReleaseRenderCopies();
}

TEST_F(LevelViewListsTest, PlayersAndAIControllersGetTheirRenderSideReferences)
{
    APlayerController* Viewer = MakeViewer();
    // Makes sure the viewer has a render copy, so that the RenderActor check below is about a
    // copy. A viewer that is already a source keeps the one it has.
    if (Viewer->CopyState != COPY_Source)
    {
        Viewer->ActorFlags3 |= AF3_NeedsRenderCopy;
        Viewer->CopyState = COPY_Undecided;
        Viewer->CopyLink = nullptr;
        ASSERT_EQ(Viewer->CreateDuplicate(), 1);
    }
    auto* AI = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
    AI->AIObject = Meshes.Skeletal; // any object stands for the AI's record

    Level->BuildViewLists();
    EXPECT_EQ(Viewer->Player->RenderActor, Viewer->CopyLink);
    EXPECT_EQ(AI->RenderAIObject, AI->AIObject);

    // A player whose actor is no player controller gets no render actor.
    AActor* Other = Spawn(TestActorClass());
    Viewer->Player->Actor = Other;
    Level->BuildViewLists();
    EXPECT_EQ(Viewer->Player->RenderActor, nullptr);
    Viewer->Player->Actor = Viewer;

    // Sets RenderActor again first; otherwise the null after the release would prove nothing.
    Level->BuildViewLists();
    ASSERT_NE(Viewer->Player->RenderActor, nullptr);
    Level->ReleaseRenderCopies();
    // Releasing the copies must also clear the players' references, or they would point at
    // released copies.
    EXPECT_EQ(Viewer->Player->RenderActor, nullptr);
}

TEST_F(LevelViewListsTest, AListedItemShowsOnlyToTheViewportsControllerOrTheLocalPlayer)
{
    AActor* Other = Spawn(APlayerController::StaticClass());
    TArray<AActor*> List;
    // No list: everybody, even with no viewer at all.
    EXPECT_EQ(IsListedViewer(Level, List, 0), 1);
    List.AddItem(Other);
    // Once somebody is listed, a null level yields no viewer to match, so the answer turns to 0.
    EXPECT_EQ(IsListedViewer(nullptr, List, 0), 0);

    APlayerController* Viewer = MakeViewer();
    EXPECT_EQ(ViewerOfViewport(Level, 0), Viewer);
    // Viewport 0 belongs to Viewer, and the list so far holds only Other.
    EXPECT_EQ(IsListedViewer(Level, List, 0), 0);
    List.AddItem(Viewer);
    EXPECT_EQ(IsListedViewer(Level, List, 0), 1);

    // An index past the table, or a viewport without a controller, falls back
    // on the level's local player controller.
    Info->LocalPlayerController = Other;
    struct FCase
    {
        int32_t Index;
        AActor* Expected;
    };
    // The client has one viewport, so 0 is the only valid index; -1 and 1 check both sides of the
    // range.
    for (const FCase& Case : {FCase{-1, Other}, FCase{1, Other}, FCase{0, Viewer}})
        EXPECT_EQ(ViewerOfViewport(Level, Case.Index), Case.Expected) << Case.Index;
    Level->Engine->Client->Viewports[0]->Actor = nullptr;
    EXPECT_EQ(ViewerOfViewport(Level, 0), Other);
    TArray<AActor*> OnlyViewer;
    OnlyViewer.AddItem(Viewer);
    // Viewport 0 has lost its controller and now resolves to Other, so listing Viewer no longer
    // helps.
    EXPECT_EQ(IsListedViewer(Level, OnlyViewer, 0), 0);
    // Index 5 is past the table and falls back on Other, which List holds.
    EXPECT_EQ(IsListedViewer(Level, List, 5), 1);
}

TEST_F(LevelViewListsTest, AnItemsOptionsKeepItToItsViewportOrItsListedControllers)
{
    AActor* Mine = Spawn(APlayerController::StaticClass());
    AActor* Theirs = Spawn(APlayerController::StaticClass());
    // The item belongs to controller Mine and viewport 1; the last argument of each call below is
    // the viewport being drawn.
    FViewerItem Item{Mine, 1};
    FViewerOptions Options;
    EXPECT_EQ(IsVisibleToViewerController(Item, Options, 0), 1) << "nobody listed: seen everywhere";
    Options.Viewers.AddItem(Theirs);
    // The viewport matches, but only Theirs is listed: without the flag the controller decides.
    EXPECT_EQ(IsVisibleToViewerController(Item, Options, 1), 0);
    Options.Viewers.AddItem(Mine);
    // Mine is listed now, so the item shows in viewport 0 too, although its own is 1.
    EXPECT_EQ(IsVisibleToViewerController(Item, Options, 0), 1);
    EXPECT_EQ(IsVisibleToViewerController(FViewerItem{nullptr, 1}, Options, 1), 0);
    // Kept to its own viewport, the list no longer counts.
    Options.Flags = ViewerOption_OwnViewportOnly;
    EXPECT_EQ(IsVisibleToViewerController(Item, Options, 1), 1);
    // Mine is still listed, but viewport 0 is not the item's viewport 1.
    EXPECT_EQ(IsVisibleToViewerController(Item, Options, 0), 0);
    Options.Viewers.Empty();
    // With the flag set, an empty list no longer means seen everywhere: viewport 2 is still not
    // viewport 1.
    EXPECT_EQ(IsVisibleToViewerController(Item, Options, 2), 0);
}
