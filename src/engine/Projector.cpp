// The projector's frustum, its render record and its attach, detach and
// abandon actions.

#include "engine/Projector.h"

#include "core/MemoryStack.h"
#include "core/math/Coords.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "engine/model/ModelRenderServices.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

// Turns a projector actor into a reference-counted render record and hands it to the level, the
// BSP nodes and the actors it falls on. Attach computes the frustum, copies it into a new record
// and keeps that record only if something else took a reference; Detach and Abandon end the
// actor's tie to it. The script functions only file requests with the level. Live records register
// in one shared holder, through which the garbage collector reaches their materials.
MG_IMPLEMENT_CLASS(AProjector)
MG_IMPLEMENT_CLASS(ADynamicProjector)
MG_IMPLEMENT_CLASS(AShadowProjector)

FBuildStaticMeshProjector GBuildStaticMeshProjector = nullptr;

namespace
{
// Every live projector record: the shared render records and the footprint
// records on surfaces and meshes. They hold materials by native pointer
// outside any object, so the collector reaches them through this holder: a
// material a record still draws is never freed under it, and one the object
// system condemns is cleared to null.
class FLiveProjectorInfos final : public FReferenceHolder
{
public:
    template <class T>
    void Add(std::unordered_set<T*>& Set, T* Record)
    {
        // The holder joins the collector just before the first record of either kind goes in and
        // leaves it after the last one is gone, so both sets have to be tested together.
        if (Infos.empty() && Footprints.empty())
            AddReferenceHolder(this);
        Set.insert(Record);
    }
    template <class T>
    void Remove(std::unordered_set<T*>& Set, T* Record)
    {
        // erase answers 0 for a record that is not in the set, so a repeated removal cannot take
        // the holder off twice.
        if (Set.erase(Record) && Infos.empty() && Footprints.empty())
            RemoveReferenceHolder(this);
    }
    void CollectReferences(FSerializer& Ar) override
    {
        for (FProjectorRenderInfo* Info : Infos)
        {
            Ar.TransferObjectRef(Info->MaterialSet.ProjectedMaterial);
            Ar.TransferObjectRef(Info->MaterialSet.SecondTexture);
            Ar.TransferObjectRef(Info->MaterialSet.ThirdTexture);
            Ar.TransferObjectRef(Info->GradientMaterial);
        }
        for (FStaticProjectorInfo* Footprint : Footprints)
            Ar.TransferObjectRef(Footprint->BaseMaterial);
    }

