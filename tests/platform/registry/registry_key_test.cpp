// A settings key held by the RegistryKey wrapper: statuses after opening and after each value operation, the switch
// rules, and what a key that is not open answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host_directory.h"
#include "registry_key.h"

namespace fs = std::filesystem;

namespace {

// Relative to HKEY_CURRENT_USER. The seeded section header and the open calls both use this
// constant, so a seeded value lands in the key that the tests open.
constexpr char kKey[] = "Software\\Ostrel\\Tavolin\\TavolinPC";
const std::string kHostSection = std::string("[HKEY_CURRENT_USER\\") + kKey + "]\n";

class RegistryKeyTest : public ::testing::Test {
protected:
    // Must run before any registry call, because this variable decides where the store's file
    // lies. The directory belongs to the fixture, so each test starts with no settings of its own
    // or anyone else's.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1); }
    // Takes raw value lines, each ending in a newline, and replaces the whole file. The section
    // header is written even when there are no values, so a later Open finds the key there instead
    // of creating it.
    void Seed(const std::string& values) {
        fs::create_directories(m_dir.Path() + "tavolin");
        std::ofstream(m_dir.Path() + "tavolin/registry.reg", std::ios::trunc) << "REGEDIT4\n\n" << kHostSection << values;
    }
    // What the registry itself holds, apart from the wrapper.
    static LONG Raw(const char* name, DWORD& type, DWORD& size) {
        // Passes no data buffer, so it learns type and size alone and cannot fail for lack of
        // room. If the key cannot be opened, the caller's type and size stay as they were.
        HKEY key = nullptr;
        LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, kKey, &key);
        if (r != ERROR_SUCCESS) return r;
        size = 0;
        r = RegQueryValueExA(key, name, &type, nullptr, &size);
        RegCloseKey(key);
        return r;
    }

    TempHostDirectory m_dir;
};

TEST_F(RegistryKeyTest, OpenSaysWhetherTheKeyIsNew) {
    RegistryKey first;
    EXPECT_EQ(first.Status(), 0);
    EXPECT_TRUE(first.Open(HKEY_CURRENT_USER, kKey));
    EXPECT_TRUE(first.IsOpen());
    // The fresh directory has no registry file, so the first open has to create the key. The
    // second wrapper below opens the same path while the first is still open and finds it
    // existing.
    EXPECT_EQ(first.Status(), RegistryKey::KEY_CREATED);

    RegistryKey second;
    EXPECT_TRUE(second.Open(HKEY_CURRENT_USER, kKey));
    EXPECT_EQ(second.Status(), RegistryKey::KEY_OPENED);

    // A failed open leaves the key closed with no status, even after an earlier success.
    EXPECT_FALSE(second.Open(nullptr, kKey));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.Status(), 0);
}

