/*
 * Decides which connections receive a player camera and declares the remote calls that control
 * camera views. The relevancy rule is chained: it answers for player cameras and passes other
 * actors to the rule that was in place when it was installed. The declarations are tables built on
 * first use, in which each row's condition sets the direction of the call, and they are handed to
 * a declaring step shared with the weapons. Installing the rule and declaring the calls do not
 * depend on each other.
 */
#include "game/camera/CameraNet.h"

#include "engine/actor/ControllerRecords.h"
#include "game/camera/PlayerCam.h"
#include "game/camera/StickyCam.h"
#include "game/weapons/WeaponRemoteFunctions.h"
#include "net/Replication.h"
#include "net/ReplicationPass.h"

#include <vector>

namespace
{
// An owner chain is short; a broken one with a loop ends here.
constexpr int32_t MaxOwnerDepth = 16;

// The rule that PlayerCamRelevancy passes other actors to. It is null when there was none, and the
// answer is then -1.
FActorRelevancyRule GRuleBefore = nullptr;

// Camera must not be null, since its owner is read. The walk visits at most 16 owners, so a viewer
// further up than that counts as not on the chain.
bool IsCameraOrOnItsOwnerChain(const AActor* Camera, const AActor* Viewer)
{
    if (!Viewer)
        return false;
    if (Viewer == Camera)
        return true;
    int32_t Depth = 0;
    for (const AActor* Up = Camera->Owner; Up && Depth < MaxOwnerDepth; Up = Up->Owner, ++Depth)
        if (Up == Viewer)
            return true;
    return false;
}

using ControllerNet::ERemoteParam;
using ControllerNet::FRemoteFunctionDecl;
using ControllerNet::FRemoteParamDecl;

// The condition makes the call leave from the side without authority. Reliability is chosen per
// call: one that starts, stops or switches something must arrive, while a stream of updates can
// lose one.
FRemoteFunctionDecl ToServer(const char16_t* Name, uint16_t NativeIndex, bool bReliable,
                             std::vector<FRemoteParamDecl> Params)
{
    return {Name, NativeIndex, bReliable, NETCOND_NotAuthority, std::move(Params)};
}

// Calls in this direction are always reliable, so there is no parameter for it.
FRemoteFunctionDecl ToOwningClient(const char16_t* Name, uint16_t NativeIndex, std::vector<FRemoteParamDecl> Params)
{
    return {Name, NativeIndex, true, NETCOND_Authority, std::move(Params)};
}

// An engine event that runs where it is raised.
FRemoteFunctionDecl LocalEvent(const char16_t* Name, uint16_t NativeIndex)
{
    return {Name, NativeIndex, false, 0, {}};
}

const std::vector<FRemoteFunctionDecl>& ControllerFunctions()
{
    // Only the first call uses this to build the static list; later calls return the same list, so
    // references to it stay valid.
    const FRemoteParamDecl Camera{u"Camera", ERemoteParam::Object};
    static const std::vector<FRemoteFunctionDecl> List = {
        ToServer(u"ServerStartRemoteCamView", 3002, true, {Camera}),
        ToServer(u"ServerStopRemoteCamView", 3003, true, {Camera}),
        ToOwningClient(u"ClientStartRemoteCamView", 2220, {Camera, {u"bSmooth", ERemoteParam::Bool}}),
        ToOwningClient(u"ClientStopRemoteCamView", 2221, {Camera}),
        // Sent every frame the viewer turns the camera: a lost one is
        // replaced by the next.
        ToServer(u"serverStickyCamUpdateRotation", 2104, false,
                 {Camera, {u"Pitch", ERemoteParam::Int}, {u"Yaw", ERemoteParam::Int}, {u"Fov", ERemoteParam::Int}}),
        ToServer(u"serverRemoteCamUpdate", 2241, false,
                 {Camera,
                  {u"A", ERemoteParam::Float},
                  {u"B", ERemoteParam::Float},
                  {u"C", ERemoteParam::Float},
                  {u"D", ERemoteParam::Float},
                  {u"E", ERemoteParam::Float},
                  {u"F", ERemoteParam::Float}}),
        ToServer(u"serverStickyCamNextCam", 2106, true, {Camera}),
        ToServer(u"serverStickyCamPrevCam", 2107, true, {Camera}),
        ToServer(u"serverStickyCamGaz", 2243, true, {Camera}),
        ToServer(u"serverStickyCamSharedView", 3008, true, {Camera}),
    };
    return List;
}

const std::vector<FRemoteFunctionDecl>& StickyCamFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {LocalEvent(u"PostNetBeginPlay", 2123)};
    return List;
}

const std::vector<FRemoteFunctionDecl>& ManagerFunctions()
{
    static const std::vector<FRemoteFunctionDecl> List = {LocalEvent(u"PreBeginPlay", 2127),
                                                          LocalEvent(u"Timer", 3009)};
    return List;
}
} // namespace

int32_t PlayerCamRelevancy(AActor* Actor, AActor* RealViewer, AActor* Viewer, const FVector& ViewLocation)
{
    if (auto* Camera = Cast<APlayerCam>(Actor))
    {
        // This comes before the chain test, so an unowned camera is sent to nobody, even when the
        // viewer is the camera itself.
        if (!Camera->Owner)
            return 0;
        // A match through either the viewer or the real viewer is enough.
        return IsCameraOrOnItsOwnerChain(Camera, Viewer) || IsCameraOrOnItsOwnerChain(Camera, RealViewer) ? 1 : 0;
    }
    return GRuleBefore ? GRuleBefore(Actor, RealViewer, Viewer, ViewLocation) : -1;
}

void InstallCameraRelevancy()
{
    // A second install would save this rule as its own predecessor, and the first actor that is
    // not a player camera would then make it call itself without end.
    if (GActorRelevancyRule == &PlayerCamRelevancy)
        return;
    GRuleBefore = GActorRelevancyRule;
    GActorRelevancyRule = &PlayerCamRelevancy;
}

void RemoveCameraRelevancy()
{
    // If another rule was installed on top, nothing is changed; restoring the older rule here
    // would throw that later one away.
    if (GActorRelevancyRule != &PlayerCamRelevancy)
        return;
    GActorRelevancyRule = GRuleBefore;
    GRuleBefore = nullptr;
}

void DeclareCameraRemoteFunctions()
{
    // The declaring step is the one the guns use (installed at start-up).
    if (!GDeclareRemoteFunctions)
        return;
    GDeclareRemoteFunctions(APlayerController::StaticClass(), ControllerFunctions());
    GDeclareRemoteFunctions(AStickyCam::StaticClass(), StickyCamFunctions());
    GDeclareRemoteFunctions(AStickyCamManager::StaticClass(), ManagerFunctions());
}