    std::unordered_set<FProjectorRenderInfo*> Infos;
    std::unordered_set<FStaticProjectorInfo*> Footprints;
};

FLiveProjectorInfos& LiveInfos()
{
    // A function-local static is built on first use, so a record made during static initialisation
    // elsewhere still finds a working holder.
    static FLiveProjectorInfos Live;
    return Live;
}

// Turns a full opening angle in degrees into half of it in radians: 90 gives about 0.7854, whose
// tangent is 1.
constexpr float DegreesToHalfRadians = 0.008726646f; // pi / 360

// Answers 0 for 0, so a zero texture size or trace distance gives zero matrix entries instead of
// infinities that would spread through the products.
float SafeReciprocal(float Value)
{
    return Value != 0.0f ? 1.0f / Value : 0.0f;
}

void TextureSize(UObject* Material, float& Width, float& Height)
{
    // Both sizes stay 0 without a material or while no render services are installed, so callers
    // have to cope with an empty size.
    int32_t W = 0;
    int32_t H = 0;
    if (Material && GModelRenderServices)
        GModelRenderServices->GetMaterialSize(Material, W, H);
    Width = float(W);
    Height = float(H);
}

// The matrix taking a point P to (P - Origin) | Axis in each of the first
// three columns, and 1 in the fourth.
FMatrix FrameMatrix(const FVector& Origin, const FVector& A, const FVector& B, const FVector& C)
{
    // Points multiply from the left as row vectors, so each axis fills a column and the last row
    // subtracts the origin. With Origin (1,0,0) and A (2,0,0), the point (4,0,0) gives 4 * 2 - 2 =
    // 6 in the first column.
    return FMatrix::FromRows(FPlane(A.X, B.X, C.X, 0.0f), FPlane(A.Y, B.Y, C.Y, 0.0f), FPlane(A.Z, B.Z, C.Z, 0.0f),
                             FPlane(-(Origin | A), -(Origin | B), -(Origin | C), 1.0f));
}

const FNativeMember ProjectorNativeMembers[] = {
    MG_NATIVE_MEMBER(AProjector, FOV, u"FOV"),
    MG_NATIVE_MEMBER(AProjector, MaxTraceDistance, u"MaxTraceDistance"),
    MG_NATIVE_MEMBER(AProjector, MaterialSet.ProjectedMaterial, u"ProjTexture"),
    MG_NATIVE_MEMBER(AProjector, GradientMaterial, u"GradientMaterial"),
    MG_NATIVE_MEMBER(AProjector, ProjectTag, u"ProjectTag"),
};

ULevel* LevelOf(const AActor* Actor)
{
    // The stored pointer is used only after ULevel confirms that it names a live level. Callers
    // take null as having no level and must then leave the level's lists alone.
    return ULevel::IsLive(Actor->OwningLevel) ? Actor->OwningLevel : nullptr;
}

void execAttachProjector(UObject* Object, void*, void*, uint32_t*)
{
    auto* Projector = Cast<AProjector>(Object);
    // Script files a request instead of attaching at once; without a live level the call has no
    // effect.
    if (ULevel* Level = Projector ? LevelOf(Projector) : nullptr)
        Level->QueueProjectorAttach(Projector);
}

void execDetachProjector(UObject* Object, void*, void*, uint32_t*)
{
    // The optional flag does not change the request.
    auto* Projector = Cast<AProjector>(Object);
    if (ULevel* Level = Projector ? LevelOf(Projector) : nullptr)
        Level->QueueProjectorDetach(Projector);
}

void execAbandonProjector(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const float Lifetime = P.Get<float>();
    auto* Projector = Cast<AProjector>(Object);
    ULevel* Level = Projector ? LevelOf(Projector) : nullptr;
    if (!Level)
        return;
    // The expiry is written before the request is queued, because Abandon clears RenderInfo. At
    // projector time 100 a lifetime of 5 gives 105; a lifetime of 0 leaves the record's expiry as
    // it was.
    if (Projector->RenderInfo && Lifetime != 0.0f)
        Projector->RenderInfo->ExpiryTime = GetLevelProjectorTime(Level) + double(Lifetime);
    Level->QueueProjectorAbandon(Projector);
}

const FNativeFunctionRow ProjectorRows[] = {
    {1202, &execAttachProjector, u"AProjector", u"execAttachProjector"},
    {1204, &execDetachProjector, u"AProjector", u"execDetachProjector"},
    {1205, &execAbandonProjector, u"AProjector", u"execAbandonProjector"},
};
} // namespace

const FNativeFunctionRow* GetProjectorNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(ProjectorRows) / sizeof(ProjectorRows[0]));
    return ProjectorRows;
}

FProjectorDrawCounts GProjectorDrawCounts;

FProjectorRenderInfo::FProjectorRenderInfo()
{
    LiveInfos().Add(LiveInfos().Infos, this);
}

FProjectorRenderInfo::~FProjectorRenderInfo()
{
    LiveInfos().Remove(LiveInfos().Infos, this);
}

FStaticProjectorInfo::FStaticProjectorInfo()
{
    LiveInfos().Add(LiveInfos().Footprints, this);
}

FStaticProjectorInfo::~FStaticProjectorInfo()
{
    LiveInfos().Remove(LiveInfos().Footprints, this);
}

bool FProjectorRenderInfo::ReleaseReference()
{
    // True means that this call deleted the record, so the caller must not touch it again. A count
    // of 2 drops to 1 and answers false.
    if (--RefCount > 0)
        return false;
    delete this;
    return true;
}

int32_t GetLiveProjectorInfoCount()
{
    return int32_t(LiveInfos().Infos.size());
}

AProjector::~AProjector()
{
    // This has to run here, while virtual calls still reach AProjector's TearDown; in the base
    // destructor they would stop at the base's version.
    TearDownOnceInDestructor();
}

void AProjector::StaticConstructor(UObject* DefaultObject)
{
    DefaultObject->GetClass()->SetNativeMembers(ProjectorNativeMembers);
}

void AProjector::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    // These two textures have no entry in the native member table, so the reference walk visits
    // them by hand; loading and saving leave them out.
    Ar.TransferObjectRef(MaterialSet.SecondTexture);
    Ar.TransferObjectRef(MaterialSet.ThirdTexture);
}

