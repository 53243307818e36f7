// The script events the game classes share: each argument reaches its
// parameter in declaration order (bytes, floats, vectors, objects and the
// trailing flag), and an object without the event, or no object, is left alone.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "game/GameCalls.h"
#include "pawn/core/PawnClasses.h"

#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

using namespace ScriptAsm;

namespace
{
// Asks the property for the address of its element 0 inside the object's memory and views those
// bytes as T. Nothing checks the type, so T must match the property's storage: uint8_t for a byte
// property, int32_t for an int property.
template <class T>
T& MemberIn(UObject* Object, const UProperty* Property)
{
    return *reinterpret_cast<T*>(const_cast<UProperty*>(Property)->ElementIn(reinterpret_cast<uint8_t*>(Object), 0));
}

// A class whose three events copy every parameter into a member of the same kind.
class GameCallsTest : public LevelTest
{
protected:
    // One parameter and the member that receives it; Install turns each pair into one script
    // assignment.
    struct FCopy
    {
        UProperty* Param;
        UProperty* Member;
    };

    // Adds a parameter and a member of the same property class, the member named with a "Got"
    // prefix, so "Kind" is read back from "GotKind". Parameters are laid out in the order of these
    // calls, so that order must match the event's arguments.
    template <class T>
    void Declare(FScriptClassBuilder& B, FScriptFunctionBuilder& F, const char16_t* Name, std::vector<FCopy>& Copies)
    {
        T* Param = F.Param<T>(Name);
        std::u16string MemberName = std::u16string(u"Got") + Name;
        // The name's characters live in Names, so the pointer handed to the builder stays valid
        // after this function returns.
        T* Member = B.Member<T>(Names.emplace_back(MemberName).c_str());
        if constexpr (std::is_same_v<T, UStructProperty>)
        {
            // Parameter and member must name the same struct, since the script assigns one to the
            // other as a whole vector.
            Param->StructType = VectorStruct;
            Member->StructType = VectorStruct;
        }
        if constexpr (std::is_same_v<T, UObjectProperty>)
        {
            Param->ObjectClass = UObject::StaticClass();
            Member->ObjectClass = UObject::StaticClass();
        }
        Copies.push_back({Param, Member});
        Members[MemberName] = Member;
    }

    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        Class = MakeActorClass(u"CallSink", {},
                               [this](FScriptClassBuilder& B)
                               {
                                   FScriptFunctionBuilder& Local = B.Function(u"ToClientLocal");
                                   Declare<UObjectProperty>(B, Local, u"Definition", LocalCopies);
                                   Declare<UByteProperty>(B, Local, u"Switch", LocalCopies);
                                   Declare<UByteProperty>(B, Local, u"Index", LocalCopies);
                                   Declare<UByteProperty>(B, Local, u"Kind", LocalCopies);
                                   Declare<UFloatProperty>(B, Local, u"Lifetime", LocalCopies);
                                   Declare<UObjectProperty>(B, Local, u"Related1", LocalCopies);
                                   Declare<UObjectProperty>(B, Local, u"Related2", LocalCopies);
                                   Declare<UObjectProperty>(B, Local, u"Related3", LocalCopies);
                                   // The trailing flag is declared as a full int property, which
                                   // is why the test reads it back as int32_t.
                                   Declare<UIntProperty>(B, Local, u"PlaySound", LocalCopies);
                                   // Install walks the list as it stands, so it has to follow the
                                   // last Declare of its event; a parameter declared later would
                                   // never be copied.
                                   Install(Local, LocalCopies);
                                   FScriptFunctionBuilder& Impact = B.Function(u"AddImpact");
                                   Declare<UObjectProperty>(B, Impact, u"ImpactType", ImpactCopies);
                                   Declare<UByteProperty>(B, Impact, u"SurfaceKind", ImpactCopies);
                                   Declare<UByteProperty>(B, Impact, u"MaterialKind", ImpactCopies);
                                   Declare<UStructProperty>(B, Impact, u"HitLocation", ImpactCopies);
                                   Declare<UStructProperty>(B, Impact, u"HitNormal", ImpactCopies);
                                   Declare<UStructProperty>(B, Impact, u"ShotDirection", ImpactCopies);
                                   Declare<UObjectProperty>(B, Impact, u"Instigator", ImpactCopies);
                                   Install(Impact, ImpactCopies);
                                   FScriptFunctionBuilder& Reload = B.Function(u"serverReloadAllCharge");
                                   Declare<UIntProperty>(B, Reload, u"Charge", ReloadCopies);
                                   Install(Reload, ReloadCopies);
                               });
        Sink = Spawn(Class);
        ASSERT_NE(Sink, nullptr);
    }

