// Throwaway keys, certificates and an in-process TLS server on memory BIOs, for the TLS tests and
// the TLS benchmark. Everything is made with the OpenSSL library at run time; nothing is read from
// disk.
#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovra::tls_testing {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};
struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using SslPtr = std::unique_ptr<SSL, SslFree>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using Bytes = std::vector<std::uint8_t>;

// A fixed moment all test certificates are dated around, so date checks never read the clock.
inline constexpr std::time_t kTestNow = 1'800'000'000;  // January 2027

PkeyPtr MakeKey();  // EC P-256: quick to make

struct CertOptions {
    std::string common_name = "test";
    std::vector<std::string> dns_names;  // subjectAltName entries
    std::vector<std::string> ip_addresses;
    long not_before = -86400;      // seconds relative to the reference time
    long not_after = 365 * 86400;
    bool is_ca = false;
    std::time_t reference_time = kTestNow;
    long serial = 1;
};

// Signed by issuer/issuer_key, or self-signed when issuer is null.
X509Ptr MakeCertificate(const CertOptions& options, EVP_PKEY* subject_key, X509* issuer, EVP_PKEY* issuer_key);

Bytes ToDer(const X509* certificate);
Bytes ToBytes(std::string_view text);
std::string ToText(const Bytes& bytes);

// The pin digest of a certificate, computed here from the documented rule, independently of the
// code under test.
std::string IndependentPinDigest(const X509* certificate);

// An identity a server presents: key, leaf and (optionally) intermediates, leaf first.
struct ServerIdentity {
    PkeyPtr key;
    X509Ptr leaf;
    std::vector<X509Ptr> intermediates;
};
ServerIdentity MakeSelfSignedIdentity(const std::string& host);

// A TLS server SSL over memory BIOs, driven by the test thread. Bytes from the client go in with
// Receive, bytes for the client come out of TakeOutgoing.
class MemoryTlsServer {
public:
    explicit MemoryTlsServer(const ServerIdentity& identity);

    void Receive(std::span<const std::uint8_t> bytes);
    Bytes TakeOutgoing();
    // Advances the handshake and reads application data; false once the connection failed.
    bool Pump();
    void SendApp(std::span<const std::uint8_t> bytes);
    Bytes TakeAppData();
    std::size_t AppDataSize() const { return app_data_.size(); }

    bool HandshakeDone() const { return handshake_done_; }
    bool Failed() const { return failed_; }
    const std::string& ServerNameSeen() const { return server_name_; }
    SSL* ssl() { return ssl_.get(); }

private:
    SslCtxPtr ctx_;
    SslPtr ssl_;
    BIO* rbio_ = nullptr;
    BIO* wbio_ = nullptr;
    bool handshake_done_ = false;
    bool failed_ = false;
    std::string server_name_;
    Bytes app_data_;
};

// A plain OpenSSL client on memory BIOs that verifies nothing and hands back what the server
// presented; lets the certificate handlers be asked about a chain as it arrives on the wire.
std::vector<Bytes> FetchPresentedChain(const ServerIdentity& identity, const std::string& host);

}  // namespace ovra::tls_testing
