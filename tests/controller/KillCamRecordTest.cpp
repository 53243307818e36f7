// The kill-cam record between the native controller and the script call that
// carries it: written into the call's parameter block through the script's
// struct members and read back on the receiving side, with the actor
// references whole (64-bit pointers in slots of the script's object members)
// and the receiver's animation arrays left alone.

#include "ControllerTestSupport.h"

#include "../object/ScriptAssembler.h"

#include "controller/player/KillCamRecord.h"
#include "engine/actor/ControllerRecords.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/NativeTables.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

#include <cstring>
#include <initializer_list>
#include <vector>

using namespace ScriptAsm;

namespace
{
// Used twice: SetUp picks the row with this index out of the controller's native table, and the
// script declaration of the call carries it too. The two must agree for the scripted call to reach
// the native body.
constexpr int32_t ClientGetKillCamInfosIndex = 3078;

// One member for MakeStruct: its name, its property class and, for a struct member, the layout
// nested in it. Struct is read only when Kind yields a UStructProperty.
struct FMemberDecl
{
    const char16_t* Name;
    UClass* Kind;
    UStruct* Struct = nullptr; // for struct members
};

// A struct of the members in order, linked as script links its structs.
UStruct* MakeStruct(UObject* Outer, const char16_t* Name, std::initializer_list<FMemberDecl> Members)
{
    auto* Struct = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Outer, FName(Name), OF_Public));
    std::vector<FMemberDecl> Ordered(Members);
    // Declared from last to first so that the finished struct has its members in the order given:
    // for {KillKind, KillCam}, KillCam is declared first.
    for (auto It = Ordered.rbegin(); It != Ordered.rend(); ++It)
    {
        UProperty* Property = DeclareNativeProperty(It->Kind, Struct, It->Name, 0);
        // Both type details are filled in before the link below. A nested struct in particular
        // must already be linked itself, since its size decides how much room the member takes.
        if (auto* Object = Cast<UObjectProperty>(Property))
            Object->ObjectClass = AActor::StaticClass();
        if (auto* Nested = Cast<UStructProperty>(Property))
            Nested->StructType = It->Struct;
    }
    // There is nothing stored to read, so the serializer is a bare one. The link is wanted for the
    // layout it gives the members, which the block sizes in the tests rest on.
    FSerializer Empty;
    Struct->LinkProperties(Empty, 1);
    return Struct;
}

