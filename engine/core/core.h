// Everything of the engine core in one include.
#pragma once

#include "engine/core/application.h"
#include "engine/core/component.h"
#include "engine/core/coroutine.h"
#include "engine/core/engine.h"
#include "engine/core/find.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/script_behaviour.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/type_registry.h"