TEST_F(RegistryKeyTest, ReadsReportOkOrFailed) {
    // The two long strings bracket the longest text GetString returns: 254 characters make 255
    // bytes with the final nul and are read, 255 characters make 256 bytes and are refused.
    Seed("\"Port\"=dword:00000003\n"
         "\"AllowNetworking\"=\"1\"\n"
         "\"Blob\"=hex:01,00,00,00\n"
         "\"Long\"=\"" + std::string(254, 'x') + "\"\n"
         "\"TooLong\"=\"" + std::string(255, 'y') + "\"\n");
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey));
    EXPECT_EQ(key.Status(), RegistryKey::KEY_OPENED);

    struct NumberCase {
        const char* name;
        DWORD value;
        int status;
    };
    // Alternating outcomes, so a status left over from the case before shows.
    for (const NumberCase& c : {NumberCase{"Port", 3, RegistryKey::OP_OK},
                                NumberCase{"AllowNetworking", 0, RegistryKey::OP_FAILED},
                                NumberCase{"Port", 3, RegistryKey::OP_OK},
                                NumberCase{"Blob", 0, RegistryKey::OP_FAILED},
                                NumberCase{"Port", 3, RegistryKey::OP_OK},
                                NumberCase{"Missing", 0, RegistryKey::OP_FAILED}}) {
        // A failed read gives 0, so the status is what separates it from a stored 0. The stored
        // type decides: Blob holds the four bytes of a little-endian 1, yet fails because it is
        // binary, and the string "1" is not converted either.
        EXPECT_EQ(key.GetDWORD(c.name), c.value) << c.name;
        EXPECT_EQ(key.Status(), c.status) << c.name;
    }

    struct TextCase {
        const char* name;
        std::string text;
        int status;
    };
    for (const TextCase& c : {TextCase{"AllowNetworking", "1", RegistryKey::OP_OK},
                              TextCase{"Port", "", RegistryKey::OP_FAILED},
                              TextCase{"Long", std::string(254, 'x'), RegistryKey::OP_OK},
                              TextCase{"TooLong", "", RegistryKey::OP_FAILED},
                              TextCase{"AllowNetworking", "1", RegistryKey::OP_OK},
                              TextCase{"Missing", "", RegistryKey::OP_FAILED}}) {
        // A failed read on an open key gives an empty string, which differs from the std::nullopt
        // that a closed key gives.
        EXPECT_EQ(key.GetString(c.name), c.text) << c.name;
        EXPECT_EQ(key.Status(), c.status) << c.name;
    }
}

TEST_F(RegistryKeyTest, WritesStoreTypedValues) {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey));
    key.SetDWORD("PortUser3", 3);
    EXPECT_EQ(key.Status(), RegistryKey::OP_OK);
    key.SetString("Location", "/opt/tavolin");
    EXPECT_EQ(key.Status(), RegistryKey::OP_OK);
    key.WriteSwitch("On", true);
    key.WriteSwitch("Off", false);
    EXPECT_EQ(key.Status(), RegistryKey::OP_OK);

    struct Stored {
        const char* name;
        DWORD type;
        DWORD size;
        DWORD number;
    };
    // Sizes are those of the stored data, so "/opt/tavolin" counts 12 characters plus its nul, 13
    // in all. Switches are stored as plain numbers, 1 for on and 0 for off.
    for (const Stored& s : {Stored{"PortUser3", REG_DWORD, 4, 3}, Stored{"Location", REG_SZ, 13, 0},
                            Stored{"On", REG_DWORD, 4, 1}, Stored{"Off", REG_DWORD, 4, 0}}) {
        DWORD type = REG_NONE, size = 0;
        EXPECT_EQ(Raw(s.name, type, size), ERROR_SUCCESS) << s.name;
        EXPECT_EQ(type, s.type) << s.name;
        EXPECT_EQ(size, s.size) << s.name;
        if (s.type == REG_DWORD) {
            EXPECT_EQ(key.GetDWORD(s.name), s.number) << s.name;
        }
    }
    EXPECT_EQ(key.GetString("Location"), "/opt/tavolin");

    // Values are kept one to a line, so a name with a line break cannot be stored. The setter
    // returns nothing here, which leaves the status as the place where the refusal shows.
    key.SetDWORD("Two\nLines", 1);
    EXPECT_EQ(key.Status(), RegistryKey::OP_FAILED);
}

struct SwitchCase {
    const char* name;
    std::string line;  // the value as the file holds it; empty when absent
    bool defaultOn;
    bool defaultOff;
};

