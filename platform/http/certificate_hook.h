// Puts a script-side certificate handler in charge of an HTTP request's TLS peer check.
#pragma once

#include <memory>

#include "engine/net/http.h"
#include "platform/tls/certificate_handlers.h"

namespace ovra {

// The hook hands the handler the host and the presented chain (leaf first); the handler's answer
// alone decides. A null handler gives an empty hook (the client's own verification stays).
OvraEngine::CertificateHook MakeCertificateHook(std::shared_ptr<CertificateHandler> handler);

}  // namespace ovra

namespace ovra {

// Serves the "://" reads of NativeAppUtils.ReadFile with the engine's HTTP client.
void InstallHttpWebFetcher();

}  // namespace ovra
