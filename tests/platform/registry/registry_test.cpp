// The settings store: values through the file and back, the text people read and write, keys and
// their letter case, error codes, broken files, and several writers at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "host_directory.h"
#include "registry.h"
#include "wait.h"

namespace fs = std::filesystem;

namespace {

using Data = std::vector<BYTE>;

// The same key in two forms: kHostKey is the path below a root handle, as the calls take it, and
// kHostSection is the section header the file holds, with the root's name in front. Tests seed
// text under one and open the other, so both must name the same key.
constexpr const char* kHostKey = "Software\\Ostrel\\Tavolin\\TavolinPC";
const std::string kHostSection = "[HKEY_CURRENT_USER\\Software\\Ostrel\\Tavolin\\TavolinPC]\n";

// REG_SZ data counts its ending NUL, so Text("ab") is three bytes. Comparing against this form
// also checks that a reader gets the NUL back.
Data Text(const std::string& s) {
    Data d(s.begin(), s.end());
    d.push_back(0);
    return d;
}

// Copies the number in the machine's own byte order, which is how callers of the registry
// functions pass and receive a REG_DWORD.
Data Dword(DWORD v) {
    Data d(sizeof v);
    std::memcpy(d.data(), &v, sizeof v);
    return d;
}

// Bytes counting up from 0, so a lost, doubled or swapped byte shows in a comparison. Range(256)
// holds each byte value once.
Data Range(int count) {
    Data d;
    for (int i = 0; i < count; ++i) d.push_back(BYTE(i));
    return d;
}

// Truncates and rewrites the file where it is, so an existing file keeps its inode. The stream
// closes on return, so the text has been handed to the system before the next call on the store.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// failed text comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A key opened (or created) for one test step, closed at its end.
struct OpenKey {
    // Uses the creating call, so a missing key is made and not reported. Tests that must tell
    // whether a key was there check disposition, or call RegOpenKeyExA instead.
    explicit OpenKey(const char* path, HKEY root = HKEY_CURRENT_USER) {
        result = RegCreateKeyExA(root, path, &handle, &disposition);
    }
    // A failed open leaves the handle null, and closing null would return ERROR_INVALID_HANDLE.
    ~OpenKey() {
        if (handle) RegCloseKey(handle);
    }
    // A copy would close the same handle a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY handle = nullptr;
    DWORD disposition = 0;
    LONG result;
};

// A null or empty name addresses the key's default value. The size comes from the vector, so a
// test can pass lengths that do not fit the type, such as a REG_DWORD of two bytes.
LONG Set(HKEY key, const char* name, DWORD type, const Data& data) {
    return RegSetValueExA(key, name, type, data.data(), DWORD(data.size()));
}

struct Got {
    LONG result;
    DWORD type = REG_NONE;
    Data data;
};

// Asks twice, as callers of this interface do: first with no buffer to learn the size, then with a
// buffer of that size. A failure in the first call returns at once with empty data, so comparing
// only the data of a missing value still fails.
Got Query(HKEY key, const char* name) {
    Got got{0, REG_NONE, {}};
    DWORD size = 0;
    got.result = RegQueryValueExA(key, name, &got.type, nullptr, &size);
    if (got.result != ERROR_SUCCESS) return got;
    got.data.resize(size);
    got.result = RegQueryValueExA(key, name, &got.type, got.data.data(), &size);
    // The second call sets size to the bytes it delivered, and the data is cut to that length.
    got.data.resize(size);
    return got;
}

// Walks the indexes from 0 up to ERROR_NO_MORE_ITEMS and returns the names in the store's order.
// The default value appears as an empty name.
std::vector<std::string> Names(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Must be set again for each index, because the call replaces the buffer's capacity with
        // the length of the name it returned.
        DWORD size = sizeof name;
        LONG r = RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(r, ERROR_SUCCESS);
        // Without this the loop would go on for as long as the error lasted, since only
        // ERROR_NO_MORE_ITEMS ends it.
        if (r != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    return names;
}

class Registry : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own directory and
    // without a store file.
    void SetUp() override { Use(m_dir); }

    // The store looks up its path from the environment, and TAVOLIN_CONFIG_HOME wins over this
    // variable, so the redirection relies on that one being unset. Changing the environment while
    // other threads read it is a race, so call this with no other thread at work.
    static void Use(const TempHostDirectory& dir) { ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1); }
    // Path() is taken to end in a slash. This and the helpers built on it keep naming the first
    // directory, even after ReadFromCopy has pointed the store elsewhere.
    std::string StoreDir() const { return m_dir.Path() + "tavolin/"; }
    std::string StorePath() const { return StoreDir() + "registry.reg"; }
    // Writes the file behind the store's back and creates its directory first, since the store has
    // not made one yet.
    void Seed(const std::string& text) {
        fs::create_directories(StoreDir());
        WriteFile(StorePath(), text);
    }
    std::string FileText() const { return ReadFile(StorePath()); }
    std::vector<std::string> FilesInStoreDir() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(StoreDir())) files.push_back(entry.path().filename());
        // Directory iteration has no set order, so the names are sorted to compare with a fixed
        // list.
        std::sort(files.begin(), files.end());
        return files;
    }
    // Points the store at a copy of its file, so what follows comes from the text alone.
    void ReadFromCopy() {
        // Works once per test: copy_file throws if the target is already there. Handles opened
        // earlier stay usable and answer from the copy afterwards, because a handle stands for a
        // key and not for one file.
        fs::create_directories(m_copy.Path() + "tavolin");
        fs::copy_file(StorePath(), m_copy.Path() + "tavolin/registry.reg");
        Use(m_copy);
    }

    TempHostDirectory m_dir;
    TempHostDirectory m_copy;
};

