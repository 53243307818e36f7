#pragma once
// The world render of a view, as far as it stands: every actor of the level
// and every surface node of the level's model is tested against the view's
// frustum in the view's zone (no portal flood yet: what lies behind walls is
// drawn too), filed into the draw lists and drawn through the pass sequence
// of the render mode.

#include "core/Array.h"

class FRenderInterface;
class FStaticMeshBatch;
class FWorldSceneNode;

void RenderWorld(FWorldSceneNode& Node, FRenderInterface* RI);