void AProjector::TearDown()
{
    ULevel* Level = LevelOf(this);
    // Queued requests go first, since one left behind would have the level keep a pointer to a
    // dead projector.
    if (Level)
        Level->ForgetProjectorRequests(this);
    if (RenderInfo)
    {
        if (Level)
            DetachForKind();
        else
        {
            // Without a live level there are no lists to clean, so only the projector's own
            // reference is dropped. The back pointer is cleared before that, because other holders
            // may keep the record after the actor is gone, and because the release may delete it.
            RenderInfo->Projector = nullptr;
            RenderInfo->ReleaseReference();
            RenderInfo = nullptr;
        }
    }
    AActor::TearDown();
}

bool AProjector::IsTraceTarget(AActor* Source, uint32_t TraceFlags)
{
    // A trace with the projector flag accepts the projector whatever the base class would answer.
    if (TraceFlags & ProjectorTraceFlag)
        return true;
    return AActor::IsTraceTarget(Source, TraceFlags);
}

void AProjector::GetFrameAxes(FVector& X, FVector& Y, FVector& Z) const
{
    const FCoords Frame = UnitCoords.RotatedBy(msPosition.Rotation);
    X = Frame.XAxis;
    Y = Frame.YAxis;
    Z = Frame.ZAxis;
}

