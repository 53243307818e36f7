// Knowledge entries: the base record's operations, the classes by type code,
// the factory and cloning.

#include "ai/knowledge/KnowledgeEntry.h"

#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/AIMessages.h"
#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/DoorEntry.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PawnSearch.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "controller/states/StateBodies.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/ScriptMembers.h"

#include <algorithm>
#include <cmath>

FAIKBEntry::~FAIKBEntry()
{
    PathInfo.reset();
    // A message that carried this entry goes back to the owner's queue.
    DetachEntryFromMessage(*this);
}

void FAIKBEntry::Perceive(AAIController*, AActor*, const FVector& InLocation, int32_t, int32_t&, int32_t)
{
    Location = InLocation;
}

void FAIKBEntry::MergeFrom(const FAIKBEntry& Other)
{
    if (Other.CauseScore > CauseScore)
    {
        Cause = Other.Cause;
        CauseScore = Other.CauseScore;
    }
    Location = Other.Location;
}

void FAIKBEntry::Touch(float Now)
{
    if (FirstPerceivedTime == 0.0f)
        FirstPerceivedTime = Now;
    PerceivedNow = 1;
    LastPerceivedTime = Now;
    SetFreshness(1.0f);
    Unseen = 0;
}

void FAIKBFragSpot::Claim(AAIController* Who, uint32_t Score)
{
    if (!Who)
        return;
    if (ClaimerA == Who)
        ClaimScoreA = Score;
    else if (ClaimerB == Who)
        ClaimScoreB = Score;
    else if (!ClaimerA)
        ClaimerA = Who, ClaimScoreA = Score;
    else if (!ClaimerB)
        ClaimerB = Who, ClaimScoreB = Score;
    else if (ClaimScoreA <= ClaimScoreB && Score > ClaimScoreA)
        ClaimerA = Who, ClaimScoreA = Score;
    else if (ClaimScoreB < ClaimScoreA && Score > ClaimScoreB)
        ClaimerB = Who, ClaimScoreB = Score;
}

void FAIKBFragSpot::Release(const AAIController* Who)
{
    if (!Who)
        return;
    if (ClaimerA == Who)
        ClaimerA = nullptr, ClaimScoreA = 0;
    if (ClaimerB == Who)
        ClaimerB = nullptr, ClaimScoreB = 0;
}

void FAIKBFragSpot::Report(float Time)
{
    Active = 1;
    ++ReportCount;
    MarkTime = Time;
}

void FAIKBEntry::SetCause(UObject* InCause, float Score)
{
    Cause = InCause;
    CauseScore = ToQ15(Score);
}

FAIPathInfo* FAIKBEntry::GetPathInfo(int32_t)
{
    if (!PathInfo)
        PathInfo = std::make_unique<FAIPathInfo>();
    return PathInfo.get();
}

void FAIKBEntry::Age(float Now, float MemoryDuration)
{
    const float Span = MemoryDuration > 0.0f ? MemoryDuration : 1.0f;
    SetFreshness(std::max(0.0f, 1.0f - (Now - LastPerceivedTime) / Span));
}

void FAIKBEntry::CopyBaseTo(FAIKBEntry& Copy) const
{
    CopyEntryBase(Copy, *this);
}

void CopyEntryBase(FAIKBEntry& Dst, const FAIKBEntry& Src)
{
    Dst.Tag = Src.Tag;
    Dst.Type = Src.Type;
    Dst.Marks = Src.Marks;
    Dst.Awareness = Src.Awareness;
    Dst.StimulusFlags = Src.StimulusFlags;
    Dst.PerceivedNow = Src.PerceivedNow;
    Dst.LastPerceivedTime = Src.LastPerceivedTime;
    Dst.FirstPerceivedTime = Src.FirstPerceivedTime;
    Dst.Freshness = Src.Freshness;
    Dst.Intensity = Src.Intensity;
    Dst.Persistent = Src.Persistent;
    Dst.Owner = Src.Owner;
    Dst.Cause = Src.Cause;
    Dst.CauseScore = Src.CauseScore;
    Dst.Unseen = Src.Unseen;
    Dst.MessageCopy = Src.MessageCopy;
    // Owned records are never shared: the copy gets its own path, no message.
    Dst.PathInfo = Src.PathInfo ? std::make_unique<FAIPathInfo>(*Src.PathInfo) : nullptr;
    Dst.Object = Src.Object;
    Dst.Location = Src.Location;
    Dst.Direction = Src.Direction;
    Dst.Message = nullptr;
}

