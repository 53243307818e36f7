// What the tooltips read of the match and where their hints go: the local
// player controller's pawn, player info, game state, mission and side
// holders, and the level's guns, objectives, points and pawns; the hint
// text to the controller's message manager with the voice of the player's
// side, and the hint voices on the pawn.
//
// Game values that no native class holds are read as script members of the
// game's classes, by the names below; a class without one reads as 0.

#include "game/versus/ToolTips.h"

#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "game/actors/LocalPlayer.h"
#include "game/actors/MessageManager.h"
#include "game/gadgets/Vision.h"
#include "game/versus/ObjectiveManager.h"
#include "game/weapons/PipoGun.h"
#include "object/objects/Property.h"
#include "pawn/core/PawnClasses.h"

#include <cmath>

namespace
{
// The controller's holders.
constexpr const char16_t* GameStateMember = u"GameReplicationInfo";
constexpr const char16_t* MissionHolderMember = u"MissionHolder";
constexpr const char16_t* SideHolderMember = u"SideHolder";
// Of the game state.
constexpr const char16_t* CountMember = u"ChallengeCount";
constexpr const char16_t* ProgressMember = u"ChallengeProgress";
constexpr const char16_t* TimeValueMember = u"RemainingTime";
constexpr const char16_t* StartFlagMember = u"bMatchStarted";
// Of the player info.
constexpr const char16_t* ScoreMember = u"Score";
constexpr const char16_t* MarkMembers[4] = {u"MarkValue0", u"MarkValue1", u"MarkValue2", u"MarkValue3"};
constexpr const char16_t* MarkFlagMember = u"MarkFlag";
constexpr const char16_t* MarkCountMember = u"MarkCount";
// Of the side holder, the mission holder and its vision gadget.
constexpr const char16_t* SideValueMember = u"SideValue";
constexpr const char16_t* VisionGadgetMember = u"VisionGadget";
constexpr const char16_t* VisionTargetMember = u"Target";
// Of an objective, a point of the level and the pawn.
constexpr const char16_t* ObjectiveTypeMember = u"ObjectiveType";
constexpr const char16_t* HeldByPlayerMember = u"bHeldByPlayer";
constexpr const char16_t* PointPresentMember = u"bPointPresent";
constexpr const char16_t* PointReachedMember = u"PointReached";
constexpr const char16_t* HintVoiceMembers[6] = {u"HintVoice1", u"HintVoice2", u"HintVoice3",
                                                 u"HintVoice4", u"HintVoice5", u"HintVoice6"};
// Of a hint's message record.
constexpr const char16_t* MessageTextMember = u"Text";
constexpr const char16_t* SideVoiceMembers[2] = {u"SpyVoice", u"MercVoice"};
// The sound slot of hint voices.
constexpr int32_t HintVoiceSlot = 4;

// Accepts a null object and answers null, as it does when the class lacks the member or the member
// is empty. Lookups can therefore chain: the vision gadget is read from a mission holder that may
// itself be null.
UObject* ObjectOf(UObject* Object, const char16_t* Name)
{
    UObject** Member = Object ? ScriptMembers::ObjectMember(Object, Name) : nullptr;
    return Member ? *Member : nullptr;
}

// The int member is tried first and the byte member second, so a script class may declare the
// value either way. A result of 0 can mean a stored 0 or no member at all: a point without
// "PointReached" passes the "<= 0" test and counts as open.
int32_t IntOf(UObject* Object, const char16_t* Name)
{
    if (!Object)
        return 0;
    if (const int32_t* Value = ScriptMembers::IntMember(Object, Name))
        return *Value;
    if (const uint8_t* Value = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Object, Name))
        return *Value;
    return 0;
}

float FloatOf(UObject* Object, const char16_t* Name)
{
    const float* Value = Object ? ScriptMembers::FloatMember(Object, Name) : nullptr;
    return Value ? *Value : 0.0f;
}

// The rules compare this number only for equality, the pawn's with a gun's and with the one of the
// second before.
int32_t AreaValueOf(const AActor* Actor)
{
    return Actor->msPosition.ZoneRegion.ZoneNumber;
}

APlayerController* LocalController(const AToolTips& Tips)
{
    return Cast<APlayerController>(LocalPlayerControllerOf(&Tips));
}

bool IsMerc(const APawn* Pawn)
{
    return Pawn && Pawn->IsA(APawnMerc::StaticClass());
}

// One walk over the level's actors puts each into the first kind that fits; the script members of
// a point are looked up only on actors that are no gun, objective or pawn. Entries are appended,
// so the caller must have emptied the lists.
void ReadLevelLists(const AToolTips& Tips, const APawn* Own, UObject* Vision, FTooltipMatch& Match)
{
    ULevel* Level = Tips.OwningLevel;
    if (!Level)
        return;
    for (AActor* Actor : Level->Actors[ActorList_All].Actors)
    {
        if (!Actor || Actor->IsBeingDeleted())
            continue;
        if (auto* Gun = Cast<APipoGun>(Actor))
        {
            Match.Guns.push_back({Gun->Target != nullptr, AreaValueOf(Gun)});
            // Vision is null here unless the gadget is active, because the caller drops an
            // inactive one.
            if (Vision && ObjectOf(Vision, VisionTargetMember) == Gun)
                Match.bVisionOnGun = true;
        }
        else if (Actor->IsA(AObjective_Recovery::StaticClass()))
            Match.Objectives.push_back(
                {uint8_t(IntOf(Actor, ObjectiveTypeMember)), ScriptMembers::BoolMember(Actor, HeldByPlayerMember)});
        else if (auto* Pawn = Cast<APawn>(Actor))
        {
            // The player's own pawn has to stay out: at distance 0 it would meet the recovery
            // rules' 1000-unit test and fire hint 0 every second.
            if (Pawn != Own && Pawn->Health > 0 && !Pawn->GetHidden())
                Match.LivePawns.push_back(Pawn->msPosition.Location);
        }
        else if (ScriptMembers::BoolMember(Actor, PointPresentMember) && IntOf(Actor, PointReachedMember) <= 0)
            Match.OpenPoints.push_back(Actor->msPosition.Location);
    }
    // The other players come from the controller list. The local controller is skipped because the
    // lead and tie rules compare the player's own values with the best of the rest.
    for (AController* C = Tips.Level ? Tips.Level->ControllerList : nullptr; C; C = C->NextController)
    {
        UObject* Info = C->PlayerReplicationInfo;
        if (Info && C != LocalPlayerControllerOf(&Tips))
            Match.Others.push_back({FloatOf(Info, ScoreMember), IntOf(Info, MarkCountMember)});
    }
}
} // namespace

