// Everything of the tween engine in one include.
#pragma once

#include "tween/ease_manager.h"
#include "tween/plug_options.h"
#include "tween/tween.h"
#include "tween/tween_extensions.h"
#include "tween/tween_manager.h"
#include "tween/tween_plugin.h"
#include "tween/tween_settings.h"
#include "tween/tween_types.h"
