/*
 * Checks two ways of judging a server certificate: by the digest of its public key alone, and by
 * an ordinary chain check against trusted roots, a host name and a fixed time. Certificates are
 * made on the spot, either self-signed or by PrivateCa, which signs leaves through an
 * intermediate. The table-driven cases pick a certificate by case name, fetch the chain its server
 * presents and hand that to the handler. The expected pin is a setting shared by the whole
 * process, so tests that change it put the default back.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/tls/certificate_handlers.h"
#include "platform/tls/mock_ssl.h"
#include "platform/tls/pinned_key.h"
#include "tests/platform/tls_fixture.h"
#include "tests/platform/tls_test_support.h"

namespace ovra {
namespace {

using namespace tls_testing;

// ---- the pinned-key rule ----------------------------------------------------------------------

TEST(PinnedKey, ExpandsEachByteWithItsDerivedByte) {
    // 0x80 shows that the rotation wraps: it becomes 0x04, and xor 0xA5 gives 0xa1. Likewise 0x3c
    // becomes 0xe1 and then 0x44. Each derived byte follows its source byte, so five bytes expand
    // to ten.
    const std::vector<std::uint8_t> key = {0x00, 0x01, 0x80, 0xff, 0x3c};
    // rotate left by three, then xor 0xA5
    const std::vector<std::uint8_t> expected = {0x00, 0xa5, 0x01, 0xad, 0x80, 0xa1, 0xff, 0x5a, 0x3c, 0x44};
    EXPECT_EQ(ExpandPublicKey(key), expected);
    EXPECT_TRUE(ExpandPublicKey({}).empty());
}

TEST(PinnedKey, DigestIsTheMd5OfTheExpandedKeyBitsAndDecidesAlone) {
    const ServerIdentity id = MakeSelfSignedIdentity("pin.test");
    // The expected digest comes from a separate helper, so PublicKeyDigest is not compared with
    // itself.
    const std::string pin = IndependentPinDigest(id.leaf.get());
    EXPECT_EQ(PublicKeyDigest(id.leaf.get()), pin);
    EXPECT_TRUE(check_(id.leaf.get(), pin));

    // Same key, different name and dates: still the same pin.
    CertOptions other;
    other.common_name = "elsewhere";
    other.not_after = -10;  // expired
    const X509Ptr reissued = MakeCertificate(other, id.key.get(), nullptr, nullptr);
    EXPECT_TRUE(check_(reissued.get(), pin));

    // The reverse of the reissued case: the same name with a new key must fail, as must a null
    // certificate or a pin that is no digest.
    const ServerIdentity stranger = MakeSelfSignedIdentity("pin.test");
    EXPECT_FALSE(check_(stranger.leaf.get(), pin));
    EXPECT_FALSE(check_(nullptr, pin));
    EXPECT_FALSE(check_(id.leaf.get(), "not a digest"));
}

TEST(PinnedKey, SettingAcceptsOnlyDigestTextAndKeepsTheOldValueOtherwise) {
    PinnedKeySetting::ResetToDefault();
    EXPECT_EQ(PinnedKeySetting::ExpectedDigest(), kDefaultPinnedKeyDigest);
    EXPECT_TRUE(IsPinnedKeyDigestText(kDefaultPinnedKeyDigest));

    // This value differs from the default, so the check after the loop can tell a kept value from
    // a silent reset. The rejected texts are an empty one, upper-case hex, 31 digits, 33 digits,
    // and 32 characters ending in a non-hex letter.
    PinnedKeySetting::SetExpectedDigest("00112233445566778899aabbccddeeff");
    for (const char* bad : {"", "00112233445566778899AABBCCDDEEFF", "00112233445566778899aabbccddeef",
                            "00112233445566778899aabbccddeeff0", "00112233445566778899aabbccddeefg"}) {
        EXPECT_THROW(PinnedKeySetting::SetExpectedDigest(bad), std::invalid_argument) << bad;
    }
    EXPECT_EQ(PinnedKeySetting::ExpectedDigest(), "00112233445566778899aabbccddeeff");
    PinnedKeySetting::ResetToDefault();
}

class PinSettingTest : public MockSslFixture {
protected:
    // Runs after a failed assertion too, so a changed pin cannot leak into later tests.
    void TearDown() override { PinnedKeySetting::ResetToDefault(); }
};

TEST_F(PinSettingTest, AConfiguredPinIsWhatNewObjectsTrust) {
    // The pin is set before the objects are built: both the connection and the handler are
    // constructed without a digest and take it from the setting.
    PinnedKeySetting::SetExpectedDigest(pin_);
    MockSsl tls;
    EXPECT_EQ(tls.ExpectedDigest(), pin_);
    Handshake(tls);
    VYXCertificateHandler handler;
    EXPECT_TRUE(handler.ValidateCertificate(ToDer(identity_.leaf.get())));
}

TEST_F(PinSettingTest, TheBuiltInDefaultRefusesAnyOtherKey) {
    PinnedKeySetting::ResetToDefault();
    MockSsl tls;
    tls.Init(kHost);
    // Update() returning true only ends the pumping; whether the server was accepted is read from
    // IsAuthComplete().
    ASSERT_TRUE(PumpUntil(tls, [&] { return tls.Update(); }));
    EXPECT_FALSE(tls.IsAuthComplete());
}

// ---- a private CA and the server certificates it meets ---------------------------------------------

class PrivateCa {
public:
    // Builds a self-signed root and an intermediate signed by it. Both are valid from 10 days
    // before the reference time to 3650 days after it.
    PrivateCa() {
        root_key_ = MakeKey();
        CertOptions root;
        root.common_name = "Test Root";
        root.is_ca = true;
        root.not_before = -10 * 86400;
        root.not_after = 3650 * 86400;
        root_ = MakeCertificate(root, root_key_.get(), nullptr, nullptr);
        mid_key_ = MakeKey();
        // Copying the root's options keeps is_ca, without which leaves signed by the intermediate
        // would not verify; only the name and the serial change.
        CertOptions mid = root;
        mid.common_name = "Test Intermediate";
        mid.serial = 2;
        mid_ = MakeCertificate(mid, mid_key_.get(), root_.get(), root_key_.get());
    }

    // A leaf for the host signed by the intermediate, which is sent along when with_chain.
    ServerIdentity Leaf(CertOptions o, bool with_chain = true) const {
        ServerIdentity id;
        id.key = MakeKey();
        id.leaf = MakeCertificate(o, id.key.get(), mid_.get(), mid_key_.get());
        if (with_chain) {
            // The identity's smart pointer will free one reference, so it needs its own; without
            // this the intermediate would be freed twice.
            X509_up_ref(mid_.get());
            id.intermediates.emplace_back(mid_.get());
        }
        return id;
    }

    // Only the root is handed out as trusted, so the intermediate has to arrive with the server's
    // chain.
    Bytes RootDer() const { return ToDer(root_.get()); }

private:
    PkeyPtr root_key_;
    X509Ptr root_;
    PkeyPtr mid_key_;
    X509Ptr mid_;
};

CertOptions For(std::string host) {
    CertOptions o;
    o.common_name = host;
    o.dns_names = {host};
    o.serial = 10;
    return o;
}

// The name also selects the certificate in Make, so a new row needs a branch there. For accepted
// rows reason_part is empty and is not looked at.
struct HandlerCase {
    const char* name;
    const char* host_asked;
    bool accepted;
    const char* reason_part;  // part of the refusal text
};

class StandardValidation : public ::testing::TestWithParam<HandlerCase> {
protected:
    // One CA for all cases, built on first use: the leaves from Make must descend from the same
    // root the handler is given.
    static const PrivateCa& Ca() {
        static const PrivateCa ca;
        return ca;
    }

    static ServerIdentity Make(const std::string& which) {
        // WrongHost gets the same certificate as Good; only the host asked for differs.
        if (which == "Good" || which == "WrongHost") return Ca().Leaf(For("service.test"));
        if (which == "Wildcard") {
            CertOptions o = For("*.service.test");
            return Ca().Leaf(o);
        }
        if (which == "IpAddress") {
            CertOptions o = For("loopback");
            // With the DNS names gone and a common name that is not the address, only the IP entry
            // can match 127.0.0.1.
            o.dns_names.clear();
            o.ip_addresses = {"127.0.0.1"};
            return Ca().Leaf(o);
        }
        if (which == "Expired") {
            CertOptions o = For("service.test");
            // Valid from 400 days ago until yesterday, while root and intermediate are still
            // valid, so the leaf's dates are the only fault.
            o.not_before = -400 * 86400;
            o.not_after = -1 * 86400;
            return Ca().Leaf(o);
        }
        if (which == "NotYetValid") {
            CertOptions o = For("service.test");
            o.not_before = 2 * 86400;
            o.not_after = 20 * 86400;
            return Ca().Leaf(o);
        }
        if (which == "MissingIntermediate") return Ca().Leaf(For("service.test"), /*with_chain=*/false);
        if (which == "SelfSigned") return MakeSelfSignedIdentity("service.test");
        if (which == "OtherCa") {
            // This CA uses the same names as the trusted one but its own keys, so matching names
            // alone must not be enough. The returned identity holds its own reference to the
            // intermediate and outlives this object.
            const PrivateCa other;
            return other.Leaf(For("service.test"));
        }
        throw std::logic_error("unknown case " + which);
    }
};

