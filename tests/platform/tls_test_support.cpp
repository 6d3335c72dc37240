/*
 * Builds keys and certificates with OpenSSL, computes a pin digest by separate code, and runs a
 * TLS server whose network is a pair of memory BIOs. No sockets or threads are involved: the
 * caller passes client bytes to Receive, calls Pump, and carries the result of TakeOutgoing back,
 * repeating this until the handshake is done. Checked setup steps throw through Require, whereas a
 * connection that breaks inside Pump is remembered in a flag and reported by its return value.
 */
#include "tests/platform/tls_test_support.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace ovra::tls_testing {

namespace {

// Prints OpenSSL's queued errors first, because the exception carries only the name of the step.
void Require(bool ok, const char* what) {
    if (!ok) {
        ERR_print_errors_fp(stderr);
        throw std::runtime_error(std::string("test TLS setup failed: ") + what);
    }
}

// With a null issuer the certificate acts as its own. The context must name both certificates
// because the key identifier extensions are worked out from them. X509_add_ext stores a copy, so
// the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Require(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Runs during the handshake and writes to the string registered as arg. A client that sends no
// name leaves it empty, and the handshake goes on with any name.
int ServerNameCallback(SSL* ssl, int*, void* arg) {
    auto* seen = static_cast<std::string*>(arg);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    *seen = name ? name : "";
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

PkeyPtr MakeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Require(key != nullptr, "key");
    return PkeyPtr(key);
}

// The order matters: the public key must be set before the subject key identifier is hashed from
// it, and signing comes last because the signature covers all the fields and extensions.
X509Ptr MakeCertificate(const CertOptions& o, EVP_PKEY* subject_key, X509* issuer, EVP_PKEY* issuer_key) {
    X509Ptr cert(X509_new());
    Require(cert != nullptr, "certificate");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), o.serial);
    // The offsets are added to this moment instead of the current time. The defaults give a
    // validity from one day before it to 365 days after.
    std::time_t reference = o.reference_time;
    Require(X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, o.not_before, &reference) != nullptr, "not before");
    Require(X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, o.not_after, &reference) != nullptr, "not after");
    X509_set_pubkey(cert.get(), subject_key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(o.common_name.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);

    if (o.is_ca) {
        AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    }
    AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (issuer) AddExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    std::string alt;
    // Two names a.test and b.test become "DNS:a.test,DNS:b.test". With no names or addresses the
    // string stays empty and the extension is left out.
    for (const std::string& dns : o.dns_names) alt += (alt.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string& ip : o.ip_addresses) alt += (alt.empty() ? "IP:" : ",IP:") + ip;
    if (!alt.empty()) AddExtension(cert.get(), issuer, NID_subject_alt_name, alt);

    Require(X509_sign(cert.get(), issuer_key ? issuer_key : subject_key, EVP_sha256()) > 0, "sign");
    return cert;
}

Bytes ToDer(const X509* certificate) {
    // A null output pointer makes i2d_X509 allocate the buffer, which must go back through
    // OPENSSL_free once copied.
    unsigned char* out = nullptr;
    const int n = i2d_X509(certificate, &out);
    Require(n > 0, "der");
    Bytes der(out, out + n);
    OPENSSL_free(out);
    return der;
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string IndependentPinDigest(const X509* certificate) {
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(certificate);
    const unsigned char* p = ASN1_STRING_get0_data(bits);
    Bytes expanded;
    for (int i = 0; i < ASN1_STRING_length(bits); ++i) {
        const unsigned b = p[i];
        expanded.push_back(static_cast<std::uint8_t>(b));
        // Rotates the byte left by 3 and flips bits with 0xA5. For 0x81 the rotation gives 0x0C
        // and the result is 0xA9, so 0x81 enters the hash as 81 A9.
        expanded.push_back(static_cast<std::uint8_t>((((b << 3) | (b >> 5)) & 0xFF) ^ 0xA5));
    }
    unsigned char md[16];
    unsigned int len = 0;
    Require(EVP_Digest(expanded.data(), expanded.size(), md, &len, EVP_md5(), nullptr) == 1, "md5");
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last one
    // lands in hex[32], hence 33 characters.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
    return std::string(hex, 32);
}

ServerIdentity MakeSelfSignedIdentity(const std::string& host) {
    ServerIdentity id;
    id.key = MakeKey();
    CertOptions o;
    o.common_name = host;
    o.dns_names = {host};
    id.leaf = MakeCertificate(o, id.key.get(), nullptr, nullptr);
    return id;
}

// ---- in-process server --------------------------------------------------------------------------

MemoryTlsServer::MemoryTlsServer(const ServerIdentity& identity) : ctx_(SSL_CTX_new(TLS_server_method())) {
    Require(ctx_ != nullptr, "server context");
    Require(SSL_CTX_use_certificate(ctx_.get(), identity.leaf.get()) == 1, "server certificate");
    Require(SSL_CTX_use_PrivateKey(ctx_.get(), identity.key.get()) == 1, "server key");
    for (const X509Ptr& extra : identity.intermediates) {
        // The context takes over the reference it is given, so an extra one is added to let the
        // identity keep its own.
        X509_up_ref(extra.get());
        Require(SSL_CTX_add_extra_chain_cert(ctx_.get(), extra.get()) == 1, "server chain");
    }
    SSL_CTX_set_tlsext_servername_callback(ctx_.get(), ServerNameCallback);
    // The context keeps this address, so the server object must stay where it was constructed.
    SSL_CTX_set_tlsext_servername_arg(ctx_.get(), &server_name_);
    ssl_.reset(SSL_new(ctx_.get()));
    rbio_ = BIO_new(BIO_s_mem());
    wbio_ = BIO_new(BIO_s_mem());
    // An empty BIO then means "try again later" instead of end of file, so Pump sees WANT_READ
    // while the client's bytes are still to come.
    BIO_set_mem_eof_return(rbio_, -1);
    // The SSL object now owns both BIOs; the two members only borrow them and are not freed
    // separately.
    SSL_set_bio(ssl_.get(), rbio_, wbio_);
    SSL_set_accept_state(ssl_.get());
}

void MemoryTlsServer::Receive(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) BIO_write(rbio_, bytes.data(), static_cast<int>(bytes.size()));
}

