#include "controller/net/RemoteFunctions.h"

#include "controller/net/PawnCorrections.h"
#include "controller/player/KillCamRecord.h"
#include "core/Serializer.h"
#include "core/String.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "net/Replication.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Property.h"
#include "object/script/ScriptVM.h"

#include <algorithm>
#include <string>

namespace ControllerNet
{
namespace
{
using EKind = ERemoteParam;
using FParamDecl = FRemoteParamDecl;
using FFunctionDecl = FRemoteFunctionDecl;

// The second and third parameters of a vector or rotator.
std::u16string Part(const char16_t* Name, const char16_t* Suffix)
{
    return std::u16string(Name) + Suffix;
}

std::vector<FParamDecl> ActionParams(bool bWithBase)
{
    std::vector<FParamDecl> Params = {
        {u"ActionLocation", EKind::Vector}, {u"ActionVelocity", EKind::Vector}, {u"ActionIds0", EKind::Int},
        {u"ActionIds1", EKind::Int},        {u"ActionIds2", EKind::Int},        {u"ActionIds3", EKind::Int},
        {u"ActionIds4", EKind::Int},        {u"ActionIds5", EKind::Int},        {u"TimeStamp", EKind::Float},
        {u"ActionPawnYaw", EKind::Int},     {u"ReportedActionCount", EKind::Byte},
        {u"GroundControlByte", EKind::Byte}, {u"ActionFlags", EKind::Int},
    };
    if (bWithBase)
        Params.push_back({u"ActionBase", EKind::Object});
    return Params;
}

std::vector<FParamDecl> SentActionParams()
{
    return {{u"Pawn", EKind::Object},
            {u"ActionWordA", EKind::Int},
            {u"ActionWordB", EKind::Int},
            {u"iCurrentGE", EKind::Int},
            {u"GroundControlByte", EKind::Byte}};
}

std::vector<FParamDecl> PositionParams(bool bWithBase)
{
    std::vector<FParamDecl> Params = {{u"Pawn", EKind::Object},       {u"Location", EKind::Vector},
                                      {u"Rotation", EKind::Rotator},  {u"Velocity", EKind::Vector},
                                      {u"AimPoint", EKind::Vector},   {u"Posture", EKind::Byte},
                                      {u"Flags", EKind::Int},         {u"TimeStamp", EKind::Float}};
    if (bWithBase)
        Params.push_back({u"Base", EKind::Object});
    return Params;
}

// The pawn, then the state correction record field by field.
std::vector<FParamDecl> CorrectionParams()
{
    return {{u"Pawn", EKind::Object},
            {u"StcrPawnGrabbed", EKind::Object},
            {u"StcrInteractionActor", EKind::Object},
            {u"StcrPawnCoop", EKind::Object},
            {u"StcrHackedActor", EKind::Object},
            {u"StcrInteractionPoint", EKind::Vector},
            {u"StcrLeftHandIk", EKind::Vector},
            {u"StcrRightHandIk", EKind::Vector},
            {u"StcrLocation", EKind::Vector},
            {u"StcrActionCount", EKind::Int},
            {u"StcrActionIds0", EKind::Int},
            {u"StcrActionIds1", EKind::Int},
            {u"StcrActionIds2", EKind::Int},
            {u"StcrActionIds3", EKind::Int},
            {u"StcrActionIds4", EKind::Int},
            {u"StcrActionIds5", EKind::Int},
            {u"StcrGeometryElement", EKind::Int},
            {u"StcrSequence", EKind::Int},
            {u"StcrPawnYaw", EKind::Int},
            {u"StcrGroundControl", EKind::Float},
            {u"StcrFlags", EKind::Int}};
}

const std::vector<FFunctionDecl>& Declarations()
{
    static const std::vector<FFunctionDecl> List = {
        {SendMoveToServer,
         1058,
         false,
         NETCOND_NotAuthority,
         {{u"ClientPhysicsChangeLocation", EKind::Vector},
          {u"ClientAimPoint", EKind::Vector},
          {u"ClientLocation", EKind::Vector},
          {u"ClientVelocity", EKind::Vector},
          {u"ClientBase", EKind::Object},
          {u"ClientPhysicsChangeActor", EKind::Object},
          {u"TimeStamp", EKind::Float},
          {u"DeltaTime", EKind::Float},
          {u"ClientPhysicsChangeTime", EKind::Float},
          {u"ClientPawnYaw", EKind::Int},
          {u"ClientViewPitch", EKind::Int},
          {u"ClientViewYaw", EKind::Int},
          {u"ClientPhysics", EKind::Byte},
          {u"ClientPosture", EKind::Byte},
          {u"ClientPreviousPhysics", EKind::Byte},
          {u"ClientPhysicsChangePosture", EKind::Byte},
          {u"MoveFlags", EKind::Int}}},
        {ErrorOnPosition, 1059, false, NETCOND_Authority, {{u"TimeStamp", EKind::Float}, {u"PositionError", EKind::Vector}}},
        {PlayerNeedsReinit, 1336, true, NETCOND_NotAuthority, {{u"bReinit", EKind::Bool}}},
        {ResynchronizePlayer,
         1340,
         true,
         NETCOND_Authority,
         {{u"PawnState", EKind::Byte},
          {u"Location", EKind::Vector},
          {u"Rotation", EKind::Rotator},
          {u"iCurrentGE", EKind::Int},
          {u"WeaponLoaded", EKind::Byte},
          {u"bIsCrouched", EKind::Bool}}},
        {PlayerIsSyncronized, 1341, true, NETCOND_NotAuthority, {{u"TimeStamp", EKind::Float}}},
        {ReplicateActionsToServer, 1297, true, NETCOND_NotAuthority, ActionParams(false)},
        {ReplicateActionsToServerWithBase, 1332, true, NETCOND_NotAuthority, ActionParams(true)},
        {ReliableSendActions, 1054, true, NETCOND_Authority, SentActionParams()},
        {UnReliableSendActions, 1057, false, NETCOND_Authority, SentActionParams()},
        {ReliableSendSTCR, 3439, true, NETCOND_Authority, CorrectionParams()},
        {UnReliableSendSTCR, 3442, false, NETCOND_Authority, CorrectionParams()},
        {SendPawnPosition, 1053, false, NETCOND_Authority, PositionParams(false)},
        {SendPawnPositionWithBase, 1337, false, NETCOND_Authority, PositionParams(true)},
        // A client's own change of state reaches the server's copy.
        {ServerChangeState,
         1031,
         true,
         NETCOND_NotAuthority,
         {{u"NewState", EKind::Name}, {u"Label", EKind::Name}, {u"bKeepPrevious", EKind::Bool}}},
        // The server's change of state of a player it decides for reaches
        // the player's client.
        {ClientChangeState,
         1032,
         true,
         NETCOND_Authority,
         {{u"NewState", EKind::Name}, {u"Label", EKind::Name}, {u"bKeepPrevious", EKind::Bool}}},
        // The client's word that its pawn and replication info arrived after
        // a spawn: the server lets it wait for the round.
        {ClientIsReadyAfterSpawn, 1042, true, NETCOND_NotAuthority, {}},
        // The element a client's pawn took (a grab decided on the client):
        // reliable, so it reaches the server before the actions that use it.
        {SendGEToServer, 1303, true, NETCOND_NotAuthority, {{u"Element", EKind::Int}}},
        // The player left the kill cam: the server, which decides for the
        // dead, sends it on to spectating.
        {ServerQuitKillCam, 3077, true, NETCOND_NotAuthority, {}},
        // The takedown's permission exchange: the mercenary's client asks,
        // the server answers with the spot to walk to or a refusal (the
        // answers act only while the mercenary walks to its victim).
        {AskPermissionToTerminate, 2999, true, NETCOND_NotAuthority, {{u"Target", EKind::Object}}},
        {OkToTerminateAtPos,
         3031,
         true,
         NETCOND_Authority,
         {{u"Target", EKind::Object}, {u"Pos", EKind::VectorStruct}, {u"Base", EKind::Object}}},
        {CantTerminate, 3032, true, NETCOND_Authority, {{u"Target", EKind::Object}}},
        // The grab's permission exchange: the spy's client asks for the
        // mercenary it walks to; the server answers with the spot or a
        // refusal (the answers act only while the spy walks to it).
        {AskPermissionToGrab, 1388, true, NETCOND_NotAuthority, {{u"Target", EKind::Object}}},
        {OkToGrabMercAtPos,
         1405,
         true,
         NETCOND_Authority,
         {{u"Target", EKind::Object}, {u"Pos", EKind::VectorStruct}, {u"Base", EKind::Object}}},
        {CantGrab, 1420, true, NETCOND_Authority, {{u"Target", EKind::Object}}},
        // The grabbing spy's client asks for the kill of the pawn it holds;
        // only the server kills, and only while it sees the spy grabbing.
        {AskPermissionToKillGrabbed, 1435, true, NETCOND_NotAuthority, {}},
        // The record of what killed the player, for its client's kill cam:
        // reliable, so it arrives before the change to the kill cam.
        {ClientGetKillCamInfos, 3078, true, NETCOND_Authority, {{u"Infos", EKind::Struct, &KillCamInfosLayout}}},
        // The client keeps the pose of a pawn of the kill (its own copy's
        // animation channels) for the kill cam's puppets; sent ahead of the
        // record, which leaves the poses as they are.
        {ClientGetKillCamAnims, 3332, true, NETCOND_Authority, {{u"Pawn", EKind::Object}, {u"bKiller", EKind::Bool}}},
        // The co-op exchange: the requester's client asks, the server checks
        // both pawns and answers the requester's client, whose state decides
        // what the answer does.
        {AskServerToStartCoopMove,
         3092,
         true,
         NETCOND_NotAuthority,
         {{u"Partner", EKind::Object},
          {u"CoopType", EKind::Int},
          {u"Element", EKind::Int},
          {u"Location", EKind::VectorStruct},
          {u"Yaw", EKind::Float},
          {u"bWalkTo", EKind::Bool}}},
        {ServerAnswerToPerformCoopMove,
         3093,
         true,
         NETCOND_Authority,
         {{u"bAccepted", EKind::Bool},
          {u"Partner", EKind::Object},
          {u"Location", EKind::VectorStruct},
          {u"Yaw", EKind::Float}}},
        // The player's choice in its interaction choice: the point and the
        // action. The server runs interactions, so the client's choice goes
        // there (the server checks it as it would before offering the
        // point); the end of every interaction reopens the client's choice.
        {PlayerInteractionChoice, 1950, true, NETCOND_NotAuthority, {{u"IP", EKind::Object}, {u"Code", EKind::Byte}}},
        {ClientLeaveIp, 2881, true, NETCOND_Authority, {}},
    };
    return List;
}

} // namespace

UStruct* TripleStruct(UClass* Class, EKind Kind)
{
    const bool bVector = Kind == EKind::VectorStruct;
    const FName Name(bVector ? u"Vector" : u"Rotator", FNAME_Add);
    for (UObject* Outer : {static_cast<UObject*>(AActor::StaticClass()), static_cast<UObject*>(UObject::StaticClass())})
        if (auto* Found = Cast<UStruct>(UObject::FindObjectByName(UStruct::StaticClass(), Outer, FName(), FName(), Name, false)))
            return Found;
    if (auto* Found = Cast<UStruct>(UObject::FindObjectByName(UStruct::StaticClass(), Class, FName(), FName(), Name, false)))
        return Found;
    auto* Made = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Class, Name, OF_Public));
    if (!Made)
        return nullptr;
    Made->ValueBlockSize = 12;
    const char16_t* const VectorParts[3] = {u"X", u"Y", u"Z"};
    const char16_t* const RotatorParts[3] = {u"Pitch", u"Yaw", u"Roll"};
    // Each declaration joins the front of the field list: declared last first.
    for (int32_t Index = 2; Index >= 0; --Index)
    {
        if (bVector)
            DeclareProperty<UFloatProperty>(Made, VectorParts[Index], 4 * Index);
        else
            DeclareProperty<UIntProperty>(Made, RotatorParts[Index], 4 * Index);
    }
    FSerializer Empty;
    Made->LinkProperties(Empty, 0);
    return Made;
}

