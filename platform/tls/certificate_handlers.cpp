/*
 * Decides whether a TLS server's certificate is acceptable, in two independent ways that share one
 * strict DER parser. The pinned handler looks only at the leaf and its stored digest.
 * AllPassCertificateHandler, whatever its name suggests, lets OpenSSL verify the presented chain
 * against its root store and the host. Both log a refusal and return false; the second also keeps
 * the reason in last_error_, which the next validation replaces without a lock, so one instance
 * must not validate on two threads at once.
 */
#include "platform/tls/certificate_handlers.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "platform/tls/pinned_key.h"
#include "platform/tls/tls_log.h"

namespace ovra {

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Returns null for empty, oversized, malformed or over-long input, so callers have one failure to
// test and no OpenSSL errors to collect.
X509Ptr ParseDer(std::span<const std::uint8_t> der) {
    // d2i_X509 takes the length as a long, which has only 32 bits on some platforms, so larger
    // sizes are turned away before the cast.
    if (der.empty() || der.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    // d2i_X509 moves p past the bytes it consumed. With 1004 bytes of which the certificate fills
    // 1000, p stops 4 short of the end and the input is refused.
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // Trailing bytes after the certificate are not a certificate either.
    if (cert != nullptr && p != der.data() + der.size()) {
        X509_free(cert);
        cert = nullptr;
    }
    // A failed parse leaves entries in this thread's OpenSSL error queue, where a later
    // SSL_get_error on the same thread could take them for its own.
    ERR_clear_error();
    return X509Ptr(cert);
}

bool LooksLikeIpAddress(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;  // IPv6
    if (host.empty()) return false;
    for (char c : host)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    return true;
}

}  // namespace

// ---- pinned key -------------------------------------------------------------------------------

VYXCertificateHandler::VYXCertificateHandler() : VYXCertificateHandler(PinnedKeySetting::ExpectedDigest()) {}

VYXCertificateHandler::VYXCertificateHandler(std::string expected_digest)
    : expected_digest_(std::move(expected_digest)) {
    // The default constructor delegates here, so a malformed setting also fails at construction
    // rather than at the first connection.
    if (!IsPinnedKeyDigestText(expected_digest_))
        throw std::invalid_argument("the pinned key digest must be 32 lowercase hexadecimal digits");
}

bool VYXCertificateHandler::ValidateCertificate(std::span<const std::uint8_t> certificateData) {
    X509Ptr cert = ParseDer(certificateData);
    if (!cert) {
        TlsLogError("VYXCertificateHandler: the server certificate cannot be read");
        return false;
    }
    if (check_(cert.get(), expected_digest_)) return true;
    TlsLogError("VYXCertificateHandler: the server key does not match the pinned key (its digest is " +
                PublicKeyDigest(cert.get()) + ")");
    return false;
}

bool VYXCertificateHandler::ValidateCertificateChain(std::string_view, const std::vector<CertificateBytes>& chain) {
    if (chain.empty()) {
        TlsLogError("VYXCertificateHandler: the server presented no certificate");
        return false;
    }
    return ValidateCertificate(chain.front());
}

// ---- standard validation ----------------------------------------------------------------------

AllPassCertificateHandler::AllPassCertificateHandler() : store_(X509_STORE_new()) {
    // This constructor does not throw. A null store is refused by ValidateCertificateChain, and a
    // store without roots makes every verification fail for want of a trusted issuer.
    if (store_ == nullptr || X509_STORE_set_default_paths(store_) != 1)
        TlsLogError("AllPassCertificateHandler: the system root store cannot be loaded; every certificate will be refused");
    ERR_clear_error();
}

AllPassCertificateHandler::AllPassCertificateHandler(const std::vector<CertificateBytes>& trusted_roots)
    : store_(X509_STORE_new()) {
    if (store_ == nullptr) throw std::runtime_error("AllPassCertificateHandler: out of memory");
    for (const CertificateBytes& der : trusted_roots) {
        X509Ptr root = ParseDer(der);
        if (!root) {
            // The destructor does not run when a constructor throws, so the store has to be freed
            // by hand.
            X509_STORE_free(store_);
            throw std::invalid_argument("AllPassCertificateHandler: a trusted root cannot be read");
        }
        X509_STORE_add_cert(store_, root.get());  // the store takes its own reference
    }
    ERR_clear_error();
}

AllPassCertificateHandler::~AllPassCertificateHandler() { X509_STORE_free(store_); }

bool AllPassCertificateHandler::Refuse(std::string reason) {
    last_error_ = std::move(reason);
    TlsLogError("AllPassCertificateHandler: " + last_error_);
    return false;
}

bool AllPassCertificateHandler::ValidateCertificate(std::span<const std::uint8_t> certificateData) {
    return ValidateCertificateChain({}, {CertificateBytes(certificateData.begin(), certificateData.end())});
}

bool AllPassCertificateHandler::ValidateCertificateChain(std::string_view host,
                                                         const std::vector<CertificateBytes>& chain) {
    if (store_ == nullptr) return Refuse("no trusted roots");
    if (host.empty()) return Refuse("no host to check the certificate against");
    if (chain.empty()) return Refuse("the server presented no certificate");

    X509Ptr leaf = ParseDer(chain.front());
    if (!leaf) return Refuse("the server certificate cannot be read");
    struct StackFree {
        void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
    };
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    // Index 0 is the leaf. The others only help to build a path; they are passed as untrusted, and
    // trust comes from store_ alone.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        X509Ptr cert = ParseDer(chain[i]);
        if (!cert) return Refuse("a certificate of the chain cannot be read");
        if (sk_X509_push(intermediates.get(), cert.get()) <= 0) return Refuse("out of memory");
        // Ownership moves to the stack only after the push has succeeded; until then the smart
        // pointer still frees the certificate on the early return.
        cert.release();
    }

    struct CtxFree {
        void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
    };
    // The context borrows the store, the leaf and the intermediates. Being declared after them, it
    // is destroyed before them.
    std::unique_ptr<X509_STORE_CTX, CtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store_, leaf.get(), intermediates.get()) != 1)
        return Refuse("out of memory");
    // This profile demands a certificate fit for server authentication, so one issued for clients
    // only is refused.
    X509_STORE_CTX_set_default(ctx.get(), "ssl_server");
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // A string_view need not end in a zero byte, which the address parser requires.
    const std::string host_text(host);
    if (LooksLikeIpAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host_text.c_str()) != 1)
            return Refuse("the host \"" + host_text + "\" is not a valid address");
    } else {
        // "*.example.com" can still match a host, but a pattern such as "w*.example.com" cannot.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, host_text.c_str(), host_text.size()) != 1)
            return Refuse("the host \"" + host_text + "\" is not a valid name");
    }
    if (verification_time_) X509_VERIFY_PARAM_set_time(param, *verification_time_);

    const int ok = X509_verify_cert(ctx.get());
    // The verification result is kept in ctx, not in the error queue, so clearing the queue first
    // loses nothing.
    ERR_clear_error();
    if (ok != 1) {
        const int code = X509_STORE_CTX_get_error(ctx.get());
        return Refuse("the certificate of " + host_text + " is refused: " + X509_verify_cert_error_string(code));
    }
    last_error_.clear();
    return true;
}

}  // namespace ovra