std::unique_ptr<FAIKBEntry> FAIKBGenericEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBGenericEntry>(Owner);
    CopyBaseTo(*Copy);
    return Copy;
}

std::unique_ptr<FAIKBEntry> FAIKBTypedEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBTypedEntry>(Owner, Type);
    CopyBaseTo(*Copy);
    Copy->RecordIndex = RecordIndex;
    Copy->RecordParam = RecordParam;
    Copy->Spot = Spot;
    Copy->LookPointTime = LookPointTime;
    Copy->LookPointRange = LookPointRange;
    Copy->StationValue = StationValue;
    Copy->Frag = Frag;
    return Copy;
}

std::unique_ptr<FAIKBEntry> FAIKBInteractionEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBInteractionEntry>(Owner, Type);
    CopyInteractionTo(*Copy);
    return Copy;
}

std::unique_ptr<FAIKBEntry> FAIKBObjectiveEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBObjectiveEntry>(Owner);
    CopyInteractionTo(*Copy);
    Copy->CheckTime = CheckTime;
    Copy->CheckPeriod = CheckPeriod;
    Copy->PeriodBandHigh = PeriodBandHigh;
    Copy->PeriodBandLow = PeriodBandLow;
    Copy->ObjectiveState = ObjectiveState;
    Copy->GlanceTime = GlanceTime;
    Copy->Weight = Weight;
    return Copy;
}

void FAIKBInteractionEntry::CopyInteractionTo(FAIKBInteractionEntry& Copy) const
{
    CopyBaseTo(Copy);
    Copy.InteractionValue = InteractionValue;
    Copy.InterestSum = InterestSum;
    Copy.InterestCount = InterestCount;
    Copy.InterestAverage = InterestAverage;
    Copy.TargetStates = TargetStates;
    Copy.Updated = Updated;
}

std::unique_ptr<FAIKBEntry> FAIKBSpot19Entry::Clone() const
{
    auto Copy = std::make_unique<FAIKBSpot19Entry>(Owner);
    CopyBaseTo(*Copy);
    Copy->RecordIndex = RecordIndex;
    Copy->Spot = Spot;
    return Copy;
}

FAIKBPawnEntry::FAIKBPawnEntry(UAIKnowledgeBase* InOwner, AActor* InObject, int32_t InType) : FAIKBEntry(InOwner)
{
    Type = InType;
    Object = InObject;
    if (InType == AIKB_EnemyPawn && InOwner)
        RecordIndex = FindOrAddActorRecord(InObject, *InOwner);
}

namespace
{
// A unit direction, or the vector as it is when too short to normalise.
FVector Normalised(const FVector& V)
{
    const float Squared = V.SizeSquared();
    return Squared >= 1e-8f ? V * (1.0f / std::sqrt(Squared)) : V;
}

// The mean of the last two velocity estimates; a jump or a fall while
// running fast says nothing of the height to come.
FVector MeanVelocity(const FVector& Velocity, const FVector& PrevVelocity)
{
    FVector Mean = (PrevVelocity + Velocity) * 0.5f;
    if (Mean.X * Mean.X + Mean.Y * Mean.Y > 10000.0f && std::abs(Velocity.Z - PrevVelocity.Z) > 50.0f)
        Mean.Z = 0.0f;
    return Mean;
}

bool TrustChecksTeamNow()
{
    return !GAIObjectiveRules || GAIObjectiveRules->TrustChecksTeam();
}
} // namespace

FAIKBPawnEntry* FAIKBPawnEntry::SpawnDerivedEntry()
{
    if (!Owner || !IsType(AIKB_EnemyPawn))
        return nullptr;
    auto Made = std::make_unique<FAIKBPawnEntry>(Owner, nullptr, AIKB_EnemyPawn);
    CopyEntryBase(*Made, *this);
    Made->PathInfo.reset();
    Made->Message = nullptr;
    Made->RecordIndex = RecordIndex;
    Made->Group = Group;
    FAIKBPawnEntry* Derived = Made.get();
    Owner->Rows[AIKB_EnemyPawn].push_back(std::move(Made));
    return Derived;
}

