// Records offered by subsystems: a class with a C++ record of its own is
// registered with it, every class below it without one gets its size and
// constructor, static constructors and device state builders plug in by
// class name, and records that disagree with the class tree are found.

#include "RegistrationTestSupport.h"

#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "registration/NativeRecords.h"
#include "registration/PackageRegistration.h"

#include <vector>

namespace
{
class ATestActor : public UObject
{
    MG_DECLARE_CLASS(ATestActor, UObject, u"Actor")

public:
    ATestActor() = default;
    int32_t Marker = 7;
};

class ATestPawn : public ATestActor
{
    MG_DECLARE_CLASS(ATestPawn, ATestActor, u"Pawn")

public:
    ATestPawn() = default;
    double Speed = 2.5;
};

// Claims NPCPawn while skipping Pawn, which has a record of its own.
class ATestStrayPawn : public UObject
{
    MG_DECLARE_CLASS(ATestStrayPawn, UObject, u"NPCPawn")

public:
    ATestStrayPawn() = default;
};

std::vector<UObject*> PawnDefaultsSeen;
std::vector<UObject*> ClientDefaultsSeen;
std::vector<std::u16string> BuildersRun;

void PawnDefaults(UObject* Defaults)
{
    PawnDefaultsSeen.push_back(Defaults);
}
void ClientDefaults(UObject* Defaults)
{
    ClientDefaultsSeen.push_back(Defaults);
}
void BuildDoorStates()
{
    BuildersRun.push_back(u"Door");
}
void BuildStockStates()
{
    BuildersRun.push_back(u"GadgetStock");
}
void BuildCircuitBreakerStates()
{
    BuildersRun.push_back(u"CircuitBreaker");
}

const FNativeClassRow EngineRecords[] = {
    NativeClassRow<ATestActor>(0),
    NativeClassRow<ATestPawn>(0, &PawnDefaults),
};
const FNativeClassRow StrayRecords[] = {
    NativeClassRow<ATestStrayPawn>(0),
};

class NativeRecordsTest : public FullStartupTest
{
protected:
    void SetUp() override
    {
        FullStartupTest::SetUp();
        SubsystemOffers = false; // only the records these tests offer
        // Suites that ran earlier in this process may have left their offers.
        ResetNativeRecordProviders();
        ResetDeviceStateTableBuilders();
        PawnDefaultsSeen.clear();
        ClientDefaultsSeen.clear();
        BuildersRun.clear();
    }
    void TearDown() override
    {
        FullStartupTest::TearDown();
        ResetNativeRecordProviders();
        ResetDeviceStateTableBuilders();
    }
    static UClass* Find(const char16_t* Path)
    {
        return static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, Path, true));
    }
};
} // namespace

MG_IMPLEMENT_CLASS(ATestActor)
MG_IMPLEMENT_CLASS(ATestPawn)
MG_IMPLEMENT_CLASS(ATestStrayPawn)