namespace
{

UProperty* AddParam(std::vector<UProperty*>& Made, UFunction* Function, const std::u16string& Name, EKind Kind,
                    UStruct* (*Layout)(UClass*) = nullptr)
{
    UProperty* Property = nullptr;
    switch (Kind)
    {
    case EKind::Float: Property = DeclareProperty<UFloatProperty>(Function, Name.c_str(), 0, PropParameter); break;
    case EKind::Int: Property = DeclareProperty<UIntProperty>(Function, Name.c_str(), 0, PropParameter); break;
    case EKind::Byte: Property = DeclareProperty<UByteProperty>(Function, Name.c_str(), 0, PropParameter); break;
    case EKind::Name: Property = DeclareProperty<UNameProperty>(Function, Name.c_str(), 0, PropParameter); break;
    case EKind::Bool:
        if (auto* Bool = DeclareProperty<UBoolProperty>(Function, Name.c_str(), 0, PropParameter))
        {
            Bool->Mask = 1;
            Property = Bool;
        }
        break;
    case EKind::Object:
        if (auto* Object = DeclareProperty<UObjectProperty>(Function, Name.c_str(), 0, PropParameter))
        {
            Object->ObjectClass = UObject::StaticClass();
            Property = Object;
        }
        break;
    case EKind::VectorStruct:
    case EKind::RotatorStruct:
        if (auto* Struct = DeclareProperty<UStructProperty>(Function, Name.c_str(), 0, PropParameter))
        {
            Struct->StructType = TripleStruct(Cast<UClass>(Function->Outer), Kind);
            Property = Struct;
        }
        break;
    case EKind::Struct:
        if (auto* Struct = DeclareProperty<UStructProperty>(Function, Name.c_str(), 0, PropParameter))
        {
            Struct->StructType = Layout ? Layout(Cast<UClass>(Function->Outer)) : nullptr;
            Property = Struct;
        }
        break;
    default: break;
    }
    if (Property)
        Made.push_back(Property);
    return Property;
}

UFunction* Declare(UClass* Class, const FFunctionDecl& Decl)
{
    auto* Function = static_cast<UFunction*>(
        UObject::MakeObject(UFunction::StaticClass(), Class, FName(Decl.Name, FNAME_Add), OF_Public));
    if (!Function)
        return nullptr;
    // Condition 0: a native event that runs where it is called.
    Function->FuncFlags = FUNC_Native | (Decl.Condition != 0 ? FUNC_Replicated : 0u) |
                          (Decl.bReliable ? FUNC_NetReliable : 0u) |
                          (Decl.Condition != 0 && Decl.bToEveryClient ? FUNC_NetMulticast : 0u);
    Function->NativeIndex = Decl.NativeIndex;
    Function->ReplicationOffset = Decl.Condition;
    std::vector<UProperty*> Made;
    for (const FParamDecl& Param : Decl.Params)
    {
        if (Param.Kind == EKind::Vector)
        {
            AddParam(Made, Function, Param.Name, EKind::Float);
            AddParam(Made, Function, Part(Param.Name, u"_Y"), EKind::Float);
            AddParam(Made, Function, Part(Param.Name, u"_Z"), EKind::Float);
        }
        else if (Param.Kind == EKind::Rotator)
        {
            AddParam(Made, Function, Param.Name, EKind::Int);
            AddParam(Made, Function, Part(Param.Name, u"_Yaw"), EKind::Int);
            AddParam(Made, Function, Part(Param.Name, u"_Roll"), EKind::Int);
        }
        else
            AddParam(Made, Function, Param.Name, Param.Kind, Param.Layout);
    }
    // Each declaration joined the front of the list: put them in order.
    UField* Next = nullptr;
    for (auto It = Made.rbegin(); It != Made.rend(); ++It)
    {
        (*It)->NextField = Next;
        Next = *It;
    }
    Function->FirstChild = Next;
    FSerializer Empty;
    Function->LinkProperties(Empty, 1);
    Function->RecountParameters();
    Class->AddChild(Function);
    Function->BindNativeCode();
    return Function;
}

UProperty* FindParam(UFunction* Function, const char16_t* Name)
{
    const FName Wanted(Name, FNAME_Find);
    if (!Function || Wanted.IsNone())
        return nullptr;
    for (UField* Child = Function->FirstChild; Child; Child = Child->NextField)
        if (Child->GetFName() == Wanted && IsPropertyField(Child))
            return static_cast<UProperty*>(Child);
    return nullptr;
}
} // namespace

