// Certificate handlers for the engine's HTTP requests: the scripts construct one and attach it to
// a request. The engine's hook hands over the host and the peer's chain (DER, leaf first);
// ValidateCertificate with the leaf alone is the narrow form of the same question.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct x509_store_st X509_STORE;

namespace ovra {

using CertificateBytes = std::vector<std::uint8_t>;

class CertificateHandler {
public:
    virtual ~CertificateHandler() = default;
    // The leaf certificate's DER bytes.
    virtual bool ValidateCertificate(std::span<const std::uint8_t> certificateData) = 0;
    // The whole question: the host asked for and the chain the server presented, leaf first.
    virtual bool ValidateCertificateChain(std::string_view host, const std::vector<CertificateBytes>& chain) = 0;
};

// Accepts a server only when the public key of its leaf matches the pinned digest.
class VYXCertificateHandler : public CertificateHandler {
public:
    VYXCertificateHandler();  // the digest of PinnedKeySetting at construction
    explicit VYXCertificateHandler(std::string expected_digest);  // throws on a malformed digest

    bool ValidateCertificate(std::span<const std::uint8_t> certificateData) override;
    // The pin alone decides; the host and the rest of the chain play no part.
    bool ValidateCertificateChain(std::string_view host, const std::vector<CertificateBytes>& chain) override;

private:
    std::string expected_digest_;
};

// Standard server validation: a chain to a trusted root, the host name, the dates, the purpose.
// Everything else is refused. Without a host (the leaf-only form) nothing can pass.
class AllPassCertificateHandler : public CertificateHandler {
public:
    // Trusts the system's root store.
    AllPassCertificateHandler();
    // Trusts exactly these roots (DER); used for private deployments and tests.
    explicit AllPassCertificateHandler(const std::vector<CertificateBytes>& trusted_roots);
    ~AllPassCertificateHandler() override;
    AllPassCertificateHandler(const AllPassCertificateHandler&) = delete;
    AllPassCertificateHandler& operator=(const AllPassCertificateHandler&) = delete;

    bool ValidateCertificate(std::span<const std::uint8_t> certificateData) override;
    bool ValidateCertificateChain(std::string_view host, const std::vector<CertificateBytes>& chain) override;

    // The moment the dates are checked against; the current time when unset.
    void SetVerificationTime(std::optional<std::time_t> when) { verification_time_ = when; }

    // The reason of the last refusal ("" after an acceptance), for logs and tests.
    const std::string& LastError() const { return last_error_; }

private:
    bool Refuse(std::string reason);

    X509_STORE* store_ = nullptr;
    std::optional<std::time_t> verification_time_;
    std::string last_error_;
};

}  // namespace ovra