void AProjector::UpdateFrustum()
{
    // Without a material there is no size to work from, so the previous planes, matrices and box
    // stay as they are.
    if (!MaterialSet.ProjectedMaterial)
        return;
    FVector X, Y, Z;
    GetFrameAxes(X, Y, Z);
    const FVector L = msPosition.Location;
    const float Scale = GetDrawScale();
    float W = 0.0f;
    float H = 0.0f;
    TextureSize(MaterialSet.ProjectedMaterial, W, H);
    W *= Scale;
    H *= Scale;
    // R is half the diagonal of the scaled texture: 256 by 256 at scale 0.5 gives W = H = 128 and
    // R of about 90.5.
    const float R = std::sqrt(0.25f * W * W + 0.25f * H * H);
    const float D = float(MaxTraceDistance);

    const FVector Directions[4] = {Z - Y, Y + Z, Y - Z, -Y - Z};
    // A unit diagonal times R puts each corner R away from L, so the near face is square even for
    // an oblong texture. Under physics 3 the diagonals keep their length of about 1.414 and the
    // face grows by that factor.
    for (int32_t I = 0; I < 4; ++I)
        NearCorners[I] = L + (GetPhysics() == 3 ? Directions[I] : Directions[I].SafeUnit()) * R;
    // A plane holds its normal and the normal's dot product with a point on it. The normals face
    // inwards, and the order is near, four sides, far.
    FrustumPlanes[0] = FPlane(X, X | L);

    if (FOV == 0)
    {
        for (int32_t I = 0; I < 4; ++I)
        {
            FarCorners[I] = NearCorners[I] + X * D;
            // Each side plane passes through one corner and faces inwards along that corner's
            // diagonal, so the four together form a diamond around the square near face.
            const FVector Normal = -Directions[I].SafeUnit();
            FrustumPlanes[1 + I] = FPlane(Normal, Normal | NearCorners[I]);
        }
        // The texture starts at the upper left, with u growing along Y and v along -Z: the point L
        // + Y * W / 2 gets u = 1 and v = 0.5.
        const FVector Origin = L - Y * (W * 0.5f) + Z * (H * 0.5f);
        // u, v, 1 and the depth fraction.
        const FMatrix Frame = FrameMatrix(Origin, Y * SafeReciprocal(W), -Z * SafeReciprocal(H), X * SafeReciprocal(D));
        // Depth moves to the fourth column and the third becomes a constant 1, which matches the
        // perspective layout, where the third column holds the divisor for u and v.
        ProjectionMatrix = FMatrix::FromRows(FPlane(Frame.M[0][0], Frame.M[0][1], 0.0f, Frame.M[0][2]),
                                             FPlane(Frame.M[1][0], Frame.M[1][1], 0.0f, Frame.M[1][2]),
                                             FPlane(Frame.M[2][0], Frame.M[2][1], 0.0f, Frame.M[2][2]),
                                             FPlane(Frame.M[3][0], Frame.M[3][1], 1.0f, Frame.M[3][2]));
    }
    else
    {
        const float Angle = float(FOV) * DegreesToHalfRadians;
        const float T = std::tan(Angle);
        // The apex lies behind L at the distance where the opening is W wide at L: with W = 128
        // and a FOV of 90 it is 64 units back.
        const float Apex = W * 0.5f * SafeReciprocal(T);
        const FVector Q = L - X * Apex;
        // The far corners are reached along slanted edges, so the distance is lengthened by the
        // cosine: 1000 at a FOV of 90 becomes about 1414.
        const float Reach = D * SafeReciprocal(std::cos(Angle));
        for (int32_t I = 0; I < 4; ++I)
            FarCorners[I] = NearCorners[I] + (NearCorners[I] - Q).SafeUnit() * Reach;
        for (int32_t I = 0; I < 4; ++I)
        {
            // The edges from the apex in the order that turns the normal inwards.
            const FVector Normal = ((NearCorners[(I + 1) % 4] - Q) ^ (NearCorners[I] - Q)).SafeUnit();
            FrustumPlanes[1 + I] = FPlane(Normal, Normal | Q);
        }
        // After the lens the third value is the distance from the apex, by which u and v are
        // divided, and the fourth runs from 0 at L to 1 at the trace distance. With a FOV of 90
        // Half is 0.5, so a point 10 along Y at distance 10 gives u = (5 + 5) / 10 = 1.
        const float Half = 0.5f * SafeReciprocal(T);
        const FMatrix Lens = FMatrix::FromRows(FPlane(Half, 0.0f, 0.0f, 0.0f), FPlane(0.0f, Half, 0.0f, 0.0f),
                                               FPlane(0.5f, 0.5f, 1.0f, SafeReciprocal(D)),
                                               FPlane(0.0f, 0.0f, 0.0f, -Apex * SafeReciprocal(D)));
        ProjectionMatrix = FrameMatrix(Q, Y, -Z, X) * Lens;
    }
    // The four far corners share one depth along X, so any of them fixes the far plane.
    FrustumPlanes[5] = FPlane(-X, -X | FarCorners[3]);

    GradientMatrix = IdentityMatrix;
    if ((ProjectorFlags & PRF_UseGradient) && GradientMaterial)
    {
        float GradientWidth = 0.0f;
        float GradientHeight = 0.0f;
        TextureSize(GradientMaterial, GradientWidth, GradientHeight);
        const int32_t N = int32_t(GradientHeight);
        // An empty gradient or a zero distance would mean dividing by zero below; the identity
        // matrix stays in that case.
        if (N > 0 && D != 0.0f)
        {
            // K is the trace distance that one gradient texel covers, in whole units. With
            // distance 1024 and height 64 it is 16, and the coordinate runs from about 0.015 at L
            // to 0.984 at the far end, roughly one texel inside either edge.
            const int32_t K = MaxTraceDistance / N;
            const float Factor = float(N - 2) / (float(N) * D);
            const FVector Start = L - X * float(K);
            GradientMatrix = FMatrix::FromRows(FPlane(X.X * Factor, 0, 0, 0), FPlane(X.Y * Factor, 0, 0, 0),
                                               FPlane(X.Z * Factor, 0, 0, 0),
                                               FPlane(-(Start | X) * Factor, 0, 0, 1.0f));
        }
    }

    Box.MakeEmpty();
    for (int32_t I = 0; I < 4; ++I)
    {
        Box.AddPoint(NearCorners[I]);
        Box.AddPoint(FarCorners[I]);
    }
    // An existing record receives only the projection matrix and its inverse here; its planes, box
    // and gradient matrix are the copies made by MakeRenderInfo.
    if (RenderInfo)
    {
        RenderInfo->ProjectionMatrix = ProjectionMatrix;
        RenderInfo->InverseProjectionMatrix = ProjectionMatrix.Inverted();
    }
}

