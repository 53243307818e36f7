/*
 * Keeps the process-wide advertising client state and drives the advertising surfaces in the
 * world. The order of calls matters: the state must exist before the client is initialised, the
 * client must be ready before a session is created or joined, and a session must exist before a
 * zone is entered. Once a zone is counted, an actor's script tick makes its subscriber, which
 * reports how visible the surface is and holds a delivered block. The actor's own tick then
 * gathers the material's textures and copies the images into them. The flags and zone count live
 * in SpawnReadiness and are shared with the controller code.
 */
#include "game/ads/AdvertisingActor.h"

#include "controller/states/SpawnReadiness.h"
#include "core/TextUtil.h"
#include "core/math/Box.h"
#include "core/math/Matrix.h"
#include "engine/collision/Primitive.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MG_IMPLEMENT_CLASS(AMassiveAdActor)

FAdViewerSource GAdViewerSource = nullptr;

namespace
{
// State() returns an object whether or not an advertising actor has begun play, so this flag tells
// whether its contents count. The session and zone calls refuse to work while it is false.
bool GStateMade = false;

SpawnReadiness::FAdSessionState& State()
{
    return SpawnReadiness::AdSessionState();
}

// Texture formats of the records' tags.
constexpr uint8_t FormatDxt1 = 3;
constexpr uint8_t FormatDxt5 = 8;
constexpr uint8_t FormatDxt5Third = 15;
// Texture flag: mip buffers sized for advertisements.
constexpr uint32_t TextureFlag_AdSized = 0x10;

// The geometry's points inside the viewport needed to count as seen.
constexpr int32_t PointsToBeSeen = 5;

// Copies the converter's text into a string of its own, with null becoming empty text. A c_str()
// taken directly from the returned temporary is valid only until the end of that statement.
std::string Ansi(const FString& Text)
{
    const char* Converted = ConvertWideToAnsi(Text.CharsOrEmpty());
    return Converted ? Converted : "";
}

// The cast yields null for an object of another class, and the call then does nothing. The two
// natives below work the same way.
void execMassiveAdPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Actor = Cast<AMassiveAdActor>(Object))
        Actor->PostNetBeginPlay();
}

void execMassiveAdTick(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Actor = Cast<AMassiveAdActor>(Object))
        Actor->ScriptTick();
}

void execMassiveAdDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Actor = Cast<AMassiveAdActor>(Object))
        Actor->DestroySubscriber();
}

const FNativeFunctionRow Rows[] = {
    {3673, &execMassiveAdPostNetBeginPlay, u"AMassiveAdActor", u"execPostNetBeginPlay"},
    {3674, &execMassiveAdTick, u"AMassiveAdActor", u"execTick"},
    {3675, &execMassiveAdDestroyed, u"AMassiveAdActor", u"execDestroyed"},
};

// Clears only the ready bit, so flags of 0x3 become 0x1 and the actor stays marked. From then on
// TickAdClient and the session calls leave the client alone until InitializeAdClient succeeds
// again.
void ShutDownClient()
{
    State().Flags &= ~AdState_ClientReady;
    CMassiveClientCore::Get().Shutdown(0);
}
} // namespace

