#pragma once
// The spies' gun: it shoots no bullets. The owning client picks a target
// among the level's target actors, the server accepts it, and while the lock
// holds the server advances the target's progress or applies its effect,
// depending on the target's kind and on how far away it is.

#include "game/weapons/Weapon.h"

#include <cstdint>

// APipoGun::PipoFlags and ScanFlags.
inline constexpr uint32_t PipoFlag_TargetVerified = 0x1;
inline constexpr uint32_t ScanFlag_LockFeedbackOn = 0x1;
inline constexpr uint32_t ScanFlag_FriendlyMode = 0x2;

// Target kinds (the target actor's kind byte).
inline constexpr uint8_t TargetKind_StunPawn = 1;
inline constexpr uint8_t TargetKind_OwnTest = 3;
inline constexpr uint8_t TargetKind_Device = 4;
inline constexpr uint8_t TargetKind_PlayerDevice = 5;
inline constexpr uint8_t TargetKind_StunPawnB = 6;
inline constexpr uint8_t TargetKind_HackedPawn = 7;
inline constexpr uint8_t TargetKind_LockedDevice = 8;

// Script members of a target actor and of the game replication info.
inline constexpr const char16_t* TargetKindMember = u"TargetKind";
inline constexpr const char16_t* TargetProgressMember = u"Progress";
inline constexpr const char16_t* TargetLockMember = u"LockState";
inline constexpr const char16_t* BandCountMember = u"NumDistanceBands";
inline constexpr const char16_t* BandRadiusMember = u"DistanceBandRadius";
inline constexpr const char16_t* BandRateMember = u"DistanceBandRate";
// The entries of a material list (the goggles' per-kind and per-band lists).
inline constexpr const char16_t* MaterialListMember = u"Materials";
// How long a kind 3 target must be held in the nearest band (a member of
// the shooter's evolution manager).
inline constexpr const char16_t* EvolutionHoldThresholdMember = u"TargetHoldThreshold";
// How far the client's scan looks ahead for a stunnable pawn in reach.
inline constexpr float PipoProbeLength = 200.0f;
// Candidates closer than this (squared, pixels) to the screen centre win at once.
inline constexpr float PipoCentreSnapSquared = 128.0f;

// The first band whose radius r has SquaredDistance <= r * r, or Count when
// none reaches. Squares are 64-bit: in 32 bits a far target would wrap
// negative and count as the nearest band.
int32_t DistanceBandOf(int64_t SquaredDistance, const int32_t* Radii, int32_t Count);
// The squared distance between two places, truncated to an integer.
int64_t IntegerSquaredDistance(const FVector& A, const FVector& B);

class APipoGun : public AMGXWeapon
{
    MG_DECLARE_CLASS(APipoGun, AMGXWeapon, u"PipoGun")

public:
    APipoGun() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // A lock is possible and a target is chosen.
    bool CanFire() override;
    // Asks the server to take the current target unless it already has.
    int32_t StartFire() override;
    // Always releases the server's target.
    int32_t StopFire() override;
    void ApplyOverrideSkin() override {}
    virtual bool CanLockTarget();

    bool IsValidTarget(AActor* Candidate);
    // The distance band of a target from the gun's instigator (the band count
    // without a target).
    int32_t DistanceBand(AActor* Candidate);
    void ServerSetTarget(AActor* NewTarget);
    // The server's step while the lock holds.
    void ProcessTarget(float DeltaSeconds);

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // The owning client's side: one step of the scan for
    // a target on screen (a full pass spans several ticks), then the lock's
    // feedback on the spy's goggles and sounds.
    AActor* FindTarget();
    void ClientStep(float DeltaSeconds);
    // Where a target is aimed at: a pawn's location, else its location.
    static FVector GetTargetCenter(AActor* Candidate);
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    UObject* KindSkins = nullptr;
    UObject* BandSkins = nullptr;
    UObject* CompleteSkin = nullptr;
    TArray<AActor*> VisibleTargets;
    TArray<AActor*> ScanList;
    AActor* BestTarget = nullptr;
    AActor* Target = nullptr;
    uint32_t PipoFlags = 0;
    float fTargetTime = 0.0f;
    float fAimWindow = 0.0f;
    int32_t CandidatesPerTick = 10;
    int32_t ScanCursor = 0;
    float FeedbackStrength2 = 0.0f;
    float FeedbackStrength1 = 0.0f;
    float FeedbackStrength0 = 0.0f;
    float fKeepTargetTime = 0.0f;
    float fLastSeenTime = 0.0f;
    UObject* LockSound = nullptr;
    UObject* LockLostSound = nullptr;
    UObject* NoTargetSound = nullptr;
    int32_t LockedLensValue = 0;
    int32_t SearchLensValue = 0;
    float fTargetHoldTime = 0.0f;
    uint32_t ScanFlags = 0;

    // Whether a full pass of the scan has ended (the result stands until the next one).
    bool bScanPassEnded = false;

private:
    bool OwnerMayLock() const;
    bool IsLocalOwner() const;
    // Scan helpers: whether the owner pawn sees the candidate; whether it
    // projects inside the local view (and where).
    bool SeesCandidate(AActor* Candidate, const FVector& At);
    bool ProjectToView(const FVector& Point, float& X, float& Y, float& SizeX, float& SizeY);
    // The goggle materials: the lens value and glow of the emissive skins 3..7.
    void SetGoggleLenses(int32_t LensValue, float Glow);
};

const FNativeFunctionRow* GetPipoGunNativeRows(int32_t& Count);
