// The pawn's replication list: which of its properties a channel update
// names, by the pawn's role, the actor's net-dirty and net-owner bits, its
// state and the values the list prepares; the object rule of references;
// and the relevance natives of a client.

#include "PawnTestSupport.h"

#include "engine/actor/ModuleReplication.h"
#include "engine/actor/PawnTypes.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnReplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace ScriptAsm;

namespace
{
// Every property the pawn's list may name, as the script side declares them.
const char16_t* const IntRows[] = {u"iCurrentGE", u"iPreviousGE", u"LastRootMotionAction", u"Health", u"iCoopType"};
// The rows are split by value type because SetUp declares every name of an array with one property
// class. A name in the wrong array would be given the wrong storage, and a test reading it through
// Value would then use the wrong type.
const char16_t* const FloatRows[] = {u"RootMotionFrame", u"fVolumeForBeep", u"fTimeConnection"};
const char16_t* const ByteRows[] = {u"InitWeaponLoaded", u"WeaponLoaded", u"PawnState", u"m_interactionType",
                                    u"PoisonAction", u"JAM_state", u"FlaB_State", u"CurrentVisionMode"};
const char16_t* const FlagRows[] = {u"bIsStopped", u"ReplicateRoll", u"bSpeedDown", u"bSpeedDownDeceleration",
                                    u"bReadyForRappel", u"bReadyForShortLadder", u"bReadyForHoistClimb",
                                    u"bIsHackingOnPipe", u"bZipLineSpeed", u"bZipLineSlow", u"bHackingHandAnimation",
                                    u"bInBinocular", u"bIsCrouched", u"bLifeIsUpgrading", u"bStickyShocking",
                                    u"bCanPlaySoundTorch"};
const char16_t* const ReferenceRows[] = {u"TorchLight", u"GrabbingPawn", u"PawnGrabbed", u"PawnCoop",
                                         u"HackedActor", u"PlayerReplicationInfo", u"Controller"};
const char16_t* const VectorRows[] = {u"InitLocation", u"m_ipLeftHandIkLocation", u"m_ipRightHandIkLocation"};

// Stands in for the channel when the list meets an object reference. bCanSend is the answer a test
// wants for any object. bStayDirty records that the list reported a reference it could not name;
// the fake itself does not clear it, so a test resets it, directly or through TakeRecent, before
// looking again.
class FFakeReferences final : public FRepReferenceContext
{
public:
    bool CanSendObject(UObject*) override { return bCanSend; }
    void MarkUnmappedReference() override { bStayDirty = true; }
    bool bCanSend = true;
    bool bStayDirty = false;
};

// Builds a spy class that declares all the rows as replicated, then compares a live pawn with a
// byte copy of its earlier self. A test usually calls TakeRecent, changes the pawn and calls List,
// which names the rows the pawn would send for that difference.
class PawnReplicationTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        // Cleared here before the class is built and again in TearDown, so that nothing cached for
        // one test's class reaches the next.
        ResetModuleReplicationCache();
        UStruct* Vector = VectorStruct;
        // The class has to be in place before the spawn below, since the rows are looked up by
        // name on the spawned pawn's own class.
        SpyClass = MakeActorClass(
            u"ReplicatedSpy", {},
            [Vector](FScriptClassBuilder& B)
            {
                for (const char16_t* Name : IntRows)
                    B.Member<UIntProperty>(Name, PropReplicated);
                for (const char16_t* Name : FloatRows)
                    B.Member<UFloatProperty>(Name, PropReplicated);
                for (const char16_t* Name : ByteRows)
                    B.Member<UByteProperty>(Name, PropReplicated);
                for (const char16_t* Name : FlagRows)
                    B.Member<UBoolProperty>(Name, PropReplicated);
                for (const char16_t* Name : ReferenceRows)
                    B.Member<UObjectProperty>(Name, PropReplicated)->ObjectClass = AActor::StaticClass();
                for (const char16_t* Name : VectorRows)
                    B.Member<UStructProperty>(Name, PropReplicated)->StructType = Vector;
            },
            APawnSpy::StaticClass());
        Pawn = SpawnPawn(true, 0.0f, 0.0f);
        ASSERT_NE(Pawn, nullptr);
        // Starts every test from a clean update that is neither dirty, nor to the owner, nor the
        // first one; a test turns on just the bits it is about.
        Pawn->msNetwork.NetFlags &= ~(NF_NetDirty | NF_NetOwner | NF_InitialReplication);
        Other = SpawnPawn(false, 300.0f, 0.0f);
    }

    void TearDown() override
    {
        ResetModuleReplicationCache();
        PawnTest::TearDown();
    }