Bytes MemoryTlsServer::TakeOutgoing() {
    Bytes out(static_cast<std::size_t>(BIO_ctrl_pending(wbio_)));
    if (!out.empty()) BIO_read(wbio_, out.data(), static_cast<int>(out.size()));
    return out;
}

// A finished handshake falls through to reading, so application data that came with the client's
// last handshake bytes is collected in the same call. A failure is permanent: later calls return
// false at once.
bool MemoryTlsServer::Pump() {
    if (failed_) return false;
    if (!handshake_done_) {
        const int r = SSL_do_handshake(ssl_.get());
        if (r == 1) {
            handshake_done_ = true;
        } else {
            const int e = SSL_get_error(ssl_.get(), r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                failed_ = true;
                ERR_clear_error();
                return false;
            }
            return true;
        }
    }
    std::uint8_t block[16384];
    // One Receive may bring several records, so this reads until OpenSSL asks for more input.
    for (;;) {
        const int n = SSL_read(ssl_.get(), block, sizeof block);
        if (n > 0) {
            app_data_.insert(app_data_.end(), block, block + n);
            continue;
        }
        const int e = SSL_get_error(ssl_.get(), n);
        if (e == SSL_ERROR_WANT_READ) return true;
        // ZERO_RETURN is the peer's orderly close and does not count as a failure. The error queue
        // is cleared because SSL_get_error looks at it, and leftovers could distort the result of
        // a later call on this thread.
        if (e != SSL_ERROR_ZERO_RETURN) failed_ = true;
        ERR_clear_error();
        return !failed_;
    }
}

void MemoryTlsServer::SendApp(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = SSL_write(ssl_.get(), bytes.data() + done, static_cast<int>(bytes.size() - done));
        Require(n > 0, "server write");
        done += static_cast<std::size_t>(n);
    }
}

Bytes MemoryTlsServer::TakeAppData() {
    Bytes out;
    // The swap leaves the member empty, so each byte is handed out once.
    out.swap(app_data_);
    return out;
}

std::vector<Bytes> FetchPresentedChain(const ServerIdentity& identity, const std::string& host) {
    MemoryTlsServer server(identity);
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    // Lets the handshake go on whatever the certificate is, so that unacceptable chains can be
    // fetched too.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    SslPtr client(SSL_new(ctx.get()));
    BIO* rbio = BIO_new(BIO_s_mem());
    BIO* wbio = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(rbio, -1);
    SSL_set_bio(client.get(), rbio, wbio);
    SSL_set_connect_state(client.get());
    SSL_set_tlsext_host_name(client.get(), host.c_str());
    // The bound ends a handshake that makes no progress. The result of the client's step is tested
    // only after the exchange, so its final message still reaches the server.
    for (int round = 0; round < 20; ++round) {
        const int r = SSL_do_handshake(client.get());
        Bytes to_server(static_cast<std::size_t>(BIO_ctrl_pending(wbio)));
        if (!to_server.empty()) BIO_read(wbio, to_server.data(), static_cast<int>(to_server.size()));
        server.Receive(to_server);
        server.Pump();
        const Bytes to_client = server.TakeOutgoing();
        if (!to_client.empty()) BIO_write(rbio, to_client.data(), static_cast<int>(to_client.size()));
        if (r == 1) break;
    }
    std::vector<Bytes> chain;
    // On the client side this list includes the leaf, which comes first. It belongs to the SSL
    // object, so the certificates are copied out as DER.
    STACK_OF(X509)* presented = SSL_get_peer_cert_chain(client.get());
    Require(presented != nullptr, "no chain presented");
    for (int i = 0; i < sk_X509_num(presented); ++i) chain.push_back(ToDer(sk_X509_value(presented, i)));
    return chain;
}

}  // namespace ovra::tls_testing
