/*
 * Offers a world actor to the local player as something to act on, and passes the chosen action to
 * script. After its base tick, a point not yet offered checks that the local pawn touches it, that
 * some action is possible and that the pawn can see it, then asks the player's interaction manager
 * to take it. The manager's answer is kept in the PIF_Offered bit, which stops further asking
 * until a recheck clears it. Actions go to the point's own script event first and to the user's
 * controller otherwise. Reach and yaw queries use a location worked out from the actor's rotation
 * and its optional frames.
 */
#include "engine/actor/PlayerInteractions.h"

#include "core/Serializer.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MG_IMPLEMENT_CLASS(APlayerInteractions)

namespace
{
// Latin-1 0xE0 in the middle, as the game's texts have it.
constexpr char16_t NoInteractionName[] = u"Text \u00E0 None dans InteractionName";

// The bool property "bActive" of the class, looked up once per object-system start.
UBoolProperty* GActiveProperty = nullptr;
// Kept apart from the pointer so that a lookup that found nothing is remembered too and not
// repeated.
bool GActiveLookedUp = false;

UBoolProperty* ActiveProperty()
{
    if (!GActiveLookedUp)
    {
        GActiveLookedUp = true;
        GActiveProperty = Cast<UBoolProperty>(FindNamedProperty(APlayerInteractions::StaticClass(), u"bActive"));
    }
    return GActiveProperty;
}

// The direction Local (in the frame's axes) points to in the world.
FVector FrameToWorld(const FCoords& Frame, const FVector& Local)
{
    // Only the axes are used; the frame's Origin adds nothing, so the caller must add a world
    // position itself.
    return Frame.XAxis * Local.X + Frame.YAxis * Local.Y + Frame.ZAxis * Local.Z;
}

APlayerController* LocalPlayerController(AActor* Actor)
{
    ALevelInfo* Info = Actor ? Actor->Level : nullptr;
    return Info ? Cast<APlayerController>(Info->CacheLocalController()) : nullptr;
}

AActor* InteractionManagerOf(APlayerController* Controller)
{
    // The member is found by name and its address returned, so a controller class without it gives
    // null here. Controller must not be null.
    UObject** Manager = ScriptMembers::ObjectMember(Controller, u"InteractionManager");
    return Manager ? Cast<AActor>(*Manager) : nullptr;
}

// The pawn's team: its controller's player record's, else its own record's
// (a client's copy of another player's pawn); -1 when neither tells.
int32_t TeamIndexOf(const APawn* Pawn)
{
    // Pawn must not be null. A controller without a player record falls through to the pawn's own
    // record, just as a missing controller does.
    const APlayerReplicationInfo* Info = Pawn->Controller ? Pawn->Controller->PlayerReplicationInfo : nullptr;
    if (!Info)
        Info = Pawn->PlayerReplicationInfo;
    return Info ? Info->TeamIndex : -1;
}

bool TouchesPoint(const APlayerInteractions* Point, const AActor* Pawn)
{
    // The cast only suits the list's element type; the pawn is not changed.
    return Pawn && Point->msCollision.PhysicsContacts.ContainsItem(const_cast<AActor*>(Pawn));
}

FString RecordText(UObject* Record)
{
    // The placeholder text stands in both for a null record and for one whose class has no such
    // member. A name that exists but is empty is returned as it is.
    const FString* Text = Record ? ScriptMembers::StringMember(Record, u"InteractionName") : nullptr;
    return Text ? *Text : FString(NoInteractionName);
}

// The line check of the visibility test: the first contact between Start and
// End that is neither the point nor its owner; the pawn looked for does not
// hide itself.
AActor* FirstBlocker(APlayerInteractions* Point, APawn* Pawn, const FVector& Start, const FVector& End)
{
    ULevel* Level = Point->OwningLevel;
    FCollisionHash* Hash = Level ? Level->CollisionHash : nullptr;
    if (!Hash)
        return nullptr;
    // The check takes a start and a displacement, hence End - Start. A level without a collision
    // hash, a clear line and a hit on one of the excluded actors all give null, which the
    // visibility test reads as unobstructed.
    FCheckHit Hit;
    if (!Hash->LineCheck(Point, Hit, 1, Start, End - Start, 0x1000, 0, 0))
        return nullptr;
    AActor* Actor = Hit.Actor;
    if (!Actor || Actor == Point || Actor == Point->Owner || Actor == Pawn)
        return nullptr;
    return Actor;
}

void execPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<APlayerInteractions*>(Object)->ComputeInteractionLocation();
}

void execDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    auto* Point = static_cast<APlayerInteractions*>(Object);
    // A point that is not offered has nothing to withdraw from the manager. The flag is cleared
    // before the removal call, so the point already reads as not offered while that call runs.
    if (!Point->IsOffered())
        return;
    Point->SetOffered(false);
    if (APlayerController* Local = LocalPlayerController(Point); Local && GEngineServices.Controllers)
        GEngineServices.Controllers->RemoveInteractionPoint(InteractionManagerOf(Local), Point);
}

const FNativeFunctionRow Rows[] = {
    {1598, &execPostNetBeginPlay, u"APlayerInteractions", u"execPostNetBeginPlay"},
    {3048, &execDestroyed, u"APlayerInteractions", u"execDestroyed"},
};
} // namespace

const FNativeFunctionRow* GetPlayerInteractionsNativeRows(int32_t& Count)
{
    // The count follows the table, so a new row needs no change here. The rows have static storage
    // and stay valid for the caller.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

const char16_t* GetNoInteractionNameText()
{
    return NoInteractionName;
}

namespace
{
// The members the script class mirrors; "bActive" is the first bit of the flag word.
const FNativeMember InteractionNativeMembers[] = {
    MG_NATIVE_MEMBER(APlayerInteractions, InteractionOffset, u"InteractionOffset"),
    MG_NATIVE_MEMBER(APlayerInteractions, InteractionRadius, u"InteractionRadius"),
    MG_NATIVE_MEMBER(APlayerInteractions, InteractionLocation, u"InteractionLocation"),
    MG_NATIVE_MEMBER(APlayerInteractions, InteractionFlags, u"bActive"),
};
} // namespace

void APlayerInteractions::StaticConstructor(UObject* DefaultObject)
{
    DefaultObject->GetClass()->SetNativeMembers(InteractionNativeMembers);
    // The cached property belongs to the class as it was set up before; dropping both values makes
    // the next ActiveProperty call search the class again.
    GActiveProperty = nullptr;
    GActiveLookedUp = false;
}

void APlayerInteractions::SerializeContents(FSerializer& Ar)
{
    AInterestPoint::SerializeContents(Ar);
    // The record references are visited only by passes that neither load nor save, so they take no
    // room in the stored data and do not come back from it.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRefs(Ar, ActionRecords);
        ObjStream::TypedRef(Ar, InteractionRecord);
    }
}

void APlayerInteractions::SetOffered(bool bOffered)
{
    // Only this bit changes. PIF_Active shares the word and is the one bit the replication list
    // compares, so offering a point sends nothing.
    InteractionFlags = bOffered ? (InteractionFlags | PIF_Offered) : (InteractionFlags & ~PIF_Offered);
}

int32_t APlayerInteractions::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AInterestPoint::TickActor(DeltaSeconds, TickType);
    // The base tick may have begun deleting the actor, and a point on its way out must not be
    // handed to the manager.
    if (Ticked && !IsBeingDeleted())
        NotifyLocalPlayerController(this);
    return Ticked;
}

void APlayerInteractions::ComputeInteractionLocation()
{
    // The order matters, because concatenating frames is not commutative: the actor's rotation
    // comes first, then frame B, then frame A. The frames turn the offset, while the position
    // stays based on the actor's location. The result is a snapshot, so moving or turning the
    // actor leaves it unchanged until this runs again.
    FCoords Frame = UnitCoords.RotatedBy(msPosition.Rotation);
    if (const FCoords* B = GetFrameB())
        Frame = Frame.Concatenate(*B);
    if (const FCoords* A = GetFrameA())
        Frame = Frame.Concatenate(*A);
    InteractionLocation = msPosition.Location + FrameToWorld(Frame, InteractionOffset);
}

// Answers the spot nearest to the actor within InteractionRadius of the interaction location. With
// a radius of 50, an actor 200 away gives the factor 50 / 200 = 0.25, a spot 50 out; an actor 30
// away gives the factor 1, its own location.
FVector APlayerInteractions::GetReachPoint(FVector& Out, int32_t, AActor* Actor)
{
    if (!Actor)
    {
        Out = InteractionLocation;
        return Out;
    }
    const FVector Toward = Actor->msPosition.Location - InteractionLocation;
    const float Distance = Toward.Length();
    // Avoids dividing by zero when the actor stands exactly on the location.
    if (Distance <= 0.0f)
    {
        Out = InteractionLocation;
        return Out;
    }
    Out = InteractionLocation + Toward * (std::min(Distance, InteractionRadius) / Distance);
    return Out;
}

