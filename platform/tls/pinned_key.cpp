/*
 * Decides whether a certificate carries the pinned key, and holds the process-wide expected
 * digest. check_ drives the path: the key bytes are copied out of the certificate, expanded to
 * twice their length, hashed with MD5 and written as hex text for comparison. A failure on the way
 * gives an empty result, which check_ treats as a mismatch. The setting is read and written under
 * one mutex.
 */
#include "platform/tls/pinned_key.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <mutex>
#include <stdexcept>

namespace ovra {

namespace {

// A function-local static is built on first use, thread-safely, so the setting also works when
// called during static initialisation elsewhere.
std::mutex& SettingMutex() {
    static std::mutex m;
    return m;
}

std::string& SettingValue() {
    static std::string value(kDefaultPinnedKeyDigest);
    return value;
}

}  // namespace

bool IsPinnedKeyDigestText(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        // Capitals are refused because the comparison is made on text and PublicKeyDigest writes
        // lowercase.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void PinnedKeySetting::SetExpectedDigest(std::string_view digest) {
    if (!IsPinnedKeyDigestText(digest))
        throw std::invalid_argument("the pinned key digest must be 32 lowercase hexadecimal digits");
    std::lock_guard<std::mutex> lock(SettingMutex());
    SettingValue() = std::string(digest);
}

std::string PinnedKeySetting::ExpectedDigest() {
    std::lock_guard<std::mutex> lock(SettingMutex());
    // Returns a copy made under the lock; a later SetExpectedDigest does not change digests
    // already handed out.
    return SettingValue();
}

void PinnedKeySetting::ResetToDefault() {
    std::lock_guard<std::mutex> lock(SettingMutex());
    SettingValue() = std::string(kDefaultPinnedKeyDigest);
}

std::vector<std::uint8_t> ExpandPublicKey(std::span<const std::uint8_t> key) {
    std::vector<std::uint8_t> out;
    out.reserve(key.size() * 2);
    for (std::uint8_t b : key) {
        out.push_back(b);
        // The shift works on an int, so the cast drops the bits above the low eight. For 0x81,
        // 0x408 | 0x04 is 0x40C, cut to 0x0C; xor 0xA5 gives 0xA9, so the output is 81 A9.
        const auto rotated = static_cast<std::uint8_t>((b << 3) | (b >> 5));
        out.push_back(static_cast<std::uint8_t>(rotated ^ 0xA5));
    }
    return out;
}

std::vector<std::uint8_t> CertificatePublicKeyBytes(const X509* certificate) {
    if (certificate == nullptr) return {};
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(certificate);
    if (bits == nullptr) return {};
    const unsigned char* data = ASN1_STRING_get0_data(bits);
    const int length = ASN1_STRING_length(bits);
    if (data == nullptr || length <= 0) return {};
    // The pointer still belongs to the certificate, so the bytes are copied to outlive it.
    return std::vector<std::uint8_t>(data, data + length);
}

std::string PublicKeyDigest(const X509* certificate) {
    const std::vector<std::uint8_t> key = CertificatePublicKeyBytes(certificate);
    if (key.empty()) return {};
    const std::vector<std::uint8_t> expanded = ExpandPublicKey(key);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    if (EVP_Digest(expanded.data(), expanded.size(), md, &md_len, EVP_md5(), nullptr) != 1 || md_len != 16)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (unsigned int i = 0; i < md_len; ++i) {
        // High half first, so the byte 0x4B becomes "4b" and 16 bytes give 32 digits.
        text.push_back(kHex[md[i] >> 4]);
        text.push_back(kHex[md[i] & 0x0F]);
    }
    return text;
}

bool check_(const X509* certificate, std::string_view expected_digest) {
    // A malformed expected digest fails at once, so an empty one can never match the empty text of
    // a failed digest.
    if (!IsPinnedKeyDigestText(expected_digest)) return false;
    const std::string digest = PublicKeyDigest(certificate);
    return !digest.empty() && digest == expected_digest;
}

}  // namespace ovra