const FNativeFunctionRow* GetAdvertisingNativeRows(int32_t& Count)
{
    // The count comes from the array itself, 3 for the rows above, so an added row is handed out
    // without another edit.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

// ---------------------------------------------------------------------------
// The client state.

bool AdClientStateExists()
{
    return GStateMade;
}

uint32_t AdClientFlags()
{
    return State().Flags;
}

int32_t AdZoneCount()
{
    return State().Counter;
}

void DestroyAdClientState()
{
    SpawnReadiness::ResetAdSessionState();
    GStateMade = false;
}

FAdClientSettings& AdClientSettings()
{
    static FAdClientSettings Settings;
    return Settings;
}

// The first call resets the shared state to its defaults, dropping flags set there earlier; later
// calls keep it. If the flags show a ready client with neither an actor nor a session (0x2 alone),
// that client is shut down first, and the new actor then finds it uninitialised.
bool EnsureAdClientState()
{
    if (GStateMade)
    {
        const uint32_t Flags = State().Flags;
        if (!(Flags & AdState_ActorPresent) && (Flags & AdState_ClientReady) && !(Flags & AdState_InSession))
            ShutDownClient();
    }
    else
    {
        State() = SpawnReadiness::FAdSessionState();
        GStateMade = true;
    }
    State().Flags |= AdState_ActorPresent;
    return true;
}

bool InitializeAdClient(const FString& KitName, const FString& PlayerName)
{
    // A client that is already ready also gives false, so false alone does not mean that there is
    // no client.
    if (!GStateMade || (State().Flags & AdState_ClientReady))
        return false;
    FAdClientInit Init;
    Init.TitleId = AdClientSettings().TitleId;
    Init.Version = "0.0";
    Init.PublicKey = AdClientSettings().PublicKey;
    Init.TimeoutMs = 5000;
    Init.PlayerName = Ansi(PlayerName);
    Init.KitName = Ansi(KitName);
    CMassiveClientCore* Client = CMassiveClientCore::Initialize(Init);
    if (Client)
    {
        State().Flags |= AdState_ClientReady;
        Client->SetMaxSendKBPS(8);
        Client->SetMaxReceiveKBPS(16);
    }
    return Client != nullptr;
}

bool CreateAdSession(FString& Session)
{
    if (!GStateMade || !(State().Flags & AdState_ClientReady) || (State().Flags & AdState_InSession))
        return false;
    if (const char* Text = CMassiveClientCore::Get().MPSessionCreate())
    {
        Session = FString(ConvertAnsiToWide(Text));
        State().Flags |= AdState_InSession;
    }
    // The guard above ensured that the session bit was clear, so this result tells whether this
    // very call set it. On failure Session keeps the caller's text.
    return (State().Flags & AdState_InSession) != 0;
}

bool JoinAdSession(const FString& Session)
{
    if (!GStateMade || !(State().Flags & AdState_ClientReady) || (State().Flags & AdState_InSession))
        return false;
    // Only the lowest bit of the answer means success; an answer of 2 would leave the session bit
    // clear.
    const bool Joined = (CMassiveClientCore::Get().MPSessionJoin(Ansi(Session).c_str()) & 1) != 0;
    if (Joined)
        State().Flags |= AdState_InSession;
    return Joined;
}

bool EnterAdZone(const FString& Zone)
{
    if (!GStateMade || !(State().Flags & AdState_InSession))
        return false;
    // ScriptTick makes subscribers only while this count is above zero, so entering the first zone
    // is what lets the surfaces start.
    ++State().Counter;
    return CMassiveClientCore::Get().EnterZone(Ansi(Zone).c_str());
}

bool ExitAdZone(const FString& Zone)
{
    // Refusing at zero keeps the count from going negative when exits outnumber entries.
    if (!GStateMade || State().Counter <= 0)
        return false;
    --State().Counter;
    return CMassiveClientCore::Get().ExitZone(Ansi(Zone).c_str());
}

void TickAdClient()
{
    if (GStateMade && (State().Flags & AdState_ClientReady))
        CMassiveClientCore::Get().Tick(0);
}

void ShutdownAdClient()
{
    if (GStateMade && (State().Flags & AdState_ClientReady) && !(State().Flags & AdState_InSession))
        ShutDownClient();
    DestroyAdClientState();
}

// ---------------------------------------------------------------------------
// Geometry and impressions.

FAdGeometry ComputeAdGeometry(AActor* Actor, const FVector& LocalCentre, const FVector& HalfSize)
{
    // A flat surface can have no depth along X. Raising each half size to at least 1 keeps the
    // front point away from the centre: with HalfSize.X of 0 it lies 1.1 units out, and the normal
    // still has a direction.
    const FVector E(std::max(HalfSize.X, 1.0f), std::max(HalfSize.Y, 1.0f), std::max(HalfSize.Z, 1.0f));
    FMatrix LocalToWorld;
    AActor::BuildLocalToWorld(LocalToWorld, Actor, true);
    FAdGeometry G;
    G.Centre = LocalToWorld.TransformPoint(LocalCentre);
    // The order matters to ComputeAdImpression, which takes entries 0 and 6 as the two ends of the
    // box's diagonal.
    static const float Signs[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (int32_t I = 0; I < 8; ++I)
        G.Corners[I] =
            LocalToWorld.TransformPoint(LocalCentre + FVector(Signs[I][0] * E.X, Signs[I][1] * E.Y, Signs[I][2] * E.Z));
    // The factor 1.1 puts the point just outside the box's +X face, so the line-of-sight test ends
    // in front of the surface and not on or inside it.
    G.FrontPoint = LocalToWorld.TransformPoint(LocalCentre + FVector(1.1f * E.X, 0.0f, 0.0f));
    G.FrontNormal = (G.FrontPoint - G.Centre).NormalOrZero();
    return G;
}

// Runs the cheap tests first: facing, then the line of sight, then the projections. An early
// return still carries Facing and the viewport size, with Seen and ScreenSize left at their
// defaults.
FAdImpression ComputeAdImpression(const FAdGeometry& G, const FAdViewer& Viewer)
{
    FAdImpression Out;
    Out.Facing = G.FrontNormal | (Viewer.Location - G.Centre).NormalOrZero();
    Out.ViewportWidth = uint16_t(Viewer.ViewportWidth);
    Out.ViewportHeight = uint16_t(Viewer.ViewportHeight);
    // A viewer behind the surface, edge-on to it or exactly at its centre gives a Facing of 0 or
    // less and is not counted. Written as a negation, the test also turns away NaN.
    if (!(Out.Facing > 0.0f) || !Viewer.Project)
        return Out;
    // A viewer that supplies no line test is treated as having a clear line.
    if (Viewer.LineIsClear && !Viewer.LineIsClear(Viewer.Location, G.FrontPoint))
        return Out;
    const FVector* Points[9] = {&G.Centre};
    for (int32_t I = 0; I < 8; ++I)
        Points[I + 1] = &G.Corners[I];
    FVector Projected[9];
    int32_t Inside = 0;
    for (int32_t I = 0; I < 9 && Inside < PointsToBeSeen && Inside + (9 - I) >= PointsToBeSeen; ++I)
    {
        const FVector P = Viewer.Project(*Points[I]);
        Projected[I] = P;
        if (P.Z <= 1.0f && P.X >= 0.0f && P.X < Viewer.ViewportWidth && P.Y >= 0.0f && P.Y < Viewer.ViewportHeight)
            ++Inside;
    }
    if (Inside < PointsToBeSeen)
        return Out;
    // The diagonal from corner (-,-,-) to corner (+,+,+).
    const FVector A = Viewer.Project(G.Corners[0]);
    const FVector B = Viewer.Project(G.Corners[6]);
    Out.Seen = 1;
    // Corners 300 pixels apart across and 400 down give a size of 500. The cap keeps larger
    // distances within the 16-bit field.
    Out.ScreenSize = uint16_t(std::min(65535.0f, std::hypot(B.X - A.X, B.Y - A.Y)));
    return Out;
}

// ---------------------------------------------------------------------------
// The subscriber.

FAdObjectSubscriber::FAdObjectSubscriber(const char* Name, AMassiveAdActor* Owner)
    : CMassiveAdObjectSubscriber(Name), OwnerActor(Owner)
{
}

FAdObjectSubscriber::~FAdObjectSubscriber() = default;

// The bytes are copied because they are used later, in the actor's tick. Until that tick clears
// bDataReceived, further deliveries are dropped, so a block waiting to be applied is not replaced;
// the answer is 1 either way.
int32_t FAdObjectSubscriber::OnAdData(const uint8_t* Data, int32_t Size, int32_t, int32_t)
{
    if (!bDataReceived && Data && Size > 0)
    {
        ReceivedData.assign(Data, Data + Size);
        bDataReceived = true;
    }
    return 1;
}

void FAdObjectSubscriber::Tick()
{
    FAdViewer Viewer;
    if (OwnerActor && GAdViewerSource && GAdViewerSource(OwnerActor, Viewer))
    {
        // The box and viewport size are taken once, on the first tick where the viewport has a
        // width, the actor has a material and its box is not empty. Later ticks put the kept
        // viewport size back into the viewer, so every impression of this subscriber uses the same
        // measure.
        if (!bGeometryReady && Viewer.ViewportWidth > 0.0f && OwnerActor->AdMaterial)
        {
            UPrimitive* Primitive = OwnerActor->GetPrimitive();
            const FBox Box = Primitive ? Primitive->GetRenderBoundingBox(OwnerActor) : FBox();
            if (!Box.IsEmpty())
            {
                Geometry = ComputeAdGeometry(OwnerActor, (Box.Min + Box.Max) * 0.5f, (Box.Max - Box.Min) * 0.5f);
                ViewportWidth = Viewer.ViewportWidth;
                ViewportHeight = Viewer.ViewportHeight;
                bGeometryReady = true;
            }
        }
        if (bGeometryReady)
        {
            Viewer.ViewportWidth = ViewportWidth;
            Viewer.ViewportHeight = ViewportHeight;
            SetImpression(ComputeAdImpression(Geometry, Viewer));
        }
    }
    CMassiveAdObjectSubscriber::Tick();
}

// ---------------------------------------------------------------------------
// The actor.

AMassiveAdActor::~AMassiveAdActor()
{
    DestroySubscriber();
}

void AMassiveAdActor::StaticConstructor(UObject* Defaults)
{
    if (!Defaults->IsA(StaticClass()))
        return;
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UStrProperty>(Class, u"AdName", NativeMemberOffset(Defaults, &AMassiveAdActor::AdName));
    DeclareProperty<UObjectProperty>(Class, u"AdMaterial", NativeMemberOffset(Defaults, &AMassiveAdActor::AdMaterial));
    DeclareProperty<UByteProperty>(Class, u"AcceptedTextures",
                                   NativeMemberOffset(Defaults, &AMassiveAdActor::AcceptedTextures));
}

void AMassiveAdActor::TearDown()
{
    DestroySubscriber();
    AActor::TearDown();
}

void AMassiveAdActor::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // The subscriber is not an object the collector walks by itself, so its texture pointers are
    // shown here. Loading and saving skip them, since they are gathered again from the material
    // before each use.
    if (Subscriber && !Ar.IsLoading() && !Ar.IsSaving())
        for (UTexture*& Texture : Subscriber->AdTextures)
            ObjStream::TypedRef(Ar, Texture);
}

void AMassiveAdActor::PostNetBeginPlay()
{
    EnsureAdClientState();
}

void AMassiveAdActor::ScriptTick()
{
    // The null test keeps an actor to one subscriber, however often the script ticks.
    if (!Subscriber && AdClientStateExists() && AdZoneCount() > 0)
        Subscriber = new FAdObjectSubscriber(Ansi(AdName).c_str(), this);
}

// The script's destroy event, TearDown and the destructor can all reach this for one actor.
// Setting the pointer to null makes a repeated call harmless, because deleting null does nothing.
void AMassiveAdActor::DestroySubscriber()
{
    delete Subscriber;
    Subscriber = nullptr;
}

int32_t AMassiveAdActor::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    if (Subscriber && Subscriber->bDataReceived)
    {
        // Collecting must come first, because applying copies into the AdTextures pointers set
        // here. The flag is cleared last, whether or not the block was accepted, which lets the
        // subscriber take the next delivery.
        CollectTextures();
        ApplyReceivedData();
        Subscriber->bDataReceived = false;
    }
    return Ticked;
}