// Copies what UpdateFrustum computed, so that has to run first. The count starts at 1 for the
// projector's own reference, which the caller must store or release.
FProjectorRenderInfo* AProjector::MakeRenderInfo() const
{
    auto* Info = new FProjectorRenderInfo();
    Info->Projector = const_cast<AProjector*>(this);
    Info->RefCount = 1;
    Info->MaterialSet = MaterialSet;
    Info->GradientMaterial = GradientMaterial;
    Info->Dynamic = (ProjectorFlags & PRF_Dynamic) ? 1 : 0;
    Info->ProjectorFlags = ProjectorFlags;
    Info->BlendKind = BlendKind;
    Info->ProjectionMatrix = ProjectionMatrix;
    Info->InverseProjectionMatrix = ProjectionMatrix.Inverted();
    Box.CenterAndHalfSize(Info->BoxCenter, Info->BoxExtent);
    std::copy(std::begin(FrustumPlanes), std::end(FrustumPlanes), std::begin(Info->FrustumPlanes));
    Info->GradientMatrix = GradientMatrix;
    uint32_t Draw = 0;
    if (FOV != 0)
        Draw |= PDF_Perspective;
    if (ProjectorFlags & PRF_DrawBit7)
        Draw |= PDF_Bit7;
    // This is the same test under which UpdateFrustum fills the gradient matrix, so the bit is not
    // set when a missing material left the identity there.
    if ((ProjectorFlags & PRF_UseGradient) && GradientMaterial)
        Draw |= PDF_Gradient;
    if (ProjectorFlags & PRF_DrawBit10)
        Draw |= PDF_Bit10;
    if (ProjectorFlags & PRF_ProjectOnBackfaces)
        Draw |= PDF_Backfaces;
    Info->DrawFlags = Draw;
    FVector X, Y, Z;
    GetFrameAxes(X, Y, Z);
    Info->ProjectorVector = -Z;
    return Info;
}

void AProjector::Attach()
{
    // Attaching again first takes the old record off.
    if (RenderInfo)
        DetachForKind();
    if (!MaterialSet.ProjectedMaterial)
        return;
    UpdateFrustum();
    FProjectorRenderInfo* Info = MakeRenderInfo();
    RenderInfo = Info;
    ULevel* Level = LevelOf(this);
    // A dynamic record is listed on the level, with a reference for the list, instead of being
    // placed on nodes and actors.
    if (Info->Dynamic)
    {
        if (Level)
        {
            Info->AddReference();
            Level->Projectors.DynamicProjectors.AddItem(Info);
        }
    }
    else if (Level)
    {
        UModel* Model = Cast<UModel>(Level->Model);
        if ((ProjectorFlags & PRF_ProjectOnBSP) && Model)
        {
            FVector X, Y, Z;
            GetFrameAxes(X, Y, Z);
            TArray<int32_t> Nodes;
            Model->GatherProjectorNodes(Nodes, Box, FrustumPlanes, 6, X);
            FProjectorAttachment Attachment;
            Attachment.RenderInfo = Info;
            Attachment.RenderFlags = Info->MaterialSet.RenderFlags;
            Attachment.DrawFlags = Info->DrawFlags;
            Attachment.Location = msPosition.Location;
            Attachment.Rotation = msPosition.Rotation;
            Attachment.MaxTraceDistance = float(MaxTraceDistance);
            Attachment.Level = Level;
            for (int32_t Node : Nodes)
                AttachProjectorToNode(Model, Node, Attachment, (ProjectorFlags & PRF_ClipBSP) ? FrustumPlanes : nullptr);
        }
        if ((ProjectorFlags & (PRF_ProjectOnStaticMeshes | PRF_ProjectOnMeshes)) && Level->CollisionHash)
            AttachToActors(Info);
    }
    // A count of 1 is just the reference from MakeRenderInfo, so no list, node or actor kept the
    // record. The release deletes it, and RenderInfo has to be nulled so that it does not dangle.
    if (Info->RefCount == 1)
    {
        // Nothing took it.
        Info->Projector = nullptr;
        Info->ReleaseReference();
        RenderInfo = nullptr;
        return;
    }
    // This list takes no reference of its own, so Detach has to remove the entry before it gives
    // the record up.
    if (Level && !Info->Dynamic && !(ProjectorFlags & PRF_NeverExpires))
        Level->Projectors.ExpiringProjectors.AddItem(Info);
}