    // Writes the event's body: for each pair an assignment with the member as destination and the
    // parameter as source, then an empty return.
    static void Install(FScriptFunctionBuilder& F, const std::vector<FCopy>& Copies)
    {
        FScriptAssembler Code;
        for (const FCopy& Copy : Copies)
            Code.Assign().Instance(Copy.Member).Local(Copy.Param);
        Code.ReturnNothing();
        F.Code(Code);
    }

    // Reads from Sink only, so a test must send its event to Sink. A name that was never declared
    // makes at() throw instead of reading a wrong address.
    template <class T>
    T Got(const char16_t* Name)
    {
        return MemberIn<T>(Sink, Members.at(std::u16string(u"Got") + Name));
    }

    UClass* Class = nullptr;
    AActor* Sink = nullptr;
    std::vector<FCopy> LocalCopies, ImpactCopies, ReloadCopies;
    // A deque, because growing it at the end leaves existing strings where they are. In a vector,
    // reallocation could move short strings and leave earlier c_str() pointers dangling.
    std::deque<std::u16string> Names;
    std::map<std::u16string, UProperty*> Members;
};
} // namespace

TEST_F(GameCallsTest, EveryArgumentReachesItsParameter)
{
    AActor* A = Spawn(Class);
    AActor* B = Spawn(Class);
    // Neighbouring arguments differ, so a shifted or swapped parameter shows up: the objects run
    // B, null, A, and 200 would turn negative if the byte were treated as signed.
    SendToClientLocal(Sink, FLocalMessageCall{A, 3, 200, 7, 2.5f, B, nullptr, A, true});
    EXPECT_EQ(Got<UObject*>(u"Definition"), A);
    EXPECT_EQ(Got<uint8_t>(u"Switch"), 3);
    EXPECT_EQ(Got<uint8_t>(u"Index"), 200);
    EXPECT_EQ(Got<uint8_t>(u"Kind"), 7);
    EXPECT_FLOAT_EQ(Got<float>(u"Lifetime"), 2.5f);
    EXPECT_EQ(Got<UObject*>(u"Related1"), B);
    EXPECT_EQ(Got<UObject*>(u"Related2"), nullptr);
    EXPECT_EQ(Got<UObject*>(u"Related3"), A);
    // Only the lowest bit is compared; the other bits of the int are left open.
    EXPECT_EQ(Got<int32_t>(u"PlaySound") & 1, 1);

    SendAddImpact(Sink, FImpactCall{AActor::StaticClass(), 4, 9, FVector(1, 2, 3), FVector(0, 0, 1), FVector(1, 0, 0), B});
    EXPECT_EQ(Got<UObject*>(u"ImpactType"), AActor::StaticClass());
    EXPECT_EQ(Got<uint8_t>(u"SurfaceKind"), 4);
    EXPECT_EQ(Got<uint8_t>(u"MaterialKind"), 9);
    EXPECT_EQ(Got<FVector>(u"HitLocation"), FVector(1, 2, 3));
    EXPECT_EQ(Got<FVector>(u"HitNormal"), FVector(0, 0, 1));
    EXPECT_EQ(Got<FVector>(u"ShotDirection"), FVector(1, 0, 0));
    EXPECT_EQ(Got<UObject*>(u"Instigator"), B);

    // A negative charge shows that the sign survives the call.
    SendServerReloadAllCharge(Sink, -5);
    EXPECT_EQ(Got<int32_t>(u"Charge"), -5);
}

TEST_F(GameCallsTest, MissingEventsAndTargetsDoNothing)
{
    // This actor's class lacks the three events, so each call has to find that out and return
    // without running script.
    AActor* Plain = Spawn(TestActorClass());
    SendToClientLocal(Plain, FLocalMessageCall{});
    SendAddImpact(Plain, FImpactCall{});
    SendServerReloadAllCharge(Plain, 1);
    SendToClientLocal(nullptr, FLocalMessageCall{});
    SendAddImpact(nullptr, FImpactCall{});
    SendServerReloadAllCharge(nullptr, 1);
    // The sink kept its zeroed members.
    EXPECT_EQ(Got<int32_t>(u"Charge"), 0);
    EXPECT_EQ(Got<UObject*>(u"Definition"), nullptr);
}

