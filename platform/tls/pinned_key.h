// The pinned server key. A server is trusted when the MD5 digest of its expanded public-key bytes
// equals the expected digest; chain and host name play no part. The expected digest is a process
// setting with a built-in default, so a key rotation is a configuration change, not a rebuild.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct x509_st X509;

namespace ovra {

// The key of the production server as shipped; replaced at start-up from the configuration.
inline constexpr std::string_view kDefaultPinnedKeyDigest = "9c41d7e20b6f3a58e4c12d97f0a6b35e";

// True for exactly 32 lowercase hexadecimal digits.
bool IsPinnedKeyDigestText(std::string_view text);

class PinnedKeySetting {
public:
    // Throws std::invalid_argument unless the text is a digest text; the old value then stays.
    static void SetExpectedDigest(std::string_view digest);
    static std::string ExpectedDigest();
    static void ResetToDefault();
};

// Each key byte followed by the byte derived from it: the byte rotated left by three, xor 0xA5.
std::vector<std::uint8_t> ExpandPublicKey(std::span<const std::uint8_t> key);

// The certificate's public-key bytes (the contents of its subjectPublicKey bit string).
std::vector<std::uint8_t> CertificatePublicKeyBytes(const X509* certificate);

// The 32-digit lowercase MD5 text of the expanded key bytes, or "" when there is no key.
std::string PublicKeyDigest(const X509* certificate);

// The pinned-key test: the certificate's key digest equals expected_digest.
bool check_(const X509* certificate, std::string_view expected_digest);

}  // namespace ovra
