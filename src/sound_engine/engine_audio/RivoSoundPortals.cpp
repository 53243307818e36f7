// Portals between the sound zones, from the level's BSP: every surface
// flagged as a zone portal joins the sound zones of its two sides, a wall
// opening as one segment, a floor or ceiling opening as the four edges of
// its plan rectangle. Each segment is drawn in 0.1 m at both ends, and
// takes the door or window standing within a metre of its middle.

#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "sound_engine/propagation/RPSP.h"

#include <algorithm>
#include <cmath>

namespace
{
// The test in BuildPortals compares against the whole mask, so a surface with only one of the two
// flags makes no portal.
constexpr uint32_t SoundPortalFlags = SndSoundPortalSurfaceFlag | SurfaceFlag_Portal;

// A zone number out of range, or a zone without an actor of its own, counts as belonging to the
// level info. The result is null only when Info is null too.
AZoneInfo* ZoneActorOf(const UModel& Model, uint8_t Number, ALevelInfo* Info)
{
    if (Number >= Model.Zones.Num() || !Model.Zones[Number].ZoneActor)
        return Info;
    return Model.Zones[Number].ZoneActor;
}

// Orders vertices by a key pair; the differences are truncated to whole
// units, so keys closer than one unit compare equal.
bool VertexBefore(const FVector& A, const FVector& B, bool ByY)
{
    const int32_t First = ByY ? int32_t(A.Y - B.Y) : int32_t(A.X - B.X);
    if (First != 0)
        return First < 0;
    return int32_t(A.Z - B.Z) < 0;
}

// Moves both ends towards the middle, which is computed once beforehand so that moving the first
// end does not shift the target of the second. From (0, 0) to (2, 0) the middle is (1, 0), each
// half is 1 long and Scale is 0.9, giving (0.1, 0) and (1.9, 0).
void Shorten(float& X1, float& Y1, float& X2, float& Y2)
{
    const float CX = (X1 + X2) * 0.5f, CY = (Y1 + Y2) * 0.5f;
    auto Move = [&](float& X, float& Y) {
        const float DX = X - CX, DY = Y - CY;
        const float Length2 = DX * DX + DY * DY;
        // An end that practically coincides with the middle stays put, which also avoids dividing
        // by a zero length.
        if (Length2 < 1e-8f)
            return;
        const float Length = std::sqrt(Length2);
        const float Scale = (Length - 0.1f) / Length;
        X = CX + DX * Scale, Y = CY + DY * Scale;
    };
    Move(X1, Y1);
    Move(X2, Y2);
}
} // namespace