// Builds the script's side of the record out of hand-declared structs, plus a player class whose
// clientGetKillCamInfos takes that struct as its parameter. The tests write to the struct directly
// or send a record through the call.
class KillCamRecordTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        int32_t Count = 0;
        // Only the one row is registered, so the other native bodies of the controller are not
        // installed by this fixture.
        const FNativeFunctionRow* Rows = GetControllerNativeBodies(Count);
        for (int32_t I = 0; I < Count; ++I)
            if (Rows[I].NativeIndex == ClientGetKillCamInfosIndex)
                UClass::RegisterNativeFunction(Rows[I].NativeIndex, Rows[I].Entry, Rows[I].ClassName,
                                               Rows[I].FunctionName);
        UObject* Outer = GetTransientPackage();
        UStruct* Vector = MakeFloatStruct(Outer, u"KCVector", {u"X", u"Y", u"Z"});
        UStruct* Rotator = MakeUniformStruct<UIntProperty>(Outer, u"KCRotator", {u"Pitch", u"Yaw", u"Roll"});
        // Built from the inside out: vector and rotator first, then the view, then the record that
        // holds two views. The view declares no member for Anims, so animation arrays have no
        // place in the block.
        UStruct* View = MakeStruct(Outer, u"KillCamView",
                                   {{u"Location", UStructProperty::StaticClass(), Vector},
                                    {u"Rotation", UStructProperty::StaticClass(), Rotator},
                                    {u"Puppet", UObjectProperty::StaticClass()},
                                    {u"WeaponPuppet", UObjectProperty::StaticClass()},
                                    {u"PawnKind", UByteProperty::StaticClass()},
                                    {u"WeaponLoaded", UByteProperty::StaticClass()},
                                    {u"Variant", UByteProperty::StaticClass()}});
        // Two script names differ from the native fields: KillKind goes with Kind, and KillCam
        // with KillCamera.
        Infos = MakeStruct(Outer, u"KillCamInfos",
                           {{u"KillKind", UByteProperty::StaticClass()},
                            {u"Killer", UObjectProperty::StaticClass()},
                            {u"Victim", UStructProperty::StaticClass(), View},
                            {u"KillerView", UStructProperty::StaticClass(), View},
                            {u"KillerVisionMode", UIntProperty::StaticClass()},
                            {u"KillCam", UObjectProperty::StaticClass()},
                            {u"HitLocation", UStructProperty::StaticClass(), Vector}});
        // A local copy lets the lambda capture the struct pointer by value instead of capturing
        // the fixture.
        UStruct* Layout = Infos;
        PlayerClass = MakeActorClass(
            u"KillCamPlayer", {},
            [Layout](FScriptClassBuilder& B)
            {
                FScriptFunctionBuilder& Call = B.NativeFunction(u"clientGetKillCamInfos", ClientGetKillCamInfosIndex);
                // Gives the parameter the same layout the first test uses directly, so both ways
                // of carrying the record go through one struct.
                Call.Param<UStructProperty>(u"Infos")->StructType = Layout;
            },
            APlayerController::StaticClass());
    }

    // A record whose every field differs from the default.
    FKillCamInfos MakeRecord()
    {
        FKillCamInfos Record;
        Record.Kind = 3;
        Record.Killer = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Record.Victim.Location = FVector(1, 2, 3);
        Record.Victim.Rotation = FRotator(100, -200, 300);
        Record.Victim.Puppet = Spawn(TestActorClass());
        Record.Victim.WeaponPuppet = Spawn(TestActorClass());
        Record.Victim.PawnKind = 1;
        Record.Victim.WeaponLoaded = 2;
        Record.Victim.Variant = 4;
        // The two views hold different values (PawnKind 1 against 2, Variant 4 against 1), so a
        // mix-up of victim and killer shows in the comparison.
        Record.KillerView.Location = FVector(-5, 6, -7);
        Record.KillerView.Rotation = FRotator(-1000, 2000, 0);
        Record.KillerView.Puppet = Spawn(TestActorClass());
        Record.KillerView.PawnKind = 2;
        Record.KillerView.Variant = 1;
        Record.KillerVisionMode = 5;
        Record.KillCamera = Spawn(TestActorClass());
        Record.HitLocation = FVector(9, 8, 7);
        return Record;
    }

    UStruct* Infos = nullptr;
    UClass* PlayerClass = nullptr;
};

// Leaves out Anims on purpose: the arrays do not travel with the record, and the test of the
// client checks them separately.
void ExpectSameView(const FKillCamView& Got, const FKillCamView& Want)
{
    EXPECT_EQ(Got.Location, Want.Location);
    EXPECT_EQ(Got.Rotation, Want.Rotation);
    EXPECT_EQ(Got.Puppet, Want.Puppet);
    EXPECT_EQ(Got.WeaponPuppet, Want.WeaponPuppet);
    EXPECT_EQ(Got.PawnKind, Want.PawnKind);
    EXPECT_EQ(Got.WeaponLoaded, Want.WeaponLoaded);
    EXPECT_EQ(Got.Variant, Want.Variant);
}

void ExpectSameRecord(const FKillCamInfos& Got, const FKillCamInfos& Want)
{
    EXPECT_EQ(Got.Kind, Want.Kind);
    EXPECT_EQ(Got.Killer, Want.Killer);
    ExpectSameView(Got.Victim, Want.Victim);
    ExpectSameView(Got.KillerView, Want.KillerView);
    EXPECT_EQ(Got.KillerVisionMode, Want.KillerVisionMode);
    EXPECT_EQ(Got.KillCamera, Want.KillCamera);
    EXPECT_EQ(Got.HitLocation, Want.HitLocation);
}
} // namespace