void AMassiveAdActor::CollectTextures()
{
    if (!Subscriber)
        return;
    UTexture* Found[AdTextureCount] = {};
    if (auto* Modern = Cast<UModernMaterial>(AdMaterial))
    {
        TArray<FTextureSlot> Slots;
        Modern->GatherTextureSlots(Slots);
        for (int32_t I = 0; I < AdTextureCount && I < Slots.Num(); ++I)
            Found[I] = Cast<UTexture>(Slots[I].Texture);
    }
    else
        Found[0] = Cast<UTexture>(AdMaterial);
    for (int32_t I = 0; I < AdTextureCount; ++I)
    {
        UTexture* Texture = Found[I];
        Subscriber->AdTextures[I] = Texture;
        // The mark sits on the texture itself, so one shared by several actors or slots is
        // enlarged only once.
        if (!Texture || (Texture->TextureFlags & TextureFlag_AdSized))
            continue;
        Texture->TextureFlags |= TextureFlag_AdSized;
        const bool Dxt1 = Texture->Format == FormatDxt1;
        for (int32_t Mip = 0; Mip < Texture->Mips.Num(); ++Mip)
        {
            TArray<uint8_t>& Data = Texture->Mips[Mip].Data;
            // A 256 by 256 texture has 64 by 64 blocks in mip 0, which is 32,768 bytes for DXT1
            // and 65,536 otherwise. Buffers only grow, with zeros at the end; without this, a
            // full-sized mip would be refused for a shorter buffer.
            const int32_t Wanted = int32_t(AdMipBytes(uint32_t(Texture->USize), uint32_t(Texture->VSize), Mip, Dxt1));
            if (Data.Num() < Wanted)
                Data.AddZeroed(Wanted - Data.Num());
        }
    }
}

