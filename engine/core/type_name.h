// Readable C++ type names for messages: "ovra::lua::LoadError" reads "ovra.lua.LoadError", the
// engine's dotted form.
#pragma once

#include <string>
#include <typeinfo>

namespace OvraEngine {

std::string DottedTypeName(const std::type_info& type);

}  // namespace OvraEngine