void FAIKBPawnEntry::Perceive(AAIController* Controller, AActor* InObject, const FVector& InLocation,
                              int32_t InStimulusFlags, int32_t& Changed, int32_t /*Extra*/)
{
    const float Now = Owner ? Owner->Now : 0.0f;
    const float DeltaTime = Owner ? Owner->DeltaTime : 0.0f;
    auto* Pawn = Cast<APawn>(InObject ? InObject : Object);
    // A dead pawn's entry fades while it is still perceived.
    const int32_t State = GetAlertState(*this);
    Confidence = State == 3 ? std::max(0.0f, Confidence - 0.5f * DeltaTime) : 1.0f;

    bool KeptCopy = false;
    if (IsConfirmed() && Owner)
    {
        KeptCopy = DropOtherPlacesOfThePawn();
        if (IsType(AIKB_EnemyPawn))
            NotifyPawnSeen(*this, true);
    }
    // The place believed before this sighting must outlive it (an objective
    // carrier's): it stays as a hypothesis of its own.
    if (SpawnPending && !KeptCopy)
    {
        if (FAIKBPawnEntry* Copy = SpawnDerivedEntry())
        {
            Copy->Propagated = Propagated;
            Copy->Location = Location;
            Copy->ObservedFrom = ObservedFrom;
            Copy->Direction = Normalised(Direction);
            Copy->StimulusFlags = StimulusFlags;
            Copy->IsDerived = IsDerived;
            Copy->Triangle = Triangle;
            Copy->Confidence = 1.0f;
            Copy->SetFreshness(std::min(Copy->Freshness, 1.0f));
            Copy->Intensity = Intensity;
            Copy->Cause = Cause;
            Copy->CauseScore = CauseScore;
            Copy->ModeAlerted = ModeAlerted;
        }
        SpawnPending = 0;
    }
    if (IsDerived)
        Changed = 1; // the real pawn was perceived: the hypothesis has served

    // The alert state follows what the pawn does: a suspicious action (or a
    // stimulus that says so) makes it 1, any other but 4 ends suspicion;
    // death makes it 3.
    if (Pawn && Pawn->Health > 0)
    {
        if ((Pawn->CurrentAction == 21 || (StimulusFlags & 0x40)) && State != 1)
        {
            AlertChanged = 1;
            SetAlertState(*this, 1);
            AlertStartTime = Now;
        }
        else if (Pawn->CurrentAction != 4 && Pawn->CurrentAction != 21 && !(StimulusFlags & 0x40) && State != 0 &&
                 State != 2)
        {
            AlertChanged = 1;
            SetAlertState(*this, 0);
        }
    }
    else if (Pawn && State != 3)
    {
        AlertChanged = 1;
        SetAlertState(*this, 3);
        if (IsType(AIKB_EnemyPawn) && Owner)
            SetActorValue(Owner->NavMesh, *Owner, Pawn, 0.0f);
    }
    CanTakeDown = 0;
    if (State == 1 && Pawn && Controller)
    {
        const float* Reach = ScriptMembers::FloatMember(Controller, u"TakedownReach");
        CanTakeDown = Reach && CanTerminateTarget(Pawn, Controller, 1.2f * *Reach) ? 1 : 0;
    }

    Direction = FVector();
    SearchReached = 1;
    Armed = Pawn && Pawn->Armed != 0 ? 1 : 0;
    IsDerived = 0;
    if ((InStimulusFlags & 1) && Owner)
        ModeAlerted = (Owner->Mode >> 2) & 1;
    if (Type == AIKB_EnemyPawn)
    {
        if ((InStimulusFlags & 1) && Owner)
            if (FAIKBActorRecord* Record = FindActorRecord(*Owner, Pawn))
            {
                Record->LastTime = Now;
                UpdateTrust(*Record, *Owner, Pawn, TrustChecksTeamNow());
            }
    }
    else if (Pawn)
        Velocity = Pawn->GetVelocity();

    // Within one period only sightings move the entry.
    if (PerceivedNow && !(InStimulusFlags & 1))
        return;
    if (!PerceivedNow)
    {
        PrevLocation = Location;
        PrevVelocity = (Velocity + PrevVelocity) * 0.5f;
    }
    if (Type == AIKB_EnemyPawn && !PrevLocation.IsNullVector() && DeltaTime > 0.0f)
        Velocity = (InLocation - PrevLocation) * (1.0f / DeltaTime);
    Location = InLocation + MeanVelocity(Velocity, PrevVelocity) * (DeltaTime * 0.5f);
    SearchRadius = 0.0f;
    if (Owner)
        ObservedFrom = Owner->Snapshot.SelfLocation;
}