// --- Values through the file and back ---

struct ValueCase {
    // Becomes the last part of the test's name, so it must be unique in its suite and made of
    // letters, digits and underscores.
    const char* name;
    std::string valueName;
    DWORD type;
    Data written;
    Data read;  // what a reader gets back
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class RegistryValues : public Registry, public ::testing::WithParamInterface<ValueCase> {};

// Checks each value twice: right after the write, and again from a copy of the file, where nothing
// remembered about the first file can help. Both reads must give the same type and data.
TEST_P(RegistryValues, SurviveTheFile) {
    const ValueCase& c = GetParam();
    {
        OpenKey key(kHostKey);
        ASSERT_EQ(key.result, ERROR_SUCCESS);
        ASSERT_EQ(Set(key.handle, c.valueName.c_str(), c.type, c.written), ERROR_SUCCESS);
        // A neighbour after it shows the value did not spill into the next line.
        ASSERT_EQ(Set(key.handle, "After", REG_DWORD, Dword(7)), ERROR_SUCCESS);
        Got got = Query(key.handle, c.valueName.c_str());
        EXPECT_EQ(got.result, ERROR_SUCCESS);
        EXPECT_EQ(got.type, c.type);
        EXPECT_EQ(got.data, c.read);
    }
    std::istringstream lines(FileText());
    // Holds for each line of the file, so long binary data has to be wrapped. The backslash at the
    // end of a wrapped line counts towards the 80.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

    ReadFromCopy();
    OpenKey key(kHostKey);
    // OpenKey would silently create a key that had not been parsed, so this shows that the section
    // came from the file.
    EXPECT_EQ(key.disposition, REG_OPENED_EXISTING_KEY);
    Got got = Query(key.handle, c.valueName.c_str());
    EXPECT_EQ(got.result, ERROR_SUCCESS);
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.data, c.read);
    EXPECT_EQ(Query(key.handle, "After").data, Dword(7));
    EXPECT_EQ(Names(key.handle), (std::vector<std::string>{c.valueName, "After"}));
}

