#pragma once
// The hulls of a built model's solid leaves: what the box checks (a box
// swept along a segment, a box at a point) clip against. Without them a
// box passes through every wall.

#include <array>
#include <string>

class UModel;

// Writes a hull into HullData for every solid leaf of the tree and points
// the leaf's parent node (BoundRef0) at it; HullData is rebuilt from empty.
// A leaf is solid when the model's walk arrives at it in solid space
// (blocking polygons on the path decide, as in the checks). Its hull is
// the leaf's region: the tree's planes that bound it (turned so that solid
// lies behind them), then its box; Bounds closes the regions on the sides
// no plane bounds. Every plane on the path must be axis-aligned. False with
// Error when a plane is not, when a node has solid leaves on both sides
// (one BoundRef0 cannot name both), when a hull would start past the
// 16-bit reach of BoundRef0 or when the children do not form a tree.
bool BuildModelHulls(UModel& Model, const std::array<float, 3>& BoundsMin, const std::array<float, 3>& BoundsMax,
                     std::string& Error);