// The pawn's words to its client about the sticky shock the server
// decided for it (the start and the end): reliable, so neither is lost.
// The voice rules of death and respawn, decided on the server, mute or
// unmute another player on the pawn's client, whose audio holds the voice
// chat: reliable, so a mute and its unmute arrive in order.
const std::vector<FFunctionDecl>& PawnDeclarations()
{
    static const std::vector<FFunctionDecl> List = {
        {u"TellClientStickyShocked", 1976, true, NETCOND_Authority, {}},
        {u"TellClientEndStickyShocked", 2656, true, NETCOND_Authority, {}},
        {u"clientMutePlayer", 3305, true, NETCOND_Authority, {{u"Other", EKind::Object}, {u"bMute", EKind::Bool}}},
    };
    return List;
}

// Run where it is raised: the level raises it on every controller it destroys.
const std::vector<FFunctionDecl>& ControllerEventDeclarations()
{
    static const std::vector<FFunctionDecl> List = {{ControllerDestroyed, 1702, false, 0, {}}};
    return List;
}

// The player controller's own destruction (which runs the controller's).
const std::vector<FFunctionDecl>& PlayerControllerEventDeclarations()
{
    static const std::vector<FFunctionDecl> List = {{ControllerDestroyed, 2408, false, 0, {}}};
    return List;
}

