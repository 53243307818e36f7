/*
 * Runs two map devices on the shared device state tables: a blower that pushes actors with a force
 * shaped by curves, and a detector that turns changes in the number of pawns inside a box into
 * events. For both, BuildTables lays out states and transitions, and BindDeviceLists ties the
 * map's event lists to the numbers those tables use, so the two must agree. The blower's tick
 * advances fCurveTime, takes one strength from it and pushes the touching and the listed actors.
 * The detector's tick compares a fresh count with iPawnCount and dispatches entered, left or
 * cleared, and the states reached that way send the outputs.
 */
#include "game/devices/WindAndZones.h"

#include "core/Serializer.h"
#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/softbody/SoftBody.h"
#include "physics/softbody/SoftBodyActor.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AWindBlower)
MG_IMPLEMENT_CLASS(APawnZDD)

namespace
{
// The values double as the numbers of the input lists: aInputEvents0 carries WindOn, aInputEvents1
// WindOff and aInputEvents2 WindToggle.
enum EWindMessage : int32_t
{
    WindOn = 0,
    WindOff = 1,
    WindToggle = 2,
};

// Here 0 is off and 1 is on, the reverse of the wind messages, so the two sets must not be mixed.
enum EZoneMessage : int32_t
{
    ZoneOff = 0,
    ZoneOn = 1,
};

const FNativeMember WindMembers[] = {
    MG_NATIVE_MEMBER(AWindBlower, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(AWindBlower, fCurveTime, u"fCurveTime"),
};

const FNativeMember ZoneMembers[] = {
    MG_NATIVE_MEMBER(APawnZDD, iOutputEventCount, u"iOutputEventCount"),
    MG_NATIVE_MEMBER(APawnZDD, iPawnCount, u"iPawnCount"),
};

// The curve's first point time and its length (last minus first).
void CurveSpan(const UCurve* Curve, float& Start, float& Length)
{
    float End = 0.0f;
    Curve->GetTimeRange(Start, End);
    Length = End - Start;
}

float CurveValue(const UCurve* Curve, float Time)
{
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    return Curve->Evaluate(Time, GridX, GridY);
}

// An empty body for native rows that need a function to call but have no work to do.
void DoNothing(AInterestPoint*, float) {}

void execWindPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Blower = Cast<AWindBlower>(Object))
        Blower->StartDevice();
}

void execZonePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Zone = Cast<APawnZDD>(Object))
    {
        Zone->StartDevice();
        // Counting starts from 0, so pawns already inside at the start show up as an entry at the
        // first update.
        Zone->iPawnCount = 0;
    }
}

void execZoneTick(UObject* Object, void*, void*, uint32_t*)
{
    // The device's own tick updates the count too. A second update is harmless: with an unchanged
    // count it sends nothing.
    if (auto* Zone = Cast<APawnZDD>(Object))
        Zone->UpdateCount();
}

const FNativeFunctionRow Rows[] = {
    {3359, &execWindPostNetBeginPlay, u"AWindBlower", u"execPostNetBeginPlay"},
    {3360, &ExecDeviceBody<AWindBlower, &DoNothing>, u"AWindBlower", u"execsWINDBLOWER_ON_BeginState"},
    {3361, &ExecDeviceBody<AWindBlower, &DoNothing>, u"AWindBlower", u"execsWINDBLOWER_OFF_BeginState"},
    {1704, &execZonePostNetBeginPlay, u"APawnZDD", u"execPostNetBeginPlay"},
    {2044, &execZoneTick, u"APawnZDD", u"execTick"},
    {2045, &ExecDeviceBody<APawnZDD, &DoNothing>, u"APawnZDD", u"execsPAWNZDD_Passive_Tick"},
};
} // namespace

// ---------------------------------------------------------------------------
// Wind blower

