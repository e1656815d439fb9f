// Loading plugins from a host directory of real libraries, finding them by name, replacing and
// removing entries.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "host_directory.h"
#include "plugin_table.h"
#include "plugins/send_on_quit.h"
#include "recording_shell.h"
#include "wait.h"

namespace {

// With RTLD_NOLOAD, dlopen loads nothing and gives a handle only if the library is already in the
// process. That handle counts as a further reference, so it is closed again; otherwise the check
// itself would keep the library loaded and spoil later checks.
bool IsLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// The tests make their PluginTable as a local, so the table is gone before the shell that records
// its message boxes and the directory that holds its libraries.
class PluginTableTest : public ::testing::Test {
protected:
    RecordingShell m_shell;
    TempHostDirectory m_dir;
};

// A library without the entry point is not taken for a broken plugin: the load fails with -1, the
// library is closed again and the user sees no box. Compare ZeroThread below, whose failed start
// is reported.
TEST_F(PluginTableTest, LibraryWithoutTavolinMainLeavesNoTrace) {
    m_dir.AddPlugin("NoMain");
    PluginTable table(m_dir.Path());
    EXPECT_EQ(table.LoadPlugin("NoMain", nullptr), -1);
    EXPECT_EQ(table.GetPluginCount(), 0);
    EXPECT_FALSE(IsLoaded(m_dir.Path() + "NoMain.so"));
    EXPECT_TRUE(m_shell.Boxes().empty());
}

// Here the plugin does start but gives no thread. That is worth telling the user, so exactly one
// box appears, and the table still gets no entry.
TEST_F(PluginTableTest, StartWithoutThreadIsReportedAndNotEntered) {
    m_dir.AddPlugin("ZeroThread");
    PluginTable table(m_dir.Path());
    EXPECT_EQ(table.LoadPlugin("ZeroThread", nullptr), -1);
    EXPECT_EQ(table.GetPluginCount(), 0);
    auto boxes = m_shell.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Couldn't load plugin ZeroThread.so");
    EXPECT_EQ(boxes[0].caption, "DeckKeeper");
    EXPECT_EQ(boxes[0].type, MB_OK);
}

TEST_F(PluginTableTest, MissingLibraryFailsSilently) {
    PluginTable table(m_dir.Path());
    EXPECT_EQ(table.LoadPlugin("DeckServe", nullptr), -1);
    EXPECT_TRUE(m_shell.Boxes().empty());
}

// A plugin name must be a bare file name. Empty names, either kind of slash, a drive colon and two
// dots in a row are turned down, the dots even in the middle of a name as in "x..y". The refusal
// looks like a missing library: -1 and no box.
TEST_F(PluginTableTest, NamesThatLeaveTheHostDirectoryAreRefused) {
    m_dir.AddPlugin("Echo");
    PluginTable table(m_dir.Path());
    // Path() ends in a slash, so parent_path() merely strips it and filename() gives the
    // directory's own name. For "/tmp/x/" that is "x", and "../x/Echo" leads back to the real
    // library.
    const std::string self = std::filesystem::path(m_dir.Path()).parent_path().filename().string();
    // The last two would reach the real Echo.so if the name were taken as a path.
    for (const std::string& name : std::vector<std::string>{"", "a/b", "a\\b", "c:Echo", "..", "x..y", "../" + self + "/Echo", "./Echo"}) {
        EXPECT_EQ(table.LoadPlugin(name, nullptr), -1) << name;
    }
    EXPECT_EQ(table.GetPluginCount(), 0);
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(PluginTableTest, FoundWithoutRegardToCaseAndLoadedOnDemandAtTheEnd) {
    m_dir.AddPlugin("Echo");
    m_dir.AddPlugin("TavolinChat");
    PluginTable table(m_dir.Path());
    ASSERT_EQ(table.LoadPlugin("Echo", nullptr), 0);
    // FindPlugin looks through loaded entries and does not touch the disk, so the plugin is
    // unknown until LoadPlugin brings it in.
    EXPECT_EQ(table.FindPlugin("tavolinchat"), -1);
    ASSERT_EQ(table.LoadPlugin("tavolinchat", nullptr), 1);  // the spelling the connect packet used
    // The file is TavolinChat.so, but the record keeps the spelling it was asked for. Lookups
    // ignore case, so the difference does no harm.
    EXPECT_EQ(table.GetPlugin(1)->name, "tavolinchat");
    EXPECT_EQ(table.GetPlugin(1)->connection, "Local");
    EXPECT_TRUE(table.GetPlugin(1)->aboutSupported);
    EXPECT_FALSE(table.GetPlugin(1)->preferencesSupported);
    for (const char* spelling : {"ECHO", "echo", "Echo", "eChO"}) EXPECT_EQ(table.FindPlugin(spelling), 0) << spelling;
    EXPECT_EQ(table.FindPlugin("TavolinChat"), 1);
    // The whole name has to match; a prefix is not enough.
    EXPECT_EQ(table.FindPlugin("Ech"), -1);
}

TEST_F(PluginTableTest, ScanLoadsEveryPluginOnceAndSkipsOtherLibraries) {
    for (const char* name : {"Echo", "TavolinChat", "NoMain"}) m_dir.AddPlugin(name);
    PluginTable table(m_dir.Path());
    table.ScanHostDirectory(nullptr);
    // Collected in a set so that the check does not depend on the order in which the directory is
    // read.
    std::set<std::string> names;
    for (int i = 0; i < table.GetPluginCount(); ++i) names.insert(table.GetPlugin(i)->name);
    EXPECT_EQ(names, (std::set<std::string>{"Echo", "TavolinChat"}));
    EXPECT_FALSE(IsLoaded(m_dir.Path() + "NoMain.so"));
    EXPECT_TRUE(m_shell.Boxes().empty());
}

TEST_F(PluginTableTest, SameNameReplacesTheLoadedLibraryWhichIsUnloaded) {
    RecordingDebugSink debug;
    m_dir.AddPlugin("Echo");
    m_dir.AddPlugin("TavolinChat");
    PluginTable table(m_dir.Path());
    ASSERT_EQ(table.LoadPlugin("Echo", nullptr), 0);
    ASSERT_EQ(table.LoadPlugin("TavolinChat", nullptr), 1);
    auto network = std::make_unique<PluginRecord>();
    network->name = "ECHO";
    network->connection = "127.0.0.1";
    // The address is taken before the record moves into the table. It later proves that this very
    // object sits in the slot, and serves as the key for removal.
    PluginRecord* announced = network.get();
    // "ECHO" matches the loaded "Echo", so the new record takes over index 0 and the old one is
    // handed back to the caller. The count stays at 2, and the old library stays loaded until the
    // returned record is destroyed.
    std::unique_ptr<PluginRecord> replaced = table.AddPlugin(std::move(network));
    EXPECT_EQ(table.GetPluginCount(), 2);
    EXPECT_EQ(table.GetPlugin(0), announced);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->name, "Echo");
    replaced.reset();  // unloading it quits its thread
    EXPECT_NE(debug.Text().find("Echo: quit"), std::string::npos);
    EXPECT_FALSE(IsLoaded(m_dir.Path() + "Echo.so"));

    // Removal matches name and connection; the record goes back to its owner.
    PluginRecord other;
    // The name matches the entry when case is ignored but the connection does not, so nothing may
    // be removed.
    other.name = "echo";
    other.connection = "10.0.0.9";
    EXPECT_EQ(table.RemovePlugin(&other), nullptr);
    // The table gives up ownership without destroying the record, and the entry behind it moves
    // down from index 1 to 0.
    std::unique_ptr<PluginRecord> removed = table.RemovePlugin(announced);
    EXPECT_EQ(removed.get(), announced);
    ASSERT_EQ(table.GetPluginCount(), 1);
    EXPECT_EQ(table.GetPlugin(0)->name, "TavolinChat");
}

TEST_F(PluginTableTest, PostToPluginReachesTheThreadOfThatName) {
    m_dir.AddPlugin("TavolinChat");
    PluginTable table(m_dir.Path());
    ASSERT_EQ(table.LoadPlugin("TavolinChat", nullptr), 0);
    table.PostToPlugin("TAVOLINCHAT", PM_ABOUT, 0, 0);
    // A name nobody has is ignored; the call neither fails nor loads anything.
    table.PostToPlugin("Nobody", PM_ABOUT, 0, 0);
    // The message is handled on the plugin's own thread, so the box appears some time after the
    // post returns.
    ASSERT_TRUE(WaitUntil([&] { return !m_shell.Boxes().empty(); }));
    EXPECT_EQ(m_shell.Boxes()[0].caption, "About TavolinChat");
    EXPECT_EQ(m_shell.Boxes()[0].text, "TavolinChat Version 4.0");
}

TEST_F(PluginTableTest, UnloadEndsThreadsAndFreesLibraries) {
    m_dir.AddPlugin("Echo");
    m_dir.AddPlugin("TavolinChat");
    PluginTable table(m_dir.Path());
    table.LoadPlugin("Echo", nullptr);
    table.LoadPlugin("TavolinChat", nullptr);
    table.UnloadAll();
    EXPECT_EQ(table.GetPluginCount(), 0);
    EXPECT_FALSE(IsLoaded(m_dir.Path() + "Echo.so"));
    EXPECT_FALSE(IsLoaded(m_dir.Path() + "TavolinChat.so"));
}

// The main window, on the thread that unloads the plugins as the host's main thread does.
LRESULT AnswerAsQuitting(HWND window, UINT message, WPARAM, LPARAM) {
    if (message != SEND_ON_QUIT_MESSAGE) return 0;
    // The test passes its counter as the window's user data. It is atomic, so the count holds
    // whichever thread the procedure runs on.
    ++*static_cast<std::atomic<int>*>(GetWindowUserData(window));
    // An unusual value, so that finding it in the plugin's debug output proves the answer
    // travelled back to the sender.
    return 1234;
}

// The plugin's thread blocks in its send until the main window answers, while the thread that owns
// the window waits in UnloadAll for the plugin to end. The wait therefore has to serve sent
// messages; otherwise the two would hold each other up until the time limit and the library would
// stay loaded.
TEST_F(PluginTableTest, APluginThatSendsToTheMainWindowAsItQuitsIsAnsweredAndUnloaded) {
    RecordingDebugSink debug;
    m_dir.AddPlugin("SendOnQuit");
    std::atomic<int> asked{0};
    // Created on the test's thread, the same one that calls UnloadAll, so the send can be answered
    // only from inside that wait.
    HWND mainWindow = CreateWindowA(nullptr, nullptr, &AnswerAsQuitting, &asked);
    PluginTable table(m_dir.Path());
    ASSERT_EQ(table.LoadPlugin("SendOnQuit", mainWindow), 0);
    table.UnloadAll();
    EXPECT_EQ(asked.load(), 1);
    EXPECT_NE(debug.Text().find("SendOnQuit: answer 1234"), std::string::npos) << debug.Text();
    EXPECT_FALSE(IsLoaded(m_dir.Path() + "SendOnQuit.so")) << "its thread ended while the host waited";
    // The plugin was given this window when it was loaded, so the window goes only after the
    // unload.
    DestroyWindow(mainWindow);
}

// While the table unloads, a plugin asks the main thread, which looks at the table: it must find
// a table it can walk, with no record half gone.
struct TableSeenAsQuitting {
    PluginTable* table = nullptr;
    // Starts at -1 so that a procedure which never ran cannot pass for one that saw an empty
    // table.
    int countSeen = -1;
};

LRESULT LookAtTheTableAsQuitting(HWND window, UINT message, WPARAM, LPARAM) {
    if (message != SEND_ON_QUIT_MESSAGE) return 0;
    auto* seen = static_cast<TableSeenAsQuitting*>(GetWindowUserData(window));
    seen->countSeen = seen->table->GetPluginCount();
    // Answers 1 when the plugin can no longer be found. The plugin writes the answer to the debug
    // output, where the test looks for it.
    return seen->table->FindPlugin("SendOnQuit") < 0 ? 1 : 0;
}

// Two plugins are loaded, yet the quitting one must see a count of 0. The records have to leave
// the table before their threads are waited for, not one by one as each thread ends.
TEST_F(PluginTableTest, TheTableAsSeenDuringUnloadHoldsNoRecordBeingUnloaded) {
    RecordingDebugSink debug;
    m_dir.AddPlugin("Echo");
    m_dir.AddPlugin("SendOnQuit");
    PluginTable table(m_dir.Path());
    TableSeenAsQuitting seen{&table};
    HWND mainWindow = CreateWindowA(nullptr, nullptr, &LookAtTheTableAsQuitting, &seen);
    ASSERT_EQ(table.LoadPlugin("Echo", mainWindow), 0);
    ASSERT_EQ(table.LoadPlugin("SendOnQuit", mainWindow), 1);
    table.UnloadAll();
    EXPECT_EQ(seen.countSeen, 0);
    EXPECT_NE(debug.Text().find("SendOnQuit: answer 1"), std::string::npos) << debug.Text();
    EXPECT_EQ(table.GetPluginCount(), 0);
    DestroyWindow(mainWindow);
}

}  // namespace
