#pragma once
// The translucent pass of the world render: the back-to-front list drawn
// with the translucent stages only (batchable static meshes through the
// batch list, others with their faded lights), each entry followed by the
// frame's decal batches, then the translucent attached children.

struct FWorldRenderState;

void DrawTranslucent(FWorldRenderState& State);
