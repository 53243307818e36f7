// Advertising: the client state through the offline loopback (initialise,
// session, zone, shutdown), the block reader's checks, a checked block
// delivered into the actor's texture and crafted ones refused, a second
// delivery dropped, and the impression of a box seen, half-seen or behind.

#include "../SpecificLevelTest.h"

#include "controller/states/SpawnReadiness.h"
#include "game/ads/AdBlock.h"
#include "game/ads/AdvertisingActor.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "platform/ad_client/AdClient.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/materials/Texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
void PutWord(std::vector<uint8_t>& Out, size_t At, uint32_t Value)
{
    for (int32_t I = 0; I < 4; ++I)
        Out[At + size_t(I)] = uint8_t(Value >> (8 * I));
}

// A block with one DXT1 record for the first texture: W x H, one mip of
// Bytes bytes, filled with Fill.
std::vector<uint8_t> OneTextureBlock(uint32_t W, uint32_t H, uint32_t Bytes, uint8_t Fill, const char* Tag = "DXT1")
{
    std::vector<uint8_t> Out(8 + 60 + Bytes, 0);
    std::memcpy(Out.data(), "MGX ", 4);
    Out[4] = 0x1;
    std::memcpy(Out.data() + 8, Tag, 4);
    PutWord(Out, 12, W);
    PutWord(Out, 16, H);
    PutWord(Out, 20, Bytes);
    PutWord(Out, 24, 1);
    PutWord(Out, 28, 0);
    PutWord(Out, 48, Bytes);
    std::memset(Out.data() + 68, Fill, Bytes);
    return Out;
}

TEST(AdBlockTest, TheReaderChecksEveryOffsetAndCount)
{
    const std::vector<uint8_t> Good = OneTextureBlock(8, 8, 32, 7);
    FAdBlock Block;
    ASSERT_TRUE(ParseAdBlock(Good.data(), Good.size(), Block));
    EXPECT_TRUE(Block.Records[0].IsDxt1());
    EXPECT_EQ(Block.Records[0].Width, 8u);
    EXPECT_EQ(Block.Records[0].Data, Good.data() + 68);

    struct FCase
    {
        const char* Name;
        void (*Break)(std::vector<uint8_t>&);
    };
    const FCase Cases[] = {
        {"short header", [](std::vector<uint8_t>& B) { B.resize(6); }},
        {"wrong magic", [](std::vector<uint8_t>& B) { B[3] = 'X'; }},
        {"record header past the end", [](std::vector<uint8_t>& B) { B.resize(40); }},
        {"data past the end", [](std::vector<uint8_t>& B) { PutWord(B, 20, 33); }},
        {"huge data size", [](std::vector<uint8_t>& B) { PutWord(B, 20, 0xFFFFFFF0u); }},
        {"no mips", [](std::vector<uint8_t>& B) { PutWord(B, 24, 0); }},
        {"six mips", [](std::vector<uint8_t>& B) { PutWord(B, 24, 6); }},
        {"mip beyond its data", [](std::vector<uint8_t>& B) { PutWord(B, 28, 1); }},
        {"mip start wrapping", [](std::vector<uint8_t>& B) { PutWord(B, 28, 0xFFFFFFFFu); }},
        {"second record missing", [](std::vector<uint8_t>& B) { B[4] = 0x3; }},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<uint8_t> Bad = Good;
        Case.Break(Bad);
        std::string Why;
        EXPECT_FALSE(ParseAdBlock(Bad.data(), Bad.size(), Block, &Why)) << Case.Name;
        EXPECT_FALSE(Why.empty()) << Case.Name;
    }
    EXPECT_EQ(AdMipBytes(8, 8, 0, true), 32u);
    EXPECT_EQ(AdMipBytes(8, 8, 1, false), 16u);
    EXPECT_EQ(AdMipBytes(8, 8, 5, true), 8u);
}

class AdvertisingTest : public SpecificLevelTest
{
protected:
    void SetUp() override
    {
        SpecificLevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetRenderBaseNativeRecords(Count);
        RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        RegisterNativeClass<AMassiveAdActor>(FName(u"LevelTests"), 0, UObject::StaticClass(),
                                             &AMassiveAdActor::StaticConstructor);
        ProcessPendingRegistrations();
        DestroyAdClientState();
        CMassiveClientCore::Get().ResetForTests();
        AdClientSettings() = FAdClientSettings{"demo-title", std::vector<uint8_t>(AdClientPublicKeyBytes, 0x5A)};
        CMassiveClientCore::Get().Configure("demo-title", AdClientSettings().PublicKey);
    }
    void TearDown() override
    {
        if (Ad)
            Ad->DestroySubscriber();
        DestroyAdClientState();
        CMassiveClientCore::Get().ResetForTests();
        AdClientSettings() = FAdClientSettings();
        SpecificLevelTest::TearDown();
    }