// Needs Zones filled and DynamicOccluders collected; ReadLevelSoundData calls it between reading
// the zones and finishing them. It only appends to Portals, which DestroyZones has emptied before.
void URivoAudioSubsystem::BuildPortals(ULevel* Level)
{
    auto* Model = Level ? Cast<UModel>(Level->Model) : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    if (!Model || Zones.empty())
        return;
    // The last node that lies on each surface.
    std::vector<int32_t> SurfaceNode(size_t(Model->Surfaces.Num()), -1);
    for (int32_t Node = 0; Node < Model->Nodes.Num(); ++Node)
    {
        const int32_t Surface = Model->Nodes[Node].SurfaceIndex;
        if (Surface >= 0 && Surface < Model->Surfaces.Num())
            SurfaceNode[size_t(Surface)] = Node;
    }
    for (int32_t SurfaceIndex = 0; SurfaceIndex < Model->Surfaces.Num(); ++SurfaceIndex)
    {
        const FModelSurface& Surface = Model->Surfaces[SurfaceIndex];
        const int32_t NodeIndex = SurfaceNode[size_t(SurfaceIndex)];
        if ((Surface.SurfaceFlags & SoundPortalFlags) != SoundPortalFlags || NodeIndex < 0 || !Surface.Polygon)
            continue;
        const FModelPolygon& Polygon = *Surface.Polygon;
        // The upper bound keeps the copy below from running past the polygon's fixed vertex limit.
        if (Polygon.VertexCount < 3 || Polygon.VertexCount > ModelPolygonMaxVertices)
            continue;
        const FModelNode& Node = Model->Nodes[NodeIndex];
        // The two sides come from the one node remembered for this surface, even if several nodes
        // lie on it: Zone[1] is taken as the front and Zone[0] as the back.
        AZoneInfo* Front = ZoneActorOf(*Model, Node.Zone[1], Info);
        AZoneInfo* Back = ZoneActorOf(*Model, Node.Zone[0], Info);
        int32_t L = -1, M = -1;
        // Stops as soon as both sides have a sound zone. L and M are indices into Zones, with -1
        // meaning not found.
        for (size_t Index = 0; Index < Zones.size() && (L < 0 || M < 0); ++Index)
        {
            const FSoundZone& Sound = Zones[Index];
            auto Matches = [&](const AZoneInfo* Zone) {
                // The first sound zone is matched by its own actor alone, the others by their
                // member lists. So the level info, which ZoneActorOf falls back to, can match the
                // first zone without being a member.
                if (Index == 0)
                    return Sound.ZoneActor == Zone;
                return std::find(Sound.MemberZones.begin(), Sound.MemberZones.end(), Zone) != Sound.MemberZones.end();
            };
            if (Matches(Front))
                L = int32_t(Index);
            if (Matches(Back))
                M = int32_t(Index);
        }
        if (L < 0 || M < 0)
            continue;

        std::vector<FVector> Vertices(Polygon.Vertices, Polygon.Vertices + Polygon.VertexCount);
        float Top = Vertices[0].Z, Bottom = Vertices[0].Z;
        bool Horizontal = true;
        bool SameX = true;
        for (const FVector& V : Vertices)
        {
            Top = std::max(Top, V.Z), Bottom = std::min(Bottom, V.Z);
            // Height must match exactly: a slightly tilted floor opening is treated as a wall and
            // gets one segment. SameX allows 0.01 units of deviation from the first vertex.
            Horizontal = Horizontal && V.Z == Vertices[0].Z;
            SameX = SameX && std::fabs(V.X - Vertices[0].X) <= 0.01f;
        }
        // Sorting along the wall's run puts its two plan ends first and last, whatever vertex the
        // polygon starts with. A wall at constant X has to sort by Y, since its X values tell
        // nothing apart. With X 100, Y 0 to 200 and Z 0 to 300, the first vertex is (100, 0, 0)
        // and the last (100, 200, 300), so the segment runs from (1, 0) to (1, -2) in metres.
        std::stable_sort(Vertices.begin(), Vertices.end(),
                         [&](const FVector& A, const FVector& B) { return VertexBefore(A, B, SameX); });

        struct FSegment
        {
            float X1, Y1, X2, Y2;
        };
        std::vector<FSegment> Segments;
        if (Horizontal)
        {
            // Y is negated before the bounds are taken, because mirroring swaps minimum and
            // maximum. Negating afterwards would leave MinNY above MaxNY.
            float MinX = Vertices[0].X, MaxX = MinX, MinNY = -Vertices[0].Y, MaxNY = MinNY;
            for (const FVector& V : Vertices)
            {
                MinX = std::min(MinX, V.X), MaxX = std::max(MaxX, V.X);
                MinNY = std::min(MinNY, -V.Y), MaxNY = std::max(MaxNY, -V.Y);
            }
            MinX *= 0.01f, MaxX *= 0.01f, MinNY *= 0.01f, MaxNY *= 0.01f;
            // The edges run round the rectangle, each starting where the last one ended, and each
            // becomes a portal of its own between the same two zones.
            Segments = {{MinX, MinNY, MaxX, MinNY},
                        {MaxX, MinNY, MaxX, MaxNY},
                        {MaxX, MaxNY, MinX, MaxNY},
                        {MinX, MaxNY, MinX, MinNY}};
        }
        else
            Segments = {{Vertices.front().X * 0.01f, Vertices.front().Y * -0.01f, Vertices.back().X * 0.01f,
                         Vertices.back().Y * -0.01f}};

        for (FSegment& Segment : Segments)
        {
            Shorten(Segment.X1, Segment.Y1, Segment.X2, Segment.Y2);
            // Shortening moves both ends by the same amount, so this is still the middle of the
            // full edge.
            const float CX = (Segment.X1 + Segment.X2) * 0.5f, CY = (Segment.Y1 + Segment.Y2) * 0.5f;
            AActor* Opening = nullptr;
            // This is a squared distance in plan, so height plays no part. An actor off by 0.6 and
            // 0.6 gives 0.72 and qualifies; one off by 0.8 and 0.8 gives 1.28 and does not.
            float Nearest = 1.f;
            for (const FDynamicOccluder* Occluder : DynamicOccluders)
            {
                AActor* Actor = Occluder->Actor;
                if (!Actor)
                    continue;
                const float DX = Actor->msPosition.Location.X * 0.01f - CX;
                const float DY = Actor->msPosition.Location.Y * -0.01f - CY;
                const float D2 = DX * DX + DY * DY;
                const SNDZone* Zone = SoundZoneOf(Actor->msPosition.ZoneRegion.Zone);
                // The actor must also stand in one of the two joined zones, so a nearby door that
                // belongs to other zones is not taken. Updating Nearest leaves the closest
                // candidate at the end.
                if (D2 < Nearest && (Zone == Zones[size_t(L)].Zone || Zone == Zones[size_t(M)].Zone))
                    Nearest = D2, Opening = Actor;
            }
            SNDPortalDescription Description;
            Description.ZoneA = Zones[size_t(L)].Zone;
            Description.ZoneB = Zones[size_t(M)].Zone;
            Description.X1 = Segment.X1, Description.Y1 = Segment.Y1;
            Description.X2 = Segment.X2, Description.Y2 = Segment.Y2;
            Description.TopHeight = Top * 0.01f;
            Description.BottomHeight = Bottom * 0.01f;
            // The handle, not the actor's address, goes to propagation; 0 means that nothing can
            // close this portal.
            Description.OccluderId = Opening ? int32_t(SndAudio::ActorHandle(Opening)) : 0;
            // A portal that could not be created leaves no entry. L and M are stored as positions,
            // so Zones must keep its order while Portals is in use.
            if (SNDPortal* Portal = RPSP_CreatePortal(Description))
                Portals.push_back({Portal, L, M});
        }
    }
}
