#pragma once
// The world render of a view: the zones seen from the view's zone through
// the portals of the level's model, the actors and surfaces of the leaves
// and nodes the BSP walk reaches, filed into the draw lists and drawn
// through the pass sequence of the render mode.

#include "core/Array.h"

class FRenderInterface;
class FStaticMeshBatch;
class FWorldSceneNode;
class FMemoryStack;
struct FWorldRenderState;

void RenderWorld(FWorldSceneNode& Node, FRenderInterface* RI);
// The start of a view's world render: the state's view, level, model and
// mode, the frame counter, the view transforms and the view's zone seen
// through its frustum (every zone without visibility).
void BeginWorldView(FWorldRenderState& State, FWorldSceneNode& Node, FRenderInterface* RI, FMemoryStack& Stack);
