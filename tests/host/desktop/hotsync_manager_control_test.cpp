// The host's side of the HotSync Manager's settings: the port it names and the host's notifier
// entries among the others, on a real settings file of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_directory.h"
#include "hotsync.h"
#include "hotsync_manager_control.h"
#include "registry_key.h"

namespace {

// Zero doubles as the answer for every rejected name, so COM0 and an unreadable name look alike to
// a caller. The match is exact: lower case, a space, a sign or trailing letters all give 0, and so
// do leading zeros, which is why COM0003 is not taken as port 3.
TEST(ParseComPortName, OnlyComAndANumberFromOneTo255) {
    const std::pair<const char*, DWORD> cases[] = {
        {"COM1", 1}, {"COM2", 2}, {"COM255", 255}, {"COM0", 0}, {"COM256", 0}, {"", 0},     {"COM", 0},
        {"COM3x", 0}, {"XYZ3", 0}, {"com3", 0},    {"COM-3", 0}, {"COM 3", 0}, {"COM0003", 0},
    };
    for (const auto& [name, port] : cases) EXPECT_EQ(ParseComPortName(name), port) << '"' << name << '"';
}

class HotSyncSettingsTest : public ::testing::Test {
protected:
    // The variables must point at the temporary directories before the key is opened, or the
    // settings would be looked up in the user's own configuration. The directories exist by now
    // because they are members, built before SetUp runs.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        m_key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
    }

    // The string values of the manager's key, read afresh.
    std::map<std::string, std::string> Values() {
        RegistryKey key;
        key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
        std::map<std::string, std::string> values;
        for (DWORD i = 0, n = key.CountValues(); i < n; ++i) {
            char name[256];
            // A value without a string keeps its name in the map with an empty text. The
            // unregistering test relies on this when it counts DontAskExit, which is a DWORD.
            if (key.EnumValueName(i, name, sizeof name) == ERROR_SUCCESS) values[name] = key.GetString(name).value_or("");
        }
        return values;
    }

    // Members initialise in declaration order, and m_control and m_notifier both take their path
    // from m_host, so it has to stay above them.
    TempHostDirectory m_host, m_config, m_runtime;
    RegistryKey m_key;
    HotSyncManagerControl m_control{m_host.Path()};
    const std::string m_notifier = m_host.Path() + "TavolinHSNotify.so";
};

TEST_F(HotSyncSettingsTest, ThePortComesFromDirectComPortWhenItIsValid) {
    EXPECT_EQ(m_control.ReadHotSyncPort(), 0u) << "missing";
    m_key.SetString("DirectComPort", "COM2");
    EXPECT_EQ(m_control.ReadHotSyncPort(), 2u);
    // The DWORD replaces the COM2 string under the same name, so an answer of 2 here would be a
    // stale one and an answer of 3 would mean the type was ignored.
    m_key.SetDWORD("DirectComPort", 3);
    EXPECT_EQ(m_control.ReadHotSyncPort(), 0u) << "not a string";
}

// Gaps are not filled: with 3 and 7 taken the new entry is 7 + 1 = 8, not 0 or 4. NotifierX has no
// number and 99999999999 does not fit in 32 bits, so neither may shift the result.
TEST_F(HotSyncSettingsTest, RegistrationTakesTheNumberAfterTheHighestAndOnlyOnce) {
    m_key.SetString("Notifier3", "/opt/sync/Other.so");
    m_key.SetString("Notifier7", "/opt/sync/Another.so");
    m_key.SetString("NotifierX", "/opt/sync/NotANumber.so");
    m_key.SetString("Notifier99999999999", "/opt/sync/TooLong.so");
    m_control.RegisterNotifier();
    EXPECT_EQ(Values()["Notifier8"], m_notifier);
    // Comparing the whole map catches a second entry under whatever number it might get.
    const auto before = Values();
    m_control.RegisterNotifier();
    EXPECT_EQ(Values(), before) << "registered already";
}

TEST_F(HotSyncSettingsTest, RegistrationStartsAtZeroAndKnowsItsPathInAnyCase) {
    m_control.RegisterNotifier();
    EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"Notifier0", m_notifier}}));
    RegistryKey key;
    key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
    // Notifier0 has to go first, or the second registration would find that entry and the
    // upper-case one would prove nothing.
    key.DeleteValue("Notifier0");
    std::string upper = m_notifier;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    key.SetString("Notifier4", upper);
    m_control.RegisterNotifier();
    EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"Notifier4", upper}}));
}

TEST_F(HotSyncSettingsTest, UnregisteringRemovesEveryEntryOfTheHostsAndKeepsTheOthers) {
    // The directory differs from the host's own, so this entry can only be recognised by its file
    // name. Entries left by a host in another place are removed too.
    m_key.SetString("Notifier1", "/old/host/TavolinHSNotify.so");
    m_key.SetString("Notifier2", "/opt/sync/Other.so");
    m_key.SetString("Notifier5", m_notifier);
    m_key.SetString("NotifierX", "/old/host/TavolinHSNotify.so");
    m_key.SetDWORD("DontAskExit", 0);
    m_control.UnregisterNotifiers();
    auto values = Values();
    // Counting leaves the map as it is, whereas values["Notifier1"] would insert the missing name.
    EXPECT_EQ(values.count("Notifier1"), 0u);
    EXPECT_EQ(values.count("Notifier5"), 0u);
    EXPECT_EQ(values["Notifier2"], "/opt/sync/Other.so");
    EXPECT_EQ(values.count("NotifierX"), 1u) << "not a notifier entry";
    EXPECT_EQ(values.count("DontAskExit"), 1u);
}

TEST_F(HotSyncSettingsTest, NoManagerMeansNothingClosedAndNoPathNothingStarted) {
    // A known value is stored first so that any write by CloseManager would show up in the check
    // below.
    m_key.SetDWORD("DontAskExit", 0);
    EXPECT_FALSE(m_control.IsManagerRunning());
    EXPECT_FALSE(m_control.CloseManager());
    RegistryKey key;
    key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
    EXPECT_EQ(key.GetDWORD("DontAskExit"), 0u) << "untouched without a manager";
    EXPECT_FALSE(m_control.StartManager()) << "no HotSyncPath";
    RegistryKey core;
    core.Open(HKEY_CURRENT_USER, HOTSYNC_CORE_KEY);
    core.SetString("HotSyncPath", m_host.Path() + "missing-program");
    EXPECT_FALSE(m_control.StartManager()) << "a path that does not run";
}

}  // namespace
