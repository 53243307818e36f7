// Scenes: creation over a Bullet world, the step (sub-steps by the timing,
// the layer's wake counters, touch tracking), the fetch that delivers the
// queued callbacks, materials with their combine rule, pair flags, the
// group and groups-mask filter, and the solver hook of contact modification.

#include "platform/physics_sdk/SdkInternal.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace physdk
{

namespace
{
// Works on all 32 bits, so the negated operations set the high bits too: FilterNand of 0xF and 0x3
// gives 0xFFFFFFFC, which MaskPasses counts as non-zero. An operation not listed is treated as a
// plain AND.
uint32_t ApplyOp(int32_t Op, uint32_t A, uint32_t B)
{
    switch (Op)
    {
    case FilterAnd:
        return A & B;
    case FilterOr:
        return A | B;
    case FilterXor:
        return A ^ B;
    case FilterNand:
        return ~(A & B);
    case FilterNor:
        return ~(A | B);
    case FilterNxor:
        return ~(A ^ B);
    default:
        return A & B;
    }
}

GroupsMask ApplyOp(int32_t Op, const GroupsMask& A, const GroupsMask& B)
{
    // The swapped AND crosses the words, the lower two of A with the upper two of B and the
    // reverse, so it cannot go word by word through the overload above.
    if (Op == FilterSwapAnd)
        return GroupsMask{A.Bits0 & B.Bits2, A.Bits1 & B.Bits3, A.Bits2 & B.Bits0, A.Bits3 & B.Bits1};
    return GroupsMask{ApplyOp(Op, A.Bits0, B.Bits0), ApplyOp(Op, A.Bits1, B.Bits1), ApplyOp(Op, A.Bits2, B.Bits2),
                      ApplyOp(Op, A.Bits3, B.Bits3)};
}

// The user pointer is cast without a check, so a collision object in this world must hold either
// an ActorImpl or null there. Callers have to handle the null result.
ActorImpl* ActorOf(const btCollisionObject* Object)
{
    return Object ? static_cast<ActorImpl*>(Object->getUserPointer()) : nullptr;
}

// The smaller serial comes first, so serials 7 and 3 give (3, 7) whichever way the actors are
// passed. Pair flags, touch entries and manifold lists all rely on this one order.
std::pair<uint64_t, uint64_t> PairKey(const ActorImpl& A, const ActorImpl& B)
{
    return A.Serial < B.Serial ? std::make_pair(A.Serial, B.Serial) : std::make_pair(B.Serial, A.Serial);
}

// A mode without a case of its own means the average: 0.2 and 0.6 give 0.4, where CombineMultiply
// would give 0.12.
float Combine(int32_t Mode, float A, float B)
{
    switch (Mode)
    {
    case CombineMin:
        return std::min(A, B);
    case CombineMultiply:
        return A * B;
    case CombineMax:
        return std::max(A, B);
    default:
        return (A + B) * 0.5f;
    }
}

// Bullet asks this filter before it stores an overlapping pair. A refused pair gets no manifold,
// hence no contacts and no touch events. The answer lasts as long as the pair stays in the cache,
// which is why SetActorPairFlags cleans the cached pairs.
class FPairFilter final : public btOverlapFilterCallback
{
public:
    explicit FPairFilter(SceneImpl& InScene) : Scene(InScene) {}
    bool needBroadphaseCollision(btBroadphaseProxy* P0, btBroadphaseProxy* P1) const override
    {
        const ActorImpl* A = ActorOf(static_cast<btCollisionObject*>(P0->m_clientObject));
        const ActorImpl* B = ActorOf(static_cast<btCollisionObject*>(P1->m_clientObject));
        return A && B && Scene.ActorsMayCollide(*A, *B);
    }
    SceneImpl& Scene;
};

// The solver with the contact-modification hook: after the contacts become
// solver rows the scene may cap their impulses. Bullet's contact rows only
// keep a lower limit, so the cap is enforced here after the warm start and
// after every iteration, the way a row with an upper limit would be clamped.
class FSolver final : public btSequentialImpulseConstraintSolver
{
public:
    explicit FSolver(SceneImpl& InScene) : Scene(InScene) {}
    void convertContacts(btPersistentManifold** Manifolds, int Count, const btContactSolverInfo& Info) override
    {
        // The base call has to come first, because it fills the pool whose rows ModifyContacts
        // looks through. It also applies the warm-start impulses, so a row can be over its cap
        // before the first iteration.
        btSequentialImpulseConstraintSolver::convertContacts(Manifolds, Count, Info);
        // The indices of the previous solve mean nothing in the refilled pool, and ModifyContacts
        // returns early without touching the list, so it is emptied here.
        Capped.clear();
        Scene.ModifyContacts(Manifolds, Count, m_tmpSolverContactConstraintPool, Capped);
        ClampCapped();
    }
    btScalar solveSingleIteration(int Iteration, btCollisionObject** Bodies, int NumBodies,
                                  btPersistentManifold** Manifolds, int NumManifolds, btTypedConstraint** Constraints,
                                  int NumConstraints, const btContactSolverInfo& Info, btIDebugDraw* Draw) override
    {
        const btScalar Residual = btSequentialImpulseConstraintSolver::solveSingleIteration(
            Iteration, Bodies, NumBodies, Manifolds, NumManifolds, Constraints, NumConstraints, Info, Draw);
        // The base iteration can push a capped row above its limit again, and other rows then
        // react to those velocities. Clamping after each pass lets the next iteration start from
        // the capped state.
        ClampCapped();
        return Residual;
    }

private:
    // Takes back the part of the impulse above the cap. With 5 applied and a limit of 3, Delta is
    // -2: the row is set to 3 and both bodies receive -2 along the row, so that their velocities
    // agree with the stored impulse.
    void ClampCapped()
    {
        for (int32_t Row : Capped)
        {
            btSolverConstraint& C = m_tmpSolverContactConstraintPool[Row];
            if (C.m_appliedImpulse <= C.m_upperLimit)
                continue;
            const btScalar Delta = C.m_upperLimit - C.m_appliedImpulse;
            C.m_appliedImpulse = C.m_upperLimit;
            btSolverBody& A = m_tmpSolverBodyPool[C.m_solverBodyIdA];
            btSolverBody& B = m_tmpSolverBodyPool[C.m_solverBodyIdB];
            // The linear part is scaled by the inverse mass here, while the angular component
            // already contains the inverse inertia. Each body uses its own normal of the row,
            // which gives the two opposite pushes.
            A.internalApplyImpulse(C.m_contactNormal1 * A.internalGetInvMass(), C.m_angularComponentA, Delta);
            B.internalApplyImpulse(C.m_contactNormal2 * B.internalGetInvMass(), C.m_angularComponentB, Delta);
        }
    }

    SceneImpl& Scene;
    // Indices into the contact row pool, valid for the current solve only.
    std::vector<int32_t> Capped;
};

// Friction and restitution of a contact point by the two materials' rule:
// the larger combine mode of the two wins.
bool CombineMaterials(btManifoldPoint& Point, const btCollisionObjectWrapper* W0, int, int Index0,
                      const btCollisionObjectWrapper* W1, int, int Index1)
{
    const ActorImpl* A = ActorOf(W0->getCollisionObject());
    const ActorImpl* B = ActorOf(W1->getCollisionObject());
    // Without two actors the point keeps the friction and restitution that Bullet worked out
    // before the callback.
    if (!A || !B)
        return false;
    // Finds the shape of the actor that was hit. The collision shape's own user pointer is
    // preferred if it names this actor; otherwise the child index decides, and an actor with a
    // single shape matches whatever the index. The first shape is the last resort, and null is
    // returned only for an actor without shapes.
    const auto ShapeOf = [](const ActorImpl& Actor, const btCollisionObjectWrapper* W, int Index) -> const ShapeImpl*
    {
        if (const auto* S = static_cast<const ShapeImpl*>(W->getCollisionShape()->getUserPointer()))
            if (&S->Owner == &Actor)
                return S;
        for (const auto& S : Actor.ShapeList)
            if (S->ChildIndex == Index || Actor.ShapeList.size() == 1)
                return S.get();
        return Actor.ShapeList.empty() ? nullptr : Actor.ShapeList[0].get();
    };
    const ShapeImpl* S0 = ShapeOf(*A, W0, Index0);
    const ShapeImpl* S1 = ShapeOf(*B, W1, Index1);
    SceneImpl& Scene = A->Owner;
    // Shapes hold a material index, not a pointer, so a material released in the meantime is found
    // here as an empty slot.
    const Material* M0 = S0 ? Scene.GetMaterialFromIndex(S0->MaterialIndex) : nullptr;
    const Material* M1 = S1 ? Scene.GetMaterialFromIndex(S1->MaterialIndex) : nullptr;
    // Slot 0 is filled in the constructor and ReleaseMaterial refuses to empty it, so the pointer
    // can be used below without another test.
    if (!M0)
        M0 = Scene.GetMaterialFromIndex(0);
    if (!M1)
        M1 = Scene.GetMaterialFromIndex(0);
    MaterialDesc D0, D1;
    M0->SaveToDesc(D0);
    M1->SaveToDesc(D1);
    // Friction and restitution choose their mode separately, so one contact may, for example,
    // average its friction and multiply its restitution.
    const int32_t FrictionMode = std::max(D0.FrictionCombineMode, D1.FrictionCombineMode);
    const int32_t RestitutionMode = std::max(D0.RestitutionCombineMode, D1.RestitutionCombineMode);
    // A Bullet contact point has one friction coefficient, and it is fed from the dynamic values
    // of the two materials.
    Point.m_combinedFriction = Combine(FrictionMode, D0.DynamicFriction, D1.DynamicFriction);
    Point.m_combinedRestitution = Combine(RestitutionMode, D0.Restitution, D1.Restitution);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// Construction

SceneImpl::SceneImpl(SdkImpl& InSdk, const SceneDesc& Desc)
    : Owner(InSdk), Gravity(Desc.Gravity), Notify(Desc.Notify), TriggerReport(Desc.TriggerReport),
      ContactReport(Desc.ContactReport), ContactModify(Desc.ContactModify), MaxTimestep(Desc.MaxTimestep),
      MaxIter(Desc.MaxIter), Method(Desc.TimeStepMethod), Flags(Desc.Flags), UserData(Desc.UserData)
{
    if (Desc.MaxBounds)
    {
        HasBounds = true;
        // The bounds are copied, so the caller's structure need not outlive the constructor.
        MaxBounds = *Desc.MaxBounds;
    }
    // All bits set means that every one of the 32 groups collides with every group until
    // SetGroupCollisionFlag clears a bit.
    std::fill(std::begin(GroupCollision), std::end(GroupCollision), 0xFFFFFFFFu);
    // The order matters: the dispatcher takes the configuration, and the world takes all four
    // objects as plain pointers while the scene keeps ownership.
    Configuration = std::make_unique<btDefaultCollisionConfiguration>();
    Dispatcher = std::make_unique<btCollisionDispatcher>(Configuration.get());
    Broadphase = std::make_unique<btDbvtBroadphase>();
    // Nothing of a query-only scene needs its touching pairs between steps:
    // a moved shape's leaf moves in the tree the queries read at once, and
    // the pair search (the costly part of a move) is left to the step.
    Broadphase->m_deferedcollide = Desc.QueryOnly;
    Solver = std::make_unique<FSolver>(*this);
    World = std::make_unique<SdkWorld>(Dispatcher.get(), Broadphase.get(), Solver.get(),
                                                      Configuration.get());
    Filter = std::make_unique<FPairFilter>(*this);
    // Installed before any actor exists, so no pair can enter the cache without having been
    // filtered.
    World->getPairCache()->setOverlapFilterCallback(Filter.get());
    World->setGravity(ToBt(Gravity));
    // Only a starting value, since StepOnce sets the count anew before each step.
    World->getSolverInfo().m_numIterations = 4;
    // This is a global of Bullet and is shared by all scenes. CombineMaterials therefore keeps no
    // scene of its own and reaches the right one through the actor. Bullet calls it only for
    // objects that carry the custom material callback flag.
    gContactAddedCallback = CombineMaterials;
    // Material 0: the default, always present.
    auto Default = std::make_unique<MaterialImpl>();
    Default->Desc.DynamicFriction = 0.5f;
    Default->Desc.StaticFriction = 0.5f;
    Materials.push_back(std::move(Default));
}

SceneImpl::~SceneImpl()
{
    // Cloth and joints refer to actors, so they go first and the actors last. All of this happens
    // in the body of the destructor, while the world and the other members still exist.
    FluidPtrs.clear();
    FluidList.clear();
    ClothPtrs.clear();
    ClothList.clear();
    JointList.clear();
    ActorPtrs.clear();
    ActorList.clear();
}

void SceneImpl::SetTiming(float InMaxTimestep, uint32_t InMaxIter, int32_t InMethod)
{
    Record("Scene.SetTiming " + Fmt(InMaxTimestep) + " " + std::to_string(InMaxIter) + " " +
           std::to_string(InMethod));
    MaxTimestep = InMaxTimestep;
    // Simulate clamps the step count between 1 and MaxIter, and std::clamp needs an upper bound
    // that is not below the lower one, so zero is raised to 1.
    MaxIter = std::max(1u, InMaxIter);
    Method = InMethod;
}

void SceneImpl::GetTiming(float& OutMaxTimestep, uint32_t& OutMaxIter, int32_t& OutMethod) const
{
    OutMaxTimestep = MaxTimestep;
    OutMaxIter = MaxIter;
    OutMethod = Method;
}

void SceneImpl::SetGravity(const Vec3& G)
{
    Gravity = G;
    World->setGravity(ToBt(G));
    // Bullet's setGravity also writes the new value into the active bodies, so the per-body flags
    // have to be applied after it, not before.
    for (auto& A : ActorList)
        A->ApplyBodyFlags();
}

// ---------------------------------------------------------------------------
// Actors and materials

Actor* SceneImpl::CreateActor(const ActorDesc& Desc)
{
    Record(std::string("Scene.CreateActor ") + (Desc.Body ? "dynamic " : "static ") +
           std::to_string(Desc.Shapes.size()));
    // An invalid description or a forced failure returns null before either list is touched.
    if (!Desc.IsValid() || ShouldFail("Scene.CreateActor"))
        return nullptr;
    // ActorList owns the actor and ActorPtrs mirrors it with plain pointers. The two must change
    // together, as they do here and in ReleaseActorNow.
    ActorList.push_back(std::make_unique<ActorImpl>(*this, Desc));
    ActorPtrs.push_back(ActorList.back().get());
    return ActorList.back().get();
}

void SceneImpl::ReleaseActor(Actor& A)
{
    Record("Scene.ReleaseActor");
    auto& Impl = static_cast<ActorImpl&>(A);
    // Inside the world's step Bullet still works with the body, for instance when the
    // contact-modification callback releases an actor. The actor then stays alive until
    // FinishReleases, and a second release in the same step is ignored so that it is not destroyed
    // twice.
    if (Stepping)
    {
        if (std::find(ReleasedWhileStepping.begin(), ReleasedWhileStepping.end(), &Impl) ==
            ReleasedWhileStepping.end())
            ReleasedWhileStepping.push_back(&Impl);
        return;
    }
    ReleaseActorNow(Impl);
}

// Removes everything that names the actor before destroying it. The serial and the address are
// read by the erasures, so the actor itself goes last. Its touches are dropped silently: no
// end-of-touch or trigger-leave event is queued for them.
void SceneImpl::ReleaseActorNow(ActorImpl& Impl)
{
    // FetchResults has by now moved queues into local lists which the erasures below cannot reach.
    // The noted address lets it skip their remaining events.
    if (Delivering)
        ReleasedWhileDelivering.insert(&Impl);
    std::erase_if(ActorPairFlags, [&](const auto& Item)
                  { return Item.first.first == Impl.Serial || Item.first.second == Impl.Serial; });
    std::erase_if(Touching, [&](const FTouchEntry& Item)
                  { return Item.Key.first == Impl.Serial || Item.Key.second == Impl.Serial; });
    std::erase_if(PendingContacts, [&](const FContactEvent& E) { return E.A == &Impl || E.B == &Impl; });
    std::erase_if(PendingTriggers,
                  [&](const FTriggerEvent& E) { return E.TriggerActor == &Impl || E.OtherActor == &Impl; });
    std::erase(PendingWakes, &Impl);
    std::erase(PendingSleeps, &Impl);
    ReleaseJointsOf(Impl);
    for (auto& C : ClothList)
        C->ForgetActor(Impl);
    std::erase(ActorPtrs, static_cast<Actor*>(&Impl));
    // This destroys the actor, so Impl must not be used after this line.
    std::erase_if(ActorList, [&](const std::unique_ptr<ActorImpl>& Item) { return Item.get() == &Impl; });
}

Material* SceneImpl::CreateMaterial(const MaterialDesc& Desc)
{
    Record("Scene.CreateMaterial " + Fmt(Desc.DynamicFriction) + " " + Fmt(Desc.StaticFriction) + " " +
           Fmt(Desc.Restitution));
    // The table stops at 0xFFFF entries, so the highest index handed out is 0xFFFE and always fits
    // the 16-bit index.
    if (!Desc.IsValid() || ShouldFail("Scene.CreateMaterial") || Materials.size() >= 0xFFFF)
        return nullptr;
    auto M = std::make_unique<MaterialImpl>();
    M->Desc = Desc;
    // The first released slot is reused, else the table grows.
    for (size_t I = 1; I < Materials.size(); ++I)
        if (!Materials[I])
        {
            M->Index = uint16_t(I);
            Materials[I] = std::move(M);
            return Materials[I].get();
        }
    M->Index = uint16_t(Materials.size());
    Materials.push_back(std::move(M));
    return Materials.back().get();
}

// The slot is emptied and not erased, so the indices of the other materials stay valid. Shapes
// that still carry this index fall back to material 0 in CombineMaterials until CreateMaterial
// reuses the slot, and from then on they get the new material.
void SceneImpl::ReleaseMaterial(Material& M)
{
    const uint16_t Index = M.GetMaterialIndex();
    if (Index != 0 && Index < Materials.size())
        Materials[Index].reset();
}

// Returns null both for an index past the table and for a released slot.
Material* SceneImpl::GetMaterialFromIndex(uint16_t Index)
{
    return Index < Materials.size() ? Materials[Index].get() : nullptr;
}

// ---------------------------------------------------------------------------
// Filtering

void SceneImpl::SetActorPairFlags(Actor& A, Actor& B, uint32_t F)
{
    Record("Scene.SetActorPairFlags " + std::to_string(F));
    const auto Key = PairKey(static_cast<ActorImpl&>(A), static_cast<ActorImpl&>(B));
    // The new flags replace the old ones of the pair; they are not merged.
    ActorPairFlags[Key] = F;
    // Pairs already found by the broadphase are looked at again.
    for (ActorImpl* Impl : {&static_cast<ActorImpl&>(A), &static_cast<ActorImpl&>(B)})
        if (Impl->Object->getBroadphaseHandle())
            Broadphase->getOverlappingPairCache()->cleanProxyFromPairs(Impl->Object->getBroadphaseHandle(),
                                                                       Dispatcher.get());
}

uint32_t SceneImpl::GetActorPairFlags(Actor& A, Actor& B) const
{
    const auto Found = ActorPairFlags.find(PairKey(static_cast<ActorImpl&>(A), static_cast<ActorImpl&>(B)));
    return Found == ActorPairFlags.end() ? 0u : Found->second;
}

void SceneImpl::SetActorGroupPairFlags(uint16_t G0, uint16_t G1, uint32_t F)
{
    Record("Scene.SetActorGroupPairFlags " + std::to_string(G0) + " " + std::to_string(G1) + " " +
           std::to_string(F));
    // The two groups are stored smaller first, so groups 5 and 2 share the entry (2, 5) with
    // groups 2 and 5, and the getter finds it in either order.
    GroupPairFlags[std::minmax(G0, G1)] = F;
}

uint32_t SceneImpl::GetActorGroupPairFlags(uint16_t G0, uint16_t G1) const
{
    const auto Found = GroupPairFlags.find(std::minmax(G0, G1));
    return Found == GroupPairFlags.end() ? 0u : Found->second;
}

void SceneImpl::SetGroupCollisionFlag(uint16_t G0, uint16_t G1, bool Collide)
{
    // Each group is one bit in a 32-bit row, and a shift by 32 or more would be undefined.
    if (G0 >= 32 || G1 >= 32)
        return;
    // Both directions are written, which keeps the table symmetric: for groups 1 and 3 it is bit 3
    // of row 1 and bit 1 of row 3. The getter can thus read a single row.
    for (auto [A, B] : {std::pair{G0, G1}, std::pair{G1, G0}})
        GroupCollision[A] = Collide ? (GroupCollision[A] | (1u << B)) : (GroupCollision[A] & ~(1u << B));
}

bool SceneImpl::GetGroupCollisionFlag(uint16_t G0, uint16_t G1) const
{
    // A group of 32 or more never collides, whatever has been set.
    return G0 < 32 && G1 < 32 && (GroupCollision[G0] & (1u << G1)) != 0;
}

void SceneImpl::SetFilterOps(int32_t Op0, int32_t Op1, int32_t Op2)
{
    Record("Scene.SetFilterOps " + std::to_string(Op0) + " " + std::to_string(Op1) + " " + std::to_string(Op2));
    Ops[0] = Op0;
    Ops[1] = Op1;
    Ops[2] = Op2;
}

void SceneImpl::SetFilterBool(bool F)
{
    Record("Scene.SetFilterBool " + std::to_string(int(F)));
    FilterFlag = F;
}

void SceneImpl::SetFilterConstant0(const GroupsMask& M)
{
    Record("Scene.SetFilterConstant0");
    Constant0 = M;
}

void SceneImpl::SetFilterConstant1(const GroupsMask& M)
{
    Record("Scene.SetFilterConstant1");
    Constant1 = M;
}

// A is combined with Constant0, B with Constant1, and then the two results with each other. With
// three ANDs and both constants 0xF in the first word, masks 0x1 and 0x3 leave 0x1, which passes
// if FilterFlag is true; masks 0x1 and 0x2 leave nothing, which passes only if it is false. With
// differing operations or constants the result can depend on which shape is A.
bool SceneImpl::MaskPasses(const GroupsMask& A, const GroupsMask& B) const
{
    const GroupsMask R = ApplyOp(Ops[2], ApplyOp(Ops[0], A, Constant0), ApplyOp(Ops[1], B, Constant1));
    const bool Any = (R.Bits0 | R.Bits1 | R.Bits2 | R.Bits3) != 0;
    return Any == FilterFlag;
}

bool SceneImpl::ShapesCollide(const Shape& A, const Shape& B) const
{
    const auto& SA = static_cast<const ShapeImpl&>(A);
    const auto& SB = static_cast<const ShapeImpl&>(B);
    // The flag on either of the two shapes is enough.
    if ((SA.Flags | SB.Flags) & SF_DisableCollision)
        return false;
    if (!GetGroupCollisionFlag(SA.Group, SB.Group))
        return false;
    return MaskPasses(SA.Groups, SB.Groups);
}

// Decides for whole actors, because the broadphase knows one object per actor. One colliding shape
// pair lets the actor pair through, and an actor without shapes collides with nothing. The cheap
// tests come first, since the last one may look at every combination of shapes.
bool SceneImpl::ActorsMayCollide(const ActorImpl& A, const ActorImpl& B) const
{
    if (&A == &B || ((A.ActorFlags | B.ActorFlags) & AF_DisableCollision))
        return false;
    if (!A.Dynamic && !B.Dynamic)
        return false;
    // The getter takes non-const references but only reads the serials, so the cast changes
    // nothing.
    if (GetActorPairFlags(const_cast<ActorImpl&>(A), const_cast<ActorImpl&>(B)) & PF_IgnorePair)
        return false;
    for (const auto& SA : A.ShapeList)
        for (const auto& SB : B.ShapeList)
            if (ShapesCollide(*SA, *SB))
                return true;
    return false;
}

// Flags set for the two actors and flags set for their groups add up, so a notification asked for
// in either place is enough.
uint32_t SceneImpl::PairFlagsOf(const ActorImpl& A, const ActorImpl& B) const
{
    return GetActorPairFlags(const_cast<ActorImpl&>(A), const_cast<ActorImpl&>(B)) |
           GetActorGroupPairFlags(A.Group, B.Group);
}

// ---------------------------------------------------------------------------
// The step

void SceneImpl::Simulate(float Seconds)
{
    Record("Scene.Simulate " + Fmt(Seconds));
    // Written as a negation so that NaN is turned away along with zero and negative times.
    // Simulated stays as it was, so such a call gives FetchResults nothing new.
    if (!(Seconds > 0.0f))
        return;
    int32_t Steps;
    float Dt;
    if (Method == 1)
    {
        // Cuts the time into equal steps no longer than MaxTimestep: 0.05 at 0.02 gives 3 steps of
        // about 0.0167. The small subtraction keeps rounding from adding a step when the time is a
        // whole multiple. If MaxIter limits the count, the steps grow longer instead: 0.1 with at
        // most 2 steps runs at 0.05.
        Steps = std::clamp(int32_t(std::ceil(Seconds / MaxTimestep - 1e-4f)), 1, int32_t(MaxIter));
        Dt = Seconds / float(Steps);
    }
    else
    {
        // The time left over is carried to the next call, so that any cut
        // of the same time into calls runs the same steps; what lies past
        // the most steps one call may take is dropped.
        const double Step = double(MaxTimestep);
        // With a step of 0.25, a call of 0.625 runs 2 steps and keeps 0.125; a second call of
        // 0.625 then has 0.75 and runs 3 with nothing left.
        Accumulator += double(Seconds);
        // The limit is applied while the value is still a double, so a very long time cannot
        // overflow the conversion to an integer.
        Steps = int32_t(std::min(std::floor(Accumulator / Step), double(MaxIter)));
        Accumulator -= double(Steps) * Step;
        // Reached when MaxIter cut the count. With a step of 0.25 and at most 2 steps, a time of
        // 1.125 leaves 0.625; the remainder kept is 0.125 and the two whole steps are lost.
        if (Accumulator >= Step)
            Accumulator = std::fmod(Accumulator, Step);
        Dt = MaxTimestep;
    }
    for (int32_t I = 0; I < Steps; ++I)
        StepOnce(Dt);
    // Forces last one call's steps; a call too short to step keeps them for the next.
    if (Steps > 0)
        for (auto& A : ActorList)
            A->Body.Force = A->Body.Torque = A->Body.SmoothImpulse = A->Body.SmoothTorqueImpulse = Vec3();
    if (Steps > 0)
        for (auto& C : ClothList)
            C->WriteMeshData();
    // Runs once per call, after the last sub-step, so a touch that both begins and ends within one
    // call is not reported.
    GatherContactEvents();
    // Set even if no step was run, so a fetch after a very short call still succeeds.
    Simulated = true;
}

void SceneImpl::StepOnce(float Dt)
{
    // The world's solver runs the largest iteration count any awake body
    // asks, taken anew each step: a body that wakes or sleeps inside one
    // call changes the next step whatever the length of the call.
    uint32_t Iterations = 1;
    // Static and sleeping actors have no say: awake bodies asking for 4 and 8 give 8, and with
    // none awake the count stays 1.
    for (auto& A : ActorList)
        if (A->Rigid && !A->Body.Sleeping)
            Iterations = std::max(Iterations, A->Body.SolverIterations);
    World->getSolverInfo().m_numIterations = int32_t(Iterations);
    for (auto& A : ActorList)
        A->PreSubstep(Dt);
    // The flag covers exactly the time Bullet is at work, and makes ReleaseActor queue its actors
    // instead of destroying them.
    Stepping = true;
    // Zero sub-steps tells Bullet to take Dt as one single step, without an accumulator of its
    // own; the cutting of time has been done in Simulate.
    World->stepSimulation(Dt, 0, Dt);
    Stepping = false;
    // Released actors are gone before cloth and sleeping are handled, so neither works on them nor
    // queues wake or sleep events for them.
    FinishReleases();
    for (auto& C : ClothList)
        C->Step(Dt);
    AfterSubstep(Dt);
}

void SceneImpl::FinishReleases()
{
    for (ActorImpl* A : std::exchange(ReleasedWhileStepping, {}))
        ReleaseActorNow(*A);
}

void SdkWorld::ForgetPredictiveContacts(const btCollisionObject& Object)
{
    // Runs from the end because a removed entry is replaced by the last one, which has already
    // been examined. The manifold goes back to the dispatcher before its pointer leaves the list,
    // so the world keeps no entry that names the object.
    for (int32_t I = m_predictiveManifolds.size() - 1; I >= 0; --I)
    {
        btPersistentManifold* M = m_predictiveManifolds[I];
        if (M->getBody0() != &Object && M->getBody1() != &Object)
            continue;
        m_dispatcher1->releaseManifold(M);
        m_predictiveManifolds.swap(I, m_predictiveManifolds.size() - 1);
        m_predictiveManifolds.pop_back();
    }
}

// The layer's sleeping: a quiet body uses up its wake counter; bodies that
// touch (one Bullet island) sleep together once all of them have, so that a
// pile settles instead of each body waking the one beside it again; Bullet
// only wakes sleeping bodies that something touches.
void SceneImpl::AfterSubstep(float Dt)
{
    // Both defaults are already squared velocities and are compared with length2 directly.
    const float DefaultLin = Owner.GetParameter(ParamSleepLinVelSquared);
    const float DefaultAng = Owner.GetParameter(ParamSleepAngVelSquared);
    // One entry per island tag, 1 while nothing in the island objects to sleeping. The first loop
    // clears entries and the second reads them. They cannot be merged, since an actor late in the
    // list may keep an island awake that an earlier one belongs to.
    IslandReady.assign(size_t(World->getNumCollisionObjects()), 1);
    const auto IslandOf = [this](const ActorImpl& A) -> uint8_t*
    {
        const int32_t Tag = A.Rigid->getIslandTag();
        // A body without a usable tag gets null and is then judged by its own counter alone.
        return Tag >= 0 && size_t(Tag) < IslandReady.size() ? &IslandReady[size_t(Tag)] : nullptr;
    };
    for (auto& Item : ActorList)
    {
        ActorImpl& A = *Item;
        if (!A.Rigid || A.IsKinematic())
            continue;
        if (A.Body.Sleeping)
        {
            const int32_t State = A.Rigid->getActivationState();
            // Either state means Bullet has the body running again although the layer still counts
            // it as asleep, so the layer follows.
            if (State == ACTIVE_TAG || State == WANTS_DEACTIVATION)
            {
                // The full counter gives the body time before it may sleep again, and clearing the
                // island entry keeps its neighbours from being put to sleep in this same step.
                A.Body.WakeCounter = A.Body.WakeUpCounter;
                A.SetAwake(true);
                PendingWakes.push_back(&A);
                if (uint8_t* Island = IslandOf(A))
                    *Island = 0;
            }
            continue;
        }
        bool Quiet;
        // The energy is compared per unit of mass, and the lower bound on the mass avoids a
        // division by zero. A negative SleepEnergy switches this test off.
        if ((A.Body.BodyFlags & BF_EnergySleepTest) && A.Body.SleepEnergy >= 0.0f)
            Quiet = A.ComputeKineticEnergy() / std::max(A.GetMass(), 1e-6f) < A.Body.SleepEnergy;
        else
        {
            // A threshold of the body is a plain velocity and is squared here, so 0.15 becomes
            // 0.0225. A negative one means that the default applies.
            const float Lin = A.Body.SleepLinVel >= 0.0f ? A.Body.SleepLinVel * A.Body.SleepLinVel : DefaultLin;
            const float Ang = A.Body.SleepAngVel >= 0.0f ? A.Body.SleepAngVel * A.Body.SleepAngVel : DefaultAng;
            Quiet = A.Rigid->getLinearVelocity().length2() < Lin && A.Rigid->getAngularVelocity().length2() < Ang;
        }
        // Movement refills the counter but never shortens a longer one. In quiet it runs down by
        // the step: 0.5 at a Dt of 0.125 reaches zero after four quiet steps.
        if (!Quiet)
            A.Body.WakeCounter = std::max(A.Body.WakeCounter, A.Body.WakeUpCounter);
        else
            A.Body.WakeCounter -= Dt;
        if (A.Body.WakeCounter > 0.0f)
            if (uint8_t* Island = IslandOf(A))
                *Island = 0;
    }
    for (auto& Item : ActorList)
    {
        ActorImpl& A = *Item;
        if (!A.Rigid || A.IsKinematic() || A.Body.Sleeping || A.Body.WakeCounter > 0.0f)
            continue;
        // The body's own counter has run out, but another one in the island still holds it awake.
        if (const uint8_t* Island = IslandOf(A); Island && !*Island)
            continue;
        A.PutToSleep();
        PendingSleeps.push_back(&A);
    }
}

namespace
{
// An index that no child carries falls back to the first shape, so null comes back only for an
// actor without shapes.
ShapeImpl* ShapeForContact(ActorImpl& A, int32_t Child)
{
    if (A.ShapeList.empty())
        return nullptr;
    for (auto& S : A.ShapeList)
        if (S->ChildIndex == Child)
            return S.get();
    return A.ShapeList[0].get();
}
} // namespace

// The contact stream of a pair: one shape pair and patch per manifold.
ContactPair SceneImpl::StreamOf(ActorImpl& A, ActorImpl& B)
{
    ContactPair Pair;
    Pair.Actors[0] = &A;
    Pair.Actors[1] = &B;
    // PairManifolds must be sorted and must match the dispatcher's present manifolds, as it stores
    // their indices. GatherContactEvents rebuilds it before calling this, with no step in between.
    const auto Key = PairKey(A, B);
    const auto ByKey = [](const auto& Entry, const auto& Wanted) { return Entry.first < Wanted; };
    for (auto It = std::lower_bound(PairManifolds.begin(), PairManifolds.end(), Key, ByKey);
         It != PairManifolds.end() && It->first == Key; ++It)
    {
        btPersistentManifold* M = Dispatcher->getManifoldByIndexInternal(It->second);
        ActorImpl* First = ActorOf(M->getBody0());
        ActorImpl* Second = ActorOf(M->getBody1());
        if (M->getNumContacts() == 0 || !((First == &A && Second == &B) || (First == &B && Second == &A)))
            continue;
        // Bullet chooses the body order of a manifold by itself, so child indices and normal are
        // turned round when body 0 is not actor A.
        const bool Swapped = First != &A;
        const btManifoldPoint& Point0 = M->getContactPoint(0);
        ContactShapePair ShapePair;
        ShapePair.Shapes[0] = ShapeForContact(A, Swapped ? Point0.m_index1 : Point0.m_index0);
        ShapePair.Shapes[1] = ShapeForContact(B, Swapped ? Point0.m_index0 : Point0.m_index1);
        ContactPatch Patch;
        // Bullet's normal points from body 1 to body 0; the stream's from actor 0 to actor 1.
        const btVector3 Normal = Swapped ? Point0.m_normalWorldOnB : -Point0.m_normalWorldOnB;
        Patch.Normal = FromBt(Normal);
        for (int32_t P = 0; P < M->getNumContacts(); ++P)
        {
            const btManifoldPoint& Point = M->getContactPoint(P);
            Patch.Points.push_back(ContactPoint{FromBt(Point.getPositionWorldOnB()), float(Point.getDistance())});
            Pair.SumNormalForce = Pair.SumNormalForce + FromBt(Normal * Point.getAppliedImpulse());
        }
        ShapePair.Patches.push_back(std::move(Patch));
        Pair.ShapePairs.push_back(std::move(ShapePair));
    }
    return Pair;
}

void SceneImpl::GatherContactEvents()
{
    // The touching pairs of this step, with their first shape pair, sorted by key.
    std::vector<FTouchEntry>& Now = TouchScratch;
    Now.clear();
    PairManifolds.clear();
    const int32_t Count = Dispatcher->getNumManifolds();
    for (int32_t I = 0; I < Count; ++I)
    {
        btPersistentManifold* M = Dispatcher->getManifoldByIndexInternal(I);
        if (M->getNumContacts() == 0)
            continue;
        ActorImpl* A = ActorOf(M->getBody0());
        ActorImpl* B = ActorOf(M->getBody1());
        if (!A || !B || A == B)
            continue;
        // The actors are put in serial order to match the key, and the child indices must follow
        // them, or each shape would be looked up in the wrong actor.
        const bool Swapped = A->Serial > B->Serial;
        if (Swapped)
            std::swap(A, B);
        PairManifolds.emplace_back(PairKey(*A, *B), I);
        const btManifoldPoint& First = M->getContactPoint(0);
        Now.push_back({PairKey(*A, *B), FTouch{A, B, ShapeForContact(*A, Swapped ? First.m_index1 : First.m_index0),
                                               ShapeForContact(*B, Swapped ? First.m_index0 : First.m_index1)}});
    }
    const auto ByKey = [](const FTouchEntry& X, const FTouchEntry& Y) { return X.Key < Y.Key; };
    std::stable_sort(Now.begin(), Now.end(), ByKey);
    std::stable_sort(PairManifolds.begin(), PairManifolds.end(),
                     [](const auto& X, const auto& Y) { return X.first < Y.first; });
    // A pair with several manifolds keeps one touch entry, that of the lowest manifold index
    // thanks to the stable sort. PairManifolds keeps them all for StreamOf.
    Now.erase(std::unique(Now.begin(), Now.end(), [](const FTouchEntry& X, const FTouchEntry& Y) { return X.Key == Y.Key; }),
              Now.end());
    const auto Queue = [&](const FTouch& Touch, bool Start)
    {
        // Trigger shapes report entering and leaving instead of touches.
        ShapeImpl* Trigger = Touch.S0 && Touch.S0->IsTrigger()   ? Touch.S0
                             : Touch.S1 && Touch.S1->IsTrigger() ? Touch.S1
                                                                 : nullptr;
        if (Trigger)
        {
            // If both shapes are triggers, the first acts as the trigger and only its flags
            // decide. A pair with a trigger never goes on to the contact report.
            ShapeImpl* Other = Trigger == Touch.S0 ? Touch.S1 : Touch.S0;
            const uint32_t Status = Start ? TriggerEnter : TriggerLeave;
            if (Other && (Trigger->Flags & (Start ? SF_TriggerOnEnter : SF_TriggerOnLeave)))
                PendingTriggers.push_back(FTriggerEvent{Trigger, Other, Status, &Trigger->Owner, &Other->Owner});
            return;
        }
        // Masked to the one flag for this change, so the event carries either the start or the end
        // bit and not the other flags of the pair.
        const uint32_t Wanted = PairFlagsOf(*Touch.A, *Touch.B) & (Start ? PF_NotifyOnStartTouch : PF_NotifyOnEndTouch);
        if (!Wanted)
            return;
        FContactEvent Event{Touch.A, Touch.B, Wanted, {}};
        // A pair that has ended has no contacts left to describe, so its event names only the two
        // actors.
        if (Start)
            Event.Pair = StreamOf(*Touch.A, *Touch.B);
        Event.Pair.Actors[0] = Touch.A;
        Event.Pair.Actors[1] = Touch.B;
        PendingContacts.push_back(std::move(Event));
    };
    // Pairs new this step start touching, pairs gone end (both lists are sorted).
    for (const FTouchEntry& Entry : Now)
        if (!std::binary_search(Touching.begin(), Touching.end(), Entry, ByKey))
            Queue(Entry.Touch, true);
    for (const FTouchEntry& Entry : Touching)
        if (!std::binary_search(Now.begin(), Now.end(), Entry, ByKey))
            Queue(Entry.Touch, false);
    // The current pairs become the state that the next call compares with.
    std::swap(Touching, TouchScratch);
}

void SceneImpl::ModifyContacts(btPersistentManifold** Manifolds, int32_t Count,
                               btAlignedObjectArray<btSolverConstraint>& Pool, std::vector<int32_t>& Capped)
{
    if (!ContactModify)
        return;
    // Which manifold each contact point belongs to, for the pairs that ask for modification.
    std::map<const void*, btPersistentManifold*> PointOwner;
    // Rows refer to their contact point by address, so the map is keyed by it. The points stay in
    // place during the solve.
    for (int32_t I = 0; I < Count; ++I)
    {
        const ActorImpl* A = ActorOf(Manifolds[I]->getBody0());
        const ActorImpl* B = ActorOf(Manifolds[I]->getBody1());
        if (!A || !B || !((A->ActorFlags | B->ActorFlags) & AF_ContactModification))
            continue;
        for (int32_t P = 0; P < Manifolds[I]->getNumContacts(); ++P)
            PointOwner[&Manifolds[I]->getContactPoint(P)] = Manifolds[I];
    }
    if (PointOwner.empty())
        return;
    // One answer per manifold, a flag and the cap, so the callback runs once even if the manifold
    // has four rows. The cap then holds for each row and not for their sum: four points capped at
    // 10 may still push with 40 together.
    std::map<btPersistentManifold*, std::pair<bool, float>> Answers;
    for (int32_t I = 0; I < Pool.size(); ++I)
    {
        btSolverConstraint& C = Pool[I];
        const auto Found = PointOwner.find(C.m_originalContactPoint);
        if (Found == PointOwner.end())
            continue;
        btPersistentManifold* M = Found->second;
        auto Answer = Answers.find(M);
        if (Answer == Answers.end())
        {
            ActorImpl* A = ActorOf(M->getBody0());
            ActorImpl* B = ActorOf(M->getBody1());
            std::pair<bool, float> Result{false, 0.0f};
            // A callback earlier in this step may have released the actor. It still exists until
            // the step ends, but it is no longer reported to the user.
            const auto Released = [this](const ActorImpl* X)
            {
                return std::find(ReleasedWhileStepping.begin(), ReleasedWhileStepping.end(), X) !=
                       ReleasedWhileStepping.end();
            };
            if (A && B && ((A->ActorFlags | B->ActorFlags) & AF_ContactModification) && !Released(A) &&
                !Released(B))
            {
                const btManifoldPoint& P = M->getContactPoint(0);
                ContactModifyData Data;
                Data.DynamicFriction = float(P.m_combinedFriction);
                Data.StaticFriction = float(P.m_combinedFriction);
                Data.Restitution = float(P.m_combinedRestitution);
                uint32_t Changes = 0;
                ContactModify->OnContactConstraint(Changes, ShapeForContact(*A, P.m_index0),
                                                   ShapeForContact(*B, P.m_index1), 0, 0, Data);
                // Without this bit the answer stays false and the rows of the manifold are solved
                // as usual.
                if (Changes & CM_MaxImpulse)
                    Result = {true, Data.MaxImpulse};
            }
            Answer = Answers.emplace(M, Result).first;
        }
        if (Answer->second.first)
        {
            // The cap can only lower the limit that Bullet set, never raise it.
            C.m_upperLimit = std::min(C.m_upperLimit, btScalar(Answer->second.second));
            C.m_rhsPenetration = 0.0f; // no positional push past the cap either
            Capped.push_back(I);
        }
    }
}

void SceneImpl::FlushStream()
{
    Record("Scene.FlushStream");
}

bool SceneImpl::FetchResults(uint32_t Status, bool Block)
{
    Record("Scene.FetchResults " + std::to_string(Status) + " " + std::to_string(int(Block)));
    // There is something to fetch only after a Simulate call, and only once for it. Simulate has
    // finished its work by the time it returns, so Block makes no difference here.
    if (!Simulated)
        return false;
    Simulated = false;
    // Callbacks may release actors: each queue is taken before it is
    // delivered, and events of actors released meanwhile are dropped.
    Delivering = true;
    ReleasedWhileDelivering.clear();
    // Asked again for each event, so that a release made in one callback also silences the later
    // events of that actor.
    const auto Gone = [this](const void* A) { return ReleasedWhileDelivering.count(A) != 0; };
    // The list is passed by value and belongs to this call. The pointers are filtered just before
    // the callback, and without a receiver the events are simply dropped.
    const auto DeliverList = [&](std::vector<ActorImpl*> List, bool Wake)
    {
        std::vector<Actor*> Alive;
        for (ActorImpl* A : List)
            if (!Gone(A))
                Alive.push_back(A);
        if (Notify && !Alive.empty())
            Wake ? Notify->OnWake(Alive.data(), uint32_t(Alive.size()))
                 : Notify->OnSleep(Alive.data(), uint32_t(Alive.size()));
    };
    DeliverList(std::exchange(PendingWakes, {}), true);
    DeliverList(std::exchange(PendingSleeps, {}), false);
    // The exchange leaves an empty member queue behind, so whatever is queued during a callback
    // waits for the next fetch and cannot disturb this loop.
    for (FContactEvent& Event : std::exchange(PendingContacts, {}))
        if (ContactReport && !Gone(Event.A) && !Gone(Event.B))
            ContactReport->OnContactNotify(Event.Pair, Event.Events);
    for (FTriggerEvent& Event : std::exchange(PendingTriggers, {}))
        if (TriggerReport && !Gone(Event.TriggerActor) && !Gone(Event.OtherActor))
            TriggerReport->OnTrigger(*Event.Trigger, *Event.Other, Event.Status);
    Delivering = false;
    ReleasedWhileDelivering.clear();
    return true;
}

} // namespace physdk
