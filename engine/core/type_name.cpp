/*
 * Demangles C++ type names through the ABI library and rewrites each "::" as a dot, falling back
 * to the raw symbol.
 */
#include "engine/core/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace OvraEngine {

std::string DemangledTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so std::free must release it; status is non-zero
    // when demangling fails.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(type.name());
}

std::string DottedTypeName(const std::type_info& type) {
    const std::string full = DemangledTypeName(type);
    std::string dotted;
    dotted.reserve(full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        if (full[i] == ':' && i + 1 < full.size() && full[i + 1] == ':') {
            dotted += '.';
            ++i;
        } else {
            dotted += full[i];
        }
    }
    return dotted;
}

}  // namespace OvraEngine
