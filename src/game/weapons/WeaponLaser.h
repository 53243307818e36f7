#pragma once
// The laser sight a gun can carry: a beam from the gun's "FX" bone and a
// dot (a projector) on the first surface or pawn it meets. The owner's
// switch is sent to the server, which replicates it to everyone; each
// machine then poses the beam while the owner aims. On the owner's own
// machine the beam is drawn as it is; elsewhere a laser without an owner
// (the server's copy seen by other players) draws and updates itself.

#include "game/weapons/Gadget.h"

#include <cstdint>

// AWeaponLaser::LaserFlags.
inline constexpr uint32_t LaserFlag_ServerLaser = 0x1;
// The display-flag bit that keeps an actor from being drawn.
inline constexpr uint32_t LaserDisplay_NotDrawn = 0x10;
// The pawn's laser switch, by the name its script class declares it under.
inline constexpr const char16_t* PawnLaserSwitchMember = u"bLaserOn";

// The local player's view mode in which the beam is not cut at its range.
inline constexpr int32_t LaserWholeBeamViewMode = 36;

class AWeaponLaser : public AGadget
{
    MG_DECLARE_CLASS(AWeaponLaser, AGadget, u"WeaponLaser")

public:
    AWeaponLaser() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool Select(bool) override { return true; }
    bool Unselect(bool) override { return false; }
    int32_t OnButtonsPressed(uint8_t) override { return 0; }
    int32_t OnButtonsReleased(uint8_t) override { return 0; }
    int32_t Deactivate() override;
    bool AcceptsInput() override { return true; }
    virtual bool IsLaserVisible() const { return !GetHidden(); }

    void SetServerLaser(bool bOn);
    bool IsServerLaser() const { return (LaserFlags & LaserFlag_ServerLaser) != 0; }
    // Poses the beam and its dot for this frame.
    void UpdateLaser();
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void Destroyed();
    bool IsDrawn() const { return (msDisplay.DisplayFlags & LaserDisplay_NotDrawn) == 0; }

    // The gadget list; the authority adds the hidden bit when it changed.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    AActor* LaserProjector = nullptr;
    int32_t ProjectorParam = 0;
    UObject* LaserSkins[3] = {};
    int32_t LaserWord = 0;
    float fLaserRange = 0.0f;
    uint32_t LaserFlags = 0;

private:
    void SetLaserHidden(bool bHide);
};

const FNativeFunctionRow* GetWeaponLaserNativeRows(int32_t& Count);