public:
    // Looks the row up on the current pawn's class, as a test may replace Pawn. The name must come
    // from the row arrays: Value and SetFlag use the result without a check.
    UProperty* Property(const char16_t* Name) const { return FindNamedProperty(Pawn->GetClass(), Name); }
    template <class T>
    T& Value(const char16_t* Name)
    {
        // Reads the pawn's memory at the row's offset. Nothing checks T against the row, so the
        // caller has to match them: int32_t for Health, uint8_t for JAM_state, AActor* for
        // Controller.
        return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(Pawn) + Property(Name)->ValueOffset);
    }
    void SetFlag(const char16_t* Name, bool bOn)
    {
        // A flag goes through its property and not through Value, because bool properties can
        // share one word and differ only by their bit mask.
        auto* Flag = Cast<UBoolProperty>(Property(Name));
        Flag->SetValue(reinterpret_cast<uint8_t*>(Pawn) + Flag->ValueOffset, bOn);
    }

    // The channel's copy after a dirty update: what the client now holds.
    void TakeRecent()
    {
        // The flags are changed only for the List call and put back afterwards, so a test finds
        // the bits it had set.
        const uint32_t Saved = Pawn->msNetwork.NetFlags;
        Pawn->msNetwork.NetFlags |= NF_NetDirty;
        // Called for its side effect, the names are dropped: the list writes prepared values such
        // as InitWeaponLoaded into the pawn. It has to run before the bytes are copied, or those
        // values would show up as changes in the next list.
        List();
        Pawn->msNetwork.NetFlags = Saved;
        UClass* Class = Pawn->GetClass();
        // List sizes its buffer by the same larger-of-two rule; the two have to stay equal for the
        // copy to cover every offset compared.
        const size_t Bytes = size_t(std::max(Class->GetValueBlockSize(), Class->GetDefaultsCount()));
        const auto* Bytes0 = reinterpret_cast<const uint8_t*>(Pawn);
        Recent.assign(Bytes0, Bytes0 + Bytes);
        // The list above may have reported a reference, which would otherwise look like a result
        // of the test's next step.
        References.bStayDirty = false;
    }

    // The names of the pawn's own rows in one list.
    std::set<std::u16string> List()
    {
        // Room for the indices the pawn writes, with a wide margin over one entry per slot; the
        // builder is given no capacity, so the buffer must be large enough beforehand.
        std::vector<int32_t> Indices(Pawn->GetClass()->RepSlots.Num() * 2 + 64);
        UClass* Class = Pawn->GetClass();
        // The builder gets a scratch copy, so Recent stays the same however often a test lists.
        std::vector<uint8_t> Copy = Recent;
        // Before the first TakeRecent Recent is empty, and this fills the buffer with zeros: the
        // pawn is then compared with a client that holds nothing.
        Copy.resize(size_t(std::max(Class->GetValueBlockSize(), Class->GetDefaultsCount())));
        // The return value points one past the last index written, so an empty list gives End
        // equal to the start of Indices.
        const int32_t* End = Pawn->BuildReplicationList(Copy.data(), Indices.data(), &References);
        std::set<std::u16string> Names;
        for (const int32_t* It = Indices.data(); It != End; ++It)
        {
            const FRepSlot& Slot = Pawn->GetClass()->RepSlots[*It];
            // Keeps only rows declared by the spy class itself. Slots inherited from the native
            // classes, such as the actor's own, may be listed too but are not what these tests
            // state. The set also drops order and duplicates.
            if (Slot.Property && Slot.Property->GetOuter() == Pawn->GetClass())
                Names.insert(Slot.Property->GetName());
        }
        return Names;
    }

    APawn* Pawn = nullptr;
    APawn* Other = nullptr;
    // Raw bytes of the pawn as of the last TakeRecent. They belong to one pawn, so they must be
    // cleared when Pawn is replaced.
    std::vector<uint8_t> Recent;
    FFakeReferences References;
};