TEST_F(KillCamRecordTest, TheRecordTravelsThroughTheScriptsStructWithItsActorReferencesWhole)
{
    const FKillCamInfos Record = MakeRecord();
    // Every actor member sits in a slot of a whole pointer, wherever the
    // script's struct places it.
    for (const char16_t* Name : {u"Killer", u"KillCam"})
        EXPECT_EQ(FindNamedProperty(Infos, Name)->ElementBytes, int32_t(sizeof(void*)));

    // Filled with 0xCD rather than zero, so that a member the write missed does not pass for a
    // default: a skipped PawnKind would read back as 205, not 0.
    std::vector<uint8_t> Block(size_t(Infos->GetValueBlockSize()), 0xCD);
    WriteKillCamInfos(Record, Infos, Block.data());
    FKillCamInfos Read;
    ReadKillCamInfos(Infos, Block.data(), Read);
    ExpectSameRecord(Read, Record);

    // A struct that lacks members leaves those at their defaults.
    UStruct* Short =
        MakeStruct(GetTransientPackage(), u"ShortKillCamInfos",
                   {{u"KillKind", UByteProperty::StaticClass()}, {u"KillCam", UObjectProperty::StaticClass()}});
    // Room for the two declared members only. Kind 3 and the camera come through, while Killer and
    // the victim's puppet have no member to be read from and stay null in the fresh Partial.
    std::vector<uint8_t> ShortBlock(size_t(Short->GetValueBlockSize()), 0);
    WriteKillCamInfos(Record, Short, ShortBlock.data());
    FKillCamInfos Partial;
    ReadKillCamInfos(Short, ShortBlock.data(), Partial);
    EXPECT_EQ(Partial.Kind, 3);
    EXPECT_EQ(Partial.KillCamera, Record.KillCamera);
    EXPECT_EQ(Partial.Killer, nullptr);
    EXPECT_EQ(Partial.Victim.Puppet, nullptr);
}

TEST_F(KillCamRecordTest, TheClientKeepsWhatArrivesButItsOwnAnimationArrays)
{
    auto* Player = static_cast<APlayerController*>(Spawn(PlayerClass));
    ASSERT_NE(Player, nullptr);
    // The arrays are set up crosswise: the receiver holds one entry in Victim, which must survive,
    // and the record sent holds one in KillerView, which must not arrive. Hence the counts of 1
    // and 0 below.
    FKillCamAnim Kept;
    Kept.Sequence = FName(u"Walk");
    Player->LastKillCamInfos.Victim.Anims.AddItem(Kept);
    FKillCamInfos Record = MakeRecord();
    Record.KillerView.Anims.AddItem(FKillCamAnim());

    ASSERT_TRUE(SendClientGetKillCamInfos(Player, Record));
    // Checked straight after the send with no stepping in between, as the call runs on this
    // controller at once.
    ExpectSameRecord(Player->LastKillCamInfos, Record);
    ASSERT_EQ(Player->LastKillCamInfos.Victim.Anims.Num(), 1);
    EXPECT_EQ(Player->LastKillCamInfos.Victim.Anims[0].Sequence, FName(u"Walk"));
    EXPECT_EQ(Player->LastKillCamInfos.KillerView.Anims.Num(), 0);

    // A controller whose class has no such call hears nothing.
    auto* Plain = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    ASSERT_NE(Plain, nullptr);
    EXPECT_FALSE(SendClientGetKillCamInfos(Plain, Record));
    // The record sent has Kind 3, so the 0 here shows that the receiver's record was not touched.
    EXPECT_EQ(Plain->LastKillCamInfos.Kind, 0);
}