TEST_F(GameCallsTest, DistancesToTheLocalPlayerTakeTheNearerOfPawnAndController)
{
    AActor* Target = Spawn(Class, nullptr, FVector(0, 0, 10));
    // The fixture's stand-in is no controller: no local player.
    EXPECT_FLOAT_EQ(PlanarDistanceToLocalPlayer(Target), 0.0f);
    EXPECT_FLOAT_EQ(HeightDifferenceToLocalPlayer(Target), 0.0f);

    auto* Controller = static_cast<AController*>(Spawn(APlayerController::StaticClass(), nullptr, FVector(300, 400, 0)));
    Info->LocalPlayerController = Controller;
    // The controller alone is 500 units away in the plane, yet the answer stays 0 until it has a
    // pawn.
    EXPECT_FLOAT_EQ(PlanarDistanceToLocalPlayer(Target), 0.0f); // no pawn yet
    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(60, 80, 250)));
    ASSERT_NE(Pawn, nullptr);
    Controller->Pawn = Pawn;
    // Positions are set directly, so the expected numbers rest on these three lines and not on
    // where spawning left the actors.
    Target->msPosition.Location = FVector(0, 0, 10);
    Controller->msPosition.Location = FVector(300, 400, 0);
    Pawn->msPosition.Location = FVector(60, 80, 250);
    // The pawn is at sqrt(60² + 80²) = 100 and the controller at 500, so the smaller wins.
    EXPECT_NEAR(PlanarDistanceToLocalPlayer(Target), 100.0f, 1e-3f);
    // Height is measured to the pawn, 250 - 10 = 240, although the controller is only 10 units off
    // in height.
    EXPECT_NEAR(HeightDifferenceToLocalPlayer(Target), 240.0f, 1e-3f);
    Controller->msPosition.Location = FVector(6, 8, -999); // the controller nearer; height ignored
    // Now the controller gives sqrt(6² + 8²) = 10 against the pawn's 100; its height of -999 plays
    // no part.
    EXPECT_NEAR(PlanarDistanceToLocalPlayer(Target), 10.0f, 1e-3f);
    Pawn->msPosition.Location = FVector(0, 0, -30);
    // The result is the absolute difference, |-30 - 10| = 40, and again comes from the pawn: the
    // controller would give 1009.
    EXPECT_NEAR(HeightDifferenceToLocalPlayer(Target), 40.0f, 1e-3f);
}

TEST_F(GameCallsTest, ScriptTickSkipsActorsBeingDestroyedAndCastsFollowSuperClasses)
{
    UClass* Ticking = MakeActorClass(u"TickingSink", {EActorEvent::Tick});
    AActor* Live = Spawn(Ticking);
    AActor* Dying = Spawn(Ticking);
    // Only the flag is set, so the actor still exists and its event count can be read below. It is
    // cleared again once the counts are checked.
    Dying->ActorFlags |= AF_DeleteMe;
    CallScriptTick(Live, 0.1f);
    CallScriptTick(Dying, 0.1f);
    CallScriptTick(nullptr, 0.1f);
    EXPECT_EQ(CountEvents(Live, u"Tick"), 1);
    EXPECT_EQ(CountEvents(Dying, u"Tick"), 0);
    Dying->ActorFlags &= ~AF_DeleteMe;

    UClass* Manager = MakeActorClass(u"InventoryManager", {});
    // Manager is passed as the super class, so the cast of Child must climb one step up the class
    // chain to succeed.
    UClass* Derived = MakeActorClass(u"MercInventoryManager", {}, {}, Manager);
    AActor* Base = Spawn(Manager);
    AActor* Child = Spawn(Derived);
    EXPECT_EQ(CastToInventoryManager(Base), Base);
    EXPECT_EQ(CastToInventoryManager(Child), Child);
    // An actor of an unrelated class gives null, just as a null actor does.
    EXPECT_EQ(CastToInventoryManager(Live), nullptr);
    EXPECT_EQ(CastToInventoryManager(nullptr), nullptr);
    EXPECT_EQ(CastToBitmapAnimation(Child), nullptr);
}
