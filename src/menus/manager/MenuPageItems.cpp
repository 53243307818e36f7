// The current page and the page history, the leaving half of the back
// switch (steps 80 to 82), and the actors that stand for a page's items in
// the menu scene: placing a page's items when it comes up, spawning an
// actor of the right class and look per item kind, rebuilding an item, and
// releasing the items and their actors when a page goes.

#include "menus/manager/MenuManager.h"

#include "core/LogOutput.h"
#include "engine/actor/Actor.h"
#include "engine/level/Level.h"
#include "menus/content/MenuActors.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/content/elements/MenuFormat.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/items/MenuAnimationItems.h"
#include "menus/content/items/MenuGaugeItem.h"
#include "menus/content/items/MenuItemKinds.h"
#include "menus/content/items/MenuMovieItems.h"
#include "menus/content/pages/MenuModel.h"
#include "menus/content/pages/MenuPage.h"
#include "menus/content/pages/MenuPageGroup.h"
#include "mesh_anim/Mesh.h"
#include "object/objects/Class.h"
#include "render_base/curves/Curve.h"

namespace
{
// Actor draw types the items use.
constexpr uint8_t DrawTypeNone = 0;
constexpr uint8_t DrawTypeMesh = 2;
constexpr uint8_t DrawTypeStaticMesh = 8;
// The light item's light flag bit.
constexpr uint8_t MenuLightFlag = 0x1;

// The menus move their actors every frame: none of them is fixed in place.
void MakeMovable(AActor* Actor)
{
    // Both flags change in one assignment, so the actor's other ActorFlags2 bits keep their
    // values.
    Actor->ActorFlags2 = (Actor->ActorFlags2 | AF2_Movable) & ~AF2_Static;
}

// -1 stands for a null item or one without a slot definition. It matches no case in
// SpawnItemActor, so such an item gets no actor there.
int32_t ItemKindOf(const FMenuDataElement* Item)
{
    return Item && Item->SlotDef ? Item->SlotDef->ItemKind : -1;
}

// The item's resource: the object its mesh, light or screen element comes from.
UObject* ResourceOf(FMenuDataElement* Item)
{
    // A null result is valid: SpawnItemActor still spawns an actor for a mesh kind without a
    // resource, but gives it DrawTypeNone.
    if (FMenuMeshItem* Mesh = Item->AsMeshItem())
        return Mesh->Mesh;
    if (auto* Animated = dynamic_cast<FMenuAnimationItem*>(Item))
        return Animated->Mesh;
    return nullptr;
}
} // namespace

void FMenuManager::SetCurrentPage(UMenuPage* Page)
{
    // CurrentPage changes before either page is refreshed, so the old page's refresh already runs
    // with the new page as current. A null Page leaves no current page.
    UMenuPage* Old = CurrentPage;
    CurrentPage = Page;
    // The modal lock ends as soon as the modal page itself becomes current; entering another page
    // leaves it in place.
    if (ModalLock && Page == ModalPage)
    {
        ModalPage = nullptr;
        ModalLock = 0;
    }
    if (Old)
    {
        Old->RefreshItems(this);
        Old->UpdateItems(this, 1.0f);
    }
    if (Page)
    {
        // Setting the page that is already current refreshes it again but keeps its fixed elements
        // and logs no entry.
        if (Page != Old)
        {
            Page->ResetFixedElements();
            FLogOutput::WriteFormatted(GLogOutput, u"Menus: page %s entered", Page->GetName());
        }
        Page->RefreshItems(this);
        Page->UpdateItems(this, 1.0f);
    }
}

void FMenuManager::PushHistory(UMenuPage* Page)
{
    if (HistoryLocked || LoadingScreen)
        return;
    // Just direct repeats are dropped. Pushing A, A, B, A gives A, B, A, so the same page can
    // stand in the history more than once.
    if (PageHistory.Num() > 0 && PageHistory.Last() == Page)
        return;
    PageHistory.AddItem(Page);
}

