// The simulation layer: creation rules and recorded calls, descriptor
// validity, dynamics (fall, touch, sleep, forces, impulse caps, filtering)
// and the scene queries against exact answers.

#include "platform/physics_sdk/PhysicsSdk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace physdk;

namespace
{

// A byte stream in memory that serves both ends of cooking. Stores append to Bytes and reads
// advance At, so a stream just written by the cooker can be handed straight to the SDK and is read
// from its first byte without a rewind.
class FMemoryStream final : public Stream
{
public:
    uint8_t ReadByte() override { return uint8_t(Read(1)); }
    uint16_t ReadWord() override { return uint16_t(Read(2)); }
    uint32_t ReadDword() override { return uint32_t(Read(4)); }
    // The bits travel as a 32-bit integer and are copied with memcpy, so the float comes back bit
    // for bit and no pointer of the wrong type is dereferenced.
    float ReadFloat() override
    {
        const uint32_t Bits = uint32_t(Read(4));
        float F;
        std::memcpy(&F, &Bits, 4);
        return F;
    }
    // Goes byte by byte, so a request that runs past the end still delivers the bytes that exist,
    // fills the rest with zeros and sets Fail.
    void ReadBuffer(void* Buffer, size_t Size) override
    {
        for (size_t I = 0; I < Size; ++I)
            static_cast<uint8_t*>(Buffer)[I] = ReadByte();
    }
    void StoreByte(uint8_t B) override { Bytes.push_back(B); }
    void StoreWord(uint16_t W) override { Store(W, 2); }
    void StoreDword(uint32_t D) override { Store(D, 4); }
    void StoreFloat(float F) override
    {
        uint32_t Bits;
        std::memcpy(&Bits, &F, 4);
        Store(Bits, 4);
    }
    void StoreBuffer(const void* Buffer, size_t Size) override
    {
        Bytes.insert(Bytes.end(), static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Size);
    }
    // Sticky: nothing here sets Fail back to false, so a reader may check once after a whole
    // series of reads.
    bool Failed() const override { return Fail; }

    std::vector<uint8_t> Bytes;
    size_t At = 0;
    bool Fail = false;

private:
    // Reads N bytes, lowest first, for N up to 8. When fewer than N are left it returns 0, sets
    // Fail and leaves At where it was, so a narrower read afterwards can still succeed while Fail
    // stays set.
    uint64_t Read(int N)
    {
        if (At + size_t(N) > Bytes.size())
        {
            Fail = true;
            return 0;
        }
        uint64_t V = 0;
        for (int I = 0; I < N; ++I)
            V |= uint64_t(Bytes[At++]) << (8 * I);
        return V;
    }
    // The mirror of Read, lowest byte first: Store(0x1234, 2) appends 0x34 and then 0x12. The byte
    // order is therefore the same on any host, and the two loops must be changed together.
    void Store(uint64_t V, int N)
    {
        for (int I = 0; I < N; ++I)
            Bytes.push_back(uint8_t(V >> (8 * I)));
    }
};

// Receives the four kinds of scene callback and keeps what they said for a test to compare later.
// The recorded actor and shape pointers are borrowed, so they are good for comparison only as long
// as the objects have not been released.
struct FEvents final : UserContactReport, UserNotify, UserTriggerReport, UserContactModify
{
    void OnContactNotify(ContactPair& Pair, uint32_t Events) override
    {
        // The fields are copied out, with the number of shape pairs instead of the pairs
        // themselves, so nothing recorded depends on Pair outliving the callback.
        Contacts.push_back({Pair.Actors[0], Pair.Actors[1], Events, Pair.ShapePairs.size()});
    }
    bool OnJointBreak(float, void*) override { return false; }
    void OnWake(Actor** Actors, uint32_t Count) override { Wakes.insert(Wakes.end(), Actors, Actors + Count); }
    void OnSleep(Actor** Actors, uint32_t Count) override { Sleeps.insert(Sleeps.end(), Actors, Actors + Count); }
    void OnTrigger(Shape& T, Shape& O, uint32_t Status) override { Triggers.push_back({&T, &O, Status}); }
    bool OnContactConstraint(uint32_t& Changes, const Shape*, const Shape*, uint32_t, uint32_t,
                             ContactModifyData& Data) override
    {
        ++ModifyCalls;
        // Zero is a real cap that takes away the whole impulse, so "no cap" has to be a negative
        // number. With the default of -1 the contact data is left as it came.
        if (Cap >= 0.0f)
        {
            Data.MaxImpulse = Cap;
            // The bit tells the scene which field of Data was written. It is or-ed in so that bits
            // already in Changes stay.
            Changes |= CM_MaxImpulse;
        }
        return true;
    }
    struct FContact
    {
        Actor* A;
        Actor* B;
        uint32_t Events;
        size_t ShapePairs;
    };
    struct FTrigger
    {
        Shape* TriggerShape;
        Shape* Other;
        uint32_t Status;
    };
    std::vector<FContact> Contacts;
    std::vector<Actor*> Wakes, Sleeps;
    std::vector<FTrigger> Triggers;
    int ModifyCalls = 0;
    // Read afresh in each callback, so a test can change it between steps without making the
    // actors again. Negative means no cap.
    float Cap = -1.0f;
};

// Gives each test its own SDK in test mode and one scene with gravity along -Z whose four reports
// all go to Events. There can be one SDK per process, so TearDown has to release it before the
// next test can create its own.
class PhysicsSdkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTestMode(true);
        TheSdk = CreatePhysicsSdk(SdkVersion, nullptr, nullptr, SdkDesc());
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown, which is
        // why that checks TheSdk for null.
        ASSERT_NE(TheSdk, nullptr);
        SceneDesc Desc;
        Desc.Gravity = Vec3(0, 0, -9.81f);
        // Events is a member of the fixture, so it outlives the scene that holds these pointers:
        // TearDown releases the SDK before the members are destroyed.
        Desc.ContactReport = &Events;
        Desc.Notify = &Events;
        Desc.TriggerReport = &Events;
        Desc.ContactModify = &Events;
        Desc.MaxTimestep = 1.0f / 60.0f;
        Desc.TimeStepMethod = 1;
        TheScene = TheSdk->CreateScene(Desc);
        ASSERT_NE(TheScene, nullptr);
        // The scene's step length equals the default Dt of Step, so frames convert directly to
        // time: Step(60) is one second and Step(30) half a second.
        TheScene->SetTiming(1.0f / 60.0f, 8, 1);
    }
    void TearDown() override
    {
        if (TheSdk)
            TheSdk->Release();
        SetTestMode(false);
    }

    // A static floor at z = 0 facing up. The actor is static because the descriptor has no Body.
    // Desc.Shapes holds the address of the local Plane, so the actor must be created before this
    // function returns.
    Actor* Ground()
    {
        ShapeDesc Plane;
        Plane.Type = ShapePlane;
        Plane.PlaneNormal = Vec3(0, 0, 1);
        Plane.PlaneD = 0.0f;
        ActorDesc Desc;
        Desc.Shapes = {&Plane};
        return TheScene->CreateActor(Desc);
    }

    // Half holds half extents, and the mass follows from volume times density. Half extents of 0.5
    // at the default density make 1 m3 and 1000 kg; with a density of 2 the same box has a mass of
    // 2.
    Actor* DynamicBox(const Vec3& At, const Vec3& Half, float Density = 1000.0f)
    {
        ShapeDesc Box;
        Box.Type = ShapeBox;
        Box.Dimensions = Half;
        BodyDesc Body;
        ActorDesc Desc;
        Desc.Shapes = {&Box};
        Desc.Body = &Body;
        Desc.Density = Density;
        Desc.GlobalPose.t = At;
        return TheScene->CreateActor(Desc);
    }

    // Shape is taken by value, so the descriptor points at a private copy and the caller can go on
    // changing its own for the next actor. With no Body set, the actor is static.
    Actor* StaticShape(ShapeDesc Shape, const Vec3& At)
    {
        ActorDesc Desc;
        Desc.Shapes = {&Shape};
        Desc.GlobalPose.t = At;
        return TheScene->CreateActor(Desc);
    }

    // Runs whole frames: simulate, flush, then a blocking fetch. Callbacks are delivered in the
    // fetch, so by the time this returns Events holds everything from the frames that were
    // stepped.
    void Step(int Frames, float Dt = 1.0f / 60.0f)
    {
        for (int I = 0; I < Frames; ++I)
        {
            TheScene->Lock();
            TheScene->Simulate(Dt);
            TheScene->FlushStream();
            TheScene->Unlock();
            TheScene->FetchResults(1, true);
        }
    }

    Sdk* TheSdk = nullptr;
    Scene* TheScene = nullptr;
    FEvents Events;
};

