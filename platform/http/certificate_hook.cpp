/*
 * Two adapters to the engine's HTTP client: one wraps a certificate handler as a hook, the other
 * serves web reads with a blocking fetch and logs failures.
 */
#include "platform/http/certificate_hook.h"

namespace ovra {

OvraEngine::CertificateHook MakeCertificateHook(std::shared_ptr<CertificateHandler> handler) {
    if (!handler) return {};
    // The captured shared_ptr keeps the handler alive as long as a copy of the hook exists.
    return [handler](std::string_view host, const std::vector<OvraEngine::CertificateBytes>& chain) {
        return handler->ValidateCertificateChain(host, chain);
    };
}

}  // namespace ovra

#include "engine/core/log.h"
#include "framework/utils/native_app_utils.h"

namespace ovra {

void InstallHttpWebFetcher() {
    NativeAppUtils::SetWebFetcherWithError([](const std::string& url, std::string& text, std::string& error) {
        if (OvraEngine::HttpClient::FetchBlocking(url, text, error)) return true;
        OvraEngine::Debug::LogError(OvraEngine::Format("ReadFile {0}: {1}", url, error));
        return false;
    });
}

}  // namespace ovra