void FMenuManager::StartBackLeave()
{
    // Runs at step 80, from StartBackSwitch or from the chained leg in FinishBackSwitch. Without a
    // current page it skips the preparation and passes straight through StepBackLeave.
    UMenuPage* P = CurrentPage;
    if (P)
    {
        // The slot count is tested first because it is a divisor below, and zone -1 means that
        // nothing has focus. The element index is wrapped twice so that negative values work: with
        // 5 items, -1 gives (-1 + 5) % 5 = 4, and 7 gives (2 + 5) % 5 = 2.
        if (P->GetFocusSlotCount() > 0 && FocusedZone != -1)
            if (FMenuItemList* List = P->SlotItems.FindValue(P->GetFocusSlotId(FocusedZone % P->GetFocusSlotCount()));
                List && List->Num() > 0)
                ItemLosesFocus((*List)[((FocusedElement % List->Num()) + List->Num()) % List->Num()]);
        UnfocusPageForSwitch(P);
        P->SetDisplayMode(1, this);
        P->RefreshItems(this);
        P->UpdateItems(this, 1.0f);
        P->SetDisplayMode(1, this);
        P->RefreshItems(this);
        if (CurrentGroup)
        {
            CurrentGroup->AddShownPage(P);
            CurrentGroup->RefreshShownPages(this);
        }
        // The focus is resolved into locals, so this call doesn't write to FocusedZone and
        // FocusedElement.
        int32_t Zone = 0;
        int32_t Item = 0;
        P->ResolveFocus(this, Zone, Item);
        LayoutPage(Zone, P, 0, Item, ScrollOffset, 1);
        if (MenuCube)
        {
            PlayCubeForPage(P);
            SetCubeTarget(P->AnchorPoint + P->AnchorOffset, P->AnchorRotation);
        }
    }
    StepStartTime = MenuSeconds();
    if (P)
        SetPageFade(P, -1, StepStartTime);
    // Step has to be set before the call: StepBackLeave can go through steps 82 and 83 into the
    // entering half at once, and a later assignment would set the switch back.
    Step = 81;
    StepBackLeave();
}

void FMenuManager::StepBackLeave()
{
    // T is the time since StartBackLeave. Curve values are percentages, so a FocusCurve value of
    // 50 moves the cube with factor 0.5.
    const float T = float(MenuSeconds() - StepStartTime);
    bool Done = true;
    if (CurrentPage)
    {
        Done = AnimatePageItems(CurrentPage, T);
        const UCurve* Curve = CurrentPage->Model ? CurrentPage->Model->FocusCurve : nullptr;
        FollowCube(MenuCurveValue(Curve, T) * 0.01f);
        if (CurrentGroup)
            CurrentGroup->UpdateShownPages(this, 1.0f);
    }
    // The leave waits for the items alone; the cube's progress isn't checked here.
    if (CurrentPage && !Done)
        return;
    Step = 82;
    // ResumeStep records which chain reached its deciding step. With 82, DecideBackSwitch goes on
    // to StartBackEnter whatever the two page modes are.
    ResumeStep = 82;
    DecideBackSwitch();
}

void FMenuManager::DecideBackSwitch()
{
    // A page of mode 0 keeps its items' actors and its fade entry when it is left; pages of other
    // modes give up both.
    if (CurrentPage && PageMode(CurrentPage) != 0)
    {
        ReleasePageItems(CurrentPage);
        PageFades.RemovePair(CurrentPage);
    }
    if (CurrentGroup)
        CurrentGroup->ShownPages.Empty();
    PlayCubeForPage(OpeningPage);
    const bool CurrentFlat = CurrentPage && PageMode(CurrentPage) == 2;
    const bool IncomingFlat = IncomingPage && PageMode(IncomingPage) == 2;
    // This stops the back chain when exactly one of the two pages has mode 2 and the chain was not
    // resumed from 82. Resumed from 72, it goes over to the forward chain's step 73.
    if (CurrentFlat != IncomingFlat && ResumeStep != 82)
    {
        if (ResumeStep == 72)
            Step = 73;
        return;
    }
    Step = 83;
    StartBackEnter();
}

