#include "framework/core/singleton.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace ovra::singleton_detail {

std::string TypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string full = (status == 0 && demangled) ? demangled.get() : type.name();
    // Namespaces say nothing to the reader of a log line; template arguments keep theirs.
    size_t cut = std::string::npos;
    int depth = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        if (full[i] == '<') ++depth;
        else if (full[i] == '>') --depth;
        else if (depth == 0 && full[i] == ':' && i + 1 < full.size() && full[i + 1] == ':') cut = i + 1;
    }
    return cut == std::string::npos ? full : full.substr(cut + 1);
}

}  // namespace ovra::singleton_detail