    // An advertising actor whose material is an 8 x 8 DXT1 texture of one mip.
    void MakeAd(uint8_t Accepted)
    {
        Texture = Cast<UTexture>(UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(), 0));
        ASSERT_NE(Texture, nullptr);
        Texture->Format = 3;
        Texture->USize = 8;
        Texture->VSize = 8;
        Texture->Mips.AddZeroed(1);
        Ad = Cast<AMassiveAdActor>(Spawn(AMassiveAdActor::StaticClass()));
        ASSERT_NE(Ad, nullptr);
        Ad->AdName = FString(u"Billboard");
        Ad->AdMaterial = Texture;
        Ad->AcceptedTextures = Accepted;
    }

    // Begin play, the client, a session and a zone, and the actor's subscriber.
    void JoinZone()
    {
        Ad->PostNetBeginPlay();
        ASSERT_TRUE(InitializeAdClient(FString(u"OnlineKit"), FString(u"Spy")));
        FString Session;
        ASSERT_TRUE(CreateAdSession(Session));
        EXPECT_EQ(Session, FString(u"loopback-1"));
        ASSERT_TRUE(EnterAdZone(FString(u"Depot")));
        Ad->ScriptTick();
        ASSERT_NE(Ad->Subscriber, nullptr);
    }

    AMassiveAdActor* Ad = nullptr;
    UTexture* Texture = nullptr;
};

TEST_F(AdvertisingTest, SessionsAndZonesThroughTheLoopback)
{
    MakeAd(1);
    // Nothing works before an advertising actor began play.
    EXPECT_FALSE(InitializeAdClient(FString(u"OnlineKit"), FString(u"Spy")));
    Ad->ScriptTick();
    EXPECT_EQ(Ad->Subscriber, nullptr);
    JoinZone();
    const auto& Client = CMassiveClientCore::Get();
    EXPECT_EQ(Client.SendLimit(), 8);
    EXPECT_EQ(Client.ReceiveLimit(), 16);
    EXPECT_EQ(AdClientFlags(), AdState_ActorPresent | AdState_ClientReady | AdState_InSession);
    EXPECT_EQ(AdZoneCount(), 1);
    // A second initialise and a second session are refused.
    EXPECT_FALSE(InitializeAdClient(FString(u"OnlineKit"), FString(u"Spy")));
    EXPECT_FALSE(JoinAdSession(FString(u"loopback-1")));
    EXPECT_TRUE(ExitAdZone(FString(u"Depot")));
    EXPECT_FALSE(ExitAdZone(FString(u"Depot")));
    // In a session the shutdown waits; the state goes.
    ShutdownAdClient();
    EXPECT_FALSE(AdClientStateExists());
    EXPECT_TRUE(Client.IsInitialized());
}

TEST_F(AdvertisingTest, AWrongKeyLeavesTheClientNotReadyAndAJoinNeedsALoopbackSession)
{
    MakeAd(1);
    Ad->PostNetBeginPlay();
    AdClientSettings().PublicKey.assign(16, 1);
    EXPECT_FALSE(InitializeAdClient(FString(u"OnlineKit"), FString(u"Spy")));
    EXPECT_EQ(AdClientFlags() & AdState_ClientReady, 0u);
    AdClientSettings().PublicKey.assign(AdClientPublicKeyBytes, 0x5A);
    ASSERT_TRUE(InitializeAdClient(FString(u"OnlineKit"), FString(u"Spy")));
    EXPECT_FALSE(JoinAdSession(FString(u"elsewhere")));
    EXPECT_TRUE(JoinAdSession(FString(u"loopback-7")));
    // The player left (no actor present, out of the session): the next
    // level's first advertising actor shuts the client down.
    SpawnReadiness::AdSessionState().Flags = AdState_ClientReady;
    EnsureAdClientState();
    EXPECT_FALSE(CMassiveClientCore::Get().IsInitialized());
    EXPECT_EQ(AdClientFlags(), AdState_ActorPresent);
}

