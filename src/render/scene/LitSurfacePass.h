#pragma once
// The lit-surface pass of the alternative display mode 36: the BSP sections
// that its lights touch and the opaque actors that its lights reach, each
// drawn with those lights as the device's dynamic lights.

struct FWorldRenderState;

void DrawLitSurfaces(FWorldRenderState& State);