void FAIKBPawnEntry::Touch(float Now)
{
    FAIKBEntry::Touch(Now);
    Triangle = -1;
    if (GetAlertState(*this) == 3)
        SetFreshness(Confidence);
    else
        Confidence = 1.0f;
}

void FAIKBPawnEntry::UpdateEngagement()
{
    auto* Pawn = Cast<APawn>(Object);
    if (!Pawn || !Owner)
        return;
    // A pawn without a profile is no threat and never engaged.
    const FPawnAIProfile& Profile = Pawn->AIProfile;
    const float Value = Profile.Present ? Profile.ThreatValue : 0.0f;
    const bool Engaged = Profile.Present && Profile.EngageCount < Profile.EngageLimit;
    const int32_t State = GetAlertState(*this);
    if (Engaged && State != 2)
    {
        AlertChanged = 1;
        SetAlertState(*this, 2);
    }
    else if (!Engaged && State == 2)
        SetAlertState(*this, 0);
    SetActorValue(Owner->NavMesh, *Owner, Pawn, Pawn->Health > 0 ? Value : 0.0f);
}

FVector FAIKBPawnEntry::GetPredictedLocation() const
{
    // The mean of the last two velocity estimates over the next step.
    const float DeltaTime = Owner ? Owner->DeltaTime : 0.0f;
    return Location + MeanVelocity(Velocity, PrevVelocity) * (1.0f - DeltaTime);
}

void FAIKBPawnEntry::MergeFrom(const FAIKBEntry& Other)
{
    FAIKBEntry::MergeFrom(Other);
    ObservedFrom = Other.GetNavLocation();
    const int32_t Theirs = GetAlertState(Other);
    if (Theirs != GetAlertState(*this))
    {
        AlertChanged = 1;
        SetAlertState(*this, Theirs);
        if (Theirs == 3 && Type == AIKB_EnemyPawn)
        {
            if (Owner)
                SetActorValue(Owner->NavMesh, *Owner, Object, 0.0f);
            Forget();
        }
    }
    if (const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Other))
    {
        Velocity = Pawn->Velocity;
        Confidence = Pawn->Confidence;
        Triangle = Pawn->Triangle;
        IsDerived = Pawn->IsDerived;
        SearchReached = Pawn->SearchReached;
        Sticky = Pawn->Sticky;
    }
}