// A plain TEST and not a fixture test: the fixture would already hold the one SDK the process may
// have, and the creations below would return null for the wrong reason.
TEST(PhysicsSdkCreate, VersionFailuresAndParameters)
{
    SetTestMode(true);
    EXPECT_EQ(CreatePhysicsSdk(0x02040000, nullptr, nullptr, SdkDesc()), nullptr);
    // A scripted failure is used up by the next call of that name: the creation after it returns
    // null although its arguments are good, and the one after that succeeds.
    ScriptFailure("CreatePhysicsSdk");
    EXPECT_EQ(CreatePhysicsSdk(SdkVersion, nullptr, nullptr, SdkDesc()), nullptr);
    Sdk* S = CreatePhysicsSdk(SdkVersion, nullptr, nullptr, SdkDesc());
    ASSERT_NE(S, nullptr);
    // One SDK per process.
    EXPECT_EQ(CreatePhysicsSdk(SdkVersion, nullptr, nullptr, SdkDesc()), nullptr);
    // Numbered parameters are kept, named or not.
    for (const auto& [Param, Value] : {std::pair{9, 0.0f}, {1, 0.0f}, {70, 0.0001f}, {66, 1.0f}, {65, 1.0f}})
    {
        EXPECT_TRUE(S->SetParameter(Param, Value));
        EXPECT_FLOAT_EQ(S->GetParameter(Param), Value);
    }
    EXPECT_FALSE(S->SetParameter(-1, 1.0f));
    EXPECT_EQ(S->GetHWVersion(), 0u);
    // The log is emptied so that it can be compared whole. It must then hold exactly one entry,
    // which shows that a call that fails on script is recorded too.
    ClearTestCalls();
    ScriptFailure("Sdk.CreateScene");
    EXPECT_EQ(S->CreateScene(SceneDesc()), nullptr);
    EXPECT_EQ(S->GetNbScenes(), 0u);
    ASSERT_EQ(TestCalls().size(), 1u);
    EXPECT_EQ(TestCalls()[0], "Sdk.CreateScene");
    // Without this release the next test's SetUp could not create its SDK.
    S->Release();
    SetTestMode(false);
}

// Each case takes a fresh copy of the same box, body and descriptor and spoils one thing in it.
// The descriptor's own IsValid and the scene's creation must both refuse it, so that neither check
// can drift away from the other.
TEST_F(PhysicsSdkTest, InvalidDescriptorsGiveNoObject)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    ShapeDesc Box;
    Box.Type = ShapeBox;
    BodyDesc Body;
    struct FCase
    {
        const char* Name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; this is
        // why the first one calls std::nanf and does not use the local NaN.
        void (*Break)(ActorDesc&, ShapeDesc&, BodyDesc&);
    };
    // Two cases turn on how mass is found: a trigger contributes no volume to a density, and a
    // mass given outright needs its inertia with it. Group 32 is the first one without a bit in
    // the 32-bit group masks that the queries take.
    const FCase Cases[] = {
        {"NaN pose", [](ActorDesc& A, ShapeDesc&, BodyDesc&) { A.GlobalPose.t.x = std::nanf(""); }},
        {"negative density", [](ActorDesc& A, ShapeDesc&, BodyDesc&) { A.Density = -1.0f; }},
        {"no mass and no density", [](ActorDesc& A, ShapeDesc&, BodyDesc&) { A.Density = 0.0f; }},
        {"dynamic plane", [](ActorDesc&, ShapeDesc& S, BodyDesc&) { S.Type = ShapePlane; }},
        {"negative box", [](ActorDesc&, ShapeDesc& S, BodyDesc&) { S.Dimensions.y = -1.0f; }},
        {"trigger only without mass", [](ActorDesc&, ShapeDesc& S, BodyDesc&) { S.ShapeFlags = SF_TriggerOnEnter; }},
        {"negative damping", [](ActorDesc&, ShapeDesc&, BodyDesc& B) { B.LinearDamping = -0.5f; }},
        {"mass without inertia", [](ActorDesc&, ShapeDesc&, BodyDesc& B) { B.Mass = 2.0f; }},
        {"group 32", [](ActorDesc&, ShapeDesc& S, BodyDesc&) { S.Group = 32; }},
    };
    for (const FCase& Case : Cases)
    {
        ActorDesc Desc;
        ShapeDesc S = Box;
        BodyDesc B = Body;
        // The defaults are filled in before Break runs, because Break overwrites them: the density
        // cases replace this 1 with -1 and 0.
        Desc.Density = 1.0f;
        Desc.Shapes = {&S};
        Desc.Body = &B;
        Case.Break(Desc, S, B);
        EXPECT_FALSE(Desc.IsValid()) << Case.Name;
        EXPECT_EQ(TheScene->CreateActor(Desc), nullptr) << Case.Name;
    }
    // A refused creation must leave nothing behind in the scene, not merely return null.
    EXPECT_EQ(TheScene->GetNbActors(), 0u);

    MaterialDesc Bouncy;
    // A restitution above 1 would send a body away faster than it came and add energy at each
    // bounce.
    Bouncy.Restitution = 1.5f;
    EXPECT_EQ(TheScene->CreateMaterial(Bouncy), nullptr);
    MaterialDesc BadCombine;
    BadCombine.FrictionCombineMode = 4;
    EXPECT_EQ(TheScene->CreateMaterial(BadCombine), nullptr);
    SceneDesc BadScene;
    BadScene.Gravity.z = NaN;
    EXPECT_EQ(TheSdk->CreateScene(BadScene), nullptr);
}

TEST_F(PhysicsSdkTest, BoxFallsTouchesAndSleepsWithEventsOnlyInTheFetch)
{
    // Touch events have to be asked for per pair of actor groups. Neither actor below is given a
    // group, so the pair is 0 and 0.
    TheScene->SetActorGroupPairFlags(0, 0, PF_NotifyOnStartTouch | PF_NotifyOnEndTouch);
    Actor* Floor = Ground();
    Actor* Box = DynamicBox(Vec3(0, 0, 2.0f), Vec3(0.5f, 0.5f, 0.5f));
    ASSERT_NE(Floor, nullptr);
    ASSERT_NE(Box, nullptr);
    EXPECT_NEAR(Box->GetMass(), 1000.0f, 1e-2f);
    EXPECT_FALSE(Box->IsSleeping());

    // A step alone delivers nothing; the fetch does.
    for (int I = 0; I < 60 && Events.Contacts.empty(); ++I)
    {
        // Simulates and fetches by hand, not through Step, to look at Events between the two. The
        // underside of the box starts 1.5 m up, and sqrt(2 * 1.5 / 9.81) is about 0.55 s or 33
        // frames, so 60 are enough for the first touch.
        TheScene->Simulate(1.0f / 60.0f);
        EXPECT_TRUE(Events.Contacts.empty());
        EXPECT_TRUE(TheScene->FetchResults(1, true));
    }
    ASSERT_EQ(Events.Contacts.size(), 1u);
    EXPECT_EQ(Events.Contacts[0].Events, uint32_t(PF_NotifyOnStartTouch));
    EXPECT_EQ(Events.Contacts[0].ShapePairs, 1u);
    EXPECT_FALSE(TheScene->FetchResults(1, true)); // nothing simulated since

    Step(240);
    // The box lies on z = 0, so its centre rests at its half height of 0.5.
    EXPECT_NEAR(Box->GetGlobalPose().t.z, 0.5f, 0.02f);
    EXPECT_TRUE(Box->IsSleeping());
    ASSERT_EQ(Events.Sleeps.size(), 1u);
    EXPECT_EQ(Events.Sleeps[0], Box);
    EXPECT_EQ(Events.Contacts.size(), 1u); // resting is no new touch

    // Woken with an upward kick, it leaves the floor: an end of touch.
    Box->WakeUp(0.4f);
    EXPECT_FALSE(Box->IsSleeping());
    // At 5 m/s upward the box rises about 0.83 - 0.14 = 0.7 m in the ten steps below and is still
    // in the air after them, so the end of touch is not followed by a new start.
    Box->SetLinearVelocity(Vec3(0, 0, 5.0f));
    Step(10);
    ASSERT_EQ(Events.Contacts.size(), 2u);
    EXPECT_EQ(Events.Contacts[1].Events, uint32_t(PF_NotifyOnEndTouch));
}

TEST_F(PhysicsSdkTest, TouchingBodiesSleepTogether)
{
    // A stack of three and a box apart: the apart one sleeps on its own
    // counter; the stack's bodies, each quiet at its own moment, go to sleep
    // in one step (one alone would be woken again by the one it rests on).
    Ground();
    // The centres start at 0.5, 1.52 and 2.54, so there are gaps of 0.02 m. The two upper boxes
    // drop a little before they settle, which gives the three different moments of coming to rest.
    Actor* Stack[3];
    for (int I = 0; I < 3; ++I)
        Stack[I] = DynamicBox(Vec3(0, 0, 0.5f + 1.02f * float(I)), Vec3(0.5f, 0.5f, 0.5f));
    Actor* Apart = DynamicBox(Vec3(5, 0, 0.5f), Vec3(0.5f, 0.5f, 0.5f));
    // The first frame in which each body was seen asleep, -1 until then. Index 3 is the box apart.
    int SleptAt[4] = {-1, -1, -1, -1};
    for (int Frame = 0; Frame < 600; ++Frame)
    {
        // One step at a time, so that falling asleep in the same step can be told from falling
        // asleep one step later.
        Step(1);
        for (int I = 0; I < 4; ++I)
            if (SleptAt[I] < 0 && (I < 3 ? Stack[I] : Apart)->IsSleeping())
                SleptAt[I] = Frame;
    }
    for (int I = 0; I < 4; ++I)
        EXPECT_GE(SleptAt[I], 0) << I;
    EXPECT_EQ(SleptAt[0], SleptAt[1]);
    EXPECT_EQ(SleptAt[1], SleptAt[2]);
    EXPECT_LT(SleptAt[3], SleptAt[0]); // at rest from the start
    // SleptAt keeps the first moment only and would not show a body that was woken again, so the
    // final state is checked as well.
    for (Actor* A : Stack)
        EXPECT_TRUE(A->IsSleeping());
    // The floor, half a box and two whole ones: 0.5 + 1 + 1 = 2.5. The gaps of the start must have
    // closed.
    EXPECT_NEAR(Stack[2]->GetGlobalPose().t.z, 2.5f, 0.05f);
}