int32_t FMenuManager::OpenPageItems(UMenuPage* Page, int32_t Mode, int32_t Instant)
{
    // Mode 0 opens a page going forward (StartForwardEnter), mode 3 brings one back
    // (StartBackEnter). Other modes return 0, but the item reset, event 4 and the removal of
    // hidden items have happened by then.
    if (!Page)
        return 0;
    Page->ResetItems(this);
    RunPageEvent(Page, 4, true);
    Page->RemoveHiddenItems();
    if (Mode != 0 && Mode != 3)
        return 0;
    for (auto& Pair : Page->SlotItems)
    {
        FMenuItemList& Items = Pair.Value;
        const FMenuSlotDef* Def = Page->FindSlotDef(Pair.Key);
        if (!Def)
            continue;
        // The fade an item starts with. Mode 0 takes the start of ShowCurve, or 1 when Instant is
        // set or there is no curve. Mode 3 takes the end of HideCurve, where hiding left off: a
        // curve ending at 20 gives 0.2, and no curve gives 0.
        float Fade = 0.0f;
        if (Mode == 0)
            Fade = Instant || !Def->ShowCurve ? 1.0f : MenuCurveValue(Def->ShowCurve, 0.0f) * 0.01f;
        else if (Def->HideCurve)
        {
            float Start = 0.0f;
            float End = 0.0f;
            Def->HideCurve->GetTimeRange(Start, End);
            Fade = MenuCurveValue(Def->HideCurve, End) * 0.01f;
        }
        for (FMenuDataElement* Item : Items)
        {
            if (!Item)
                continue;
            // Both states are set, but just Available decides whether the item is placed. A
            // disabled item still gets its actor.
            Item->Available = Item->IsAvailable(this);
            Item->Disabled = IsValueAvailable(Item->ItemId, Item->ItemIndex) ? 0 : 1;
            if (!Item->Available)
                continue;
            if (Item->Actor)
            {
                // A page opened forward puts its items back at their home positions; one coming
                // back leaves them where they last were. An item without an actor is spawned at
                // home in either mode.
                if (Mode == 0)
                {
                    Item->Location = Item->HomeLocation;
                    Item->Rotation = Item->HomeRotation;
                }
                PlaceItemActor(Item->Actor, Item->Location, Item->Rotation);
            }
            else
                SpawnItemActor(Item->HomeLocation, Item->HomeRotation, Item);
            Item->OnValueChanged(Fade);
            if (Mode == 0)
                Item->Activate(this, 7, 1);
        }
    }
    Page->DisplayMode = Page->PreviousDisplayMode = Page->PageState = 1;
    Page->RefreshItems(this);
    Page->UpdateItems(this, 1.0f);
    return 1;
}

void FMenuManager::ReleasePageItems(UMenuPage* Page)
{
    if (!Page)
        return;
    for (auto& Pair : Page->SlotItems)
        for (FMenuDataElement* Item : Pair.Value)
        {
            if (!Item)
                continue;
            // Deactivate comes first, while the item still has its actor. The items stay in
            // SlotItems; this loop gives up their actors.
            Item->Deactivate(this, 7, 0);
            ReleaseItemActor(Item);
        }
}

void FMenuManager::ReleaseItemActor(FMenuDataElement* Item)
{
    if (!Item)
        return;
    // The pointer is kept in a local because the item's links are cut before the actor is
    // destroyed, so the item doesn't keep pointing at a destroyed actor.
    AActor* Actor = Item->Actor;
    Item->SetOwner(nullptr);
    Item->Actor = nullptr;
    if (!Actor)
        return;
    // Skins are handed to PendingSkins and taken off the actor before it is destroyed. Actors of
    // kind 5 skip this and go with their skins still set.
    if (ItemKindOf(Item) != 5)
    {
        for (int32_t I = 0; I < Actor->GetSkinCount(); ++I)
            if (UObject* Skin = Actor->GetSkin(I))
            {
                PendingSkins.AddItem(Skin);
                Actor->SetSkin(I, nullptr);
            }
        Actor->EmptySkins();
    }
    // Clears the back link that SpawnItemActor set, so the actor no longer refers to the item.
    if (auto* MenuActor = Cast<AMenuActor>(Actor))
        MenuActor->MenuItem = nullptr;
    if (ULevel* ActorLevel = Actor->OwningLevel ? Actor->OwningLevel : Level)
        ActorLevel->DestroyLevelActor(Actor);
}

