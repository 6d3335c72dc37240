#pragma once
// Everything of the engine's math in one include.

#include "engine/math/bounds.h"
#include "engine/math/color.h"
#include "engine/math/curve.h"
#include "engine/math/format.h"
#include "engine/math/gradient.h"
#include "engine/math/mathf.h"
#include "engine/math/matrix.h"
#include "engine/math/quaternion.h"
#include "engine/math/ray.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