TEST_F(PhysicsSdkTest, ForceModesChangeVelocityByTheirRules)
{
    // Without gravity, and with nothing near the box to touch, its velocity comes from the push
    // alone.
    TheScene->SetGravity(Vec3(0, 0, 0));
    Actor* Box = DynamicBox(Vec3(0, 0, 10), Vec3(0.5f, 0.5f, 0.5f), 2.0f); // mass 2
    ASSERT_NE(Box, nullptr);
    ASSERT_NEAR(Box->GetMass(), 2.0f, 1e-4f);
    struct FCase
    {
        int32_t Mode;
        float Expected; // velocity after one 1/60 s step from 0 with a push of 6
    };
    // A push of 6 on a mass of 2 over 1/60 s. An impulse is divided by the mass: 6 / 2 = 3. A
    // velocity change ignores it: 6. A force is divided by the mass and spread over time: 6 / 2 /
    // 60 = 0.05. An acceleration is spread over time only: 6 / 60 = 0.1. The smooth modes must
    // reach the plain ones' result after a full step.
    const FCase Cases[] = {
        {Impulse, 3.0f},
        {VelocityChange, 6.0f},
        {Force, 6.0f / 2.0f / 60.0f},
        {Acceleration, 6.0f / 60.0f},
        {SmoothImpulse, 3.0f},
        {SmoothVelocityChange, 6.0f},
    };
    for (const FCase& Case : Cases)
    {
        // The box still carries the speed of the case before, and the expected values count from
        // rest.
        Box->SetLinearVelocity(Vec3());
        Box->AddForce(Vec3(6.0f, 0, 0), Case.Mode);
        Step(1);
        EXPECT_NEAR(Box->GetLinearVelocity().x, Case.Expected, 1e-3f) << "mode " << Case.Mode;
        // Forces last one step only.
        Step(1);
        // A force that stayed on would double the Force case from 0.05 to 0.1 in this second step,
        // far outside the tolerance of 0.001.
        EXPECT_NEAR(Box->GetLinearVelocity().x, Case.Expected, 1e-3f) << "mode " << Case.Mode;
    }
    // A kinematic body takes no force.
    Box->RaiseBodyFlag(BF_Kinematic);
    Box->AddForce(Vec3(6.0f, 0, 0), Impulse);
    // The last case left the box at 6 m/s, so a reading of exactly 0 means both that the impulse
    // was ignored and that the kinematic body kept none of its old speed.
    EXPECT_FLOAT_EQ(Box->GetLinearVelocity().x, 0.0f);
}

TEST_F(PhysicsSdkTest, MaterialsCombineByTheLargerMode)
{
    Ground(); // the default material: friction 0.5, average
    MaterialDesc Ice;
    Ice.FrictionCombineMode = CombineMin; // min(0, 0.5) = 0 against the floor
    MaterialDesc Rubber;
    Rubber.DynamicFriction = Rubber.StaticFriction = 1.0f; // average: 0.75
    Material* IceMaterial = TheScene->CreateMaterial(Ice);
    Material* RubberMaterial = TheScene->CreateMaterial(Rubber);
    ASSERT_NE(IceMaterial, nullptr);
    ASSERT_NE(RubberMaterial, nullptr);
    // Index 0 belongs to the default material that the floor uses, so the first material created
    // gets 1 and the second 2.
    EXPECT_EQ(IceMaterial->GetMaterialIndex(), 1);
    EXPECT_EQ(TheScene->GetMaterialFromIndex(2), RubberMaterial);
    // Makes a small box that lies on the floor, its half height equal to its centre's height, and
    // slides along +X at 4 m/s. Damping is zero so that friction is the one thing that slows it.
    const auto Slider = [&](float Y, uint16_t Index)
    {
        ShapeDesc Box;
        Box.Type = ShapeBox;
        Box.Dimensions = Vec3(0.25f, 0.25f, 0.25f);
        Box.MaterialIndex = Index;
        BodyDesc Body;
        Body.LinearDamping = 0.0f;
        ActorDesc Desc;
        Desc.Shapes = {&Box};
        Desc.Body = &Body;
        Desc.Density = 100.0f;
        Desc.GlobalPose.t = Vec3(0, Y, 0.25f);
        Actor* A = TheScene->CreateActor(Desc);
        A->SetLinearVelocity(Vec3(4, 0, 0));
        return A;
    };
    // The two sliders run in lanes 5 m apart and cannot touch each other.
    Actor* OnIce = Slider(0, IceMaterial->GetMaterialIndex());
    Actor* OnRubber = Slider(5, RubberMaterial->GetMaterialIndex());
    // Half a second. On ice 4 * 0.5 = 2 m; averaging 0 and 0.5 to 0.25 would give only about 1.7
    // m, which the bound of 1.8 rules out. On rubber 0.75 * 9.81 = 7.4 m/s2 leaves 2 - 0.92 = 1.08
    // m.
    Step(30);
    EXPECT_GT(OnIce->GetGlobalPose().t.x, 1.8f);    // slid on without friction
    EXPECT_LT(OnRubber->GetGlobalPose().t.x, 1.4f); // stopped after about 1.1 m
}

TEST_F(PhysicsSdkTest, ContactModificationCapsTheImpulse)
{
    ShapeDesc Slab;
    Slab.Type = ShapeBox;
    Slab.Dimensions = Vec3(2, 2, 0.1f);
    BodyDesc Body;
    // Kinematic, so the slab hangs in the air without support and the weight of the box does not
    // push it down.
    Body.Flags = BF_Kinematic;
    ActorDesc Desc;
    Desc.Shapes = {&Slab};
    Desc.Body = &Body;
    Desc.Density = 1.0f;
    // The flag sits on the platform alone; the box does not carry it. One flagged actor must be
    // enough for the pair to reach OnContactConstraint.
    Desc.Flags = AF_ContactModification;
    Actor* Platform = TheScene->CreateActor(Desc);
    ASSERT_NE(Platform, nullptr);
    Actor* Box = DynamicBox(Vec3(0, 0, 0.8f), Vec3(0.2f, 0.2f, 0.2f));

    // Without a cap the platform holds the box; with a zero cap it falls through.
    Step(60);
    EXPECT_GT(Events.ModifyCalls, 0);
    // The top of the slab is at 0.1 and the box has a half height of 0.2, so its centre rests at
    // 0.3.
    EXPECT_NEAR(Box->GetGlobalPose().t.z, 0.3f, 0.03f);
    Events.Cap = 0.0f;
    // After a second at rest the box may be asleep, and the new cap would then not be felt. The
    // large wake counter keeps it awake for the steps below, in which a free fall covers nearly 5
    // m.
    Box->WakeUp(100.0f);
    Step(60);
    EXPECT_LT(Box->GetGlobalPose().t.z, -0.5f);
}

TEST_F(PhysicsSdkTest, PairFlagsAndGroupsMaskFilterCollisions)
{
    Ground();
    Actor* Low = DynamicBox(Vec3(0, 0, 0.5f), Vec3(0.5f, 0.5f, 0.5f));
    // The lower box reaches up to 1.0 and this one starts with its underside at 1.1. If the pair
    // collided, it would come to rest at 1.5; ignored, it falls through to the floor at 0.5.
    Actor* High = DynamicBox(Vec3(0, 0, 1.6f), Vec3(0.5f, 0.5f, 0.5f));
    TheScene->SetActorPairFlags(*Low, *High, PF_IgnorePair);
    // Set as (Low, High) and read as (High, Low): the flags belong to the pair, whatever the order
    // of its actors.
    EXPECT_EQ(TheScene->GetActorPairFlags(*High, *Low), uint32_t(PF_IgnorePair));
    Step(90);
    EXPECT_LT(High->GetGlobalPose().t.z, 0.6f); // fell into the lower box

    // The crossed mask test with ops (xor, xor, swap-and): words 0/2 and 1/3 of
    // the two masks must share a bit.
    TheScene->SetFilterOps(FilterXor, FilterXor, FilterSwapAnd);
    TheScene->SetFilterBool(true);
    // Xor with zero constants leaves both masks as they are, so the result depends on the final
    // operation alone.
    TheScene->SetFilterConstant0(GroupsMask());
    TheScene->SetFilterConstant1(GroupsMask());
    ShapeDesc A, B;
    A.Type = B.Type = ShapeSphere;
    A.Groups = GroupsMask{0x1, 0, 0x4, 0};
    B.Groups = GroupsMask{0x4, 0, 0x2, 0};
    // The spheres stand 10 m apart and never touch. ShapesCollide is asked about filtering, not
    // about overlap.
    Actor* SA = StaticShape(A, Vec3(10, 0, 0));
    Actor* SB = StaticShape(B, Vec3(20, 0, 0));
    EXPECT_TRUE(TheScene->ShapesCollide(*SA->GetShapes()[0], *SB->GetShapes()[0])); // 0x4 & 0x4
    // Now both crossings fail: 0x1 & 0x2 and 0x4 & 0x2 are 0. With SB one crossing of the two, 0x4
    // & 0x4, was enough.
    B.Groups = GroupsMask{0x2, 0, 0x2, 0};
    Actor* SC = StaticShape(B, Vec3(30, 0, 0));
    EXPECT_FALSE(TheScene->ShapesCollide(*SA->GetShapes()[0], *SC->GetShapes()[0]));
    // SA and SB still have matching masks, but a pair of groups that is switched off comes first
    // and the masks cannot bring the collision back.
    TheScene->SetGroupCollisionFlag(0, 0, false);
    EXPECT_FALSE(TheScene->ShapesCollide(*SA->GetShapes()[0], *SB->GetShapes()[0]));
}