AActor* FMenuManager::SpawnItemActor(const FVector& InLocation, const FRotator& InRotation, FMenuDataElement* Item)
{
    if (!Item)
        return nullptr;
    // The position is stored before any check can fail, so the item has it even when no actor
    // results.
    Item->Location = InLocation;
    Item->Rotation = InRotation;
    const int32_t Kind = ItemKindOf(Item);
    UObject* Resource = ResourceOf(Item);
    UClass* Class = nullptr;
    switch (Kind)
    {
    case 2:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 11:
    case 16:
    case 17:
        Class = AMenuActor::StaticClass();
        break;
    case 6:
    case 9:
    case 13:
    case 14:
    case 18:
        Class = AMenuLight::StaticClass();
        break;
    // Kinds without an actor class end here, so the second switch below meets just the kinds
    // listed above.
    default:
        Item->SetOwner(nullptr);
        return nullptr;
    }
    if (!Level)
        return nullptr;
    AActor* Template = nullptr;
    // Light items are spawned from their own template; other items pass null.
    if (FMenuLightItem* Light = Item->AsLightItem())
        Template = Light->LightTemplate;
    AActor* Actor = Level->SpawnActorOfClass(Class, FName(), InLocation, InRotation, Template);
    if (!Actor)
        return nullptr;
    MakeMovable(Actor);
    switch (Kind)
    {
    case 2:
    case 5:
    case 8:
    case 11:
    case 16:
    case 17:
        Actor->SetStaticMesh(Resource);
        Actor->SetDrawType(Resource ? DrawTypeStaticMesh : DrawTypeNone);
        break;
    case 7:
    case 10:
        Actor->SetMesh(Resource);
        Actor->SetDrawType(Resource ? DrawTypeMesh : DrawTypeNone);
        break;
    case 3:
        Actor->SetDrawType(DrawTypeNone);
        break;
    // Just the five light kinds get here. The flag is added with OR, so light flags the actor
    // already has stay set.
    default:
        Actor->msLight.LightFlags |= MenuLightFlag;
        break;
    }
    if ((Kind == 8 || Kind == 11 || Kind == 17) && Resource)
    {
        // The actor starts without skins of its own; any it was given go
        // the way of released skins.
        for (int32_t I = 0; I < Actor->GetSkinCount(); ++I)
            if (UObject* Skin = Actor->GetSkin(I))
                PendingSkins.AddItem(Skin);
        Actor->EmptySkins();
    }
    if (Item->Scale != 1.0f)
        Actor->SetDrawScale(Item->Scale);
    if (auto* MenuActor = Cast<AMenuActor>(Actor))
        MenuActor->MenuItem = Item;
    Item->SetOwner(Actor);
    if (Kind == 5)
        if (auto* Variant = dynamic_cast<FMenuMeshVariantItem*>(Item))
            Variant->SetUpFaces();
    // The first matching type wins, so an item gets at most one of these preparations. They come
    // after EmptySkins above, which would otherwise clear skins set here.
    if (auto* Gauge = dynamic_cast<FMenuGaugeItem*>(Item))
        Gauge->PrepareActorSkins(this, Actor);
    else if (auto* GaugeList = dynamic_cast<FMenuGaugeListItem*>(Item))
        GaugeList->PrepareActorSkins(this, Actor);
    else if (auto* MovieLight = dynamic_cast<FMenuLightMovieItem*>(Item))
        MovieLight->PrepareLightMaterial(Actor);
    else if (auto* MovieStates = dynamic_cast<FMenuLightMovieStateItem*>(Item))
        MovieStates->PrepareLightMaterial(Actor);
    return Actor;
}

void FMenuManager::SpawnCubeActor(const FVector& InLocation, const FRotator& InRotation)
{
    // An existing cube actor is kept, so repeated calls don't spawn a second one.
    if (!MenuCube || MenuCube->Actor || !Level)
        return;
    AActor* Actor = Level->SpawnActorOfClass(AMenuActor::StaticClass(), FName(), InLocation, InRotation);
    if (!Actor)
        return;
    MakeMovable(Actor);
    MenuCube->Actor = Actor;
    MenuCube->PlaceActor(InLocation, InRotation);
}

void FMenuManager::RebuildItem(FMenuDataElement* Item)
{
    if (!Item)
        return;
    // An item without an actor is refreshed and activated but gets no actor here. The old actor
    // must go first, because SpawnItemActor doesn't check for one.
    const bool HadActor = Item->Actor != nullptr;
    if (HadActor)
        ReleaseItemActor(Item);
    RefreshItemLabel(Item);
    if (HadActor)
    {
        SpawnItemActor(Item->Location, Item->Rotation + Item->RotationOffset, Item);
        Item->ResetState(this, nullptr, nullptr);
    }
    Item->Activate(this, 7, 1);
}

