/*
 * Keeps a HUD actor's elements in its State and runs the items that one of them owns.
 * GetHudElements makes the set on first use, and lookups by number go through it. The Built flag
 * sets the order for items: add them, build the scene, then tick and draw; Tick and Draw return at
 * once while it is false. Tick works off clocks and events, Draw handles texts and text bitmaps.
 */
#include "hud/HudElements.h"

#include "core/Serializer.h"
#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "hud/items/HudDisplayElement.h"
#include "hud/items/HudItem.h"
#include "hud/items/HudMath.h"
#include "hud/items/HudTextBitmap.h"
#include "object/objects/StreamForms.h"

// ---------------------------------------------------------------------------
// Items.

int32_t FHudItemElement::AddItem(UHudItemToDisplay* Item)
{
    return Items.AddItem(Item);
}

void FHudItemElement::QueueEvent(int32_t ItemIndex, int32_t Code)
{
    // An index outside the list is dropped here. One that names a null slot is kept, finds no item
    // in Tick and goes when the list is emptied.
    if (Items.IsValidIndex(ItemIndex))
        Pending.AddItem(FPendingEvent{ItemIndex, Code});
}

void FHudItemElement::BuildScene(AHUD& Hud, ULevel& Level)
{
    if (Built)
        return;
    for (UHudItemToDisplay* Item : Items)
        if (Item)
            Item->CreateElements(Hud.HudFirstActorList, &Level, Hud.HudSecondActorList);
    Built = true;
}

void FHudItemElement::ReleaseScene()
{
    if (!Built)
        return;
    for (UHudItemToDisplay* Item : Items)
        if (Item)
            for (UHudDisplayElement* Element : Item->Elements)
                if (Element)
                    Element->ReleaseVisual();
    Built = false;
}

void FHudItemElement::Tick(AHUD& Hud, ULevel& Level, float DeltaSeconds)
{
    if (!Built)
        return;
    Clock += DeltaSeconds;
    // Runs before the item loop, so an event queued by the behaviour plays in this same tick.
    if (Animate)
        Animate(*this, Hud, DeltaSeconds);
    // Cleared for all items in a pass of its own: an item can have another as its parent, and a
    // flag left from the last tick would pass an old transform off as current.
    for (UHudItemToDisplay* Item : Items)
        if (Item)
            Item->TransformReady = 0;
    for (int32_t Index = 0; Index < Items.Num(); ++Index)
    {
        UHudItemToDisplay* Item = Items[Index];
        if (!Item)
            continue;
        Item->AdvanceAnimationClocks();
        for (const FPendingEvent& Event : Pending)
            if (Event.Item == Index)
                Item->PlayEvent(Event.Code);
        Item->UpdateElements(&Level, Hud.HudFirstActorList, Hud.HudSecondActorList);
    }
    // Emptied after the loop because one list serves all items. Events queued before the scene is
    // built wait in it, as Tick returns early until then.
    Pending.Empty(Pending.Capacity());
}

void FHudItemElement::Draw(AHUD& Hud)
{
    if (!Built)
        return;
    for (UHudItemToDisplay* Item : Items)
        if (Item)
            Item->DrawTexts(&Hud);
    for (UHudZoneInTextBitmap* Bitmap : Bitmaps)
        if (Bitmap)
            Bitmap->RenderToTexture(&Hud);
}

void FHudItemElement::StreamReferences(FSerializer& Ar)
{
    ObjStream::TypedRefs(Ar, Items);
    ObjStream::TypedRefs(Ar, Bitmaps);
}

// ---------------------------------------------------------------------------
// Message and end of game.

void FHudMessageElement::Refresh(AHUD&)
{
    MessageTime = HudSeconds();
    ++RefreshCount;
}

int32_t FHudEndOfGameElement::Test(int32_t Index) const
{
    return Index >= 0 && Index < 6 ? Outcomes[Index] : 0;
}

// ---------------------------------------------------------------------------
// The set.

FHudElementSet::FHudElementSet()
{
    Elements.AddItem(new FHudItemElement());
    Elements.AddItem(new FHudEndOfGameElement());
    Elements.AddItem(new FHudMessageElement());
    Elements.AddItem(new FHudSpyFinderElement());
}

FHudElementSet::~FHudElementSet()
{
    for (FHudElement* Element : Elements)
        delete Element;
}

void FHudElementSet::StreamReferences(FSerializer& Ar)
{
    for (FHudElement* Element : Elements)
        Element->StreamReferences(Ar);
}

FHudElement* FHudElementSet::Find(int32_t Id) const
{
    for (FHudElement* Element : Elements)
        if (Element->Id == Id)
            return Element;
    return nullptr;
}

FHudElementSet& GetHudElements(AHUD& Hud)
{
    // The cast gives null for no state and for a state of another type; the latter is deleted and
    // replaced, so pointers into it must not be kept.
    auto* Set = dynamic_cast<FHudElementSet*>(Hud.State);
    if (!Set)
    {
        delete Hud.State;
        Set = new FHudElementSet();
        Hud.State = Set;
    }
    return *Set;
}

FHudElement* FindHudElement(AHUD* Hud, int32_t Id)
{
    return Hud ? GetHudElements(*Hud).Find(Id) : nullptr;
}

void RefreshHudElement(AHUD* Hud, int32_t Id)
{
    if (FHudElement* Element = FindHudElement(Hud, Id))
        Element->Refresh(*Hud);
}

AHUD* ActiveViewportHud(UGameEngine* Engine)
{
    UClient* Client = Engine ? Engine->Client : nullptr;
    if (!Client)
        return nullptr;
    UViewport* Viewport = Client->CurrentViewport ? Client->CurrentViewport : Client->GetFirstViewport();
    return Viewport ? Viewport->HudActor : nullptr;
}