// Relies on ParseAdBlock having limited the mip count and checked that each mip lies inside the
// record's data, because MipStart and MipSize are used here without a further check against
// DataBytes.
bool CopyAdRecordToTexture(const FAdTextureRecord& Record, UTexture* Texture, int32_t TextureIndex)
{
    if (!Texture || Record.Width != uint32_t(Texture->USize) || Record.Height != uint32_t(Texture->VSize) ||
        Record.MipCount != uint32_t(Texture->Mips.Num()))
        return false;
    if (Record.IsDxt1() ? Texture->Format != FormatDxt1
                        : !Record.IsDxt5() || (Texture->Format != FormatDxt5 &&
                                               !(TextureIndex == 2 && Texture->Format == FormatDxt5Third)))
        return false;
    // Every mip must fit its buffer before any is copied.
    for (uint32_t Mip = 0; Mip < Record.MipCount; ++Mip)
        if (Record.MipSize[Mip] > uint32_t(Texture->Mips[int32_t(Mip)].Data.Num()))
            return false;
    // The changed mark is taken off while the mips are being written and set only after the last
    // one.
    Texture->TextureFlags &= ~TextureFlag_Changed;
    for (uint32_t Mip = 0; Mip < Record.MipCount; ++Mip)
        if (Record.MipSize[Mip])
            std::memcpy(Texture->Mips[int32_t(Mip)].Data.GetData(), Record.Data + Record.MipStart[Mip],
                        Record.MipSize[Mip]);
    Texture->TextureFlags |= TextureFlag_Changed;
    return true;
}

bool AMassiveAdActor::ApplyReceivedData()
{
    if (!Subscriber)
        return false;
    // The records point into this buffer, so the local vector must outlive Block. Moving it out
    // also means that a refused block is not tried again.
    std::vector<uint8_t> Data = std::move(Subscriber->ReceivedData);
    Subscriber->ReceivedData.clear();
    FAdBlock Block;
    if (Data.empty() || !ParseAdBlock(Data.data(), Data.size(), Block))
        return false;
    for (int32_t I = 0; I < AdTextureCount; ++I)
    {
        if (!(Block.Present & (1u << I)))
            continue;
        // A texture the actor does not accept ends the whole call. With Present 0x5 and
        // AcceptedTextures 0x1, the first texture is copied, then the third is refused and the
        // result is false.
        if (!(AcceptedTextures & (1u << I)))
            return false;
        if (!CopyAdRecordToTexture(Block.Records[I], Subscriber->AdTextures[I], I))
            return false;
    }
    return true;
}