void FAIKBPawnEntry::Age(float Now, float MemoryDuration)
{
    const float Span = MemoryDuration > 0.0f ? MemoryDuration : 1.0f;
    const float ByTime = std::max(0.0f, 1.0f - (Now - LastPerceivedTime) / Span);
    // Friends and pawns only suspected fade with time.
    if (!IsType(AIKB_EnemyPawn) || !IsConfirmed())
    {
        SetFreshness(Confidence * ByTime);
        if (!IsType(AIKB_EnemyPawn))
            return;
        if (Freshness < 0.0001f)
            Forget();
        return;
    }
    // A dead or gone pawn is not searched for.
    const int32_t AlertState = GetAlertState(*this);
    if (AlertState == 3)
    {
        Propagated = 0;
        Forget();
        return;
    }
    // The pawn carries an objective: the place believed now must outlive the
    // next confirmation (the carried-objectives rule only).
    SpawnPending = GAIObjectiveRules && GAIObjectiveRules->CarriedObjectivesRule() &&
                           GAIObjectiveRules->CarriesObjective(Object)
                       ? 1
                       : 0;
    UNavMesh* Mesh = Owner ? Owner->NavMesh : nullptr;
    if (!IsDerived && Triangle < 0 && Mesh && Mesh->NumTriangles() > 0)
    {
        // The place to search from: the last known location on the mesh.
        FNavRuntimeScope Scope(*Mesh);
        Triangle = FindTriangle(*Mesh, Location, -1);
        if (Triangle >= 0)
            ObservedFrom = FVector(Location.X, Location.Y, Mesh->Triangles[Triangle].Center.Z);
        else
        {
            FVector OnMesh;
            Triangle = FindNearestPointOnMesh(*Mesh, Location, -1, 90.0f, 0, false, OnMesh);
            if (Triangle >= 0)
                ObservedFrom = OnMesh;
        }
    }
    // Only alarmed about, or engaged: a pawn whose alert about it ran out
    // long ago while it is believed near is let go.
    if ((!(StimulusFlags & ~0x180) || AlertState == 2) && AlertLongExpiredNearby(Now))
    {
        Forget();
        return;
    }
    if (ForgetWeakestWhenCrowded())
        return;
    // A pawn that has just become suspicious stays remembered as seen for
    // the first two seconds of its alert.
    float Fresh = Confidence * ByTime;
    if (AlertState == 1 && Now - AlertStartTime < 2.0f)
    {
        LastPerceivedTime = Now;
        Fresh = Confidence;
    }
    else if (AlertState != 1)
        CanTakeDown = 0;
    SetFreshness(Fresh);
    // A suspicious pawn still fresh is not searched for yet.
    if (AlertState == 1 && Freshness > 0.9f)
        return;
    if (!IsDerived)
    {
        if (Freshness < 0.95f)
            IsDerived = 1;
        else if (SpawnPending)
            return;
    }
    if (Freshness < 0.4f)
        Propagated = 0;
    if (Freshness < 0.0001f)
    {
        Forget();
        return;
    }
    if (!Owner)
        return;

    // Has the mercenary looked at the place? Close by, or inside the view
    // windows (an alerted mercenary trusts its eyes; otherwise only a claim
    // done by a teammate counts).
    const FAIKBSnapshot& Self = Owner->Snapshot;
    const bool Near = (Self.SelfLocation - ObservedFrom).SizeSquared() < 300.0f;
    const FVector Place = GetLocation();
    const float H = (Self.EyeLocation - Place).SizeSquared();
    bool Seen = H < 4000.0f;
    bool Open = true;
    if (Near && SearchState != 0)
    {
        if (IsClaimed(nullptr, Now, nullptr))
            Open = IsDoneBy(nullptr, nullptr);
        else if (!Seen)
            return;
    }
    if (!Seen && !(!Near && H >= 1000000.0f) && IsPlaceInView(Self.EyeLocation, Self.ViewDirection, Place))
    {
        if (ModeAlerted && (Owner->Mode & 4))
            Seen = true;
        else
        {
            if (!IsClaimed(nullptr, Now, nullptr))
                return;
            Seen = IsDoneBy(nullptr, nullptr);
        }
    }
    const bool Blocked =
        Mesh && Mesh->IsValidTriangle(Triangle) && (Mesh->Triangles[Triangle].Flags & NavSearchBlockedFlags) != 0;
    // An entry a teammate has checked (sticky) is given up even unseen; the
    // mercenary standing on its triangle tells the team it has checked it.
    if (!Sticky && !Seen && (Open || !Near) && !Owner->Order.Target && !Blocked)
        return;
    if (Triangle >= 0 && Triangle == Self.NavTriangle)
        PostAIMessage(this, AIMSG_Checked, *Owner);
    MarkSearched(*this, Triangle);
    // The pawn is not where it was believed to be: it went on to a
    // neighbouring place.
    if ((StimulusFlags & ~0x80) || !Owner->ActiveAlerts.empty())
    {
        if (SpreadOverMesh(*this) < 0)
        {
            // No neighbours to spread to: a place still this sure (or held
            // by a claim while not looked at) waits for a later look.
            if ((!Seen && IsClaimed(nullptr, Now, nullptr) && Freshness > 0.9f) || Freshness > 0.98f)
                return;
            // Off the mesh: the world around the place is probed instead.
            SpreadByProbes(*this);
        }
    }
    Forget();
}

bool FAIKBPawnEntry::AlertLongExpiredNearby(float Now) const
{
    const auto* Own = Owner ? Cast<ANPCPawn>(Owner->OwnPawn()) : nullptr;
    if (!Own || !Own->AlertMemory || Own->AlertRadii.size() < 2 || !Object)
        return false;
    float Longest = 0.0f;
    for (const float Duration : Own->AlertDurations)
        Longest = std::max(Longest, Duration);
    const float Radius = Own->AlertRadii[Own->AlertRadii.size() - 2];
    if ((GetPredictedLocation() - Owner->Snapshot.SelfLocation).SizeSquared() > Radius * Radius)
        return false;
    for (const FAIKBAlertRecord& Alert : Owner->ExpiredAlerts)
        if (Alert.Subject == Object && Now - Alert.Time > 2.0f * Longest)
            return true;
    return false;
}

