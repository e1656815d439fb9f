// The web link's keys: its certificate, made once and kept private, and the paired phones whose
// cookies, kept only as hashes, let a request in from the host's own pages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "host_directory.h"
#include "scoped_env.h"
#include "web_access.h"
#include "web_certificate.h"

namespace {

// Tests the certificate store and the paired-phone store on real files in temporary folders, and
// the request check on a table of headers. The certificate test loads three times from one
// settings path: to make the file, to find it unchanged, and to replace it once it has been
// overwritten with garbage. The phone tests point the settings at a folder of their own, so the
// stored text can be read back and searched. The request test pairs one phone and runs every row
// against that store.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WebCertificateTest, IsMadeOnceReadableByTheUserAloneAndMadeAgainWhenDamaged) {
    TempHostDirectory folder;
    const std::string settings = folder.Path() + "tavolin";
    std::optional<WebCertificate> made = LoadOrMakeWebCertificate(settings);
    ASSERT_TRUE(made);
    EXPECT_NE(made->certificatePem.find("BEGIN CERTIFICATE"), std::string::npos);
    // 8 * 3 - 1 = 23 characters: eight groups of two with a separator between neighbours, so the
    // last group has none after it.
    EXPECT_EQ(made->shortFingerprint.size(), 8u * 3 - 1);
    struct stat info{};
    ASSERT_EQ(::stat(WebCertificatePath(settings).c_str(), &info), 0);
    // st_mode also carries the file type, which the mask drops. 0600 leaves reading and writing to
    // the owner and nothing to the group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A search rather than a comparison, so the file may hold more than the certificate.
    EXPECT_NE(ReadFile(WebCertificatePath(settings)).find(made->certificatePem), std::string::npos);

    std::optional<WebCertificate> kept = LoadOrMakeWebCertificate(settings);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->certificatePem, made->certificatePem);
    EXPECT_EQ(kept->shortFingerprint, made->shortFingerprint);

    // The temporary stream closes at the end of this statement, so the garbage is on disk before
    // the next load. The opening PEM line is kept, so looking for that line alone would not show
    // the damage.
    std::ofstream(WebCertificatePath(settings), std::ios::trunc) << "-----BEGIN CERTIFICATE-----\ngarbage\n";
    std::optional<WebCertificate> remade = LoadOrMakeWebCertificate(settings);
    ASSERT_TRUE(remade);
    EXPECT_NE(remade->certificatePem, made->certificatePem);
    ASSERT_EQ(::stat(WebCertificatePath(settings).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// m_devices is a member and so is built before SetUp sets the variable; the first call that
// touches the settings has to come after that. m_config is declared first, as the other members'
// work depends on its folder, and is removed last.
class PairedDevicesTest : public ::testing::Test {
protected:
    void SetUp() override { m_env.Set("XDG_CONFIG_HOME", m_config.Path().c_str()); }
    std::string SettingsText() const { return ReadFile(m_config.Path() + "tavolin/registry.reg"); }

    TempHostDirectory m_config;
    ScopedEnv m_env;
    CPairedDevices m_devices{"Software\\Test\\Paired Phones"};
};

TEST_F(PairedDevicesTest, KeepsOnlyTheHashOfEachCookieAndForgetsARevokedPhone) {
    std::optional<std::string> cookie = m_devices.Pair("Ann's phone", 1700000000);
    std::optional<std::string> other = m_devices.Pair("Bob\nphone", 1700000001);
    ASSERT_TRUE(cookie && other);
    EXPECT_NE(*cookie, *other);
    EXPECT_EQ(SettingsText().find(*cookie), std::string::npos) << "the cookie itself was stored";

    // The way back from a cookie to its phone goes through the hash: the id found must equal
    // HashCookie of the cookie, and Revoke takes that same id.
    std::optional<PairedDevice> ann = m_devices.FindByCookie(*cookie);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->name, "Ann's phone");
    EXPECT_EQ(ann->pairedAt, 1700000000);
    EXPECT_EQ(ann->id, CPairedDevices::HashCookie(*cookie));
    ASSERT_EQ(m_devices.List().size(), 2u);
    EXPECT_EQ(m_devices.FindByCookie(*other)->name, "Bob phone");  // no line breaks in a name

    EXPECT_TRUE(m_devices.Revoke(ann->id));
    EXPECT_FALSE(m_devices.FindByCookie(*cookie));
    EXPECT_TRUE(m_devices.FindByCookie(*other));
    EXPECT_EQ(m_devices.List().size(), 1u);
    // An empty cookie must match no phone, even while one is still paired.
    EXPECT_FALSE(m_devices.FindByCookie(""));
}

TEST_F(PairedDevicesTest, LetsInAPairedPhoneFromTheHostsOwnPagesOnly) {
    const std::string cookie = std::string(DEVICE_COOKIE_NAME) + "=" + *m_devices.Pair("Phone", 1);
    const std::string host = "10.0.0.5:4380";
    // originRequired tells an upgrade from a page load: an empty origin passes without it and is
    // foreign with it. An origin that is present is checked either way, as the row for another
    // site shows. In the last row the empty host would make up exactly the origin given, yet it
    // must not pass.
    struct Case {
        const char* what;
        std::string host, origin, cookie;
        bool originRequired;
        WebVerdict verdict;
    } cases[] = {
        {"a page load", host, "", cookie, false, WebVerdict::Allowed},
        {"an upgrade from the page", host, "https://10.0.0.5:4380", cookie, true, WebVerdict::Allowed},
        {"the host's name in capitals", "PC.LAN:4380", "https://pc.lan:4380", cookie, true, WebVerdict::Allowed},
        {"among other cookies", host, "", "a=1; " + cookie + "; b=2", false, WebVerdict::Allowed},
        {"no cookie", host, "", "", false, WebVerdict::NotPaired},
        {"an unknown cookie", host, "", std::string(DEVICE_COOKIE_NAME) + "=00", false, WebVerdict::NotPaired},
        {"the value under another name", host, "", "x" + cookie, false, WebVerdict::NotPaired},
        {"an upgrade without origin", host, "", cookie, true, WebVerdict::ForeignOrigin},
        {"another site", host, "https://evil.test", cookie, false, WebVerdict::ForeignOrigin},
        {"plain http", host, "http://10.0.0.5:4380", cookie, true, WebVerdict::ForeignOrigin},
        {"another port", host, "https://10.0.0.5:4381", cookie, true, WebVerdict::ForeignOrigin},
        {"a longer name", host, "https://10.0.0.5:4380.evil.test", cookie, true, WebVerdict::ForeignOrigin},
        {"no host", "", "https://", cookie, true, WebVerdict::ForeignOrigin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<PairedDevice> device;
        EXPECT_EQ(CheckWebRequest({c.host, c.origin, c.cookie, c.originRequired}, m_devices, &device), c.verdict);
        // A refused request must leave the device empty even when its cookie is good, as in the
        // foreign-origin rows.
        EXPECT_EQ(device.has_value(), c.verdict == WebVerdict::Allowed);
    }
}

}  // namespace
