#pragma once
// The balancing of the sound engine's ordered map: a red-black tree under a
// header node whose parent is the root and whose left and right are the
// leftmost and rightmost nodes (the header itself while the tree is empty).
// These steps know nothing of keys: the typed map finds places, they link,
// unlink and rebalance.

#include <cstdint>

struct SndRbNodeBase
{
    SndRbNodeBase* Left;
    SndRbNodeBase* Right;
    SndRbNodeBase* Parent;
    int32_t Color; // 0 red, 1 black
};

inline constexpr int32_t SndRbRed = 0;
inline constexpr int32_t SndRbBlack = 1;

// Empties the header (no nodes are released).
void SndRbResetHeader(SndRbNodeBase& Header);
// Links Node as the left (InsertLeft) or right child of Parent (the header
// for the first node) and restores the red-black rules up to the root.
void SndRbInsertAndRebalance(bool InsertLeft, SndRbNodeBase* Node, SndRbNodeBase* Parent, SndRbNodeBase& Header);
// Unlinks Node and restores the rules; the caller releases Node.
void SndRbEraseAndRebalance(SndRbNodeBase* Node, SndRbNodeBase& Header);
// In-order neighbours; the successor of the last node is the header, the
// predecessor of the header the last node.
SndRbNodeBase* SndRbNext(SndRbNodeBase* Node);
SndRbNodeBase* SndRbPrevious(SndRbNodeBase* Node);
