#include "framework/core/singleton.h"

#include <cstdlib>
#include <memory>

#include "engine/core/type_name.h"

namespace ovra::singleton_detail {

std::string TypeName(const std::type_info& type) {
    const std::string full = OvraEngine::DemangledTypeName(type);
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
