// Authored data in one include: field declarations, codecs, documents and Instantiate.
#pragma once

#include "engine/serialize/document.h"
#include "engine/serialize/fields.h"
#include "engine/serialize/math_fields.h"
