#pragma once
// A named event that another program made and waits on: this side only
// opens it (never creates it) and signals it. Backed by a POSIX named
// semaphore of the same name ("/" + the name); the waiting program creates
// it and waits for one post.

namespace plat
{

// Opens the event without creating it and signals it once. False when no
// such event exists or it cannot be signalled; never blocks.
bool SignalExistingNamedEvent(const char16_t* Name);

} // namespace plat