using FNames = std::set<std::u16string>;

// One row of the table: Change is applied after the copy is taken, so it is the whole difference
// between pawn and client, and Expected is the complete set of names, not a subset.
struct FListCase
{
    const char* Label;
    uint32_t NetFlags; // NF_NetDirty, NF_NetOwner
    uint8_t Role;
    std::function<void(PawnReplicationTest&, APawn*)> Change;
    FNames Expected;
};

// The cases come mostly in pairs that differ in one condition, such as the dirty bit, the owner
// bit, the state or the spy flag, so a failing half shows which condition broke.
TEST_F(PawnReplicationTest, ListsEachRowUnderItsConditions)
{
    const FListCase Cases[] = {
        {"nothing changed, clean", 0, ROLE_Authority, [](PawnReplicationTest&, APawn*) {}, {}},
        {"nothing changed, dirty: the crouch flag always goes", NF_NetDirty, ROLE_Authority, [](PawnReplicationTest&, APawn*) {},
         {u"bIsCrouched"}},
        {"health goes with every authority update", 0, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*) { T.Value<int32_t>(u"Health") = 40; }, {u"Health"}},
        {"a client's copy lists nothing of the pawn", NF_NetDirty, ROLE_SimulatedProxy,
         [](PawnReplicationTest& T, APawn*) { T.Value<int32_t>(u"Health") = 40; }, {}},
        {"the current element only while dirty", 0, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*) { T.Value<int32_t>(u"iCurrentGE") = 7; }, {}},
        {"the current element while dirty", NF_NetDirty, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*) { T.Value<int32_t>(u"iCurrentGE") = 7; }, {u"iCurrentGE", u"bIsCrouched"}},
        {"a moved pawn sends its start location", NF_NetDirty, ROLE_Authority,
         [](PawnReplicationTest&, APawn* P) { P->msPosition.Location.X += 50.0f; }, {u"InitLocation", u"bIsCrouched"}},
        {"root motion action outside the root-motion state stays", NF_NetDirty, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*) { T.Value<int32_t>(u"LastRootMotionAction") = 12; }, {u"bIsCrouched"}},
        {"root motion action in the root-motion state", NF_NetDirty, ROLE_Authority,
         [](PawnReplicationTest& T, APawn* P)
         {
             // The state is needed to let the action through. PawnState is a row as well, yet this
             // change is not expected to list it.
             P->PawnState = PawnStates::RootMotion;
             T.Value<int32_t>(u"LastRootMotionAction") = 12;
         },
         {u"LastRootMotionAction", u"bIsCrouched"}},
        {"a roll sends its action and the roll flag", NF_NetDirty, ROLE_Authority,
         [](PawnReplicationTest&, APawn* P) { P->PawnFlags |= 1u << 5; }, {u"LastRootMotionAction", u"ReplicateRoll", u"bIsCrouched"}},
        {"binoculars of a spy", NF_NetDirty, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*) { T.SetFlag(u"bInBinocular", true); }, {u"bInBinocular", u"bIsCrouched"}},
        {"binoculars of a mercenary stay", NF_NetDirty, ROLE_Authority,
         [](PawnReplicationTest& T, APawn* P)
         {
             // Only the spy flag is cleared. The pawn is still of the spy class, so its rows exist
             // and the flag alone makes the difference.
             P->bIsSpy = 0;
             T.SetFlag(u"bInBinocular", true);
         },
         {u"bIsCrouched"}},
        {"the controller goes to its owner only", 0, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*) { T.Value<AActor*>(u"Controller") = T.Other; }, {}},
        {"the controller to the owner", NF_NetOwner, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*) { T.Value<AActor*>(u"Controller") = T.Other; }, {u"Controller"}},
        {"a grab partner while dirty", NF_NetDirty, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*) { T.Value<AActor*>(u"PawnGrabbed") = T.Other; },
         {u"PawnGrabbed", u"bIsCrouched"}},
        {"effects and flags of the authority group", 0, ROLE_Authority,
         [](PawnReplicationTest& T, APawn*)
         {
             // These three go out with neither the dirty nor the owner bit set; the role is
             // enough.
             T.Value<uint8_t>(u"JAM_state") = 2;
             T.Value<float>(u"fVolumeForBeep") = 0.5f;
             T.SetFlag(u"bStickyShocking", true);
             T.SetFlag(u"bReadyForRappel", true); // a change-group flag: stays
         },
         {u"JAM_state", u"fVolumeForBeep", u"bStickyShocking"}},
    };
    // Raised before each spawn, so the first pawn stands at 700, the second at 800, and none lands
    // on another.
    float Y = 600.0f;
    for (const FListCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Label);
        // A fresh pawn each: no case sees another's values.
        Pawn = SpawnPawn(true, -600.0f, Y += 100.0f);
        ASSERT_NE(Pawn, nullptr);
        Pawn->msNetwork.NetFlags &= ~(NF_NetDirty | NF_NetOwner | NF_InitialReplication);
        // The old bytes describe the previous case's pawn; TakeRecent's own list would compare the
        // new one with them.
        Recent.clear();
        TakeRecent();
        Case.Change(*this, Pawn);
        // Replaces just the two bits a case may name. The initial-replication bit stays off as
        // cleared above, so no row goes out merely for being the first update.
        Pawn->msNetwork.NetFlags = (Pawn->msNetwork.NetFlags & ~(NF_NetDirty | NF_NetOwner)) | Case.NetFlags;
        // Set after TakeRecent, so the client's copy is always taken with the role the pawn was
        // spawned with.
        Pawn->msNetwork.Role = Case.Role;
        EXPECT_EQ(List(), Case.Expected);
    }
}