void AProjector::AttachToActors(FProjectorRenderInfo* Info)
{
    ULevel* Level = LevelOf(this);
    FVector X, Y, Z;
    GetFrameAxes(X, Y, Z);
    float W = 0.0f;
    float H = 0.0f;
    TextureSize(MaterialSet.ProjectedMaterial, W, H);
    const float R = 0.5f * GetDrawScale() * std::sqrt(W * W + H * H);
    // The swept box reaches R to each side, so the path is shortened by R at both ends. With
    // distance 1000 and R = 90 the centre moves from 90 to 910 along X.
    const FVector Start = msPosition.Location + X * R;
    const FVector End = Start + X * (float(MaxTraceDistance) - 2.0f * R);

    // The hits are allocated on the memory stack and last only as long as this mark, so none may
    // be kept after the method returns.
    FMemoryStackMark Mark(GMemoryStack);
    FCheckHit* List = Level->CollisionHash->GatherActorHits(GMemoryStack, nullptr, Start, End, FVector(R, R, R),
                                                           ProjectorSweepTraceFlags, this);
    TArray<FCheckHit*> Hits;
    for (FCheckHit* Hit = List; Hit; Hit = Hit->Next)
        Hits.AddItem(Hit);
    // Nearest actors come first; the stable sort keeps the gathered order for equal times.
    std::stable_sort(Hits.begin(), Hits.end(), [](const FCheckHit* A, const FCheckHit* B) { return A->Time < B->Time; });

    TArray<AActor*> Seen;
    for (FCheckHit* Hit : Hits)
    {
        AActor* Target = Hit->Actor;
        if (!Target || Target == this || Seen.ContainsItem(Target))
            continue;
        // The target is marked before the filters, so an actor hit several times is judged once,
        // whether it is accepted or not.
        Seen.AddItem(Target);
        if (!(Target->msCollision.CollisionFlags & ProjectorReceiver_Accepts))
            continue;
        // An unset ProjectTag lets every tag through; a set one has to match exactly.
        if (ProjectTag != FName() && Target->Tag != ProjectTag)
            continue;
        const uint8_t DrawType = Target->GetDrawType();
        if ((ProjectorFlags & PRF_ProjectOnStaticMeshes) && DrawType == DT_StaticMesh && Target->GetStaticMesh())
        {
            // Either the projector or the receiving actor can ask for built geometry. With no
            // builder installed the mesh gets the plain record instead.
            const bool Geometry = (ProjectorFlags & PRF_StaticMeshGeometry) ||
                                  (Target->msDisplay.DisplayFlags & ProjectorReceiver_ForceGeometry);
            if (Geometry && GBuildStaticMeshProjector)
                GBuildStaticMeshProjector(Target, Info);
            else
                AttachInfoToActor(Level, Target->ProjectorRecords, Info);
        }
        else if ((ProjectorFlags & PRF_ProjectOnMeshes) &&
                 ((DrawType == DT_Mesh && Target->msVisual.Mesh) || DrawType == 15))
            AttachInfoToActor(Level, Target->ProjectorRecords, Info);
    }
}

void AProjector::Detach(int32_t Immediate)
{
    FProjectorRenderInfo* Info = RenderInfo;
    if (!Info)
        return;
    // The member is cleared before any release, so the projector does not point at a record that
    // may be deleted below.
    RenderInfo = nullptr;
    ULevel* Level = LevelOf(this);
    if (!Level)
    {
        Info->Projector = nullptr;
        Info->ReleaseReference();
        return;
    }
    if (!Info->Dynamic && !(ProjectorFlags & PRF_NeverExpires))
    {
        TArray<FProjectorRenderInfo*>& Expiring = Level->Projectors.ExpiringProjectors;
        const int32_t Index = Expiring.FindItemIndex(Info);
        if (Index != INDEX_NONE)
        {
            // The list's order is not kept: the last entry fills the gap, so removing B from A, B,
            // C, D leaves A, D, C.
            Expiring[Index] = Expiring[Expiring.Num() - 1];
            Expiring.Remove(Expiring.Num() - 1);
        }
    }
    Level->ReleaseProjectorInfo(Info, Immediate);
}

void AProjector::Abandon()
{
    FProjectorRenderInfo* Info = RenderInfo;
    ULevel* Level = LevelOf(this);
    // Without a live level there is no abandoned list to pass the record to, so it stays with the
    // projector.
    if (!Info || !Level)
        return;
    // The projector's own reference passes to the abandoned list: taking a
    // new one would leave a count nobody holds, and the record could never
    // be freed.
    Level->Projectors.AbandonedProjectors.AddItem(Info);
    // The record now lives apart from the actor: with both pointers cut, a later Attach makes a
    // new record and leaves this one in place.
    Info->Projector = nullptr;
    RenderInfo = nullptr;
}

void ADynamicProjector::Reproject()
{
    // Both steps go through the script functions by name rather than straight to Detach and
    // Attach. The old record comes off first, so that the new one is made from the projector's
    // current position.
    FScriptEventCall(this, FName(u"DetachProjector")).AddBool(false).Call();
    FScriptEventCall(this, FName(u"AttachProjector")).Call();
}
