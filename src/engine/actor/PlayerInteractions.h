#pragma once
// The player interaction points (interest points, InterestPoint.h): everything a player can use in the world
// (remote cameras, jammers, push buttons, objectives...). The native part
// places the point in the world, offers it to the local player while the
// player's pawn touches it and can see it, answers the reach and facing
// questions of the pawn movement, names the point's actions and lists the
// point's replicated active flag. The derived classes and their scripts fill
// the action list and run the actions.
//
// The interaction records are script objects; their display text is their
// string member "InteractionName". The replicated flag is the class's bool
// property "bActive", declared by script over the native flag word.

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Coords.h"
#include "engine/actor/InterestPoint.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;
class APawn;
class FRepReferenceContext;

// APlayerInteractions::InteractionFlags.
inline constexpr uint32_t PIF_Active = 0x1;  // bActive (replicated)
inline constexpr uint32_t PIF_Offered = 0x2; // the local player's list holds the point
// APlayerInteractions::InteractionFlags2.
inline constexpr uint32_t PIF2_NotVisible = 0x2;

class APlayerInteractions : public AInterestPoint
{
    MG_DECLARE_CLASS(APlayerInteractions, AInterestPoint, u"PlayerInteractions")

public:
    APlayerInteractions() = default;
    // Forgets the properties looked up by name (each start of the object system).
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;

    // The actor tick, then the offer to the local player when the actor ticked.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // The point the pawn movement reaches for: InteractionLocation, or the
    // point toward Actor at most InteractionRadius from it.
    virtual FVector GetReachPoint(FVector& Out, int32_t Unused, AActor* Actor);
    // The yaw from Actor (or the interaction location) to the frame's vector;
    // false when that is less than half a unit away horizontally.
    virtual bool GetYawToFrame(int32_t Unused, AActor* Actor, int32_t& Yaw);
    // The second vector of frame B (bSecond) or frame A; zero without the frame.
    virtual FVector GetFrameVector(bool bSecond);
    // The derived classes' optional reference frames (none here).
    virtual const FCoords* GetFrameA() { return nullptr; }
    virtual const FCoords* GetFrameB() { return nullptr; }
    // Sends IpDoAction(User, Value) to the point (see SendIpDoAction).
    virtual void DoAction(AActor* User, int32_t Value);
    // Whether the pawn faces the point and nothing stands between them.
    virtual bool IsVisibleToPawn(APawn* Pawn);
    // The action a player chose for the point in its interaction manager's
    // radial choice (IpDoAction with the action, unless a class does more).
    virtual void DoPlayerAction(AController* User, uint8_t Action);
    // Whether the point lets the pawn that touches it use it. A point that
    // follows a pawn (its owner) serves that pawn's team-mates: neither the
    // pawn itself nor a pawn of another team (when both teams are known).
    // Any other point serves any pawn, unless a class is choosier.
    virtual bool AcceptsPawn(APawn* Pawn);

    // The actor's list, then the point's active flag when it differs from
    // Recent (only the authority lists it).
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    // InteractionLocation from Location, InteractionOffset and the frames.
    void ComputeInteractionLocation();
    bool IsActive() const { return (InteractionFlags & PIF_Active) != 0; }
    bool IsOffered() const { return (InteractionFlags & PIF_Offered) != 0; }
    void SetOffered(bool bOffered);

    TArray<uint8_t> Actions;              // action identifiers
    TArray<UObject*> ActionRecords;       // the interaction record of each action
    UObject* InteractionRecord = nullptr; // the point's own record (GetInteractionText)
    FVector InteractionOffset;            // in the actor's frame
    float InteractionRadius = 0.0f;
    FVector InteractionLocation;
    uint32_t InteractionFlags = 0;
    uint32_t InteractionFlags2 = 0;
};

// The name of an action without a record.
const char16_t* GetNoInteractionNameText();

// Offers the point to the level's local player controller (its interaction
// manager's addPlayerInteraction) when the player's pawn touches the point,
// is not its owner, may perform one of its actions and sees it.
void NotifyLocalPlayerController(APlayerInteractions* Point);
// True when Pawn may go on with its list: no point, or the point is not
// offered to it; notes whether the point is offered.
bool IsActionInListAllowed(APlayerInteractions* Point, APawn* Pawn);
FString GetInteractionNameText(const APlayerInteractions* Point, uint8_t Action);
FString GetInteractionText(const APlayerInteractions* Point);
// The script event IpDoAction(User, Value) to the point; when its class
// does not answer it, the user's controller (User, or a pawn's) gets
// IpDoAction(point, Value) instead.
void SendIpDoAction(AActor* Receiver, AActor* User, int32_t Value);

const FNativeFunctionRow* GetPlayerInteractionsNativeRows(int32_t& Count);
