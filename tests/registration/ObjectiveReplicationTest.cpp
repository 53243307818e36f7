// The replicated lists of the interaction point and the objective, after the
// program's real start-up: the point lists its active flag when it changed,
// the objective adds its manager under the object rule (a manager the
// connection cannot name yet keeps the channel dirty and is listed only
// while the last received value was a manager), and a client copy lists
// nothing of its own.

#include "RegistrationTestSupport.h"

#include "engine/actor/ModuleReplication.h"
#include "game/GameClasses.h"
#include "game/versus/Objective.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

#include <cstring>
#include <set>
#include <vector>

namespace
{
class FTestReferences final : public FRepReferenceContext
{
public:
    bool CanSendObject(UObject* Object) override { return !Object || Sendable.count(Object) != 0; }
    void MarkUnmappedReference() override { Dirty = true; }
    std::set<UObject*> Sendable;
    bool Dirty = false;
};

class ObjectiveReplicationTest : public FullStartupTest
{
protected:
    void SetUp() override
    {
        FullStartupTest::SetUp();
        Start();
        // The script side of the two classes: the mirrored members that replicate.
        UClass* Point = APlayerInteractions::StaticClass();
        UClass* Objective = AObjective::StaticClass();
        const auto* PointDefaults = static_cast<APlayerInteractions*>(Point->GetDefaultObject());
        auto* Active = DeclareProperty<UBoolProperty>(
            Point, u"bActive", NativeMemberOffset(PointDefaults, &APlayerInteractions::InteractionFlags),
            PropReplicated);
        Active->Mask = PIF_Active;
        const auto* ObjectiveDefaults = static_cast<AObjective*>(Objective->GetDefaultObject());
        DeclareProperty<UObjectProperty>(Objective, u"OM", NativeMemberOffset(ObjectiveDefaults, &AObjective::OM),
                                         PropReplicated)
            ->ObjectClass = AActor::StaticClass();
        FSerializer Empty;
        Point->LinkProperties(Empty, 0);
        Objective->LinkProperties(Empty, 0);
        ActiveIndex = FindNamedProperty(Point, u"bActive")->ReplicationIndex;
        ManagerIndex = FindNamedProperty(Objective, u"OM")->ReplicationIndex;
        ASSERT_NE(ActiveIndex, ManagerIndex);

        auto Make = [](UClass* Class, const char16_t* Name)
        { return static_cast<AActor*>(UObject::MakeObject(Class, GetTransientPackage(), FName(Name, FNAME_Add), 0)); };
        Goal = static_cast<AObjective*>(Make(Objective, u"Goal"));
        ManagerA = Make(AActor::StaticClass(), u"ManagerA");
        ManagerB = Make(AActor::StaticClass(), u"ManagerB");
        ASSERT_NE(Goal, nullptr);
        Goal->msNetwork.Role = ROLE_Authority;
        Recent.assign(sizeof(AObjective), 0);
    }

    // The list built against Recent.
    std::vector<int32_t> Build(AObjective* Objective)
    {
        int32_t Indices[8] = {};
        int32_t* End = Objective->BuildReplicationList(Recent.data(), Indices, &References);
        return std::vector<int32_t>(Indices, End);
    }
    // What the connection received: the objective's manager as it is now.
    void Received()
    {
        std::memcpy(Recent.data() + NativeMemberOffset(Goal, &AObjective::OM), &Goal->OM, sizeof(Goal->OM));
    }

    AObjective* Goal = nullptr;
    AActor* ManagerA = nullptr;
    AActor* ManagerB = nullptr;
    std::vector<uint8_t> Recent;
    FTestReferences References;
    int32_t ActiveIndex = -1;
    int32_t ManagerIndex = -1;
};
} // namespace

TEST_F(ObjectiveReplicationTest, TheActiveFlagIsListedOnlyOnTheAuthorityAndOnlyWhenItChanged)
{
    EXPECT_TRUE(Build(Goal).empty());
    Goal->InteractionFlags = PIF_Active | PIF_Offered;
    EXPECT_EQ(Build(Goal), std::vector<int32_t>{ActiveIndex});
    // The offered bit is the local player's, not replicated.
    Goal->InteractionFlags = PIF_Offered;
    EXPECT_TRUE(Build(Goal).empty());
    // A client copy lists nothing of its own, whatever changed.
    Goal->InteractionFlags = PIF_Active;
    Goal->OM = ManagerA;
    References.Sendable.insert(ManagerA);
    Goal->msNetwork.Role = ROLE_SimulatedProxy;
    EXPECT_TRUE(Build(Goal).empty());
    EXPECT_FALSE(References.Dirty);
}

TEST_F(ObjectiveReplicationTest, AManagerTheConnectionCannotNameYetWaitsUnlessOneWasSentBefore)
{
    struct FStep
    {
        AActor** Manager;
        bool Sendable;
        bool Listed;
        bool Dirty;
    };
    // From none to a manager: held back (dirty) until it can be named.
    // From one manager to another that cannot be named yet: listed, and
    // dirty; listed again once it can be named and received; then nothing.
    const FStep Steps[] = {
        {&ManagerA, false, false, true}, {&ManagerA, true, true, false},  {&ManagerB, false, true, true},
        {&ManagerB, true, true, false},  {&ManagerB, true, false, false},
    };
    for (const FStep& Step : Steps)
    {
        SCOPED_TRACE(&Step - Steps);
        Goal->OM = *Step.Manager;
        References.Dirty = false;
        References.Sendable.clear();
        if (Step.Sendable)
            References.Sendable.insert(*Step.Manager);
        const std::vector<int32_t> List = Build(Goal);
        EXPECT_EQ(List, Step.Listed ? std::vector<int32_t>{ManagerIndex} : std::vector<int32_t>{});
        EXPECT_EQ(References.Dirty, Step.Dirty);
        // Only a value that could be named completely reaches the shadow.
        if (Step.Listed && Step.Sendable)
            Received();
    }
}