void AWindBlower::StaticConstructor(UObject* DefaultObject)
{
    // The member addresses used below are those of this class, so a default object of another
    // class is left alone.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(WindMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Names(u"aInputEvents0", &AWindBlower::aInputEvents0)
        .Names(u"aInputEvents1", &AWindBlower::aInputEvents1)
        .Names(u"aInputEvents2", &AWindBlower::aInputEvents2)
        .Byte(u"eBlowMode", &AWindBlower::eBlowMode)
        .Object(u"m_StrengthCurve", &AWindBlower::m_StrengthCurve)
        .Object(u"m_FalloffCurve", &AWindBlower::m_FalloffCurve)
        .Float(u"fRange", &AWindBlower::fRange)
        .Objects(u"m_BlownActors", &AWindBlower::m_BlownActors);
}

void AWindBlower::BuildTables()
{
    FDeviceClassTables& T = Tables();
    // Cleared first, so building again does not add the same rows twice.
    T.Reset();
    T.States({u"sWINDBLOWER_ON", u"sWINDBLOWER_OFF"});
    T.Events({WindOn, WindOff, WindToggle}, {});
    // Only messages that change the state have a row: the on state has none for WindOn, nor the
    // off state for WindOff. The toggle has one in each state, leading to the other.
    T.Row(u"sWINDBLOWER_ON", IE_SMS, WindOff, u"sWINDBLOWER_OFF");
    T.Row(u"sWINDBLOWER_ON", IE_SMS, WindToggle, u"sWINDBLOWER_OFF");
    T.Row(u"sWINDBLOWER_OFF", IE_SMS, WindOn, u"sWINDBLOWER_ON");
    T.Row(u"sWINDBLOWER_OFF", IE_SMS, WindToggle, u"sWINDBLOWER_ON");
    T.Finish();
}

void AWindBlower::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, WindOn);
    BindReceiveList(this, &aInputEvents1, WindOff);
    BindReceiveList(this, &aInputEvents2, WindToggle);
}

void AWindBlower::BeginDevice()
{
    // The blower's collision size sets where the falloff reaches its end.
    const FVector Extent = GetCylinderExtent();
    // A collision size replaces the range set in the map; without one that range stays. An extent
    // of (20, 20, 10) has length 30 and gives a range of 60.
    if (!Extent.IsNullVector())
        fRange = 2.0f * Extent.Length();
}

int32_t AWindBlower::ClearDestroyedNativeReferences()
{
    int32_t Cleared = TDevice<AInterestPoint>::ClearDestroyedNativeReferences();
    // Cleared entries stay in the list as null, which Push skips.
    for (AActor*& Actor : m_BlownActors)
        ClearIfDestroyed(Actor, Cleared);
    return Cleared;
}

