#pragma once
// Every math type and operation of the core runtime.

#include "core/math/Box.h"
#include "core/math/Color.h"
#include "core/math/ConvexVolume.h"
#include "core/math/Coords.h"
#include "core/math/Geometry.h"
#include "core/math/MathUtil.h"
#include "core/math/Matrix.h"
#include "core/math/Plane.h"
#include "core/math/Quat.h"
#include "core/math/Rotator.h"
#include "core/math/Sphere.h"
#include "core/math/Vector.h"