void DeclareRemoteFunctions(UClass* Class)
{
    DeclareNativeRemoteFunctions(Class, Declarations());
    DeclareNativeRemoteFunctions(APawn::StaticClass(), PawnDeclarations());
    DeclareNativeRemoteFunctions(AController::StaticClass(), ControllerEventDeclarations());
    DeclareNativeRemoteFunctions(APlayerController::StaticClass(), PlayerControllerEventDeclarations());
}

void DeclareNativeRemoteFunctions(UClass* Class, const std::vector<FRemoteFunctionDecl>& Functions)
{
    if (!Class)
        return;
    bool bAny = false;
    for (const FFunctionDecl& Decl : Functions)
    {
        const FName Name(Decl.Name, FNAME_Find);
        UFunction* Existing = nullptr;
        if (!Name.IsNone())
            for (UField* Child = Class->FirstChild; Child && Child->Outer == Class && !Existing; Child = Child->NextField)
                if (Child->GetFName() == Name)
                    Existing = Cast<UFunction>(Child);
        // A native body offered since the function was bound takes its place.
        if (Existing && (Existing->FuncFlags & FUNC_Native))
            Existing->BindNativeCode();
        if (!Existing && Declare(Class, Decl))
            bAny = true;
    }
    if (!bAny)
        return;
    // The class lists the new functions among its network members and finds
    // them by name; its offsets stay as declared.
    FSerializer Empty;
    Class->LinkProperties(Empty, 0);
}

