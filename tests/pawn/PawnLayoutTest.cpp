// The script side of Pawn, declared in code at the offsets of the record the
// way the script package declares it: the layout check accepts it, catches a
// member that moved or changed size, and the sides' classes inherit it.

#include "PawnTestSupport.h"

#include "../engine/ActorScriptMirror.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "pawn/core/PawnClasses.h"

namespace
{
// Builds the script declaration of Pawn at run time and compares it with the native record.
// DeclarePawnMirror measures where each mirrored member sits in the class default object and
// declares a property there, then relinks the class chains. The tests break one offset or one type
// to see the check fail, and read a live spy's bytes through offsets found by name. The last test,
// on the plain pawn fixture, follows what the level's clean-up does to pointers that pawns and
// controllers hold to destroyed actors.
class PawnLayoutTest : public PawnTest
{
protected:
    // Declares Pawn's mirrored members; with bHealthAsByte the script side
    // gets Health's type wrong.
    void DeclarePawnMirror(bool bHealthAsByte = false)
    {
        UClass* Pawn = APawn::StaticClass();
        const APawn& P = *static_cast<APawn*>(Pawn->GetDefaultObject());
        // The offset is the distance in bytes from the start of the object to the member. Only
        // addresses are used, so the default object serves as well as a spawned pawn, and the
        // lambda takes members of any type.
        const auto At = [&P](const auto& Member)
        { return int32_t(reinterpret_cast<const char*>(&Member) - reinterpret_cast<const char*>(&P)); };
        UClass* Actor = AActor::StaticClass();
        UClass* Any = UObject::StaticClass();
        UStruct* Vector = FindMirrorStruct(u"Vector");
        // Starts where Actor's value block ends, so only Pawn's own members are declared here.
        FMirrorBuilder B(Pawn, AActor::StaticClass()->GetValueBlockSize());
        B.Object(u"Controller", At(P.Controller), Any);
        B.Object(u"PlayerReplicationInfo", At(P.PlayerReplicationInfo), Any);
        B.Int(u"PawnFlags", At(P.PawnFlags));
        B.Byte(u"PawnState", At(P.PawnState));
        if (bHealthAsByte)
            B.Byte(u"Health", At(P.Health));
        else
            B.Int(u"Health", At(P.Health));
        // The script names differ from the native ones: PawnGrabbed is HeldPawn and GrabbingPawn
        // is HoldingPawn.
        B.Object(u"PawnGrabbed", At(P.HeldPawn), Pawn);
        B.Object(u"GrabbingPawn", At(P.HoldingPawn), Pawn);
        B.Byte(u"m_interactionType", At(P.m_interactionType));
        B.Object(u"HackedActor", At(P.HackedActor), Actor);
        B.Object(u"Weapon", At(P.Weapon), Actor);
        B.Byte(u"FlaB_State", At(P.FlaB_State));
        B.Byte(u"JAM_state", At(P.JAM_state));
        B.Int(u"IKType", At(P.IKType));
        B.Float(u"SlowMotion", At(P.SlowMotion));
        B.Byte(u"WeaponGripMode", At(P.WeaponGripMode));
        B.Float(u"WalkableFloorZ", At(P.WalkableFloorZ));
        B.Struct(u"DesiredVelocity", At(P.DesiredVelocity), Vector);
        B.Byte(u"bIsSpy", At(P.bIsSpy));
        B.Byte(u"Posture", At(P.Posture));
        B.Byte(u"CurrentVisionMode", At(P.CurrentVisionMode));
        B.Int(u"iCurrentGE", At(P.iCurrentGE));
        B.Int(u"iPreviousGE", At(P.iPreviousGE));
        B.Int(u"TimedStateFlags", At(P.TimedStateFlags));
        B.Int(u"TraversalFlags", At(P.TraversalFlags));
        B.Int(u"AnimFlags", At(P.AnimFlags));
        B.Byte(u"WeaponLoaded", At(P.WeaponLoaded));
        B.Float(u"HighJumpHeight", At(P.HighJumpHeight));
        B.Float(u"RunSpeed", At(P.RunSpeed));
        B.Float(u"GroundSpeed", At(P.GroundSpeed));
        B.Float(u"BaseEyeHeight", At(P.BaseEyeHeight));
        B.Float(u"EyeHeight", At(P.EyeHeight));
        B.Float(u"CrouchHeight", At(P.CrouchHeight));
        B.Int(u"MoveFlags", At(P.MoveFlags));
        B.Float(u"fTimeConnection", At(P.fTimeConnection));
        B.Object(u"PhysicsChangeActor", At(P.PhysicsChangeActor), Actor);
        B.Byte(u"PoisonAction", At(P.PoisonAction));
        B.Int(u"bLifeIsUpgrading", At(P.bLifeIsUpgrading));
        B.Byte(u"CameraMode", At(P.CameraMode));
        // Members without a declaration above still take up room, so the block is extended to the
        // full size of the record; the first test compares the two sizes.
        B.FillTo(int32_t(sizeof(APawn)));
        B.Finish();
        // Subclasses inherit the new properties through the chains, and the second test looks
        // Health up through both sides' classes.
        RelinkActorClassChains();
    }
};

TEST_F(PawnLayoutTest, TheScriptSideOfPawnLinksAtTheOffsetsOfTheRecord)
{
    DeclarePawnMirror();
    UClass* Pawn = APawn::StaticClass();
    EXPECT_TRUE(VerifyNativeLayout(Pawn));
    EXPECT_EQ(Pawn->GetValueBlockSize(), int32_t(sizeof(APawn)));
    EXPECT_EQ(Fatal.FatalCount, 0);

    // A member one word off is caught, and so is one of the wrong size.
    UProperty* Health = FindNamedProperty(Pawn, u"Health");
    ASSERT_NE(Health, nullptr);
    Health->ValueOffset += 4;
    EXPECT_FALSE(VerifyNativeLayout(Pawn));
    // Put back before the next step, so that the second failure can come only from the changed
    // type.
    Health->ValueOffset -= 4;
    EXPECT_EQ(Fatal.FatalCount, 1);
    // Health keeps its right offset but becomes one byte wide where the record has a four-byte
    // int. The fatal count runs on from the first failure, hence 2.
    DeclarePawnMirror(true);
    EXPECT_FALSE(VerifyNativeLayout(Pawn));
    EXPECT_EQ(Fatal.FatalCount, 2);
}

TEST_F(PawnLayoutTest, TheSidesClassesReadPawnMembersWhereTheRecordHoldsThem)
{
    DeclarePawnMirror();
    APawn* Spy = SpawnPawn(true, -1500, 0);
    Spy->Health = 73;
    Spy->iCurrentGE = 12;
    for (UClass* Side : {APawnSpy::StaticClass(), APawnMerc::StaticClass()})
    {
        UProperty* Health = FindNamedProperty(Side, u"Health");
        ASSERT_NE(Health, nullptr);
        EXPECT_EQ(Health->ValueOffset, FindNamedProperty(APawn::StaticClass(), u"Health")->ValueOffset);
        // A side's class may add members of its own, so its block may be larger than the pawn's
        // but never smaller.
        EXPECT_GE(Side->GetValueBlockSize(), int32_t(sizeof(APawn)));
    }
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Spy);
    int32_t Read = 0;
    std::memcpy(&Read, Bytes + FindNamedProperty(Spy->GetClass(), u"Health")->ValueOffset, 4);
    EXPECT_EQ(Read, 73);
    std::memcpy(&Read, Bytes + FindNamedProperty(Spy->GetClass(), u"iCurrentGE")->ValueOffset, 4);
    EXPECT_EQ(Read, 12);
}
} // namespace

