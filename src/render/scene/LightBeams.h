#pragma once
// The light beam pass: the beam meshes of the lights that show one, each
// drawn with its light as the interface's current light, once the light is
// in view this frame and drawn among the frame's lights.

struct FWorldRenderState;

// Render pass 8 at the view's eye: every visible light actor that uses a
// light beam (every visible light actor while AllLightBeams is set), whose
// shadow record is in view with a visible index, is drawn through its render
// record. The current light is left unset afterwards.
void DrawLightBeams(FWorldRenderState& State);