// Match is reused from tick to tick, so the lists and the vision flag are emptied first; otherwise
// the walk would add to the last one's entries. After the early return the remaining fields still
// hold an older read's values.
void ReadTooltipMatch(const AToolTips& Tips, FTooltipMatch& Match, bool bLists)
{
    Match.bValid = false;
    Match.Guns.clear();
    Match.Objectives.clear();
    Match.OpenPoints.clear();
    Match.LivePawns.clear();
    Match.Others.clear();
    Match.bVisionOnGun = false;
    APlayerController* C = LocalController(Tips);
    APawn* P = C ? C->Pawn : nullptr;
    UObject* R = C ? C->PlayerReplicationInfo : nullptr;
    UObject* G = C ? ObjectOf(C, GameStateMember) : nullptr;
    UObject* M = C ? ObjectOf(C, MissionHolderMember) : nullptr;
    UObject* S = C ? ObjectOf(C, SideHolderMember) : nullptr;
    // Read ahead of the early return because RunTooltipChecks needs the mode even without a pawn,
    // to keep the delayed event bits and the count of seconds running.
    Match.Modes = ReadMatchModes(&Tips);
    if (!P || !R || !G)
    {
        // With Health at 0, RunTooltipChecks stops before the rules, which would otherwise judge
        // the older values left in the other fields.
        Match.Health = 0;
        return;
    }
    // Without a mission holder bValid is false although the rest is still filled in. StepTooltips
    // asks for bValid when it leaves state 0 and not afterwards.
    Match.bValid = M != nullptr && Tips.Level != nullptr;
    Match.bMercPawn = IsMerc(P);
    Match.Health = P->Health;
    Match.Speed = std::sqrt(P->GetVelocity().SizeSquared());
    Match.MaxSpeed = P->GroundSpeed;
    Match.Location = P->msPosition.Location;
    Match.AreaValue = AreaValueOf(P);
    Match.Score = FloatOf(R, ScoreMember);
    for (int32_t I = 0; I < 4; ++I)
        Match.Marks[I] = FloatOf(R, MarkMembers[I]);
    Match.MarkFlag = IntOf(R, MarkFlagMember);
    Match.MarkCount = IntOf(R, MarkCountMember);
    Match.Count = IntOf(G, CountMember);
    Match.Progress = FloatOf(G, ProgressMember);
    Match.TimeValue = FloatOf(G, TimeValueMember);
    Match.bStarted = ScriptMembers::BoolMember(G, StartFlagMember);
    Match.SideValue = IntOf(S, SideValueMember);
    UObject* Vision = ObjectOf(M, VisionGadgetMember);
    if (auto* Gadget = Cast<AVision>(Vision); !Gadget || !Gadget->IsActive())
        Vision = nullptr;
    // Without bLists the lists stay empty and bVisionOnGun stays false, since both come from the
    // level walk.
    if (bLists)
        ReadLevelLists(Tips, P, Vision, Match);
}

bool FLevelTooltipOutput::HasMessageActor()
{
    return MessageManagerOf(LocalController(Tips)) != nullptr;
}

void FLevelTooltipOutput::ShowMessage(UObject* Message, uint8_t Kind, float Lifetime)
{
    APlayerController* C = LocalController(Tips);
    AMessageManager* Manager = MessageManagerOf(C);
    if (!Manager || !Message)
        return;
    // The timed message: kind 0 above the highest, 5 seconds for none.
    const FString* Text = ScriptMembers::StringMember(Message, MessageTextMember);
    // A record without the text member still goes in, with an empty string. The lifetimes of 8 and
    // 10 seconds that the tooltip code passes go through unchanged.
    InsertTimedMessage(Manager, Text ? *Text : FString(), Message, Kind > MaxMessageKind ? 0 : Kind,
                       Lifetime == 0.0f ? 5.0f : Lifetime);
    // The message record can carry one voice per side; the class of the player's pawn picks index
    // 1 for a merc and 0 for anyone else. A record without that voice shows its text silently.
    if (C->Pawn)
        if (UObject* Voice = ObjectOf(Message, SideVoiceMembers[IsMerc(C->Pawn) ? 1 : 0]))
            PlayActorSound(C->Pawn, HintVoiceSlot, Voice);
}

// Voices are numbered from 1 and the array from 0, so voice 3 reads "HintVoice3" at index 2. A
// number outside 1 to 6, a missing pawn or an empty member plays nothing.
void FLevelTooltipOutput::PlayVoice(int32_t Voice)
{
    APlayerController* C = LocalController(Tips);
    if (!C || !C->Pawn || Voice < 1 || Voice > 6)
        return;
    if (UObject* Sound = ObjectOf(C->Pawn, HintVoiceMembers[Voice - 1]))
        PlayActorSound(C->Pawn, HintVoiceSlot, Sound);
}