TEST_P(StandardValidation, AcceptsOnlyAGoodChainForTheHost) {
    const HandlerCase& c = GetParam();
    const ServerIdentity id = Make(c.name);
    const std::vector<Bytes> chain = FetchPresentedChain(id, c.host_asked);
    AllPassCertificateHandler handler({Ca().RootDer()});
    // A fixed clock keeps the date cases independent of the day the tests run.
    handler.SetVerificationTime(kTestNow);
    TlsLogCapture logs;
    EXPECT_EQ(handler.ValidateCertificateChain(c.host_asked, chain), c.accepted) << handler.LastError();
    // A refusal must give its reason in LastError() and also leave a log entry.
    if (!c.accepted) {
        EXPECT_NE(handler.LastError().find(c.reason_part), std::string::npos) << handler.LastError();
        EXPECT_TRUE(logs.Contains("AllPassCertificateHandler"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardValidation,
    ::testing::Values(HandlerCase{"Good", "service.test", true, ""},
                      HandlerCase{"Wildcard", "api.service.test", true, ""},
                      HandlerCase{"IpAddress", "127.0.0.1", true, ""},
                      HandlerCase{"WrongHost", "other.test", false, "mismatch"},
                      HandlerCase{"Expired", "service.test", false, "expired"},
                      HandlerCase{"NotYetValid", "service.test", false, "not yet valid"},
                      HandlerCase{"MissingIntermediate", "service.test", false, "issuer certificate"},
                      HandlerCase{"SelfSigned", "service.test", false, "self-signed"},
                      HandlerCase{"OtherCa", "service.test", false, "issuer certificate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardValidationForms, TheLeafAloneOrNoHostCannotPass) {
    const PrivateCa ca;
    const ServerIdentity id = ca.Leaf(For("service.test"));
    AllPassCertificateHandler handler({ca.RootDer()});
    handler.SetVerificationTime(kTestNow);
    TlsLogCapture logs;
    // This form passes neither a host nor the intermediate, so even a good leaf is refused.
    EXPECT_FALSE(handler.ValidateCertificate(ToDer(id.leaf.get())));
    EXPECT_FALSE(handler.ValidateCertificateChain("", FetchPresentedChain(id, "service.test")));
    EXPECT_FALSE(handler.ValidateCertificateChain("service.test", {}));
    // Malformed DER: the header announces three content bytes and only two follow.
    EXPECT_FALSE(handler.ValidateCertificateChain("service.test", {Bytes{0x30, 0x03, 0x01, 0x02}}));
    // The same handler still accepts the good chain, so the earlier refusals left nothing behind
    // in it.
    EXPECT_TRUE(handler.ValidateCertificateChain("service.test", FetchPresentedChain(id, "service.test")));
}

TEST(StandardValidationForms, TheSystemStoreDoesNotKnowAPrivateCa) {
    const PrivateCa ca;
    const ServerIdentity id = ca.Leaf(For("service.test"));
    // Built without roots, the handler falls back to the system store, so a chain that passes with
    // its root supplied is refused here.
    AllPassCertificateHandler handler;
    handler.SetVerificationTime(kTestNow);
    TlsLogCapture logs;
    EXPECT_FALSE(handler.ValidateCertificateChain("service.test", FetchPresentedChain(id, "service.test")));
}

TEST(StandardValidationForms, AnUnreadableTrustedRootIsAnError) {
    // The bytes are no certificate, and the constructor throws rather than leaving the bad root to
    // surface at validation.
    EXPECT_THROW(AllPassCertificateHandler({Bytes{1, 2, 3}}), std::invalid_argument);
}

// ---- the pinned handler ------------------------------------------------------------------------

TEST(PinnedHandler, ThePinAloneDecidesWhateverTheChainSays) {
    const PrivateCa ca;
    CertOptions expired = For("service.test");
    // The leaf expired a day ago, its CA is never given to the handler, and below it is presented
    // for a host it does not name; the matching key outweighs all three.
    expired.not_after = -86400;
    const ServerIdentity pinned = ca.Leaf(expired);
    const std::string pin = IndependentPinDigest(pinned.leaf.get());
    VYXCertificateHandler handler(pin);
    TlsLogCapture logs;

    EXPECT_TRUE(handler.ValidateCertificate(ToDer(pinned.leaf.get())));
    EXPECT_TRUE(handler.ValidateCertificateChain("any.host", FetchPresentedChain(pinned, "any.host")));

    const ServerIdentity good_but_other_key = ca.Leaf(For("service.test"));
    EXPECT_FALSE(handler.ValidateCertificate(ToDer(good_but_other_key.leaf.get())));
    EXPECT_TRUE(logs.Contains("does not match the pinned key"));

    EXPECT_FALSE(handler.ValidateCertificate(Bytes{}));
    // The header announces 65535 content bytes and one follows.
    EXPECT_FALSE(handler.ValidateCertificate(Bytes{0x30, 0x82, 0xff, 0xff, 0x00}));
    Bytes trailing = ToDer(pinned.leaf.get());
    // One byte after a complete certificate is enough for refusal: the input must be exactly one
    // certificate, even when its key matches.
    trailing.push_back(0);
    EXPECT_FALSE(handler.ValidateCertificate(trailing));
    EXPECT_FALSE(handler.ValidateCertificateChain("any.host", {}));
    EXPECT_THROW(VYXCertificateHandler("nope"), std::invalid_argument);
}

}  // namespace
}  // namespace ovra