TEST_F(PawnReplicationTest, PreparesRollAndWeaponValues)
{
    Pawn->msNetwork.NetFlags |= NF_NetDirty;
    // Bit 5 marks the roll and bit 16 selects its action number: both together give 256, bit 5
    // alone gives 255 further down.
    Pawn->PawnFlags = (1u << 5) | (1u << 16);
    List();
    EXPECT_EQ(Value<int32_t>(u"LastRootMotionAction"), 256);
    EXPECT_TRUE(Cast<UBoolProperty>(Property(u"ReplicateRoll"))
                    ->GetValue(reinterpret_cast<uint8_t*>(Pawn) + Property(u"ReplicateRoll")->ValueOffset));
    Pawn->PawnFlags = 1u << 5;
    List();
    EXPECT_EQ(Value<int32_t>(u"LastRootMotionAction"), 255);

    // Bit 27 turns 4 into 3 and bit 28 turns 5 into 1, but only for a walking spy. In the air, as
    // a non-spy or without the bits 4 stays 4, and 2 stays 2 even with bit 28.
    struct FWeaponCase
    {
        bool bSpy;
        uint8_t State;
        uint8_t Loaded;
        uint32_t Flags;
        uint8_t Expected;
    } const Weapons[] = {
        {true, PawnStates::Walking, 4, 1u << 27, 3},
        {true, PawnStates::Walking, 5, (1u << 27) | (1u << 28), 1},
        {true, PawnStates::Walking, 4, 0, 4},
        {true, PawnStates::InTheAir, 4, 1u << 27, 4},
        {false, PawnStates::Walking, 4, 1u << 27, 4},
        {true, PawnStates::Walking, 2, 1u << 28, 2},
    };
    // One pawn serves all rows because each row overwrites all four inputs; assigning PawnFlags
    // whole also removes the roll bit left from above.
    for (const FWeaponCase& C : Weapons)
    {
        Pawn->bIsSpy = C.bSpy ? 1 : 0;
        Pawn->PawnState = C.State;
        Pawn->WeaponLoaded = C.Loaded;
        Pawn->PawnFlags = C.Flags;
        List();
        EXPECT_EQ(Pawn->InitWeaponLoaded, C.Expected) << int(C.Loaded) << " flags " << C.Flags;
        // Reads the same value by the row's offset, which shows that the named row and the native
        // member share their storage.
        EXPECT_EQ(Value<uint8_t>(u"InitWeaponLoaded"), C.Expected);
    }
    // The list writes only into the pawn: the class default keeps its values.
    const auto* Defaults = static_cast<const APawn*>(Pawn->GetClass()->GetDefaultObject());
    EXPECT_EQ(Defaults->InitWeaponLoaded, 1);
    EXPECT_EQ(Defaults->LastRootMotionAction, 0);
}

