#pragma once
// Queuing a console line on a viewport, to run on its next frame. The
// windows client owns the viewports that can queue (they run the line once
// the engine has started up); it registers its queue here at start-up so
// that the layers above the engine (the menus' video page, which changes the
// resolution) can ask for it without knowing the client.

#include <cstdint>

class UViewport;
class FLogOutput;

using FViewportCommandQueue = bool (*)(UViewport* Viewport, const char16_t* Command, FLogOutput& Output);

// Installs (or, with null, removes) the queue; returns the one before.
FViewportCommandQueue SetViewportCommandQueue(FViewportCommandQueue Queue);
// Queues the line on the viewport; false without a viewport or a queue.
bool QueueViewportCommand(UViewport* Viewport, const char16_t* Command, FLogOutput& Output);
