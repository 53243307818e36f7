#pragma once
// The HUD's elements: what one HUD actor shows, kept in its HUD state. This
// is the least HUD the items and the menus need: an element that owns 3D
// items and runs their per-frame order, the message element the menus write
// texts of the message table into, and the end-of-game element whose tests
// the menus read. Elements are found by their number (the HUD's element
// lookup) and refreshed by number (the HUD's refresh operation).
//
// Game thread only.

#include "core/Array.h"
#include "core/String.h"
#include "engine/LevelRecords.h"
#include "hud/items/HudWheel.h"

#include <cstdint>

class FSerializer;
class UGameEngine;
class UHudItemToDisplay;
class UHudZoneInTextBitmap;

// Numbers of the elements.
inline constexpr int32_t HudElement_Items = 1;
inline constexpr int32_t HudElement_EndOfGame = 8;
inline constexpr int32_t HudElement_Message = 13;
inline constexpr int32_t HudElement_SpyFinder = 26;

class FHudElement
{
public:
    explicit FHudElement(int32_t InId) : Id(InId) {}
    virtual ~FHudElement() = default;
    FHudElement(const FHudElement&) = delete;
    FHudElement& operator=(const FHudElement&) = delete;

    // Creates what the element shows in the level (once per HUD).
    virtual void BuildScene(AHUD&, ULevel&) {}
    // Takes it down again (the level must still be alive).
    virtual void ReleaseScene() {}
    virtual void Tick(AHUD&, ULevel&, float) {}
    // While the frame is drawn.
    virtual void Draw(AHUD&) {}
    virtual void Refresh(AHUD&) {}
    virtual void StreamReferences(FSerializer&) {}

    const int32_t Id;
};

// Owns HUD items and runs, every tick, each item's order: its animation
// clocks, the event codes it has pending, its update (which fills the HUD's
// actor lists with its visible actors); while drawing, its texts and the
// text bitmaps whose text changed.
class FHudItemElement final : public FHudElement
{
public:
    FHudItemElement() : FHudElement(HudElement_Items) {}

    // Items are added before the scene is built.
    int32_t AddItem(UHudItemToDisplay* Item);
    void QueueEvent(int32_t ItemIndex, int32_t Code);
    void AddTextBitmap(UHudZoneInTextBitmap* Bitmap) { Bitmaps.AddItem(Bitmap); }

    // The items' actors are made and shown.
    void BuildScene(AHUD& Hud, ULevel& Level) override;
    void ReleaseScene() override;
    // Every item's transform is computed afresh once per tick (the camera
    // moves), then its per-frame order runs.
    void Tick(AHUD& Hud, ULevel& Level, float DeltaSeconds) override;
    void Draw(AHUD& Hud) override;
    void StreamReferences(FSerializer& Ar) override;

    TArray<UHudItemToDisplay*> Items;
    TArray<UHudZoneInTextBitmap*> Bitmaps;
    HudWheelElement Wheel;
    // What the element's own behaviour (the demo scene's) does each tick;
    // null: nothing.
    void (*Animate)(FHudItemElement& Element, AHUD& Hud, float DeltaSeconds) = nullptr;
    float Clock = 0.0f; // seconds the element has ticked
    bool Built = false;

private:
    struct FPendingEvent
    {
        int32_t Item;
        int32_t Code;
    };
    TArray<FPendingEvent> Pending;
};

// The message the HUD shows: a text of the message table, or a text given
// with its kind and lifetime (an invitation received).
class FHudMessageElement final : public FHudElement
{
public:
    FHudMessageElement() : FHudElement(HudElement_Message) {}
    // The text is shown afresh from now on.
    void Refresh(AHUD& Hud) override;

    TArray<FString> ItemTexts{FString()}; // the first is the message
    int32_t MessageIndex = -1;            // the table entry written last; -1 a given text
    int32_t MessageKind = 0;              // the kind of a given text
    float MessageLifetime = 0.0f;         // seconds a given text stays; 0 until replaced
    double MessageTime = 0.0;             // seconds, when it was written
    int32_t RefreshCount = 0;
};

// The outcome of the game as the HUD shows it at its end: six tests, each
// answering whether its outcome applies to the viewer.
class FHudEndOfGameElement final : public FHudElement
{
public:
    FHudEndOfGameElement() : FHudElement(HudElement_EndOfGame) {}
    // Test 0 to 5: nonzero when that outcome applies; 0 outside.
    int32_t Test(int32_t Index) const;

    int32_t Outcomes[6] = {0, 0, 0, 0, 0, 0};
};

// The spy-finder indicator: the ring of the player's detector that fired
// last, and whether the indicator is on.
class FHudSpyFinderElement final : public FHudElement
{
public:
    FHudSpyFinderElement() : FHudElement(HudElement_SpyFinder) {}

    int32_t Ring = 0;
    uint8_t bActive = 0;
};

// The HUD state of a HUD actor: its elements.
class FHudElementSet final : public FHudState
{
public:
    FHudElementSet();
    ~FHudElementSet() override;
    void StreamReferences(FSerializer& Ar) override;
    FHudElement* Find(int32_t Id) const;

    TArray<FHudElement*> Elements; // owned
    ULevel* BuiltLevel = nullptr;  // the level the scene was built in
};

// The HUD actor's elements (made on first use).
FHudElementSet& GetHudElements(AHUD& Hud);
// The HUD's element lookup: the element of that number, or null.
FHudElement* FindHudElement(AHUD* Hud, int32_t Id);
// The HUD's refresh operation: refreshes the element of that number.
void RefreshHudElement(AHUD* Hud, int32_t Id);
// The HUD of the engine's active viewport (the current one, else the
// first); null without a client, a viewport or a HUD.
AHUD* ActiveViewportHud(UGameEngine* Engine);