// GoogleTest finds this overload through the argument's type and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class RegistrySwitch : public RegistryKeyTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(RegistrySwitch, Reads) {
    // With an empty line the section is still seeded, so the key opens and just the value is
    // absent.
    Seed(GetParam().line.empty() ? "" : "\"Switch\"=" + GetParam().line + "\n");
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey));
    // Only a number counts as a setting: 0 is off and any other tested number, such as 2, is on. A
    // string or binary value is treated like an absent one, so "1" reads as on here and as off in
    // the next call, each falling back to its default.
    EXPECT_EQ(key.ReadSwitchDefaultOn("Switch"), GetParam().defaultOn);
    EXPECT_EQ(key.ReadSwitchDefaultOff("Switch"), GetParam().defaultOff);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistrySwitch,
                         ::testing::Values(SwitchCase{"Absent", "", true, false},
                                           SwitchCase{"StringOne", "\"1\"", true, false},
                                           SwitchCase{"BinaryOne", "hex:01,00,00,00", true, false},
                                           SwitchCase{"Zero", "dword:00000000", false, false},
                                           SwitchCase{"One", "dword:00000001", true, true},
                                           SwitchCase{"Two", "dword:00000002", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryKeyTest, CountEnumerateAndDelete) {
    Seed("\"Port\"=dword:00000001\n\"Location\"=\"x\"\n\"Blob\"=hex:01\n");
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey));
    EXPECT_EQ(key.CountValues(), 3u);
    EXPECT_EQ(key.Status(), RegistryKey::OP_OK);

    char name[64];
    std::vector<std::string> names;
    // The call that ends the loop is itself a failed operation, so after it the status is
    // OP_FAILED and the buffer has been emptied.
    for (DWORD i = 0; key.EnumValueName(i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        EXPECT_EQ(key.Status(), RegistryKey::OP_OK);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Port", "Location", "Blob"}));
    EXPECT_EQ(key.Status(), RegistryKey::OP_FAILED);
    EXPECT_STREQ(name, "");

    // The size includes room for the nul: "Location" has 8 letters, so 9 bytes are enough and 8
    // are not. A name that does not fit is not cut short, the buffer comes back empty.
    EXPECT_EQ(key.EnumValueName(1, name, 9), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Location");
    EXPECT_EQ(key.EnumValueName(1, name, 8), ERROR_MORE_DATA);
    EXPECT_EQ(key.Status(), RegistryKey::OP_FAILED);
    EXPECT_STREQ(name, "");

    EXPECT_EQ(key.DeleteValue("Location"), ERROR_SUCCESS);
    EXPECT_EQ(key.Status(), RegistryKey::OP_OK);
    EXPECT_EQ(key.DeleteValue("Location"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.Status(), RegistryKey::OP_FAILED);
    EXPECT_EQ(key.CountValues(), 2u);
}

TEST_F(RegistryKeyTest, AKeyThatIsNotOpenAnswersOneAndKeepsItsStatus) {
    RegistryKey never;
    // The answer without an open key is 1, unlike the 0 of a failed read, and the status stays at
    // its initial 0.
    EXPECT_EQ(never.GetDWORD("A"), 1u);
    EXPECT_EQ(never.Status(), 0);

    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey));
    key.SetDWORD("A", 5);
    // Fixes the status at OP_OK before closing, so the check after the calls below can show that
    // none of them changed it.
    ASSERT_EQ(key.Status(), RegistryKey::OP_OK);
    key.Close();
    EXPECT_FALSE(key.IsOpen());

    // Filled beforehand to show that enumeration on a closed key leaves the caller's buffer alone,
    // where a failure on an open key empties it.
    char name[16] = "unchanged";
    EXPECT_EQ(key.GetDWORD("A"), 1u);
    EXPECT_EQ(key.GetString("A"), std::nullopt);
    EXPECT_EQ(key.CountValues(), 1u);
    EXPECT_EQ(key.EnumValueName(0, name, sizeof name), 1);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(key.DeleteValue("A"), 1);
    key.SetDWORD("B", 1);
    key.SetString("C", "c");
    EXPECT_EQ(key.Status(), RegistryKey::OP_OK);

    // Opening again shows that the writes to B and C were dropped. A count of 1 is also what a
    // closed key answers, so reading 5 from A is what proves that this answer comes from the
    // store.
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kKey));
    EXPECT_EQ(key.GetDWORD("A"), 5u);
    EXPECT_EQ(key.CountValues(), 1u);
}

}  // namespace