TEST_F(PhysicsSdkTest, RaysHitEachShapeKindAtTheExactDistance)
{
    // Shapes on the X axis at increasing distances, the ray along +X from the origin.
    ShapeDesc Sphere;
    Sphere.Type = ShapeSphere;
    Sphere.Radius = 0.5f;
    ShapeDesc Box;
    Box.Type = ShapeBox;
    Box.Dimensions = Vec3(0.25f, 1, 1);
    ShapeDesc Capsule;
    Capsule.Type = ShapeCapsule;
    Capsule.Radius = 0.3f;
    Capsule.Height = 2.0f;

    // A quad facing -X as a triangle mesh, cooked and read back.
    const float Quad[] = {0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1};
    // The winding decides the facing: for 0, 2, 1 the edges (0, 2, 2) and (0, 2, 0) have the cross
    // product (-4, 0, 0). Swapping two indices of a triangle would turn it away from the ray,
    // which passes back faces.
    const uint32_t QuadIndices[] = {0, 2, 1, 0, 3, 2}; // facing -X
    TriangleMeshDesc MeshDesc;
    MeshDesc.NumVertices = 4;
    MeshDesc.NumTriangles = 2;
    MeshDesc.Points = Quad;
    MeshDesc.Triangles = QuadIndices;
    Cooking* Cook = GetCookingLib(SdkVersion);
    ASSERT_NE(Cook, nullptr);
    // Cooking writes this stream and CreateTriangleMesh reads it at once. The write end and the
    // read cursor are separate, so it starts at the first byte.
    FMemoryStream MeshStream;
    ASSERT_TRUE(Cook->CookTriangleMesh(MeshDesc, MeshStream));
    TriangleMesh* Mesh = TheSdk->CreateTriangleMesh(MeshStream);
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(Mesh->TriangleCount(), 2u);
    ShapeDesc MeshShape;
    MeshShape.Type = ShapeMesh;
    MeshShape.Mesh = Mesh;

    // A convex: the eight corners of a unit cube.
    std::vector<float> Corners;
    // The three bits of C choose the signs of x, y and z: C = 5 is 101 in binary and gives (0.5,
    // -0.5, 0.5).
    for (int C = 0; C < 8; ++C)
        Corners.insert(Corners.end(), {(C & 1) ? 0.5f : -0.5f, (C & 2) ? 0.5f : -0.5f, (C & 4) ? 0.5f : -0.5f});
    ConvexMeshDesc ConvexDesc;
    ConvexDesc.NumVertices = 8;
    ConvexDesc.Points = Corners.data();
    FMemoryStream ConvexStream;
    ASSERT_TRUE(Cook->CookConvexMesh(ConvexDesc, ConvexStream));
    ConvexMesh* Hull = TheSdk->CreateConvexMesh(ConvexStream);
    ASSERT_NE(Hull, nullptr);
    ShapeDesc ConvexShape;
    ConvexShape.Type = ShapeConvex;
    ConvexShape.Convex = Hull;

    struct FCase
    {
        const ShapeDesc* Desc;
        float At;
        float Distance;
    };
    // With the centre at x = 3 the distance is 3 less the shape's extent towards the origin: 0.5
    // for the sphere, 0.25 for the box, 0.3 for the capsule, whose side is hit and not an end, 0
    // for the flat mesh and 0.5 for the convex.
    const FCase Cases[] = {
        {&Sphere, 3.0f, 2.5f},   {&Box, 3.0f, 2.75f},  {&Capsule, 3.0f, 2.7f},
        {&MeshShape, 3.0f, 3.0f}, {&ConvexShape, 3.0f, 2.5f},
    };
    const Ray Along{Vec3(0, 0, 0), Vec3(1, 0, 0)};
    for (const FCase& Case : Cases)
    {
        // The shapes share one place, so each is released at the end of its turn. One left behind
        // could be hit in place of the next.
        Actor* A = StaticShape(*Case.Desc, Vec3(Case.At, 0, 0));
        ASSERT_NE(A, nullptr);
        RaycastHit Hit;
        Shape* Found = TheScene->RaycastClosestShape(Along, AllShapes, Hit, 0xFFFFFFFF, 100.0f,
                                                     RC_Impact | RC_Normal | RC_Distance, nullptr);
        ASSERT_EQ(Found, A->GetShapes()[0]) << Case.Desc->Type;
        EXPECT_NEAR(Hit.Distance, Case.Distance, 1e-4f) << Case.Desc->Type;
        EXPECT_NEAR(Hit.WorldNormal.x, -1.0f, 1e-4f) << Case.Desc->Type;
        EXPECT_NEAR(Hit.WorldImpact.x, Case.Distance, 1e-4f) << Case.Desc->Type;
        // Too short, filtered by type, or not hit by rays: nothing.
        EXPECT_FALSE(TheScene->RaycastAnyShape(Along, AllShapes, 0xFFFFFFFF, Case.Distance - 0.01f, nullptr));
        EXPECT_FALSE(TheScene->RaycastAnyShape(Along, DynamicShapes, 0xFFFFFFFF, 100.0f, nullptr));
        // Set on a shape already in the scene and expected to count for the next query, with no
        // step in between.
        A->GetShapes()[0]->SetFlag(SF_DisableRaycasting, true);
        EXPECT_FALSE(TheScene->RaycastAnyShape(Along, AllShapes, 0xFFFFFFFF, 100.0f, nullptr));
        TheScene->ReleaseActor(*A);
    }
    // A ray from behind the mesh passes its back faces.
    Actor* Wall = StaticShape(MeshShape, Vec3(3, 0, 0));
    EXPECT_FALSE(TheScene->RaycastAnyShape(Ray{Vec3(6, 0, 0), Vec3(-1, 0, 0)}, AllShapes, 0xFFFFFFFF, 100.0f, nullptr));
    TheScene->ReleaseActor(*Wall);
}

TEST_F(PhysicsSdkTest, AllShapesReportsEveryHitAndStopsOnRequest)
{
    ShapeDesc Sphere;
    Sphere.Type = ShapeSphere;
    Sphere.Radius = 0.5f;
    // Created out of order along the ray, so an answer that merely follows creation order is not
    // sorted by distance. The sphere at X is hit at X - 0.5.
    for (float X : {5.0f, 1.0f, 4.0f, 2.0f, 3.0f})
        StaticShape(Sphere, Vec3(X, 0, 0));
    // StaticShape copies the descriptor, so this group applies only to the sphere created next.
    // The first query leaves it out by clearing bit 3 of its group mask.
    Sphere.Group = 3;
    StaticShape(Sphere, Vec3(6, 0, 0));
    struct FCollect final : UserRaycastReport
    {
        bool OnHit(const RaycastHit& Hit) override
        {
            Distances.push_back(Hit.Distance);
            // Returning false ends the query. The hit that was just recorded still counts, so
            // StopAfter = 2 must give a result of 2.
            return int(Distances.size()) < StopAfter;
        }
        std::vector<float> Distances;
        int StopAfter = 100;
    } Report;
    const Ray Along{Vec3(0, 0, 0), Vec3(1, 0, 0)};
    EXPECT_EQ(TheScene->RaycastAllShapes(Along, Report, AllShapes, ~(1u << 3), 100.0f, RC_Distance, nullptr), 5u);
    // No order is promised for the reported hits, so they are sorted before the comparison.
    std::sort(Report.Distances.begin(), Report.Distances.end());
    EXPECT_EQ(Report.Distances, (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f}));
    // OnHit compares the total number recorded with StopAfter. With the five old distances left
    // in, the next query would stop at its first hit.
    Report.Distances.clear();
    Report.StopAfter = 2;
    EXPECT_EQ(TheScene->RaycastAllShapes(Along, Report, AllShapes, 0xFFFFFFFF, 100.0f, RC_Distance, nullptr), 2u);
}