bool FAIKBPawnEntry::DropOtherPlacesOfThePawn()
{
    // The pawn is where it is perceived: the other places believed for it
    // go, except one copy meant to survive this confirmation (the fresher;
    // on equal freshness the newer). A propagated mark is handed on here.
    FAIKBPawnEntry* Kept = nullptr;
    for (const auto& Other : Owner->Rows[size_t(Type)])
    {
        auto* Place = dynamic_cast<FAIKBPawnEntry*>(Other.get());
        if (!Place || Place == this || !Place->IsKnown() || Place->Object != Object)
            continue;
        if (Place->Propagated)
            Propagated = 1;
        if (!Place->SpawnPending)
        {
            Place->Forget();
            continue;
        }
        if (!Kept)
            Kept = Place;
        else if (Place->Freshness >= Kept->Freshness)
        {
            Kept->Forget();
            Kept = Place;
        }
        else
            Place->Forget();
    }
    return Kept != nullptr;
}

bool FAIKBPawnEntry::ForgetWeakestWhenCrowded()
{
    if (!Owner)
        return false;
    // More than five confirmed places for one pawn: the weakest goes (never
    // the one looked at). Plain sightings are weaker than other reports.
    FAIKBEntry* Weakest = nullptr;
    int32_t Count = 0;
    const auto Plain = [](const FAIKBEntry& E) { return (E.StimulusFlags & ~0x6F) == 0 && E.StimulusFlags < 256; };
    for (const auto& Other : Owner->Rows[size_t(Type)])
    {
        if (!Other->IsKnown() || !Other->IsConfirmed() || Other->Object != Object)
            continue;
        ++Count;
        if (Other.get() == Owner->Order.LookAt)
            continue;
        if (!Weakest || (Plain(*Other) && !Plain(*Weakest)) ||
            (Plain(*Other) == Plain(*Weakest) && Other->Freshness < Weakest->Freshness))
            Weakest = Other.get();
    }
    if (Count <= 5 || !Weakest)
        return false;
    Weakest->SetCause(nullptr, 0.0f);
    // Losing track of a pawn reported as more than seen: warn the team.
    if (Weakest->StimulusFlags & ~0x190)
    {
        auto* Message = MakeAIMessage(this, AIMSG_UrgentReport);
        QueueAIMessage(*Owner, Message);
    }
    Weakest->Forget();
    return Weakest == this;
}

std::unique_ptr<FAIKBEntry> FAIKBPawnEntry::Clone() const
{
    auto Copy = std::make_unique<FAIKBPawnEntry>(Owner, Object, Type);
    CopyBaseTo(*Copy);
    Copy->Velocity = Velocity;
    Copy->PrevVelocity = PrevVelocity;
    Copy->ObservedFrom = ObservedFrom;
    Copy->SearchOrigin = SearchOrigin;
    Copy->Confidence = Confidence;
    Copy->IsDerived = IsDerived;
    Copy->Propagated = Propagated;
    Copy->ModeAlerted = ModeAlerted;
    Copy->Triangle = Triangle;
    Copy->SearchReached = SearchReached;
    Copy->SearchTime = SearchTime;
    Copy->SearchCenter = SearchCenter;
    Copy->SearchRadius = SearchRadius;
    Copy->SearchTriangle = SearchTriangle;
    Copy->SearchCursor = SearchCursor;
    Copy->SearchState = SearchState;
    Copy->AlertStartTime = AlertStartTime;
    Copy->LaunchTime = LaunchTime;
    Copy->LaunchFrom = LaunchFrom;
    Copy->LaunchAt = LaunchAt;
    Copy->LaunchPitch = LaunchPitch;
    Copy->LaunchSpeed = LaunchSpeed;
    Copy->LaunchAimed = LaunchAimed;
    return Copy;
}

