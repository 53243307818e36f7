#pragma once
// The frame's light list for the deferred light pass: every light that
// reaches a leaf the view walked (the model's static lights of the leaf and
// the lights the traversal carried into it), seen in the view and in the
// leaf's zone, once each. The shadow-casting kinds are not collected here:
// the pass sequence adds the visible ones itself. A light's checks that do
// not depend on the leaf (on, faded, in the view) run once per collection.

struct FWorldRenderState;

// Pushes the lights onto State.DeferredLights (frame memory).
void CollectDeferredLights(FWorldRenderState& State);