TEST_F(PhysicsSdkTest, OverlapsAndCullingFindTheRightShapes)
{
    ShapeDesc Sphere;
    Sphere.Type = ShapeSphere;
    Sphere.Radius = 0.5f;
    Actor* Near = StaticShape(Sphere, Vec3(0, 0, 0));
    // The corner of this box's bounds reaches the capsule, the box does not.
    ShapeDesc Box;
    Box.Type = ShapeBox;
    Box.Dimensions = Vec3(0.5f, 0.5f, 0.5f);
    ActorDesc Turned;
    Turned.Shapes = {&Box};
    Turned.GlobalPose.t = Vec3(1.8f, 1.8f, 0);
    // Cosine and sine of 45 degrees. Turned about Z, the box has bounds that reach 0.5 * sqrt(2) =
    // 0.707 from the centre, so they begin at 1.093 on X and Y, while its nearest face is the line
    // x + y = 2.89.
    const float C = std::sqrt(0.5f);
    Turned.GlobalPose.M.Row[0] = Vec3(C, -C, 0);
    Turned.GlobalPose.M.Row[1] = Vec3(C, C, 0);
    Actor* Diamond = TheScene->CreateActor(Turned);
    ASSERT_NE(Diamond, nullptr);
    ShapeDesc Trigger = Sphere;
    Trigger.ShapeFlags = SF_TriggerOnEnter;
    Actor* Volume = StaticShape(Trigger, Vec3(0, -1.2f, 0));

    // The axis runs 0.9 above the centre of the near sphere, less than the radii together, 0.5 +
    // 0.45 = 0.95, so they overlap by 0.05.
    const Capsule Probe{Vec3(-1, 0.9f, 0), Vec3(1, 0.9f, 0), 0.45f};
    Shape* Found[8] = {};
    EXPECT_EQ(TheScene->OverlapCapsuleShapes(Probe, AllShapes, 8, Found, nullptr, 0xFFFFFFFF, nullptr, true), 1u);
    EXPECT_EQ(Found[0], Near->GetShapes()[0]);
    EXPECT_TRUE(TheScene->CheckOverlapCapsule(Probe, AllShapes, 0xFFFFFFFF, nullptr));
    EXPECT_FALSE(TheScene->CheckOverlapCapsule(Probe, DynamicShapes, 0xFFFFFFFF, nullptr));
    // Raised to 0.96, the axis is 0.01 beyond the sum of the radii and the capsule misses the
    // sphere.
    EXPECT_FALSE(TheScene->CheckOverlapCapsule(Capsule{Vec3(-1, 0.96f, 0), Vec3(1, 0.96f, 0), 0.45f}, AllShapes,
                                               0xFFFFFFFF, nullptr));

    // Overlaps include triggers; the sphere query by bounds sees the box's corner.
    EXPECT_EQ(TheScene->OverlapSphereShapes(physdk::Sphere{Vec3(0, -0.5f, 0), 0.3f}, AllShapes, 8, Found, nullptr,
                                            0xFFFFFFFF, nullptr, true),
              2u);
    // A small box between 1.15 and 1.25 on X and Y. It lies inside the diamond's bounds, which
    // begin at 1.093, but its farthest corner has x + y = 2.5 and the diamond's face is at 2.89.
    // The last argument decides: false tests bounds and finds one shape, true tests the shape
    // itself and finds none.
    Bounds3 Corner;
    Corner.Include(Vec3(1.15f, 1.15f, -0.1f));
    Corner.Include(Vec3(1.25f, 1.25f, 0.1f));
    EXPECT_EQ(TheScene->OverlapAABBShapes(Corner, AllShapes, 8, Found, nullptr, 0xFFFFFFFF, nullptr, false), 1u);
    EXPECT_EQ(Found[0], Diamond->GetShapes()[0]);
    EXPECT_EQ(TheScene->OverlapAABBShapes(Corner, AllShapes, 8, Found, nullptr, 0xFFFFFFFF, nullptr, true), 0u);

    // Culling by planes: the half space x <= 0.6 holds the sphere and the trigger.
    const Plane Half{Vec3(1, 0, 0), -0.6f};
    // Gathers the shapes over several calls and counts the calls. The pointers are copied out of
    // the array during the call, so nothing relies on that array afterwards.
    struct FBatches final : UserEntityReport
    {
        bool OnEvent(uint32_t Count, Shape** Shapes) override
        {
            Seen.insert(Seen.end(), Shapes, Shapes + Count);
            ++Calls;
            return true;
        }
        std::vector<Shape*> Seen;
        int Calls = 0;
    } Batches;
    // The batch size is 1 and there is no result buffer, so the report is called once per shape,
    // and the return value counts the shapes over both calls. The diamond begins at x = 1.093,
    // beyond the plane at 0.6.
    EXPECT_EQ(TheScene->CullShapes(1, &Half, AllShapes, 1, nullptr, &Batches, 0xFFFFFFFF, nullptr), 2u);
    EXPECT_EQ(Batches.Calls, 2);
    // Compared as a list, so the shapes must arrive in the order in which they were created.
    EXPECT_EQ(Batches.Seen, (std::vector<Shape*>{Near->GetShapes()[0], Volume->GetShapes()[0]}));
    // With no planes nothing is cut away, and the three shapes of the scene are found.
    EXPECT_EQ(TheScene->CullShapes(0, nullptr, AllShapes, 8, Found, nullptr, 0xFFFFFFFF, nullptr), 3u);
}

TEST_F(PhysicsSdkTest, AnOrientedBoxCullsByItsPlanesAndReportsMayAskAgain)
{
    ShapeDesc Sphere;
    Sphere.Type = ShapeSphere;
    Sphere.Radius = 0.5f;
    Actor* Near = StaticShape(Sphere, Vec3(0, 0, 0));
    ShapeDesc Box;
    Box.Type = ShapeBox;
    Box.Dimensions = Vec3(0.5f, 0.5f, 0.5f);
    Actor* Far = StaticShape(Box, Vec3(1.8f, 1.8f, 0));
    // Across the diagonal a point measures (y - x) * 0.707. The corner (-0.5, -0.7) of these
    // bounds gives -0.14, just past the box's limit of -0.1, so this sphere must not be found.
    StaticShape(Sphere, Vec3(0, -1.2f, 0)); // its bounds come within 0.15 of the axis
    // Inside the box's axis-aligned bounds, outside its side planes.
    Sphere.Radius = 0.2f;
    // The corner (1.3, 0.4) of its bounds comes nearest to the diagonal and measures (0.4 - 1.3) *
    // 0.707 = -0.64 across it, well past -0.1.
    StaticShape(Sphere, Vec3(1.5f, 0.2f, 0));
    Actor* Beyond = StaticShape(Sphere, Vec3(5, 5, 0));
    // A plane lies inside every box's planes.
    Actor* Floor = Ground();

    // A thin box along the diagonal: -0.3 to 3 along it, 0.1 across, 1 up.
    const float C = std::sqrt(0.5f);
    const Vec3 Axes[3] = {Vec3(C, C, 0), Vec3(-C, C, 0), Vec3(0, 0, 1)};
    const float Min[3] = {-0.3f, -0.1f, -1.0f};
    const float Max[3] = {3.0f, 0.1f, 1.0f};
    Plane Planes[7];
    // A point is inside a plane when normal * point + distance <= 0. Each axis gives two: axis * p
    // <= Max, and with the normal turned round axis * p >= Min. The first pair thus keeps points
    // from -0.3 to 3 along the diagonal.
    for (int I = 0; I < 3; ++I)
    {
        Planes[I * 2] = Plane{Axes[I], -Max[I]};
        Planes[I * 2 + 1] = Plane{Axes[I] * -1.0f, Min[I]};
    }
    // A seventh plane that cuts nothing makes the layer walk every shape:
    // the same answer as the box's own cull through the broadphase.
    Planes[6] = Plane{Vec3(1, 0, 0), -100.0f};
    // In order of creation; both ways of culling must return this same order and not merely the
    // same set.
    const std::vector<Shape*> Expected{Near->GetShapes()[0], Far->GetShapes()[0], Floor->GetShapes()[0]};
    for (uint32_t Count : {6u, 7u})
    {
        SCOPED_TRACE(Count);
        Shape* Found[8] = {};
        ASSERT_EQ(TheScene->CullShapes(Count, Planes, AllShapes, 8, Found, nullptr, 0xFFFFFFFF, nullptr), 3u);
        EXPECT_EQ(std::vector<Shape*>(Found, Found + 3), Expected);
    }

    // A report that queries again while the cull hands out one shape at a
    // time: the inner query has its own list and the outer batches go on.
    struct FAsksAgain final : UserEntityReport
    {
        // Runs inside the outer cull. The outer shapes are copied before the inner query starts,
        // and the inner one gets its own local buffer, so the two results cannot mix.
        bool OnEvent(uint32_t Count, Shape** Shapes) override
        {
            Seen.insert(Seen.end(), Shapes, Shapes + Count);
            Bounds3 Around;
            Around.Include(Vec3(4.9f, 4.9f, -0.1f));
            Around.Include(Vec3(5.1f, 5.1f, 0.1f));
            Shape* Inner[2] = {};
            InnerCounts.push_back(Scene->OverlapAABBShapes(Around, AllShapes, 2, Inner, nullptr, 0xFFFFFFFF, nullptr,
                                                           false));
            InnerFirst.push_back(Inner[0]);
            return true;
        }
        // The type is qualified because the member has the same name and hides it inside the
        // struct.
        physdk::Scene* Scene = nullptr;
        std::vector<Shape*> Seen;
        std::vector<uint32_t> InnerCounts;
        std::vector<Shape*> InnerFirst;
    } Asks;
    Asks.Scene = TheScene;
    EXPECT_EQ(TheScene->CullShapes(6, Planes, AllShapes, 1, nullptr, &Asks, 0xFFFFFFFF, nullptr), 3u);
    EXPECT_EQ(Asks.Seen, Expected);
    // The inner box meets the sphere there and the floor.
    EXPECT_EQ(Asks.InnerCounts, (std::vector<uint32_t>{2u, 2u, 2u}));
    EXPECT_EQ(Asks.InnerFirst, (std::vector<Shape*>(3, Beyond->GetShapes()[0])));
}