namespace
{
std::unique_ptr<FAIKBEntry> MakeEntryOfType(UAIKnowledgeBase& KnowledgeBase, AActor* Object, int32_t Type)
{
    switch (Type)
    {
    case AIKB_EnemyPawn:
    case AIKB_FriendNPC:
    case AIKB_FriendPlayer: return std::make_unique<FAIKBPawnEntry>(&KnowledgeBase, Object, Type);
    case AIKB_Door: return std::make_unique<FAIKBDoorEntry>(&KnowledgeBase);
    case AIKB_Type6: return std::make_unique<FAIKBCCBEntry>(&KnowledgeBase);
    case AIKB_ECC: return std::make_unique<FAIKBECCEntry>(&KnowledgeBase);
    case AIKB_VisualLight: return std::make_unique<FAIKBVisualLightEntry>(&KnowledgeBase);
    case AIKB_PushButton: return std::make_unique<FAIKBPushButtonEntry>(&KnowledgeBase);
    case AIKB_Objective: return std::make_unique<FAIKBObjectiveEntry>(&KnowledgeBase);
    case AIKB_GadgetStock:
    case AIKB_Interactive: return std::make_unique<FAIKBInteractionEntry>(&KnowledgeBase, Type);
    case AIKB_Spot19: return std::make_unique<FAIKBSpot19Entry>(&KnowledgeBase);
    case AIKB_Gadget:
    case AIKB_RemoteCam:
    case AIKB_Jammer:
    case AIKB_Disturbance:
    case AIKB_PointOfInterest:
    case AIKB_RoutePoint:
    case AIKB_Spot18:
    case AIKB_Spot20:
    case AIKB_Type22:
    case AIKB_Zone:
    case AIKB_SpyMoveStation:
    case AIKB_SpyMoveDetection:
    case AIKB_DistantNoise: return std::make_unique<FAIKBTypedEntry>(&KnowledgeBase, Type);
    default:
        // Types 15, 21, 27, 28 and 29 keep the base's code (29) whatever row
        // holds them: stored answers depend on it.
        return std::make_unique<FAIKBGenericEntry>(&KnowledgeBase);
    }
}
} // namespace

int32_t CreateKnowledgeEntry(UAIKnowledgeBase& KnowledgeBase, AActor* Object, int32_t Type, int32_t Value)
{
    if (Type < 0 || Type >= AIKB_NumTypes)
        return -1;
    UAIKnowledgeBase::FRow& Row = KnowledgeBase.Rows[size_t(Type)];
    const int32_t Index = int32_t(Row.size());
    std::unique_ptr<FAIKBEntry> Entry = MakeEntryOfType(KnowledgeBase, Object, Type);
    if (auto* Interaction = dynamic_cast<FAIKBInteractionEntry*>(Entry.get()))
        Interaction->InteractionValue = Value;
    Entry->Object = Object;
    if (auto* Device = dynamic_cast<FAIKBDeviceEntry*>(Entry.get()))
    {
        if (const auto* Point = Cast<AInterestPoint>(Object))
            Device->HomeState = Point->GetCurrentStateName();
        Device->SetUp();
    }
    auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(Entry.get());
    Row.push_back(std::move(Entry));
    if (Pawn && Type == AIKB_EnemyPawn && Object)
    {
        // A new enemy's record starts from the pawn's own threat value (none
        // once dead) and lends the entry its group. (Clones leave the record
        // as it is.)
        const auto* Enemy = Cast<APawn>(Object);
        SetActorValue(KnowledgeBase.NavMesh, KnowledgeBase, Object, -1.0f);
        SetActorValue(KnowledgeBase.NavMesh, KnowledgeBase, Object,
                      Enemy && Enemy->Health > 0 && Enemy->AIProfile.Present ? Enemy->AIProfile.ThreatValue : 0.0f);
        Pawn->Group = GetGroup(*Pawn);
    }
    if (Pawn)
    {
        // The cause of the strongest claim on the pawn so far (later entries
        // win ties, this one last).
        const FAIKBEntry* Best = nullptr;
        for (const auto& Other : Row)
            if (Other->Object == Object && (!Best || Other->CauseScore >= Best->CauseScore))
                Best = Other.get();
        if (Best && Best != Pawn)
            Pawn->SetCause(Best->Cause, float(Best->CauseScore) * (1.0f / 32768.0f));
        else
            Pawn->SetCause(nullptr, 0.0f);
        Pawn->Velocity = FVector();
    }
    return Index;
}