TEST_F(PawnReplicationTest, UnsendableReferenceKeepsTheChannelDirty)
{
    Pawn->msNetwork.NetFlags |= NF_NetDirty;
    // The client's copy now holds no partner, so the reference set below is a change from none.
    TakeRecent();
    References.bCanSend = false;
    Value<AActor*>(u"PawnCoop") = Other;
    EXPECT_EQ(List().count(u"PawnCoop"), 0u); // the client held none: nothing to say yet
    EXPECT_TRUE(References.bStayDirty);

    // A reference the client holds and that now points at something it
    // cannot name yet goes out (as none) so that the old one is dropped.
    References.bCanSend = true;
    // Taken while sending is allowed, so the copy now holds Other as a partner the client knows.
    TakeRecent();
    References.bCanSend = false;
    References.bStayDirty = false;
    // Any object other than the one held will do; the pawn itself is at hand.
    Value<AActor*>(u"PawnCoop") = Pawn;
    EXPECT_EQ(List().count(u"PawnCoop"), 1u);
    EXPECT_TRUE(References.bStayDirty);
}

TEST_F(PawnReplicationTest, RelevanceNativesPlaceAndReleaseThePawn)
{
    Value<FVector>(u"InitLocation") = FVector(120.0f, 40.0f, SpyStandHalf + 0.15f);
    Pawn->CurrentAction = 33;
    // Removal and flag go together, so the pawn is consistently out of the hash and the native has
    // to put it back.
    Hash->RemoveActor(Pawn);
    Pawn->msUmbrallLighting.UmbrallFlags &= ~UF_InCollisionHash;
    PawnActorIsRelevant(Pawn);
    EXPECT_FLOAT_EQ(Pawn->msPosition.Location.X, 120.0f);
    EXPECT_FLOAT_EQ(Pawn->msPosition.Location.Y, 40.0f);
    EXPECT_TRUE(Pawn->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash);
    EXPECT_NE(Pawn->CurrentAction, 33); // the action state starts over

    // A plain actor as the hook; the local pointer is kept because the native clears the pawn's
    // own.
    AActor* Hook = Spawn(TestActorClass());
    Pawn->HookActor = Hook;
    PawnActorIsIrrelevant(Pawn);
    EXPECT_EQ(Pawn->HookActor, nullptr);
    EXPECT_TRUE(Hook->IsBeingDestroyed());
    EXPECT_FALSE(Pawn->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash);
}

TEST_F(PawnReplicationTest, LocalPlayerQueryAsksTheController)
{
    auto* Controller = static_cast<APawnTestController*>(Pawn->Controller);
    EXPECT_TRUE(ControllerIsLocalPlayer(Pawn));
    Controller->bLocal = false;
    EXPECT_FALSE(ControllerIsLocalPlayer(Pawn));
    // No controller counts as not local, and the query must cope with the null pointer.
    Pawn->Controller = nullptr;
    EXPECT_FALSE(ControllerIsLocalPlayer(Pawn));
    // Put back so that teardown finds the pawn and controller paired as they were spawned.
    Pawn->Controller = Controller;
}
} // namespace