TEST_F(PhysicsSdkTest, CookedStreamsAreRefusedWhenShortOrForeign)
{
    const float Tri[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t Indices[] = {0, 1, 2};
    TriangleMeshDesc Desc;
    Desc.NumVertices = 3;
    Desc.NumTriangles = 1;
    Desc.Points = Tri;
    Desc.Triangles = Indices;
    // Three 16-bit indices of 2 bytes each; the flag below and this stride must agree.
    Desc.TriangleStrideBytes = 6;
    Desc.Flags = MF_16BitIndices;
    FMemoryStream Whole;
    ASSERT_TRUE(GetCookingLib(SdkVersion)->CookTriangleMesh(Desc, Whole));
    // An empty stream, one that breaks off after seven bytes and one that lacks just its last
    // byte. The last shows that the reader checks its data to the very end.
    for (size_t Cut : {size_t(0), size_t(7), Whole.Bytes.size() - 1})
    {
        FMemoryStream Short;
        Short.Bytes.assign(Whole.Bytes.begin(), Whole.Bytes.begin() + std::ptrdiff_t(Cut));
        EXPECT_EQ(TheSdk->CreateTriangleMesh(Short), nullptr) << Cut;
    }
    FMemoryStream Convex;
    Convex.Bytes = Whole.Bytes;
    EXPECT_EQ(TheSdk->CreateConvexMesh(Convex), nullptr); // a mesh is no hull
    // An index past the vertices is refused at cooking.
    const uint16_t Bad[] = {0, 1, 3};
    Desc.Triangles = Bad;
    // The mesh has three vertices, so 2 is the highest index allowed and the 3 in Bad is one too
    // many.
    FMemoryStream Refused;
    EXPECT_FALSE(GetCookingLib(SdkVersion)->CookTriangleMesh(Desc, Refused));
    // The cooking library checks its version as the SDK does and returns null for another one.
    EXPECT_EQ(GetCookingLib(0x02040000), nullptr);
}

TEST_F(PhysicsSdkTest, TriggersReportEnterAndLeave)
{
    ShapeDesc Zone;
    Zone.Type = ShapeBox;
    Zone.Dimensions = Vec3(1, 1, 1);
    Zone.ShapeFlags = SF_TriggerOnEnter | SF_TriggerOnLeave;
    Actor* Volume = StaticShape(Zone, Vec3(0, 0, 0));
    ASSERT_NE(Volume, nullptr);
    TheScene->SetGravity(Vec3(0, 0, 0));
    // The box starts outside the zone so that there is an entry to report. At 6 m/s it covers the
    // 1.8 m to first contact in 0.3 s, has left after 4.2 m at 0.7 s, and is near x = 3 after the
    // 60 steps if nothing slows it.
    Actor* Ball = DynamicBox(Vec3(-3, 0, 0), Vec3(0.2f, 0.2f, 0.2f));
    Ball->SetLinearVelocity(Vec3(6, 0, 0));
    Step(60);
    // Exactly two: the many frames spent inside the zone add no event.
    ASSERT_EQ(Events.Triggers.size(), 2u);
    EXPECT_EQ(Events.Triggers[0].TriggerShape, Volume->GetShapes()[0]);
    EXPECT_EQ(Events.Triggers[0].Status, uint32_t(TriggerEnter));
    EXPECT_EQ(Events.Triggers[1].Status, uint32_t(TriggerLeave));
    EXPECT_GT(Ball->GetGlobalPose().t.x, 2.0f); // passed through
}

} // namespace

namespace
{
TEST_F(PhysicsSdkTest, D6JointsHoldKeepTheirDescriptorAndGoWithTheirActors)
{
    Ground();
    Actor* Bob = DynamicBox(Vec3(0, 0, 5), Vec3(0.2f, 0.2f, 0.2f));
    Actor* Wall = StaticShape(
        [] {
            ShapeDesc S;
            S.Type = ShapeBox;
            S.Dimensions = Vec3(0.5f, 0.5f, 0.5f);
            return S;
        }(),
        Vec3(5, 0, 0.5f));
    ASSERT_NE(Bob, nullptr);
    // The bob hangs 1 m below a world anchor, its position locked, its angles free.
    D6JointDesc Hang;
    // Actors[1] stays unset, so LocalAnchor[1] is a point in the world. The bob's own anchor lies
    // at 5 + 1 = 6 as well, so the joint starts without an error to pull out.
    Hang.Actors[0] = Bob;
    Hang.LocalAnchor[0] = Vec3(0, 0, 1);
    Hang.LocalAnchor[1] = Vec3(0, 0, 6);
    Hang.XMotion = Hang.YMotion = Hang.ZMotion = D6Locked;

    struct FBad
    {
        const char* Name;
        D6JointDesc Desc;
    };
    std::vector<FBad> Bad;
    // Applies one change to a copy of Hang and files it under a name. Change is auto because one
    // of the lambdas captures Wall and could not be a plain function pointer.
    const auto With = [&](const char* Name, auto Change)
    {
        D6JointDesc D = Hang;
        Change(D);
        Bad.push_back({Name, D});
    };
    // Pi is about 3.1416, so -3.2 lies just outside the range while the upper limit of 1 is fine.
    With("twist below -pi", [](D6JointDesc& D) {
        D.TwistMotion = D6Limited;
        D.TwistLimitLow.Value = -3.2f;
        D.TwistLimitHigh.Value = 1.0f;
    });
    With("only a static actor", [&](D6JointDesc& D) { D.Actors[0] = Wall; });
    With("no actor", [](D6JointDesc& D) { D.Actors[0] = nullptr; });
    With("slerp with a locked angle", [](D6JointDesc& D) {
        D.Flags = D6F_SlerpDrive;
        D.Swing1Motion = D6Locked;
    });
    // A right angle is about 1.571 radians, so a limit of 2 lies past it.
    With("one limited swing past a right angle", [](D6JointDesc& D) {
        D.Swing1Motion = D6Limited;
        D.Swing1Limit.Value = 2.0f;
    });
    With("axis not perpendicular to normal", [](D6JointDesc& D) { D.LocalNormal[1] = Vec3(0.7f, 0.7f, 0); });
    With("no break force", [](D6JointDesc& D) { D.MaxForce = 0.0f; });
    for (const FBad& Case : Bad)
        EXPECT_EQ(TheScene->CreateJoint(Case.Desc), nullptr) << Case.Name;
    EXPECT_EQ(TheScene->GetNbJoints(), 0u);

    Joint* J = TheScene->CreateJoint(Hang);
    ASSERT_NE(J, nullptr);
    D6JointDesc Saved;
    J->SaveToDesc(Saved);
    EXPECT_TRUE(Saved == Hang);
    // A push sideways swings it; it stays 1 m from the anchor and never falls.
    Bob->SetLinearVelocity(Vec3(2.0f, 0, 0));
    // Checked after every step, since a joint that stretched for a moment and recovered would pass
    // a check at the end. At 2 m/s the bob climbs at most about 4 / 19.62 = 0.2 m, a gentle swing.
    for (int I = 0; I < 90; ++I)
    {
        Step(1);
        const Vec3 Arm = Bob->GetGlobalPose().t - Vec3(0, 0, 6);
        ASSERT_NEAR(Arm.Length(), 1.0f, 0.05f) << "step " << I;
    }
    EXPECT_FALSE(J->IsBroken());

    // Retuned from a changed descriptor; a bad one leaves it as it was.
    D6JointDesc Looser = Hang;
    Looser.ZMotion = D6Free;
    EXPECT_TRUE(J->LoadFromDesc(Looser));
    J->SaveToDesc(Saved);
    EXPECT_EQ(Saved.ZMotion, D6Free);
    // Bad[0] is the twist case. Its ZMotion is locked as in Hang, so if any of it were taken over,
    // the comparison with Looser below would fail.
    EXPECT_FALSE(J->LoadFromDesc(Bad[0].Desc));
    J->SaveToDesc(Saved);
    EXPECT_TRUE(Saved == Looser);
    // Free along Z, the bob now falls to the ground.
    Step(120);
    EXPECT_LT(Bob->GetGlobalPose().t.z, 1.0f);

    // The joint goes with its actor.
    TheScene->ReleaseActor(*Bob);
    EXPECT_EQ(TheScene->GetNbJoints(), 0u);
}
} // namespace

