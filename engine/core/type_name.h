// Readable C++ type names for messages.
#pragma once

#include <string>
#include <typeinfo>

namespace OvraEngine {

// The C++ spelling: "ovra::lua::LoadError" (the raw symbol when it cannot be demangled).
std::string DemangledTypeName(const std::type_info& type);
// The engine's dotted form of it: "ovra.lua.LoadError".
std::string DottedTypeName(const std::type_info& type);

}  // namespace OvraEngine