namespace
{
// Members the aim trace and the grabs fill name other actors; once one of
// them is destroyed the level's clean-up must leave no dangling pointer.
TEST_F(PawnTest, DestroyedActorsNamedByAPawnAreForgottenAtTheCleanUp)
{
    APawn* Pawn = SpawnPawn(true, 0.0f, 0.0f);
    APawn* Other = SpawnPawn(false, 200.0f, 0.0f);
    APawn* Third = SpawnPawn(false, -200.0f, 0.0f);
    ASSERT_TRUE(Pawn && Other && Third);
    Pawn->AimHitActor = Other;
    Pawn->AimedPawn = Other;
    Pawn->HeldPawn = Third;
    Other->Controller->LastStriker = Pawn;

    Level->DestroyLevelActor(Other);
    Level->CleanupDestroyedActors(0);
    EXPECT_EQ(Pawn->AimHitActor, nullptr);
    EXPECT_EQ(Pawn->AimedPawn, nullptr);
    // Third is still alive, so the clean-up must leave the pointer to it alone.
    EXPECT_EQ(Pawn->HeldPawn, Third);

    AController* ThirdController = Third->Controller;
    // The other direction: a controller that outlives the pawn it names.
    ThirdController->LastStriker = Pawn;
    Level->DestroyLevelActor(Pawn);
    Level->CleanupDestroyedActors(0);
    EXPECT_EQ(ThirdController->LastStriker, nullptr);
}
} // namespace