namespace
{
// A square sheet of N x N particles, Size metres wide, flat at height Z.
struct FSheet
{
    std::vector<Vec3> Points;
    std::vector<uint16_t> Triangles;
    uint32_t N;
    // Points go row by row with X fastest, so the particle at (X, Y) has index Y * N + X. For N =
    // 9 the corners are 0, 8, 72 and 80. N must be at least 2 because the spacing divides by N -
    // 1, and at most 256 for the indices to fit 16 bits.
    FSheet(uint32_t InN, float Size, float Z) : N(InN)
    {
        for (uint32_t Y = 0; Y < N; ++Y)
            for (uint32_t X = 0; X < N; ++X)
                Points.push_back(Vec3(Size * float(X) / float(N - 1), Size * float(Y) / float(N - 1), Z));
        for (uint32_t Y = 0; Y + 1 < N; ++Y)
            for (uint32_t X = 0; X + 1 < N; ++X)
            {
                // A and B are neighbours along X, C and D the ones above them in the next row. For
                // N = 3 the first square is 0, 1, 3, 4 and gives the triangles 0 1 4 and 0 4 3,
                // both facing +Z.
                const uint16_t A = uint16_t(Y * N + X), B = uint16_t(A + 1), C = uint16_t(A + N), D = uint16_t(C + 1);
                Triangles.insert(Triangles.end(), {A, B, D, A, D, C});
            }
    }
    // The descriptor points into this sheet's vectors and owns nothing, so the sheet must live
    // until the cooking is done. The strides are three floats of 4 bytes and three indices of 2
    // bytes.
    ClothMeshDesc Desc() const
    {
        ClothMeshDesc D;
        D.NumVertices = uint32_t(Points.size());
        D.NumTriangles = uint32_t(Triangles.size() / 3);
        D.PointStrideBytes = 12;
        D.TriangleStrideBytes = 6;
        D.Points = Points.data();
        D.Triangles = Triangles.data();
        D.Flags = MF_16BitIndices;
        return D;
    }
};
} // namespace

TEST_F(PhysicsSdkTest, ClothMeshesCookOnlyFromValidDescriptorsAndStreams)
{
    const FSheet Sheet(3, 1.0f, 0.0f);
    Cooking* Cook = GetCookingLib(SdkVersion);
    ASSERT_NE(Cook, nullptr);

    struct FCase
    {
        const char* Name;
        void (*Change)(ClothMeshDesc&);
    };
    const FCase Refused[] = {
        {"no points", [](ClothMeshDesc& D) { D.Points = nullptr; }},
        {"short point stride", [](ClothMeshDesc& D) { D.PointStrideBytes = 8; }},
        {"16-bit indices with 65536 vertices", [](ClothMeshDesc& D) { D.NumVertices = 65536; }},
        {"short triangle stride", [](ClothMeshDesc& D) { D.TriangleStrideBytes = 4; }},
        {"hardware target", [](ClothMeshDesc& D) { D.Target = 1; }},
        {"no triangles", [](ClothMeshDesc& D) { D.NumTriangles = 0; }},
    };
    for (const FCase& Case : Refused)
    {
        ClothMeshDesc D = Sheet.Desc();
        Case.Change(D);
        FMemoryStream Out;
        EXPECT_FALSE(Cook->CookClothMesh(D, Out)) << Case.Name;
        // A refusal must come before the first write, so that a caller is not left with half a
        // mesh in its stream.
        EXPECT_TRUE(Out.Bytes.empty()) << Case.Name;
    }

    FMemoryStream Out;
    ASSERT_TRUE(Cook->CookClothMesh(Sheet.Desc(), Out));
    ClothMesh* Mesh = TheSdk->CreateClothMesh(Out);
    ASSERT_NE(Mesh, nullptr);
    // 3 x 3 points, and 2 x 2 squares of two triangles with three indices: 24. Point 4 is the one
    // at X = 1, Y = 1, the middle of the sheet.
    EXPECT_EQ(Mesh->Points().size(), 9u);
    EXPECT_EQ(Mesh->Indices().size(), 24u);
    EXPECT_EQ(Mesh->Points()[4], Vec3(0.5f, 0.5f, 0.0f));

    // A stream cut short, or another mesh kind's, gives no mesh.
    FMemoryStream Short;
    Short.Bytes.assign(Out.Bytes.begin(), Out.Bytes.end() - 3);
    EXPECT_EQ(TheSdk->CreateClothMesh(Short), nullptr);
    FMemoryStream Foreign;
    TriangleMeshDesc Tri;
    // Copies the part that both descriptors share, so the same sheet is cooked as another kind of
    // mesh and the kind is what CreateClothMesh must refuse.
    static_cast<SimpleTriangleMesh&>(Tri) = Sheet.Desc();
    ASSERT_TRUE(Cook->CookTriangleMesh(Tri, Foreign));
    EXPECT_EQ(TheSdk->CreateClothMesh(Foreign), nullptr);
    // The same descriptor was cooked successfully above, so the refusal below can come only from
    // the script.
    ScriptFailure("Cooking.CookClothMesh");
    FMemoryStream Failed;
    EXPECT_FALSE(Cook->CookClothMesh(Sheet.Desc(), Failed));
}

TEST_F(PhysicsSdkTest, AClothHeldAtTwoCornersHangsWritesItsBuffersAndStopsWhenStatic)
{
    const FSheet Sheet(9, 1.0f, 2.0f);
    FMemoryStream Cooked;
    ASSERT_TRUE(GetCookingLib(SdkVersion)->CookClothMesh(Sheet.Desc(), Cooked));
    ClothMesh* Mesh = TheSdk->CreateClothMesh(Cooked);
    ASSERT_NE(Mesh, nullptr);

    // Larger than needed on purpose: 81 of the 100 vertices are used. The 8 x 8 squares give 128
    // triangles. The cloth writes through these pointers while it lives, so the vectors must not
    // be resized before it is released.
    std::vector<Vec3> Positions(100), Normals(100);
    std::vector<uint16_t> Indices(128 * 3);
    uint32_t NumVertices = 0, NumIndices = 0;
    ClothDesc Desc;
    Desc.Mesh = Mesh;
    Desc.Flags = CLF_Gravity | CLF_Bending | CLF_Damping | CLF_Visualization;
    Desc.Thickness = 0.01f;
    Desc.MeshData.VerticesPos = Positions.data();
    Desc.MeshData.VerticesNormal = Normals.data();
    Desc.MeshData.MaxVertices = 100;
    Desc.MeshData.NumVerticesPtr = &NumVertices;
    Desc.MeshData.Indices = Indices.data();
    Desc.MeshData.IndicesStride = 2;
    Desc.MeshData.MaxIndices = uint32_t(Indices.size());
    Desc.MeshData.NumIndicesPtr = &NumIndices;
    Desc.MeshData.Flags = CMD_16BitIndices;

    // Invalid descriptors give no cloth.
    ClothDesc Bad = Desc;
    Bad.TearFactor = 1.0f;
    EXPECT_EQ(TheScene->CreateCloth(Bad), nullptr);
    // Starts again from the good descriptor, so that the missing mesh is the one thing wrong this
    // time.
    Bad = Desc;
    Bad.Mesh = nullptr;
    EXPECT_EQ(TheScene->CreateCloth(Bad), nullptr);

    Cloth* Sheet1 = TheScene->CreateCloth(Desc);
    ASSERT_NE(Sheet1, nullptr);
    // Counts the cloths that use the mesh; the two refused creations must not have raised it.
    EXPECT_EQ(Mesh->GetCount(), 1u);
    EXPECT_EQ(TheScene->GetNbCloths(), 1u);
    // The buffers are filled by the creation itself, before the first step.
    EXPECT_EQ(NumVertices, 81u);
    EXPECT_EQ(NumIndices, 128u * 3u);
    // The second triangle of the first square is A, D, C, here 0, 10, 9, so entries 3 and 5 are 0
    // and 9.
    EXPECT_EQ(Indices[3], 0u);
    EXPECT_EQ(Indices[5], 9u);

    // Two small static boxes hold the corners (0, 0) and (1, 0).
    ShapeDesc Holder;
    // Particles are 1 / 8 = 0.125 m apart, so a box reaching 0.03 from its centre encloses the
    // corner particle and none of its neighbours.
    Holder.Type = ShapeBox;
    Holder.Dimensions = Vec3(0.03f, 0.03f, 0.03f);
    Actor* Left = StaticShape(Holder, Vec3(0.0f, 0.0f, 2.0f));
    Actor* Right = StaticShape(Holder, Vec3(1.0f, 0.0f, 2.0f));
    Sheet1->AttachToShape(Left->GetShapes()[0], 0);
    Sheet1->AttachToShape(Right->GetShapes()[0], 0);
    Step(180);

    EXPECT_NEAR(Positions[0].z, 2.0f, 1e-4f);
    EXPECT_NEAR(Positions[8].x, 1.0f, 1e-4f);
    EXPECT_NEAR(Positions[8].z, 2.0f, 1e-4f);
    // The free edge hangs below the held one, still about a sheet's length
    // from it (it may swing).
    const Vec3 FarEdge = Positions[80];
    EXPECT_LT(FarEdge.z, 1.6f);
    // Particles 80 and 8 are the two ends of one side of the sheet, as are 72 and 0. The distance
    // shows that the cloth hangs without stretching much beyond its 1 m.
    EXPECT_NEAR((Positions[80] - Positions[8]).Length(), 1.0f, 0.15f);
    EXPECT_NEAR((Positions[72] - Positions[0]).Length(), 1.0f, 0.15f);
    // A second way to the same data, with the 12-byte stride of a Vec3. It must agree exactly with
    // the buffer that the cloth writes.
    std::vector<Vec3> Read(81);
    Sheet1->GetPositions(Read.data(), 12);
    EXPECT_EQ(Read[80], FarEdge);
    const Bounds3 Bounds = Sheet1->GetWorldBounds();
    EXPECT_NEAR(Bounds.Max.z, 2.0f, 0.01f);
    EXPECT_NEAR(Bounds.Min.z, FarEdge.z, 0.05f);

    // A ray across the hanging sheet hits it near its middle particle.
    Vec3 Hit;
    uint32_t Vertex = 0;
    // The ray starts 2 m in front of the sheet at x = 0.5, which is column 4 of the columns 0.125
    // apart. The row depends on the swing, so only the column, Vertex % 9, is checked.
    ASSERT_TRUE(Sheet1->Raycast(Ray{Vec3(0.5f, 2.0f, 1.5f), Vec3(0, -1, 0)}, Hit, Vertex));
    EXPECT_NEAR(Hit.x, 0.5f, 1e-4f);
    EXPECT_LT(Hit.y, 0.5f);
    EXPECT_EQ(Vertex % 9, 4u);
    EXPECT_FALSE(Sheet1->Raycast(Ray{Vec3(3.0f, 2.0f, 1.5f), Vec3(0, -1, 0)}, Hit, Vertex));

    // A push changes a free particle's velocity; a held one does not move.
    std::vector<Vec3> Before(81), After(81);
    // The free particles are still moving, so the push is measured as the difference between two
    // readings with no step between them.
    Sheet1->GetVelocities(Before.data(), 12);
    Sheet1->AddForceAtVertex(Vec3(0, 5, 0), 80, VelocityChange);
    Sheet1->AddForceAtVertex(Vec3(0, 5, 0), 0, VelocityChange);
    Sheet1->GetVelocities(After.data(), 12);
    EXPECT_NEAR(After[80].y - Before[80].y, 5.0f, 1e-4f);
    EXPECT_EQ(After[0], Before[0]);
    Step(2);
    EXPECT_NEAR(Positions[0].y, 0.0f, 1e-5f);

    // Static: the particles stay where they are until the flag is cleared.
    Sheet1->SetFlags(Sheet1->GetFlags() | CLF_Static);
    // A copy, because the steps below write into Positions.
    const Vec3 Frozen = Positions[80];
    Step(30);
    EXPECT_EQ(Positions[80], Frozen);
    // Clears this one bit and keeps the gravity, bending and damping flags the cloth was made
    // with.
    Sheet1->SetFlags(Sheet1->GetFlags() & ~CLF_Static);
    Step(5);
    EXPECT_NE(Positions[80], Frozen);

    // Freed corners let the sheet fall; a released actor frees what it held.
    TheScene->ReleaseActor(*Left);
    // The right box is still in the scene, so its corner has to be freed by hand; the left one
    // went with its actor.
    Sheet1->FreeVertex(8);
    Step(30);
    EXPECT_LT(Positions[0].z, 1.9f);
    EXPECT_LT(Positions[8].z, 1.9f);

    // The cloth goes before its mesh. The count has to be back at 0 when the mesh is released, and
    // the buffers above are not written after this.
    TheScene->ReleaseCloth(*Sheet1);
    EXPECT_EQ(TheScene->GetNbCloths(), 0u);
    EXPECT_EQ(Mesh->GetCount(), 0u);
    TheSdk->ReleaseClothMesh(*Mesh);
}