// Frame B's origin is preferred as the target, then frame A's, then the actor's location. Height
// is ignored, and a target under half a unit away horizontally returns false with Yaw untouched. A
// target straight along +Y gives pi / 2 times the factor, about 16383.75, which is cut to 16383.
bool APlayerInteractions::GetYawToFrame(int32_t, AActor* Actor, int32_t& Yaw)
{
    const FVector From = Actor ? Actor->msPosition.Location : InteractionLocation;
    FVector Target = msPosition.Location;
    if (const FCoords* B = GetFrameB())
        Target = B->Origin;
    else if (const FCoords* A = GetFrameA())
        Target = A->Origin;
    const float DX = Target.X - From.X;
    const float DY = Target.Y - From.Y;
    if (std::sqrt(DX * DX + DY * DY) < 0.5f)
        return false;
    // The game's own factor for radians to angle units (not 32768 / pi).
    Yaw = int32_t(std::atan2(DY, DX) * 10430.21875f);
    return true;
}

FVector APlayerInteractions::GetFrameVector(bool bSecond)
{
    // A missing frame gives the zero vector, which no unit axis can equal.
    const FCoords* Frame = bSecond ? GetFrameB() : GetFrameA();
    return Frame ? Frame->XAxis : FVector();
}

void APlayerInteractions::DoAction(AActor* User, int32_t Value)
{
    SendIpDoAction(this, User, Value);
}

void APlayerInteractions::DoPlayerAction(AController* User, uint8_t Action)
{
    DoAction(User, Action);
}

bool APlayerInteractions::AcceptsPawn(APawn* Pawn)
{
    // An owner that is not a pawn sets no limit, so even a null pawn is accepted then. With a pawn
    // as owner, null and the owner itself are refused.
    auto* Followed = Cast<APawn>(Owner);
    if (!Followed)
        return true;
    if (!Pawn || Pawn == Followed)
        return false;
    const int32_t Team = TeamIndexOf(Pawn);
    const int32_t FollowedTeam = TeamIndexOf(Followed);
    // An unknown team counts as a match: teams 0 and 1 are refused, but -1 and 1 are accepted.
    return Team < 0 || FollowedTeam < 0 || Team == FollowedTeam;
}

bool APlayerInteractions::IsVisibleToPawn(APawn* Pawn)
{
    if (!Pawn || !Pawn->Controller || (InteractionFlags2 & PIF2_NotVisible))
        return false;
    const FRotator Facing = ScriptMembers::IsOfClassNamed(Pawn, FName(u"PawnSpy", FNAME_Add))
                                ? Pawn->msPosition.Rotation
                                : Pawn->Controller->msPosition.Rotation;
    // The vector runs from the point to the pawn, so a positive dot product means the pawn faces
    // away. With the point at the origin and the pawn at X = 100, facing +X gives 100 and fails,
    // while facing -X gives -100 and passes. Exactly sideways gives 0 and passes.
    const FVector PawnLocation = Pawn->msPosition.Location;
    // Looking away from the point.
    if ((RotatorToDirection(Facing) | (PawnLocation - msPosition.Location)) > 0.0f)
        return false;
    // The pawn's physics body is switched off for both line checks; no return may be added between
    // here and the matching SetEnabled(1), or the body would stay off.
    FActorPhysicsBody* Body = Pawn->msPhysics.PhysicsObject;
    if (Body)
        Body->SetEnabled(0);
    AActor* Blocker = FirstBlocker(this, Pawn, msPosition.Location, PawnLocation);
    // A blocked line to the pawn's location gets a second try at eye height, so a low obstacle
    // hiding only the body does not hide the point. Without an EyeHeight member the same line is
    // checked again.
    if (Blocker)
    {
        const float* EyeHeight = ScriptMembers::FloatMember(Pawn, u"EyeHeight");
        const FVector Eyes = PawnLocation + FVector(0.0f, 0.0f, EyeHeight ? *EyeHeight : 0.0f);
        Blocker = FirstBlocker(this, Pawn, msPosition.Location, Eyes);
    }
    if (Body)
        Body->SetEnabled(1);
    return Blocker == nullptr;
}