TEST_F(AdvertisingTest, ACheckedBlockReachesTheTextureAndCraftedOnesAreRefused)
{
    MakeAd(1);
    JoinZone();
    auto& Client = CMassiveClientCore::Get();
    Client.QueueAdData("Billboard", OneTextureBlock(8, 8, 32, 0xAB));
    Client.QueueAdData("Billboard", OneTextureBlock(8, 8, 32, 0xCD));
    TickAdClient();
    // The second delivery came while the first waited: dropped.
    ASSERT_TRUE(Ad->Subscriber->bDataReceived);
    Tick(0.1f);
    ASSERT_EQ(Texture->Mips[0].Data.Num(), 32);
    EXPECT_EQ(Texture->Mips[0].Data[0], 0xAB);
    EXPECT_EQ(Texture->Mips[0].Data[31], 0xAB);
    EXPECT_NE(Texture->TextureFlags & TextureFlag_Changed, 0u);
    EXPECT_FALSE(Ad->Subscriber->bDataReceived);

    const std::vector<std::vector<uint8_t>> Crafted = {
        OneTextureBlock(16, 8, 32, 0x11),        // another size
        OneTextureBlock(8, 8, 32, 0x22, "DXT5"), // another format
        OneTextureBlock(8, 8, 64, 0x33),         // a mip larger than its buffer
        []
        {
            auto B = OneTextureBlock(8, 8, 32, 0x44);
            PutWord(B, 48, 40);
            return B;
        }(), // mip past its data
    };
    for (const std::vector<uint8_t>& Block : Crafted)
    {
        Ad->Subscriber->OnAdData(Block.data(), int32_t(Block.size()), 0, 0);
        Ad->TickActor(0.1f, 0);
        EXPECT_EQ(Texture->Mips[0].Data[0], 0xAB);
        EXPECT_EQ(Texture->Mips[0].Data.Num(), 32);
    }
}

TEST_F(AdvertisingTest, ATextureTheActorDoesNotAcceptIsNotChanged)
{
    MakeAd(0x2);
    JoinZone();
    const std::vector<uint8_t> Block = OneTextureBlock(8, 8, 32, 0x77);
    Ad->Subscriber->OnAdData(Block.data(), int32_t(Block.size()), 0, 0);
    Ad->TickActor(0.1f, 0);
    ASSERT_EQ(Texture->Mips[0].Data.Num(), 32);
    EXPECT_EQ(Texture->Mips[0].Data[0], 0);
}

TEST_F(AdvertisingTest, ImpressionsOfABoxSeenHalfSeenOrBehind)
{
    MakeAd(1);
    // A box of half size 10 at the origin, its front along +x.
    const FAdGeometry G = ComputeAdGeometry(Ad, FVector(), FVector(10, 10, 10));
    EXPECT_NEAR(G.FrontNormal.X, 1.0f, 1e-5f);
    FAdViewer Viewer;
    Viewer.ViewportWidth = 640;
    Viewer.ViewportHeight = 480;
    Viewer.Location = FVector(100, 0, 0);
    int32_t Projections = 0;
    // An orthographic projection of y and z to the screen, centred.
    Viewer.Project = [&](const FVector& P)
    {
        ++Projections;
        return FVector(320 + P.Y * 10, 240 - P.Z * 10, 0.5f);
    };
    int32_t Traces = 0;
    Viewer.LineIsClear = [&](const FVector&, const FVector&) { return ++Traces, true; };
    FAdImpression Seen = ComputeAdImpression(G, Viewer);
    EXPECT_EQ(Seen.Seen, 1);
    EXPECT_NEAR(Seen.Facing, 1.0f, 1e-5f);
    EXPECT_EQ(Seen.ScreenSize, uint16_t(std::hypot(200.0f, 200.0f)));
    EXPECT_EQ(Seen.ViewportWidth, 640);
    EXPECT_EQ(Traces, 1);

    Viewer.Project = [](const FVector& P)
    {
        const bool In = (P.Y == 0 && P.Z == 0) || (P.Y > 0);
        return In ? FVector(10, 10, 0.5f) : FVector(-1, 10, 0.5f);
    };
    // Centre and the four corners with +y: five inside.
    EXPECT_EQ(ComputeAdImpression(G, Viewer).Seen, 1);
    Viewer.Project = [](const FVector& P)
    {
        const bool In = (P.Y == 0 && P.Z == 0) || (P.Y > 0 && P.Z < 0) || (P.Y > 0 && P.X > 0 && P.Z > 0);
        return In ? FVector(10, 10, 0.5f) : FVector(-1, 10, 0.5f);
    };
    // Centre, two corners with +y and -z, one with +x +y +z: four inside.
    EXPECT_EQ(ComputeAdImpression(G, Viewer).Seen, 0);

    // Behind the advertisement: not seen and no line check.
    Traces = 0;
    Viewer.Location = FVector(-100, 0, 0);
    const FAdImpression Behind = ComputeAdImpression(G, Viewer);
    EXPECT_EQ(Behind.Seen, 0);
    EXPECT_LT(Behind.Facing, 0.0f);
    EXPECT_EQ(Traces, 0);
    (void)Projections;
}

} // namespace
