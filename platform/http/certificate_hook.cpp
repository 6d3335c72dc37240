#include "platform/http/certificate_hook.h"

namespace ovra {

OvraEngine::CertificateHook MakeCertificateHook(std::shared_ptr<CertificateHandler> handler) {
    if (!handler) return {};
    return [handler](std::string_view host, const std::vector<OvraEngine::CertificateBytes>& chain) {
        return handler->ValidateCertificateChain(host, chain);
    };
}

}  // namespace ovra