void AWindBlower::SerializeContents(FSerializer& Ar)
{
    TDevice<AInterestPoint>::SerializeContents(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    Ar.TransferObjectRef(m_StrengthCurve);
    Ar.TransferObjectRef(m_FalloffCurve);
}

void AWindBlower::TickScriptAndTimers(float DeltaSeconds)
{
    TDevice<AInterestPoint>::TickScriptAndTimers(DeltaSeconds);
    // The base tick may have deleted the blower, so this is tested before anything is pushed.
    if (!IsBeingDeleted())
        Blow(DeltaSeconds);
}

float AWindBlower::Strength()
{
    const auto* Curve = Cast<UCurve>(m_StrengthCurve);
    if (!Curve)
        return WindDefaultStrength;
    float Start = 0.0f, Length = 0.0f;
    CurveSpan(Curve, Start, Length);
    // fCurveTime counts from the curve's first point and is wrapped here, so calling this changes
    // the blower. With a curve from 1 to 5 s the length is 4; a time of 4.5 becomes 0.5 and the
    // curve is read at 1.5.
    if (fCurveTime > Length)
        fCurveTime -= Length;
    return CurveValue(Curve, Start + fCurveTime);
}

FVector AWindBlower::ForceOn(AActor* Actor, float S) const
{
    if (!Actor || (Actor->ActorFlags & (AF_DeleteMe | AF_OutsideLists)))
        return FVector();
    const FVector Offset = Actor->msPosition.Location - msPosition.Location;
    float Falloff = 1.0f;
    const auto* Curve = Cast<UCurve>(m_FalloffCurve);
    // Without a falloff curve, or with a range of 0 that could not be divided by, the force is the
    // same at every distance.
    if (Curve && fRange != 0.0f)
    {
        float Start = 0.0f, Length = 0.0f;
        CurveSpan(Curve, Start, Length);
        // The distance is mapped onto the curve's whole length: at 50 units with a range of 200
        // the ratio is 0.25, so a curve from 0 to 4 s is read at 1. Beyond the range the ratio
        // stays 1, so the curve's last value applies there and not zero.
        const float Ratio = std::min(Offset.Length() / fRange, 1.0f);
        Falloff = CurveValue(Curve, Start + Ratio * Length);
    }
    FVector Direction;
    // Facing mode pushes everything along the blower's own X axis; otherwise the push points away
    // from the blower, and an actor exactly at its location gets none. A negative strength turns
    // either into a pull.
    if (eBlowMode == WindBlow_Facing)
        Direction = UnitCoords.RotatedBy(msPosition.Rotation).XAxis;
    else
        Direction = Offset.NormalOrZero();
    return Direction * (S * Falloff);
}

void AWindBlower::Push(AActor* Actor, float S)
{
    if (!Actor || (Actor->ActorFlags & (AF_DeleteMe | AF_OutsideLists)))
        return;
    // A physics object takes precedence; an actor with neither that nor a soft body is left as it
    // is.
    if (FPhysicsObject* Body = FPhysicsScene::GetPhysicsObject(Actor))
        Body->AddForce(ForceOn(Actor, S));
    // Soft bodies (the engine's own ropes, chains and cloth) have no physics
    // object; the wind reaches their particles instead, so a rope sways.
    else if (auto* Soft = Cast<AESoftBodyActor>(Actor); Soft && Soft->SoftBody)
        Soft->SoftBody->AddOutsideForce(ForceOn(Actor, S));
}

void AWindBlower::Blow(float DeltaSeconds)
{
    // The clock moves before the strength is read, and that one strength serves every actor of
    // this tick.
    fCurveTime += DeltaSeconds;
    const float S = Strength();
    // Copies: a push may change who touches the blower.
    const TArray<AActor*> Touching = msCollision.TouchingActors;
    for (AActor* Actor : Touching)
        Push(Actor, S);
    // An actor that both touches the blower and is listed gets a push from each loop. The copy may
    // hold an actor deleted by an earlier push, which the flag test in Push catches.
    const TArray<AActor*> Listed = m_BlownActors;
    for (AActor* Actor : Listed)
        Push(Actor, S);
}

// ---------------------------------------------------------------------------
// Pawn zone detector

void APawnZDD::StaticConstructor(UObject* DefaultObject)
{
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(ZoneMembers);
    // The three floats of the one ZoneExtent vector are declared separately, at byte offsets 0, 4
    // and 8.
    FDeviceProperties(DefaultObject, StaticClass())
        .Float(u"ZoneExtentX", &APawnZDD::ZoneExtent, 0)
        .Float(u"ZoneExtentY", &APawnZDD::ZoneExtent, 4)
        .Float(u"ZoneExtentZ", &APawnZDD::ZoneExtent, 8)
        .Int(u"iTeamFilter", &APawnZDD::iTeamFilter)
        .Names(u"aInputEvents0", &APawnZDD::aInputEvents0)
        .Names(u"aInputEvents1", &APawnZDD::aInputEvents1)
        .Events(u"aOutputLeft", &APawnZDD::aOutputLeft)
        .Events(u"aOutputCleared", &APawnZDD::aOutputCleared)
        .Events(u"aOutputEntered", &APawnZDD::aOutputEntered);
}

void APawnZDD::BuildTables()
{
    FDeviceClassTables& T = Tables();
    T.Reset();
    // Enter and leave states come in pairs so that a repeated event still changes the state and
    // runs the entry action again. Two pawns coming in one after the other go from ActiveEmpty to
    // Enter1 to Enter2, and the entered outputs are sent twice.
    T.States({u"sPAWNZDD_ActiveEmpty", u"sPAWNZDD_ActiveClear", u"sPAWNZDD_Passive", u"sPAWNZDD_ActivePawnEnter1",
              u"sPAWNZDD_ActivePawnEnter2", u"sPAWNZDD_ActivePawnLeave1", u"sPAWNZDD_ActivePawnLeave2"});
    T.Events({ZoneOff, ZoneOn}, {}, {}, {ZoneSensor_Entered, ZoneSensor_Cleared, ZoneSensor_Left});
    T.Outputs({2, 3, 4});
    struct FRowText
    {
        const char16_t* From;
        int32_t Kind;
        int32_t Value;
        const char16_t* To;
    };
    // ZoneOff leads from every active state to Passive, and ZoneOn leads back to ActiveEmpty.
    // Passive has no rows for the sensor events, so counts that change meanwhile send nothing.
    static constexpr FRowText Table[] = {
        {u"sPAWNZDD_ActiveEmpty", IE_SMS, ZoneOff, u"sPAWNZDD_Passive"},
        {u"sPAWNZDD_ActiveEmpty", IE_Extra, ZoneSensor_Entered, u"sPAWNZDD_ActivePawnEnter1"},
        {u"sPAWNZDD_ActiveClear", IE_SMS, ZoneOff, u"sPAWNZDD_Passive"},
        {u"sPAWNZDD_ActiveClear", IE_Extra, ZoneSensor_Entered, u"sPAWNZDD_ActivePawnEnter1"},
        {u"sPAWNZDD_Passive", IE_SMS, ZoneOn, u"sPAWNZDD_ActiveEmpty"},
        {u"sPAWNZDD_ActivePawnEnter1", IE_SMS, ZoneOff, u"sPAWNZDD_Passive"},
        {u"sPAWNZDD_ActivePawnEnter1", IE_Extra, ZoneSensor_Entered, u"sPAWNZDD_ActivePawnEnter2"},
        {u"sPAWNZDD_ActivePawnEnter1", IE_Extra, ZoneSensor_Cleared, u"sPAWNZDD_ActiveClear"},
        {u"sPAWNZDD_ActivePawnEnter1", IE_Extra, ZoneSensor_Left, u"sPAWNZDD_ActivePawnLeave1"},
        {u"sPAWNZDD_ActivePawnEnter2", IE_SMS, ZoneOff, u"sPAWNZDD_Passive"},
        {u"sPAWNZDD_ActivePawnEnter2", IE_Extra, ZoneSensor_Entered, u"sPAWNZDD_ActivePawnEnter1"},
        {u"sPAWNZDD_ActivePawnEnter2", IE_Extra, ZoneSensor_Cleared, u"sPAWNZDD_ActiveClear"},
        {u"sPAWNZDD_ActivePawnEnter2", IE_Extra, ZoneSensor_Left, u"sPAWNZDD_ActivePawnLeave2"},
        {u"sPAWNZDD_ActivePawnLeave1", IE_SMS, ZoneOff, u"sPAWNZDD_Passive"},
        {u"sPAWNZDD_ActivePawnLeave1", IE_Extra, ZoneSensor_Entered, u"sPAWNZDD_ActivePawnEnter1"},
        {u"sPAWNZDD_ActivePawnLeave1", IE_Extra, ZoneSensor_Cleared, u"sPAWNZDD_ActiveClear"},
        {u"sPAWNZDD_ActivePawnLeave1", IE_Extra, ZoneSensor_Left, u"sPAWNZDD_ActivePawnLeave2"},
        {u"sPAWNZDD_ActivePawnLeave2", IE_SMS, ZoneOff, u"sPAWNZDD_Passive"},
        {u"sPAWNZDD_ActivePawnLeave2", IE_Extra, ZoneSensor_Entered, u"sPAWNZDD_ActivePawnEnter2"},
        {u"sPAWNZDD_ActivePawnLeave2", IE_Extra, ZoneSensor_Cleared, u"sPAWNZDD_ActiveClear"},
        {u"sPAWNZDD_ActivePawnLeave2", IE_Extra, ZoneSensor_Left, u"sPAWNZDD_ActivePawnLeave1"},
    };
    for (const FRowText& Row : Table)
        T.Row(Row.From, Row.Kind, Row.Value, Row.To);
    T.OnEnter(u"sPAWNZDD_ActivePawnEnter1", IA_SendEvents, 4);
    T.OnEnter(u"sPAWNZDD_ActivePawnEnter2", IA_SendEvents, 4);
    T.OnEnter(u"sPAWNZDD_ActivePawnLeave1", IA_SendEvents, 2);
    T.OnEnter(u"sPAWNZDD_ActivePawnLeave2", IA_SendEvents, 2);
    // The last pawn going out is also a pawn leaving, so clearing the zone sends the left outputs
    // (2) and then the cleared ones (3).
    T.OnEnter(u"sPAWNZDD_ActiveClear", IA_SendEvents, 2);
    T.OnEnter(u"sPAWNZDD_ActiveClear", IA_SendEvents, 3);
    T.Finish();
}

void APawnZDD::BindDeviceLists()
{
    BindReceiveList(this, &aInputEvents0, ZoneOff);
    BindReceiveList(this, &aInputEvents1, ZoneOn);
    // The numbers 2, 3 and 4 are those declared in T.Outputs and used by the entry actions; all
    // three places must change together.
    BindSendList(this, &aOutputLeft, 2);
    BindSendList(this, &aOutputCleared, 3);
    BindSendList(this, &aOutputEntered, 4);
}

void APawnZDD::TickScriptAndTimers(float DeltaSeconds)
{
    TDevice<AInterestPoint>::TickScriptAndTimers(DeltaSeconds);
    if (!IsBeingDeleted())
        UpdateCount();
}

int32_t APawnZDD::CountPawns()
{
    if (!OwningLevel)
        return 0;
    int32_t Count = 0;
    // The lock is held while the level's pawn list is walked.
    FListIterationLock Lock(OwningLevel->Actors, ActorList_Pawns);
    const TArray<AActor*>& Pawns = OwningLevel->Actors[ActorList_Pawns].Actors;
    for (int32_t I = 0; I < Pawns.Num(); ++I)
    {
        auto* Pawn = Cast<APawn>(Pawns[I]);
        if (!Pawn || Pawn->IsBeingDeleted())
            continue;
        const FVector D = Pawn->msPosition.Location - msPosition.Location;
        // ZoneExtent holds half sizes along the world axes, and the detector's rotation plays no
        // part. With an X of 100, a pawn 99 units away is inside and one at exactly 100 is not; an
        // extent of 0 on one axis counts nobody.
        if (!(std::fabs(D.X) < ZoneExtent.X && std::fabs(D.Y) < ZoneExtent.Y && std::fabs(D.Z) < ZoneExtent.Z))
            continue;
        // Only 0 and 1 select a team, and then a pawn without replication info is not counted; any
        // other value counts every pawn.
        if (iTeamFilter == 0 || iTeamFilter == 1)
        {
            const APlayerReplicationInfo* Info = Pawn->PlayerReplicationInfo;
            if (!Info || Info->TeamIndex != iTeamFilter)
                continue;
        }
        ++Count;
    }
    return Count;
}

void APawnZDD::UpdateCount()
{
    // Only the authority counts, so a client copy does not raise sensor events of its own.
    if (!IsDeviceAuthority(this))
        return;
    const int32_t Count = CountPawns();
    if (Count == iPawnCount)
        return;
    // One event per change of the count, however many pawns moved: 1 to 3 gives a single entered,
    // 3 to 2 left, 2 to 0 cleared. One pawn in and another out between two updates gives none.
    const int32_t Event = Count > iPawnCount ? ZoneSensor_Entered : (Count == 0 ? ZoneSensor_Cleared : ZoneSensor_Left);
    // Stored before the dispatch, so an update that the event itself sets off compares with the
    // new count and does not send it again.
    iPawnCount = Count;
    DispatchOwnEvent(IE_Extra, Event);
}

const FNativeFunctionRow* GetWindAndZoneNativeRows(int32_t& Count)
{
    // The count is taken from the array itself, so a row added to it needs no change here.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
