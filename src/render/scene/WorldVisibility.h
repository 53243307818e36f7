#pragma once
// The visibility half of the world render: the BSP walk front to back from
// the eye, which floods visibility from the view's zone through the zone
// portals it meets (past the occluders of the near zone), registers occluder
// surfaces, files the visible surfaces into their render section's batch and
// gathers the actors of every leaf it reaches into the draw lists.

#include <cstdint>

class FLightInfo;
class FMemoryStack;
class FProjectorRenderInfo;
class UModel;
struct FPlaneVolume;
struct FScenePolygon;
struct FVector;
struct FWorldRenderState;

// Sets up the per-view arrays of the walk (leaf actor lists, processed
// surface bits, visited leaves, surface batches) and files every actor
// record of the level: onto the lists of the leaves it occupies, or, in a
// view from outside the world (zone 0) or for an actor linked to no leaf,
// onto the unplaced list. A nested view of a frame takes the first view's
// lists instead.
void GatherLevelActors(FWorldRenderState& State, FMemoryStack& Stack);
// Whether a dynamic light reaches a node of the model: a directional light
// the node faces (or faces away from on a two-sided surface); any other
// when its sphere meets the node's and it lies in front of the node's plane
// or the surface is two-sided.
bool LightReachesNode(const FLightInfo& Light, const UModel& Model, int32_t NodeIndex, bool TwoSided);
// The walk from the root node, splitting the frame's lights by each node's
// plane (a directional light reaches both sides, a spot light the sphere
// around its cone) and its dynamic projectors by their boxes, so that each
// leaf reached keeps the lights and projectors that reach it (LeafLights,
// LeafProjectors); then the unplaced records are sorted.
void TraverseWorldBsp(FWorldRenderState& State, FMemoryStack& Stack);

// Files a light of mode 36 into the lights of the node's render section
// when it lies within its radius of the node's plane and its sphere meets
// the node's (once per section).
void AddLightToSection(FWorldRenderState& State, FLightInfo& Light, int32_t NodeIndex, FMemoryStack& Stack);
// What reaches a node's space in the walk: lights and the render records
// of dynamic projectors.
struct FNodeReach
{
    FLightInfo* const* Lights = nullptr;
    int32_t LightCount = 0;
    FProjectorRenderInfo* const* Projectors = nullptr;
    int32_t ProjectorCount = 0;
};

// The coplanar surfaces of a node chain, with what reaches the node (by
// default every light and dynamic projector of the frame). In the normal
// mode each surface filed into its batch adds its decals to the frame's.
void ProcessNodeSurfaces(FWorldRenderState& State, int32_t NodeIndex, FMemoryStack& Stack);
void ProcessNodeSurfaces(FWorldRenderState& State, int32_t NodeIndex, const FNodeReach& Reach, FMemoryStack& Stack);
// The actors of one leaf.
void GatherLeaf(FWorldRenderState& State, int32_t Leaf, FMemoryStack& Stack);

// The volume seen through a polygon from the eye: the polygon's own plane
// (the eye outside it) and one plane through the eye per edge (at most 30
// edges); every plane faces outward.
void BuildPortalVolume(const FScenePolygon& Polygon, const FVector& Eye, FPlaneVolume& Out);
// The sum over the polygon's fan triangles of the lengths of their edge
// cross products (twice the area).
float PolygonArea(const FScenePolygon& Polygon);
