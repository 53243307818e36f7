#pragma once
// The pawn's rag-doll operations on its physics body: the rag doll of a
// figure whose mesh carries bodies, reached through the level's physics
// scene. A pawn without a body (a server without physics, a meshless pawn)
// has none, and its rag doll stays the animation side alone.

class FRagDollOps;

// The operations the life states and the knock-down call (installed with
// the pawn's hooks).
FRagDollOps& PawnRagDollOps();