TEST_F(PhysicsSdkTest, AClothFallsOntoABoxAndRestsOnIt)
{
    const FSheet Sheet(7, 0.6f, 1.0f);
    FMemoryStream Cooked;
    ASSERT_TRUE(GetCookingLib(SdkVersion)->CookClothMesh(Sheet.Desc(), Cooked));
    ClothDesc Desc;
    Desc.Mesh = TheSdk->CreateClothMesh(Cooked);
    Desc.Flags = CLF_Gravity | CLF_Damping;
    // Moves the sheet, which spans 0 to 0.6, so that it lies centred over the origin from -0.3 to
    // 0.3.
    Desc.GlobalPose.t = Vec3(-0.3f, -0.3f, 0.0f);
    Cloth* Sheet1 = TheScene->CreateCloth(Desc);
    ASSERT_NE(Sheet1, nullptr);
    ShapeDesc Table;
    Table.Type = ShapeBox;
    // The table's top is at 0.25 + 0.25 = 0.5 and reaches 0.5 to each side, past the sheet's 0.3,
    // so no edge hangs over. The 0.5 m fall takes about 0.32 s of the two seconds simulated, and
    // the whole cloth must then lie near 0.5.
    Table.Dimensions = Vec3(0.5f, 0.5f, 0.25f);
    StaticShape(Table, Vec3(0, 0, 0.25f));
    Step(120);
    const Bounds3 B = Sheet1->GetWorldBounds();
    EXPECT_GT(B.Min.z, 0.4f);
    EXPECT_LT(B.Max.z, 0.6f);
}

TEST_F(PhysicsSdkTest, AQueryOnlySceneFindsMovedShapesWhereTheyAreNow)
{
    SceneDesc Desc;
    // This scene is not stepped once in the test: moves must reach the queries without a
    // simulation to carry them over.
    Desc.QueryOnly = true;
    Scene* Queries = TheSdk->CreateScene(Desc);
    ASSERT_NE(Queries, nullptr);
    ShapeDesc Box;
    Box.Type = ShapeBox;
    Box.Dimensions = Vec3(0.5f, 0.5f, 0.5f);
    std::vector<Actor*> Proxies;
    // Twenty boxes from x = 0 to 57, 3 m apart and 1 m wide, so two neighbours in the row leave 2
    // m free.
    for (int32_t I = 0; I < 20; ++I)
    {
        ActorDesc A;
        A.Shapes = {&Box};
        A.GlobalPose.t = Vec3(float(I) * 3.0f, 0, 0);
        Proxies.push_back(Queries->CreateActor(A));
        ASSERT_NE(Proxies.back(), nullptr);
    }
    // Counts the shapes whose bounds meet a 0.2 m cube. The buffer of 4 is larger than the highest
    // count expected, 2, so a stale extra entry would show up and not be cut off.
    const auto CountIn = [&](const Vec3& Center)
    {
        Bounds3 B;
        B.Min = Center - Vec3(0.1f, 0.1f, 0.1f);
        B.Max = Center + Vec3(0.1f, 0.1f, 0.1f);
        Shape* Found[4];
        return Queries->OverlapAABBShapes(B, AllShapes, 4, Found, nullptr, 0xFFFFFFFFu, nullptr, false);
    };
    // Moved many times, into the row and above it: every query sees the
    // last place only (even steps land inside another box of the row).
    Actor* Mover = Proxies[0];
    Vec3 Previous(0, 0, 0);
    // Odd steps go to z = 2 above a gap, even steps into a box: step 1 to x = 1.5, step 2 to x = 3
    // where box 1 stands, step 38 to x = 57 where the last one stands.
    for (int32_t Step = 1; Step <= 38; ++Step)
    {
        const bool bInRow = Step % 2 == 0;
        const Vec3 To(float(Step) * 1.5f, 0.0f, bInRow ? 0.0f : 2.0f);
        Mover->SetGlobalPosition(To);
        // In the row the mover and the box that lives there are both found, above it the mover
        // alone.
        EXPECT_EQ(CountIn(To), bInRow ? 2u : 1u) << Step;
        // The place just left keeps its resident if it was in the row, otherwise nothing. Step 1
        // is the exception: the mover itself was the resident of the origin, so that place is
        // empty afterwards.
        EXPECT_EQ(CountIn(Previous), Previous.z == 0.0f && Step > 1 ? 1u : 0u) << Step;
        Previous = To;
    }
    EXPECT_EQ(CountIn(Vec3(0, 0, 0)), 0u);
    RaycastHit Hit;
    // The last move ended at x = 57, inside the last box of the row. Both have their near face at
    // y = -0.5, so from y = -5 either is 4.5 away, and the test expects the mover to be the one
    // returned.
    const Vec3 Last = Mover->GetGlobalPose().t;
    Shape* Hitted = Queries->RaycastClosestShape(Ray{Last + Vec3(0, -5, 0), Vec3(0, 1, 0)}, AllShapes, Hit,
                                                 0xFFFFFFFFu, 10.0f, RC_Shape | RC_Distance, nullptr);
    ASSERT_NE(Hitted, nullptr);
    EXPECT_EQ(&Hitted->GetActor(), Mover);
    EXPECT_NEAR(Hit.Distance, 4.5f, 1e-4f);
    TheSdk->ReleaseScene(*Queries);
}
