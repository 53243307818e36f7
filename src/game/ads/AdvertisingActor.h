#pragma once
// Advertising surfaces: actors whose material shows an advertisement that
// the ad client fetches. This holds the process-wide client state (an
// advertising actor present, the client ready, in a session, the zones
// entered), the session and zone calls, one subscriber per actor that takes
// the client's data, the impression measurement and the copy of received
// images into the actor's material textures.
//
// The state's flags and zone count are the controller's advertising state
// (its bit 1, "requested" there, is the client being ready).

#include "core/String.h"
#include "core/math/Vector.h"
#include "engine/actor/Actor.h"
#include "game/ads/AdBlock.h"
#include "object/objects/NativeTables.h"
#include "platform/ad_client/AdClient.h"

#include <functional>
#include <vector>

class AMassiveAdActor;
class APlayerController;
class UTexture;

inline constexpr uint32_t AdState_ActorPresent = 0x1;
inline constexpr uint32_t AdState_ClientReady = 0x2;
inline constexpr uint32_t AdState_InSession = 0x4;

// The client state (made by the first advertising actor that begins play).
bool AdClientStateExists();
uint32_t AdClientFlags();
int32_t AdZoneCount();
// Forgets the state (tests and engine shutdown).
void DestroyAdClientState();

// The advertising service's title id and public key (settings; the loopback
// client is told the same).
struct FAdClientSettings
{
    std::string TitleId;
    std::vector<uint8_t> PublicKey;
};
FAdClientSettings& AdClientSettings();

bool EnsureAdClientState();
bool InitializeAdClient(const FString& KitName, const FString& PlayerName);
bool CreateAdSession(FString& Session);
bool JoinAdSession(const FString& Session);
bool EnterAdZone(const FString& Zone);
bool ExitAdZone(const FString& Zone);
// The engine's frame step (every other frame) and its shutdown.
void TickAdClient();
void ShutdownAdClient();

// What the impression measurement needs of the viewer: its location, the
// viewport size, a projection to screen pixels (X, Y, depth), and whether
// the line from the viewer to a point is clear.
struct FAdViewer
{
    FVector Location;
    float ViewportWidth = 0.0f;
    float ViewportHeight = 0.0f;
    std::function<FVector(const FVector&)> Project;
    std::function<bool(const FVector& From, const FVector& To)> LineIsClear;
};

// The world geometry of an advertisement.
struct FAdGeometry
{
    FVector Centre;
    FVector Corners[8];
    FVector FrontPoint;
    FVector FrontNormal;
};

// The geometry of a local box (centre, half size raised to at least 1 per
// axis) placed by the actor's local-to-world transform.
FAdGeometry ComputeAdGeometry(AActor* Actor, const FVector& LocalCentre, const FVector& HalfSize);
// The impression of the geometry for the viewer.
FAdImpression ComputeAdImpression(const FAdGeometry& Geometry, const FAdViewer& Viewer);

class FAdObjectSubscriber final : public CMassiveAdObjectSubscriber
{
public:
    FAdObjectSubscriber(const char* Name, AMassiveAdActor* Owner);
    ~FAdObjectSubscriber() override;
    // Keeps the first delivery until the frame step applies it.
    int32_t OnAdData(const uint8_t* Data, int32_t Size, int32_t ArgA, int32_t ArgB) override;
    // Measures the impression for the local viewer (when one is known),
    // then the client's own step.
    void Tick() override;

    bool bDataReceived = false;
    AMassiveAdActor* OwnerActor = nullptr;
    bool bGeometryReady = false;
    FAdGeometry Geometry;
    float ViewportWidth = 0.0f;
    float ViewportHeight = 0.0f;
    UTexture* AdTextures[AdTextureCount] = {};
    std::vector<uint8_t> ReceivedData;
};

// The local viewer the subscribers measure for (none: impressions wait).
using FAdViewerSource = bool (*)(AMassiveAdActor* Actor, FAdViewer& Out);
extern FAdViewerSource GAdViewerSource;

class AMassiveAdActor : public AActor
{
    MG_DECLARE_CLASS(AMassiveAdActor, AActor, u"MassiveAdActor")

public:
    AMassiveAdActor() = default;
    ~AMassiveAdActor() override;
    static void StaticConstructor(UObject* Defaults);
    void TearDown() override;
    // The base tick; then received data is applied.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // The collector also sees the subscriber's textures.
    void SerializeContents(FSerializer& Ar) override;

    void PostNetBeginPlay();
    // Makes the subscriber once a zone is entered.
    void ScriptTick();
    void DestroySubscriber();
    // Collects the material's textures and applies the received block;
    // false when the block was refused (what was copied before stays).
    bool ApplyReceivedData();
    // The first three textures of the material (the texture slots of a
    // modern material, or the material itself when it is a texture).
    void CollectTextures();

    FString AdName;
    UObject* AdMaterial = nullptr;
    uint8_t AcceptedTextures = 0;
    FAdObjectSubscriber* Subscriber = nullptr;
};

// Copies a checked record into a texture: sizes, mip count and format must
// match, and every mip must fit the texture's mip buffer.
bool CopyAdRecordToTexture(const FAdTextureRecord& Record, UTexture* Texture, int32_t TextureIndex);

const FNativeFunctionRow* GetAdvertisingNativeRows(int32_t& Count);