TEST_F(NativeRecordsTest, AProvidedRecordIsRegisteredAndLendsItsLayoutToTheClassesBelowIt)
{
    EXPECT_EQ(RegisterNativeRecordProvider(u"MGXSpecific", EngineRecords), 0); // not classes of that package
    ASSERT_EQ(RegisterNativeRecordProvider(u"Engine", EngineRecords), 2);
    EXPECT_TRUE(HasProvidedNativeRecord(u"Actor"));
    EXPECT_FALSE(HasProvidedNativeRecord(u"Note"));
    EXPECT_EQ(FindNativeClassRecord(u"actor"), ATestActor::StaticClass());
    int32_t Size = 0;
    FConstructorThunk Thunk = nullptr;
    ASSERT_TRUE(GetNativeRecordLayout(u"MGXGI_Recovery", Size, Thunk));
    EXPECT_EQ(Size, int32_t(sizeof(ATestActor)));
    EXPECT_EQ(Thunk, &ATestActor::InternalConstructor);
    ASSERT_TRUE(GetNativeRecordLayout(u"PawnMerc", Size, Thunk));
    EXPECT_EQ(Thunk, &ATestPawn::InternalConstructor);
    ASSERT_TRUE(GetNativeRecordLayout(u"Material", Size, Thunk));
    EXPECT_EQ(Size, int32_t(sizeof(UObject)));
    EXPECT_FALSE(GetNativeRecordLayout(u"NoSuchClass", Size, Thunk));
    EXPECT_EQ(VerifyNativeRecordProviders(), 0);

    Start(false);
    UClass* Actor = Find(u"Engine.Actor");
    EXPECT_EQ(Actor, ATestActor::StaticClass());
    EXPECT_EQ(Actor->InstanceSize, int32_t(sizeof(ATestActor)));
    EXPECT_EQ(Actor->ClassBits & 0x800u, 0x800u); // flags come from the table, not the row
    UClass* Pawn = Find(u"Engine.Pawn");
    EXPECT_EQ(Pawn, ATestPawn::StaticClass());
    EXPECT_EQ(Pawn->GetSuperClass(), Find(u"Engine.Base_PosVisDispColPhysSoundNet"));

    UClass* Note = Find(u"Engine.Note");
    ASSERT_NE(Note, nullptr);
    EXPECT_EQ(Note->InstanceSize, int32_t(sizeof(ATestActor)));
    EXPECT_EQ(static_cast<ATestActor*>(Note->GetDefaultObject())->Marker, 7);

    UObject* Merc = UObject::MakeObject(Find(u"MGXSpecific.PawnMerc"), GetTransientPackage(), FName(u"Merc"), 0);
    ASSERT_NE(Merc, nullptr);
    ATestPawn* Typed = Cast<ATestPawn>(Merc);
    ASSERT_NE(Typed, nullptr);
    EXPECT_EQ(Typed->Speed, 2.5);
    EXPECT_EQ(Typed->Marker, 7);
    EXPECT_EQ(Cast<ATestPawn>(UObject::MakeObject(Note, GetTransientPackage(), FName(u"N"), 0)), nullptr);

    // The row's static constructor fills the Pawn defaults once; classes
    // below it, which pass none, do not run it again.
    ASSERT_EQ(PawnDefaultsSeen.size(), 1u);
    EXPECT_EQ(PawnDefaultsSeen[0], Pawn->GetDefaultObject());
}

TEST_F(NativeRecordsTest, StaticConstructorsAndDeviceStateBuildersPlugInByClassName)
{
    EXPECT_TRUE(SetClassStaticConstructor(u"Client", &ClientDefaults));
    EXPECT_FALSE(SetClassStaticConstructor(u"NoSuchClass", &ClientDefaults));
    EXPECT_FALSE(SetClassStaticConstructor(u"Object", &ClientDefaults)); // Core registers its own
    EXPECT_TRUE(SetDeviceStateTableBuilder(u"Door", &BuildDoorStates));
    EXPECT_TRUE(SetDeviceStateTableBuilder(u"circuitbreaker", &BuildCircuitBreakerStates));
    EXPECT_FALSE(SetDeviceStateTableBuilder(u"Note", &BuildDoorStates));
    // A world object the ordered rows leave out still gets its states built,
    // after theirs, and only once however often it is added.
    EXPECT_TRUE(AddLateDeviceStateTableBuilder(&BuildStockStates));
    EXPECT_TRUE(AddLateDeviceStateTableBuilder(&BuildStockStates));

    Start(false);
    UClass* Client = Find(u"Engine.Client");
    ASSERT_EQ(ClientDefaultsSeen.size(), 1u);
    EXPECT_EQ(ClientDefaultsSeen[0], Client->GetDefaultObject());
    EXPECT_EQ(Client->InitClassDefaults, &ClientDefaults);
    EXPECT_EQ(Find(u"WinDrv.WindowsClient")->InitClassDefaults, nullptr);
    // In the builders' order, not the order they were set in.
    EXPECT_EQ(BuildersRun, (std::vector<std::u16string>{u"CircuitBreaker", u"Door", u"GadgetStock"}));
}

TEST_F(NativeRecordsTest, ARecordThatSkipsARecordedAncestorIsFound)
{
    ASSERT_EQ(RegisterNativeRecordProvider(u"Engine", EngineRecords), 2);
    ASSERT_EQ(RegisterNativeRecordProvider(u"Engine", StrayRecords), 1);
    FString Problem;
    EXPECT_EQ(VerifyNativeRecordProviders(&Problem), 1);
    EXPECT_EQ(std::u16string(*Problem).rfind(u"NPCPawn: ", 0), 0u);
    ResetNativeRecordProviders();
    EXPECT_FALSE(HasProvidedNativeRecord(u"NPCPawn"));
    // Alone, the same record agrees with the tree (its nearest recorded
    // ancestor is then Object).
    ASSERT_EQ(RegisterNativeRecordProvider(u"Engine", StrayRecords), 1);
    EXPECT_EQ(VerifyNativeRecordProviders(), 0);
}