UFunction* FindRemoteFunction(UObject* Object, const char16_t* Name)
{
    const FName Wanted(Name, FNAME_Find);
    return Object && !Wanted.IsNone() ? LookupScriptFunction(Object, Wanted, 1) : nullptr;
}

FParamBlock::FParamBlock(UFunction* InFunction) : Function(InFunction)
{
    if (!Function)
        return;
    Size = std::max<int32_t>(Function->ParamBlockSize, Function->GetValueBlockSize());
    Owned.assign(size_t(std::max(Size, 1)) + 16, 0);
    Data = Owned.data();
}

FParamBlock::FParamBlock(UFunction* InFunction, void* Existing)
    : Function(InFunction), Data(static_cast<uint8_t*>(Existing))
{
    Size = Function ? std::max<int32_t>(Function->ParamBlockSize, Function->GetValueBlockSize()) : 0;
    if (!Function)
        Data = nullptr;
}

int32_t FParamBlock::OffsetOf(const char16_t* Name, size_t Bytes) const
{
    UProperty* Property = Data ? FindParam(Function, Name) : nullptr;
    if (!Property || Property->ElementBytes < int32_t(Bytes) || Property->ValueOffset < 0 ||
        Property->ValueOffset + int32_t(Bytes) > Size)
        return -1;
    return Property->ValueOffset;
}

FVector FParamBlock::GetVector(const char16_t* Name) const
{
    return FVector(Read<float>(Name), Read<float>(Part(Name, u"_Y").c_str()), Read<float>(Part(Name, u"_Z").c_str()));
}

FRotator FParamBlock::GetRotator(const char16_t* Name) const
{
    return FRotator(Read<int32_t>(Name), Read<int32_t>(Part(Name, u"_Yaw").c_str()),
                    Read<int32_t>(Part(Name, u"_Roll").c_str()));
}

void FParamBlock::SetVector(const char16_t* Name, const FVector& Value)
{
    Write(Name, Value.X);
    Write(Part(Name, u"_Y").c_str(), Value.Y);
    Write(Part(Name, u"_Z").c_str(), Value.Z);
}

void FParamBlock::SetRotator(const char16_t* Name, const FRotator& Value)
{
    Write(Name, Value.Pitch);
    Write(Part(Name, u"_Yaw").c_str(), Value.Yaw);
    Write(Part(Name, u"_Roll").c_str(), Value.Roll);
}

void FParamBlock::CallOn(UObject* Object)
{
    if (Object && IsValid())
        Object->CallScriptFunction(Function, Data, 0);
}
} // namespace ControllerNet