int32_t* APlayerInteractions::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor,
                                                   FRepReferenceContext* Context)
{
    Cursor = AInterestPoint::BuildReplicationList(Recent, Cursor, Context);
    // Without a recent state there is nothing to compare with, and only the authority adds entries
    // of its own. The base class's entries are already in the list at this point.
    if (!Recent || msNetwork.Role != ROLE_Authority)
        return Cursor;
    // Recent is a byte image laid out like the object, so the old flags are copied from the
    // member's offset, which needs no alignment.
    uint32_t RecentFlags = 0;
    std::memcpy(&RecentFlags, Recent + NativeMemberOffset(this, &APlayerInteractions::InteractionFlags),
                sizeof(RecentFlags));
    if (((RecentFlags ^ InteractionFlags) & PIF_Active) == 0)
        return Cursor;
    if (UBoolProperty* Active = ActiveProperty())
        *Cursor++ = Active->ReplicationIndex;
    return Cursor;
}

void NotifyLocalPlayerController(APlayerInteractions* Point)
{
    // The cheap tests come first because this runs on every successful tick; the line checks are
    // left until last.
    if (!Point || Point->IsOffered() || Point->Actions.Num() == 0)
        return;
    APlayerController* Controller = LocalPlayerController(Point);
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (!Pawn || Pawn == Point->Owner || !TouchesPoint(Point, Pawn))
        return;
    bool CanAct = false;
    for (uint8_t Action : Point->Actions)
        // Without the controllers' action rules every action counts as possible.
        if (!GEngineServices.Controllers || GEngineServices.Controllers->CanDoInteractionAction(Controller, Action))
        {
            CanAct = true;
            break;
        }
    if (!CanAct || !Point->IsVisibleToPawn(Pawn))
        return;
    AActor* Manager = InteractionManagerOf(Controller);
    if (!Manager)
        return;
    FScriptEventCall Call(Manager, FName(u"addPlayerInteraction", FNAME_Add));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Point))).Call();
    // A zero answer leaves the point not offered, so the next tick asks again.
    Point->SetOffered(Call.ResultWord() != 0);
}

bool IsActionInListAllowed(APlayerInteractions* Point, APawn* Pawn)
{
    if (!Point)
        return true;
    // For a point that is not null the result is the opposite of the flag stored: false only while
    // the pawn touches it, sees it and it has actions. A null point gives true.
    if (Point->Actions.Num() > 0 && TouchesPoint(Point, Pawn))
    {
        const bool Visible = Point->IsVisibleToPawn(Pawn);
        Point->SetOffered(Visible);
        return !Visible;
    }
    Point->SetOffered(false);
    return true;
}

FString GetInteractionNameText(const APlayerInteractions* Point, uint8_t Action)
{
    if (!Point || Point->Actions.Num() == 0)
        return FString(NoInteractionName);
    // Records pair with actions by index. With actions {5, 9} and one record, 9 gets the
    // placeholder since it has no record, while the unlisted 7 falls back to record 0.
    const int32_t Records = Point->ActionRecords.Num();
    for (int32_t Index = 0; Index < Point->Actions.Num(); ++Index)
        if (Point->Actions[Index] == Action)
            return RecordText(Index < Records ? Point->ActionRecords[Index] : nullptr);
    return RecordText(Records > 0 ? Point->ActionRecords[0] : nullptr);
}

FString GetInteractionText(const APlayerInteractions* Point)
{
    return RecordText(Point ? Point->InteractionRecord : nullptr);
}

void SendIpDoAction(AActor* Receiver, AActor* User, int32_t Value)
{
    if (!Receiver)
        return;
    FScriptEventCall Call(Receiver, FName(u"IpDoAction", FNAME_Add));
    // The receiver's own event gets the full value and ends the call here, so the controller is
    // not asked as well.
    if (Call.IsFound())
    {
        Call.Add(FScriptEventValue(static_cast<UObject*>(User))).Add(FScriptEventValue(Value)).Call();
        return;
    }
    // A point whose class answers nothing itself is used by its user's
    // controller: the controller's IpDoAction with the point and the action
    // (a player's travels from its client to the server, which runs it).
    auto* Controller = Cast<AController>(User);
    if (!Controller)
        if (auto* Pawn = Cast<APawn>(User))
            Controller = Pawn->Controller;
    // On this path the value is narrowed to a byte, so 300 would arrive as 44. A user that is
    // neither a controller nor a pawn with one makes the action a no-op.
    if (Controller)
        FScriptEventCall(Controller, FName(u"IpDoAction", FNAME_Add))
            .Add(FScriptEventValue(static_cast<UObject*>(Receiver)))
            .Add(FScriptEventValue(int32_t(uint8_t(Value))))
            .Call();
}
