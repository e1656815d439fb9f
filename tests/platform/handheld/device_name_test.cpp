// The device's name: a first run names the device after the machine; a name already there stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "device_name.h"
#include "host_directory.h"
#include "registry.h"

namespace {

class DeviceNameTest : public ::testing::Test {
protected:
    // Points the registry's store into the test's own directory, so the Ident key a test finds is
    // one made during that test.
    void SetUp() override { setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1); }

    // Gives each way of failing its own marker, so a test can tell a missing key from a key
    // without a Name value and from a value that is not text.
    static std::string StoredName() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Ident", &key) != ERROR_SUCCESS) return "<no key>";
        char data[128] = {};
        // One byte less than the zeroed buffer, so the text ends in a zero even if the stored
        // value has none.
        DWORD size = sizeof data - 1, type = 0;
        LONG result = RegQueryValueExA(key, "Name", &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS) return "<no value>";
        return type == REG_SZ ? std::string(data) : "<not text>";
    }

    TempHostDirectory m_config;
};

TEST_F(DeviceNameTest, AFirstRunNamesTheDeviceAfterTheMachine) {
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The machine's name may be longer than a device name can be; the seeded name is its first
    // DEVICE_NAME_MAX characters.
    std::string expected = std::string(host).substr(0, DEVICE_NAME_MAX);
    EXPECT_TRUE(SeedDeviceName());
    EXPECT_EQ(StoredName(), expected);
}

TEST_F(DeviceNameTest, AnExistingKeyIsLeftAsItIs) {
    HKEY key;
    // The key is made without a Name value. Seeding still succeeds and adds none, so the key's
    // presence decides, not the value's.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Ident", &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(SeedDeviceName());
    EXPECT_EQ(StoredName(), "<no value>");
}

TEST_F(DeviceNameTest, AStoreThatCannotBeWrittenLeavesTheDeviceUnnamed) {
    // A configuration home that is a file: no folder can be made below it.
    std::string file = m_config.Path() + "file";
    std::ofstream(file) << "";
    setenv("XDG_CONFIG_HOME", file.c_str(), 1);
    EXPECT_FALSE(SeedDeviceName());
    EXPECT_EQ(StoredName(), "<no key>");
}

}  // namespace