// Read differs from written in two cases. StringWithoutNul stores the bytes a, b and gets a third,
// the NUL. StringEndsAtItsNul stores a, NUL, b, NUL and gets back a, NUL. Other types keep their
// bytes whatever the length: DwordOfTwoBytes stays at two bytes and is still a REG_DWORD.
INSTANTIATE_TEST_SUITE_P(
    Types, RegistryValues,
    ::testing::Values(
        ValueCase{"String", "Location", REG_SZ, Text("/path/to/tavolinpc"), Text("/path/to/tavolinpc")},
        ValueCase{"EmptyString", "Empty", REG_SZ, Text(""), Text("")},
        ValueCase{"QuotesAndBackslashes", "Path", REG_SZ, Text(R"(C:\dir\"x"\)"), Text(R"(C:\dir\"x"\)")},
        ValueCase{"LooksLikeSyntax", "S", REG_SZ, Text("] ;c @=\"x\"=dword:1 [k]"), Text("] ;c @=\"x\"=dword:1 [k]")},
        ValueCase{"LineBreaks", "Lines", REG_SZ, Text("a\nb\r\nc"), Text("a\nb\r\nc")},
        ValueCase{"Utf8", "Name", REG_SZ, Text("Tavolin \xc3\xbc\xc3\xb1"), Text("Tavolin \xc3\xbc\xc3\xb1")},
        ValueCase{"StringWithoutNul", "Bare", REG_SZ, Data{'a', 'b'}, Text("ab")},
        ValueCase{"StringEndsAtItsNul", "Cut", REG_SZ, Data{'a', 0, 'b', 0}, Text("a")},
        ValueCase{"DwordZero", "Zero", REG_DWORD, Dword(0), Dword(0)},
        ValueCase{"DwordMax", "Max", REG_DWORD, Dword(0xFFFFFFFF), Dword(0xFFFFFFFF)},
        ValueCase{"DwordOfTwoBytes", "Short", REG_DWORD, Data{1, 2}, Data{1, 2}},
        ValueCase{"EmptyBinary", "None", REG_BINARY, Data{}, Data{}},
        ValueCase{"Binary", "Blob", REG_BINARY, Data{1, 2, 0xFF}, Data{1, 2, 0xFF}},
        ValueCase{"LongBinaryWraps", "Long", REG_BINARY, Range(256), Range(256)},
        ValueCase{"OtherType", "Multi", 7, Data{'a', 0, 0}, Data{'a', 0, 0}},
        ValueCase{"DefaultValue", "", REG_SZ, Text("default"), Text("default")},
        ValueCase{"NameWithQuotes", "a\"b\\c", REG_DWORD, Dword(5), Dword(5)},
        ValueCase{"NameWithSpacesAndEquals", " x = y ", REG_SZ, Text("v"), Text("v")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registry, WritesRegedit4TextAPersonCanRead) {
    HKEY missing;
    // Uses the opening call, as OpenKey would create the key and with it the directory checked for
    // on the next line.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kHostKey, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(StoreDir())) << "reading created the store";
    {
        OpenKey key(kHostKey);
        ASSERT_EQ(key.result, ERROR_SUCCESS);
        EXPECT_EQ(key.disposition, REG_CREATED_NEW_KEY);
        EXPECT_EQ(Set(key.handle, "Location", REG_SZ, Text(R"(/opt/Tavolin "PC"\bin)")), ERROR_SUCCESS);
        EXPECT_EQ(Set(key.handle, "PortUser3", REG_DWORD, Dword(3)), ERROR_SUCCESS);
        EXPECT_EQ(Set(key.handle, "Blob", REG_BINARY, Data{1, 2, 0xFF}), ERROR_SUCCESS);
        // A second write to the same name. The expected text shows it replacing the 3 where it
        // stood, between Location and Blob, as 00001a2b.
        EXPECT_EQ(Set(key.handle, "PortUser3", REG_DWORD, Dword(0x1A2B)), ERROR_SUCCESS);
        // Created before the default value is set on the first key, so the text shows that values
        // are grouped by key and not by the time of writing.
        OpenKey empty("Software\\Ostrel\\Tavolin\\Empty");
        ASSERT_EQ(empty.result, ERROR_SUCCESS);
        EXPECT_EQ(Set(key.handle, nullptr, REG_SZ, Text("default")), ERROR_SUCCESS);
    }
    // Compared whole, so header, blank lines, order, escapes and digit counts are all fixed here.
    // A key without values still gets its section line, which is what keeps it in existence.
    EXPECT_EQ(FileText(), "REGEDIT4\n"
                          "\n"
                          "[HKEY_CURRENT_USER\\Software\\Ostrel\\Tavolin\\TavolinPC]\n"
                          "\"Location\"=\"/opt/Tavolin \\\"PC\\\"\\\\bin\"\n"
                          "\"PortUser3\"=dword:00001a2b\n"
                          "\"Blob\"=hex:01,02,ff\n"
                          "@=\"default\"\n"
                          "\n"
                          "[HKEY_CURRENT_USER\\Software\\Ostrel\\Tavolin\\Empty]\n");
    // No temporary file is left behind.
    EXPECT_EQ(FilesInStoreDir(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(Registry, LongBinaryWrapsAsRegeditDoes) {
    {
        OpenKey key(kHostKey);
        ASSERT_EQ(Set(key.handle, "Blob", REG_BINARY, Range(30)), ERROR_SUCCESS);
    }
    // The start of the line takes 11 characters, and 22 bytes at three characters each bring it to
    // 77, with the backslash 78. One more byte would need 81. The other 8 of the 30 bytes follow
    // on a line indented by two spaces.
    EXPECT_EQ(FileText(), "REGEDIT4\n\n" + kHostSection +
                              "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
                              "  16,17,18,19,1a,1b,1c,1d\n");
}

// --- Text a person or another program wrote ---

struct SeedCase {
    const char* name;
    std::string text;
    const char* valueName;
    DWORD type;
    Data data;
};

void PrintTo(const SeedCase& c, std::ostream* os) { *os << c.name; }

class RegistrySeeded : public Registry, public ::testing::WithParamInterface<SeedCase> {};

// Opens the key without creating it, so text the store fails to parse makes the open fail and does
// not pass as a new empty key.
TEST_P(RegistrySeeded, IsRead) {
    Seed(GetParam().text);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kHostKey, &key), ERROR_SUCCESS);
    Got got = Query(key, GetParam().valueName);
    EXPECT_EQ(got.result, ERROR_SUCCESS);
    EXPECT_EQ(got.type, GetParam().type);
    EXPECT_EQ(got.data, GetParam().data);
    RegCloseKey(key);
}

// Each text is valid though the store would write it differently. Names and keywords match in any
// letter case, dword takes fewer than eight digits (Ff is 255), and hex(1) is a REG_SZ given as
// bytes. Sections for the same key are merged, and a later value replaces an earlier one of the
// same name. In LoneBackslashKept the backslash before d starts no escape, so both characters
// stay.
INSTANTIATE_TEST_SUITE_P(
    Files, RegistrySeeded,
    ::testing::Values(
        SeedCase{"StringThatLooksLikeANumber", "REGEDIT4\n\n" + kHostSection + "\"AllowNetworking\"=\"1\"\n",
                 "AllowNetworking", REG_SZ, Text("1")},
        SeedCase{"CrLfCommentsAndBlankLines",
                 "REGEDIT4\r\n\r\n; by hand\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Tavolin\\TavolinPC]\r\n"
                 "\r\n\"Port\"=dword:0000000a\r\n",
                 "Port", REG_DWORD, Dword(10)},
        SeedCase{"OtherLetterCase", "REGEDIT4\n[hkey_current_user\\SOFTWARE\\ostrel\\tavolin\\TAVOLINPC]\n\"location\"=\"x\"\n",
                 "Location", REG_SZ, Text("x")},
        SeedCase{"WrappedHexList", "REGEDIT4\n" + kHostSection + "\"Blob\"=hex:01,02,\\\n  03,04\n", "Blob", REG_BINARY,
                 Data{1, 2, 3, 4}},
        SeedCase{"DefaultValue", "REGEDIT4\n" + kHostSection + "@=\"d\"\n", "", REG_SZ, Text("d")},
        SeedCase{"StringAsHex", "REGEDIT4\n" + kHostSection + "\"S\"=hex(1):61,62,00\n", "S", REG_SZ, Text("ab")},
        SeedCase{"ByteOrderMark", "\xEF\xBB\xBFREGEDIT4\n" + kHostSection + "\"A\"=dword:00000001\n", "A", REG_DWORD,
                 Dword(1)},
        SeedCase{"FewDwordDigitsAndCapitals", "REGEDIT4\n" + kHostSection + "\"A\"=DWORD:Ff\n", "A", REG_DWORD,
                 Dword(255)},
        SeedCase{"SpacesAroundTheEqualsSign", "REGEDIT4\n" + kHostSection + "  \"A\" = dword:00000005  \n", "A",
                 REG_DWORD, Dword(5)},
        SeedCase{"KeyInTwoSections",
                 "REGEDIT4\n" + kHostSection + "\"A\"=dword:1\n[HKEY_CURRENT_USER\\Other]\n" + kHostSection +
                     "\"B\"=dword:2\n",
                 "B", REG_DWORD, Dword(2)},
        SeedCase{"RepeatedValueLastWins", "REGEDIT4\n" + kHostSection + "\"A\"=dword:1\n\"a\"=dword:2\n", "A",
                 REG_DWORD, Dword(2)},
        SeedCase{"LoneBackslashKept", "REGEDIT4\n" + kHostSection + "\"P\"=\"C:\\dir\"\n", "P", REG_SZ,
                 Text("C:\\dir")}),
    [](const auto& info) { return std::string(info.param.name); });

// One handle stays open while the file is replaced, edited in place and removed. Each query must
// answer from the current file, so a handle cannot be tied to what the file held when it was
// opened.
TEST_F(Registry, ReadsSeeTheFileAsItIsNow) {
    Seed("REGEDIT4\n" + kHostSection + "\"Port\"=dword:00000001\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kHostKey, &key), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "Port").data, Dword(1));

    // Another program replaces the file, as this layer does.
    WriteFile(StorePath() + ".new", "REGEDIT4\n" + kHostSection + "\"Port\"=dword:00000002\n\"Extra\"=\"x\"\n");
    // The rename puts a new inode under the old path, while the edit further down keeps the inode.
    // The store has to notice both kinds of change.
    fs::rename(StorePath() + ".new", StorePath());
    EXPECT_EQ(Query(key, "Port").data, Dword(2));

    // An editor that writes in place.
    WriteFile(StorePath(), "REGEDIT4\n" + kHostSection + "\"Port\"=dword:00000003\n");
    EXPECT_EQ(Query(key, "Port").data, Dword(3));
    // The former contents must be dropped and not merged with the new: Extra was in the replaced
    // file and is not in this one.
    EXPECT_EQ(Query(key, "Extra").result, ERROR_FILE_NOT_FOUND);

    fs::remove(StorePath());
    // With the file gone the handle itself is still good, so the error is a missing value and not
    // an invalid handle.
    EXPECT_EQ(Query(key, "Port").result, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Bytes this process has taken with read calls of any kind, as the kernel counts them.
uint64_t BytesRead() {
    // The file is a list of names and numbers, read in pairs. The count covers the whole process,
    // including the reading of this very file, so compare it with some room to spare.
    std::ifstream io("/proc/self/io");
    std::string field;
    uint64_t value = 0;
    while (io >> field >> value)
        if (field == "rchar:") return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Whole nanoseconds in 64 bits, so two times can be subtracted and compared without rounding.
int64_t Ns(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

// Dates the file back and waits until its change time is older than the two seconds in which the
// store still compares a file's bytes, as for a file written in an earlier session.
void MakeOld(const std::string& path) {
    timespec old[2];
    ::clock_gettime(CLOCK_REALTIME, &old[0]);
    // One hour back, used for both the access and the modification time.
    old[0].tv_sec -= 3600;
    old[1] = old[0];
    // This sets the access and modification times, but the kernel stamps the change time with the
    // present moment and offers no way to set it. That is why the rest of the function has to
    // wait.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            timespec now;
            ::clock_gettime(CLOCK_REALTIME, &now);
            // 2.2 seconds, a little more than the two seconds the store goes by.
            return Ns(now) - Ns(st.st_ctim) > 2200000000LL;
        },
        std::chrono::seconds(10)));
}

TEST_F(Registry, AnUnchangedFileIsReadOnceForQueriesAndChanges) {
    std::string text = "REGEDIT4\n\n" + kHostSection;
    int count = 0;
    // Grows the file to about a megabyte, some 42000 values, so that even one more reading of it
    // stands out from the other reads of the process.
    for (; text.size() < 1000000; ++count) text += "\"V" + std::to_string(count) + "\"=dword:00000007\n";
    Seed(text);
    MakeOld(StorePath());
    OpenKey key(kHostKey);
    ASSERT_EQ(key.disposition, REG_OPENED_EXISTING_KEY);

    // Taken after the key was opened, so the first reading of the file is not counted.
    const uint64_t before = BytesRead();
    for (int i = 0; i < 100; ++i) {
        // The stride scatters the queries over the file; i = 1 asks for v7919. The largest
        // product, 99 * 7919 = 783981, fits an int. The small v also makes each lookup match in
        // another letter case.
        const std::string name = "v" + std::to_string(i * 7919 % count);
        EXPECT_EQ(Query(key.handle, name.c_str()).data, Dword(7)) << name;
    }
    DWORD values = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key.handle, &values), ERROR_SUCCESS);
    EXPECT_EQ(values, DWORD(count));
    // A change needs the file as it is now, which the time stamps say it still is.
    ASSERT_EQ(RegDeleteValueA(key.handle, "V1"), ERROR_SUCCESS);
    // Half the file is the allowance, so one full reading by the queries, the count or the delete
    // would fail. The delete writes the file, but written bytes are not part of this count.
    EXPECT_LT(BytesRead() - before, text.size() / 2) << "the file was read again";

    ReadFromCopy();
    EXPECT_EQ(Query(key.handle, "V1").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Query(key.handle, "V2").data, Dword(7));
    EXPECT_EQ(Query(key.handle, "V3").data, Dword(7));
    // One value fewer than before: the delete took V1 and left its neighbours in the file.
    EXPECT_EQ(Names(key.handle).size(), size_t(count - 1));
}

TEST_F(Registry, AnEditInPlaceOfTheSameSizeIsSeenAtOnce) {
    // Rewritten at once after each read: on file systems with coarse time stamps many of these
    // land in the same tick and leave size, inode and time stamps as they were.
    auto text = [](DWORD port) {
        char line[32];
        // Eight digits whatever the number, so each text has the same size and the size cannot
        // give the edit away.
        std::snprintf(line, sizeof line, "\"Port\"=dword:%08x\n", port);
        return "REGEDIT4\n" + kHostSection + line;
    };
    Seed(text(0));
    OpenKey key(kHostKey);
    for (DWORD port = 0; port < 200; ++port) {
        WriteFile(StorePath(), text(port));
        ASSERT_EQ(Query(key.handle, "Port").data, Dword(port)) << port;
    }
    // Our own writes, then edits in place right after them.
    for (DWORD port = 0; port < 50; ++port) {
        // The store has just written port + 1000 itself. If it relied on remembering its own
        // write, the next query would return that and not the edited number.
        ASSERT_EQ(Set(key.handle, "Port", REG_DWORD, Dword(port + 1000)), ERROR_SUCCESS);
        WriteFile(StorePath(), text(port));
        ASSERT_EQ(Query(key.handle, "Port").data, Dword(port)) << port;
    }
}

// --- Keys ---

TEST_F(Registry, KeysExistOnceCreatedWhateverTheirLetterCase) {
    {
        OpenKey key(kHostKey);
        ASSERT_EQ(key.result, ERROR_SUCCESS);
        EXPECT_EQ(key.disposition, REG_CREATED_NEW_KEY);
        OpenKey lonely("Software\\Ostrel\\Lonely");
        EXPECT_EQ(lonely.disposition, REG_CREATED_NEW_KEY);
    }
    // Doubled and trailing backslashes in a path are ignored, as is letter case, so all three
    // spellings reach the one key.
    for (const char* same : {kHostKey, "SOFTWARE\\ostrel\\TAVOLIN\\tavolinpc", "Software\\\\Ostrel\\Tavolin\\TavolinPC\\"}) {
        OpenKey key(same);
        EXPECT_EQ(key.result, ERROR_SUCCESS) << same;
        EXPECT_EQ(key.disposition, REG_OPENED_EXISTING_KEY) << same;
    }
    struct OpenCase {
        HKEY root;
        const char* path;
        LONG result;
    };
    // Software\Ostrel was not created by itself but exists as the parent of keys that were. Ostre
    // shows that names are compared whole and not as prefixes, and the last case that the two
    // roots are kept apart.
    for (const OpenCase& c : {OpenCase{HKEY_CURRENT_USER, "Software\\Ostrel", ERROR_SUCCESS},  // a parent is there
                              OpenCase{HKEY_CURRENT_USER, "Software\\Ostre", ERROR_FILE_NOT_FOUND},
                              OpenCase{HKEY_CURRENT_USER, "Software\\Ostrel\\Tavolin\\TavolinPC\\Sub", ERROR_FILE_NOT_FOUND},
                              OpenCase{HKEY_LOCAL_MACHINE, kHostKey, ERROR_FILE_NOT_FOUND}}) {
        // Starts as a non-null pointer, so the check below proves that a failed open clears it.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExA(c.root, c.path, &key), c.result) << c.path;
        EXPECT_EQ(key == nullptr, c.result != ERROR_SUCCESS) << c.path;
        if (key) RegCloseKey(key);
    }
    {
        // A key below an open key.
        OpenKey parent(kHostKey);
        // The path is relative to the open key. The full path below, with child in small letters,
        // must reach the same key and its value.
        OpenKey child("Child", parent.handle);
        EXPECT_EQ(child.disposition, REG_CREATED_NEW_KEY);
        ASSERT_EQ(Set(child.handle, "A", REG_DWORD, Dword(1)), ERROR_SUCCESS);
        OpenKey direct("Software\\Ostrel\\Tavolin\\TavolinPC\\child");
        EXPECT_EQ(direct.disposition, REG_OPENED_EXISTING_KEY);
        EXPECT_EQ(Query(direct.handle, "a").data, Dword(1));
    }
    // A key with no values is still there when the file is read again.
    ReadFromCopy();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Ostrel\\Lonely", &key), ERROR_SUCCESS);
    // Starts at 99, so a call that left it alone would not pass for a count of zero.
    DWORD count = 99;
    EXPECT_EQ(RegQueryInfoKeyA(key, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    RegCloseKey(key);
}

// --- Enumeration ---

TEST_F(Registry, EnumerationKeepsTheFileOrder) {
    Seed("REGEDIT4\n" + kHostSection + "\"Charlie\"=dword:3\n\"alpha\"=dword:1\n\"Bravo\"=dword:2\n");
    OpenKey key(kHostKey);
    EXPECT_EQ(Names(key.handle), (std::vector<std::string>{"Charlie", "alpha", "Bravo"}));
    // New values go last; a value written again keeps its place and its spelling.
    ASSERT_EQ(Set(key.handle, "Delta", REG_DWORD, Dword(4)), ERROR_SUCCESS);
    // Matches alpha despite the capitals. The data becomes 9, but the value keeps third-party
    // order and spelling, so it is still second and still named alpha.
    ASSERT_EQ(Set(key.handle, "ALPHA", REG_DWORD, Dword(9)), ERROR_SUCCESS);
    const std::vector<std::string> order{"Charlie", "alpha", "Bravo", "Delta"};
    EXPECT_EQ(Names(key.handle), order);
    ReadFromCopy();
    EXPECT_EQ(Names(key.handle), order);
    EXPECT_EQ(Query(key.handle, "Alpha").data, Dword(9));
}

TEST_F(Registry, DeleteAfterCollectingTheNames) {
    OpenKey key(kHostKey);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Set(key.handle, ("V" + std::to_string(i)).c_str(), REG_DWORD, Dword(i)), ERROR_SUCCESS);
    // Later values move down one index, which is why callers collect the names first.
    ASSERT_EQ(RegDeleteValueA(key.handle, "V1"), ERROR_SUCCESS);
    EXPECT_EQ(Names(key.handle), (std::vector<std::string>{"V0", "V2", "V3", "V4"}));
    // Names runs once, before the first delete, so the shifting indexes do not matter here.
    for (const std::string& name : Names(key.handle)) EXPECT_EQ(RegDeleteValueA(key.handle, name.c_str()), ERROR_SUCCESS);
    DWORD count = 99;
    EXPECT_EQ(RegQueryInfoKeyA(key.handle, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    // The key outlives its last value: its section line stays in the file.
    EXPECT_EQ(FileText(), "REGEDIT4\n\n" + kHostSection);
}

// --- Error codes ---

TEST_F(Registry, NullAndClosedHandlesAreRefused) {
    // Kept after closing on purpose. Each function must recognise a closed handle and return an
    // error, as it does for null.
    HKEY closed = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Ostrel\\Gone", &closed, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    for (HKEY bad : {HKEY(nullptr), closed}) {
        SCOPED_TRACE(bad ? "closed" : "null");
        DWORD value = 1, type, size = sizeof value, count, nameSize = 16;
        char name[16];
        // Non-null at first, so the check after RegCreateKeyExA shows that the refused call
        // cleared it.
        HKEY out = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegSetValueExA(bad, "A", REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExA(bad, "A", &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueA(bad, "A"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumValueA(bad, 0, name, &nameSize, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryInfoKeyA(bad, &count), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyExA(bad, "X", &out, nullptr), ERROR_INVALID_HANDLE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(RegOpenKeyExA(bad, "X", &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    // Roots are never freed.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    // The root still works after being closed, and the key created at the start is still there:
    // closing a handle does not delete its key.
    OpenKey again("Software\\Ostrel\\Gone");
    EXPECT_EQ(again.disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(Registry, MissingValuesAndSmallBuffers) {
    OpenKey key(kHostKey);
    ASSERT_EQ(Set(key.handle, "Name", REG_SZ, Text("twelve chars")), ERROR_SUCCESS);
    const std::string before = FileText();
    char buffer[32];
    DWORD type = REG_NONE, size;

    EXPECT_EQ(RegQueryValueExA(key.handle, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key.handle, "Missing"), ERROR_FILE_NOT_FOUND);

    size = 0;
    EXPECT_EQ(RegQueryValueExA(key.handle, "Name", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // Twelve characters and the NUL.
    EXPECT_EQ(size, 13u);
    // One byte short, for the NUL. The call fails but stores the needed 13 in size, so the next
    // call can pass size on unchanged and succeed.
    size = 12;
    EXPECT_EQ(RegQueryValueExA(key.handle, "Name", &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(RegQueryValueExA(key.handle, "Name", &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "twelve chars");

    // For names the size going in is the buffer's capacity with the NUL, and the size coming out
    // is the length without it. So 4 is too small for Name, while 5 works and comes back as 4.
    DWORD nameSize = 4, dataSize = sizeof buffer;
    EXPECT_EQ(RegEnumValueA(key.handle, 0, buffer, &nameSize, &type, nullptr, &dataSize), ERROR_MORE_DATA);
    nameSize = 5;
    EXPECT_EQ(RegEnumValueA(key.handle, 0, buffer, &nameSize, &type, nullptr, &dataSize), ERROR_SUCCESS);
    EXPECT_EQ(nameSize, 4u);
    EXPECT_STREQ(buffer, "Name");
    EXPECT_EQ(dataSize, 13u);
    BYTE small[4];
    // Now the name has room but its 13 bytes of data do not fit into 4, and the needed data size
    // is reported.
    nameSize = sizeof buffer, dataSize = sizeof small;
    EXPECT_EQ(RegEnumValueA(key.handle, 0, buffer, &nameSize, &type, small, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 13u);
    nameSize = sizeof buffer;
    EXPECT_EQ(RegEnumValueA(key.handle, 1, buffer, &nameSize, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // A name that would break the file's lines is refused and the file stays as it was.
    EXPECT_EQ(Set(key.handle, "Two\nLines", REG_DWORD, Dword(1)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FileText(), before);
}

TEST_F(Registry, AChangeThatCannotBeWrittenLeavesTheFileWhole) {
    const std::string good = "REGEDIT4\n\n" + kHostSection + "\"Port\"=dword:00000001\n";
    // Seeded in the exact form the store writes, so the comparison after the failed change can be
    // made on the whole text.
    Seed(good);
    // A directory where the temporary file would go makes the write fail, even for root.
    fs::create_directory(StorePath() + ".tmp-" + std::to_string(::getpid()));
    OpenKey key(kHostKey);
    // The failure must reach the caller and leave no trace: the file keeps its text, and the query
    // that follows still gives 1, so the refused 2 is not kept in memory either.
    EXPECT_EQ(Set(key.handle, "Port", REG_DWORD, Dword(2)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileText(), good);
    EXPECT_EQ(Query(key.handle, "Port").data, Dword(1));
}

TEST_F(Registry, AWriteRemovesTemporaryFilesOfWritersThatAreGone) {
    Seed("REGEDIT4\n\n" + kHostSection);
    // A process that has run and been waited for supplies a process id with no running process
    // behind it.
    ChildProcess ended("/bin/true", {}, {});
    ASSERT_EQ(ended.WaitForExit(), 0);
    const std::string gone = std::to_string(ended.Pid());
    // The parent of this test process, used as the id of a writer that is still running.
    const std::string alive = std::to_string(::getppid());
    // Near misses that must all survive. Only registry.reg.tmp- followed by the plain decimal id
    // of a process that is gone may be removed, so an empty id, a trailing x and a leading zero
    // each protect the file.
    const std::vector<std::string> others{
        "other.reg.tmp-" + gone,  // another file's
        "registry.reg.tmp-",
        "registry.reg.tmp-" + alive,  // its writer still runs
        "registry.reg.tmp-" + gone + "x",
        "registry.reg.tmp-0" + gone,
    };
    for (const std::string& file : others) WriteFile(StoreDir() + file, "left");
    WriteFile(StoreDir() + "registry.reg.tmp-" + gone, "left by a writer that was killed");

    OpenKey key(kHostKey);
    // Opening an existing key changes nothing, so the clean-up has to wait for the first write,
    // which is the Set below.
    EXPECT_TRUE(fs::exists(StoreDir() + "registry.reg.tmp-" + gone)) << "removed on a read";
    ASSERT_EQ(Set(key.handle, "Port", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"registry.reg", "registry.reg.lock"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesInStoreDir(), expected);
}

// --- Broken files ---

struct BrokenCase {
    const char* name;
    std::string text;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class RegistryBroken : public Registry, public ::testing::WithParamInterface<BrokenCase> {};

// The first call finds the file broken and moves it aside; the calls after it must see an empty
// store and not report again. A write then starts a new file, and the old text is kept byte for
// byte under its new name.
TEST_P(RegistryBroken, IsSetAsideOnceAndTheStoreStartsEmpty) {
    Seed(GetParam().text);
    ::testing::internal::CaptureStderr();
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kHostKey, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", &key), ERROR_FILE_NOT_FOUND);
    {
        OpenKey fresh(kHostKey);
        EXPECT_EQ(fresh.disposition, REG_CREATED_NEW_KEY);
        EXPECT_EQ(Set(fresh.handle, "Fresh", REG_DWORD, Dword(1)), ERROR_SUCCESS);
        EXPECT_EQ(Names(fresh.handle), std::vector<std::string>{"Fresh"});
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();

    std::vector<std::string> aside;
    for (const std::string& file : FilesInStoreDir())
        if (file.rfind("registry.reg.broken-", 0) == 0) aside.push_back(file);
    ASSERT_EQ(aside.size(), 1u) << errors;
    EXPECT_EQ(ReadFile(StoreDir() + aside[0]), GetParam().text);
    // One line of output for the whole sequence of calls, counted by its line break.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // The space matters: without it the path would also match as the beginning of the name the
    // file was set aside under.
    EXPECT_NE(errors.find(StorePath() + " "), std::string::npos) << errors;
    EXPECT_NE(errors.find(StoreDir() + aside[0]), std::string::npos) << errors;
    EXPECT_EQ(FileText(), "REGEDIT4\n\n" + kHostSection + "\"Fresh\"=dword:00000001\n");
}

// One bad line condemns the whole file, even beside good ones: ValueBeforeAnyKey has a proper
// section after it. DwordTooLong has nine digits where 32 bits hold eight, and in
// EscapedClosingQuote the backslash turns the last quote into text, leaving the string open.
INSTANTIATE_TEST_SUITE_P(
    Files, RegistryBroken,
    ::testing::Values(BrokenCase{"NoHeader", kHostSection + "\"A\"=dword:00000001\n"},
                      BrokenCase{"OtherHeader", "REGEDIT5\n" + kHostSection},
                      BrokenCase{"ValueBeforeAnyKey", "REGEDIT4\n\"A\"=dword:00000001\n" + kHostSection},
                      BrokenCase{"BadDword", "REGEDIT4\n" + kHostSection + "\"A\"=dword:xyz\n"},
                      BrokenCase{"DwordTooLong", "REGEDIT4\n" + kHostSection + "\"A\"=dword:123456789\n"},
                      BrokenCase{"UnterminatedString", "REGEDIT4\n" + kHostSection + "\"A\"=\"abc\n"},
                      BrokenCase{"EscapedClosingQuote", "REGEDIT4\n" + kHostSection + "\"A\"=\"abc\\\"\n"},
                      BrokenCase{"TextAfterString", "REGEDIT4\n" + kHostSection + "\"A\"=\"abc\" x\n"},
                      BrokenCase{"MissingEquals", "REGEDIT4\n" + kHostSection + "\"A\" dword:00000001\n"},
                      BrokenCase{"BadHexByte", "REGEDIT4\n" + kHostSection + "\"A\"=hex:01,0g\n"},
                      BrokenCase{"EmptyHexItem", "REGEDIT4\n" + kHostSection + "\"A\"=hex:01,,02\n"},
                      BrokenCase{"HexContinuedPastTheEnd", "REGEDIT4\n" + kHostSection + "\"A\"=hex:01,\\\n"},
                      BrokenCase{"UnclosedKey", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\n"},
                      BrokenCase{"StrayWords", "REGEDIT4\n" + kHostSection + "Port 3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Several writers ---

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    {
        OpenKey before("Software\\Ostrel\\Test\\Before");
        ASSERT_EQ(Set(before.handle, "Kept", REG_DWORD, Dword(1)), ERROR_SUCCESS);
    }
    constexpr int kCount = 150;
    // Passed to both writers and created only once both have been started.
    const std::string start = m_dir.Path() + "start";
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + m_dir.Path()};
    ChildProcess a(TAVOLIN_REGISTRY_WRITER, {start, "A", std::to_string(kCount)}, env);
    ChildProcess b(TAVOLIN_REGISTRY_WRITER, {start, "B", std::to_string(kCount)}, env);
    WriteFile(start, "");
    ASSERT_EQ(a.WaitForExit(std::chrono::seconds(100)), 0) << a.Errors();
    ASSERT_EQ(b.WaitForExit(std::chrono::seconds(100)), 0) << b.Errors();

    // Each writer must have left V0 to V149 with matching numbers under its own key. If one
    // process wrote back a file it had read before the other's change, values would be missing
    // here.
    for (const char* writer : {"A", "B"}) {
        OpenKey own((std::string("Software\\Ostrel\\Test\\") + writer).c_str());
        EXPECT_EQ(Names(own.handle).size(), size_t(kCount)) << writer;
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(Query(own.handle, ("V" + std::to_string(i)).c_str()).data, Dword(i)) << writer << i;
    }
    OpenKey shared("Software\\Ostrel\\Test\\Shared");
    // Both wrote into this key, so all 300 names must be there; this is where a lost change from
    // either side shows.
    EXPECT_EQ(Names(shared.handle).size(), size_t(2 * kCount));
    OpenKey before("Software\\Ostrel\\Test\\Before");
    EXPECT_EQ(Query(before.handle, "Kept").data, Dword(1));
}

TEST_F(Registry, ThreadsShareOneStore) {
    constexpr int kThreads = 4, kValues = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread has its own key, but all four keys live in the same file, so each write
            // has to keep what the other threads wrote.
            OpenKey key(("Software\\Ostrel\\Threads\\T" + std::to_string(t)).c_str());
            for (int i = 0; i < kValues; ++i) {
                const std::string name = "V" + std::to_string(i);
                EXPECT_EQ(Set(key.handle, name.c_str(), REG_DWORD, Dword(i)), ERROR_SUCCESS);
                EXPECT_EQ(Query(key.handle, name.c_str()).data, Dword(i));
            }
            EXPECT_EQ(Names(key.handle).size(), size_t(kValues));
        });
    }
    // All threads must have ended before ReadFromCopy, which changes the environment that the
    // store reads.
    for (auto& thread : threads) thread.join();
    ReadFromCopy();
    for (int t = 0; t < kThreads; ++t) {
        // A key lost from the file would be created empty here, and the count below would then
        // fail.
        OpenKey key(("Software\\Ostrel\\Threads\\T" + std::to_string(t)).c_str());
        EXPECT_EQ(Names(key.handle).size(), size_t(kValues)) << t;
    }
}

// --- Where the file is ---

struct PathCase {
    const char* name;
    const char* configHome;  // XDG_CONFIG_HOME; null: unset
    const char* ownHome;     // TAVOLIN_CONFIG_HOME; null: unset
    const char* path;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Stands apart from the Registry fixture because it changes the variables that fixture depends on,
// and asks for the path without touching a store.
class RegistryPath : public ::testing::TestWithParam<PathCase> {
protected:
    // The variables this test changes. One that is added to the test has to be added here too, or
    // its value leaks into later tests.
    static constexpr const char* kNames[] = {"XDG_CONFIG_HOME", "TAVOLIN_CONFIG_HOME", "HOME"};
    void SetUp() override {
        for (const char* name : kNames)
            if (const char* v = std::getenv(name)) m_saved.emplace_back(name, v);
    }
    void TearDown() override {
        // Clears all of them before restoring, so a variable that was unset at the start does not
        // keep the value from this case.
        for (const char* name : kNames) ::unsetenv(name);
        for (auto& [name, value] : m_saved) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Null removes the variable, which differs from setting it to an empty string; the cases Unset
    // and Empty cover one each. Within this class the name hides the registry helper Set.
    static void Set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Holds copies, since the text getenv points to may change or go away once the variable is set
    // again.
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_P(RegistryPath, FollowsTheEnvironment) {
    ::setenv("HOME", "/home/ostrel", 1);
    Set("XDG_CONFIG_HOME", GetParam().configHome);
    Set("TAVOLIN_CONFIG_HOME", GetParam().ownHome);
    EXPECT_EQ(RegistryFilePath(), GetParam().path);
}

// A directory counts only if it is an absolute path. The order is the host's own variable, then
// XDG_CONFIG_HOME, then .config below HOME, and a relative entry passes to the next:
// OwnRelativeIsIgnored skips own and ends at /cfg, not at HOME.
INSTANTIATE_TEST_SUITE_P(
    Environment, RegistryPath,
    ::testing::Values(PathCase{"ConfigHome", "/cfg", nullptr, "/cfg/tavolin/registry.reg"},
                      PathCase{"TrailingSlash", "/cfg/", nullptr, "/cfg/tavolin/registry.reg"},
                      PathCase{"Unset", nullptr, nullptr, "/home/ostrel/.config/tavolin/registry.reg"},
                      PathCase{"Empty", "", nullptr, "/home/ostrel/.config/tavolin/registry.reg"},
                      PathCase{"RelativeIsIgnored", "cfg", nullptr, "/home/ostrel/.config/tavolin/registry.reg"},
                      // The host's own variable wins over the user's, which programs it starts keep.
                      PathCase{"OwnOverConfigHome", "/cfg", "/own/", "/own/tavolin/registry.reg"},
                      PathCase{"OwnWithoutConfigHome", nullptr, "/own", "/own/tavolin/registry.reg"},
                      PathCase{"OwnRelativeIsIgnored", "/cfg", "own", "/cfg/tavolin/registry.reg"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
