// Settings in the settings file, and the saved slide's two files.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "deck_test_support.h"
#include "link_test_support.h"
#include "recording_shell.h"
#include "registry.h"
#include "saved_slide.h"
#include "show_commands.h"

namespace {

// Stores a one-byte REG_BINARY value, the form the byte-sized settings are read from. A failed
// ASSERT inside this void helper ends only the helper, so the calling test goes on and then fails
// on the value it reads.
void SetByte(const char* name, BYTE value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kDeckPadSettingsKey, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExA(key, name, REG_BINARY, &value, 1);
    RegCloseKey(key);
}

// Stores a four-byte REG_DWORD, the form used for the two heights. A negative case arrives here as
// its two's complement: -5 becomes 0xFFFFFFFB.
void SetNumber(const char* name, DWORD value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kDeckPadSettingsKey, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExA(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

// Binary mode keeps line ends as they are on disk, which a byte-for-byte comparison needs. A file
// that cannot be opened gives an empty result, because the iterator over a failed stream is at its
// end from the start.
Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DeckPadSettings, AFirstStartUsesTheDefaults) {
    ScopedConfigHome home;
    const DeckPadSettings settings = LoadSettings();
    // Comparing with a fresh struct ties the loader's defaults to the struct's own. The literal
    // checks after it pin the numbers, so a default changed in the struct alone is still noticed.
    EXPECT_EQ(settings, DeckPadSettings{});
    EXPECT_EQ(settings.relativeMouse, 1);
    EXPECT_EQ(settings.connType, CONN_SERIAL);
    EXPECT_EQ(settings.slideDisplayMode, kDisplayGray2);
    EXPECT_EQ(settings.slideSize, kSizeSmall);
    EXPECT_EQ(settings.fontSize, 10);
    EXPECT_EQ(settings.thumbnailHeight, 193);
    EXPECT_EQ(settings.notesHeight, 100);
}

TEST(DeckPadSettings, ValuesOutOfRangeCountAsMissing) {
    struct Case {
        const char* name;
        int value;
        // Picks the stored form: true writes a REG_DWORD through SetNumber, false a single byte
        // through SetByte.
        bool number;
        // A pointer to member lets one table check different fields; it is applied to the loaded
        // settings in the loop below.
        int DeckPadSettings::*field;
        int expected;
    };
    // The rows stand on both sides of a limit where they can: ConnType 2 is kept but 3 falls back
    // to 0, and FontSize 44 is kept while 0 and 73 both give 10. RelativeMouse 0 shows that a
    // stored zero is a value and not a missing one.
    const Case cases[] = {
        {"ConnType", 2, false, &DeckPadSettings::connType, 2},
        {"ConnType", 3, false, &DeckPadSettings::connType, 0},
        {"SlideDisplayMode", 0, false, &DeckPadSettings::slideDisplayMode, 1},
        {"SlideDisplayMode", 3, false, &DeckPadSettings::slideDisplayMode, 3},
        {"SlideDisplayMode", 4, false, &DeckPadSettings::slideDisplayMode, 1},
        {"SlideSize", 2, false, &DeckPadSettings::slideSize, 0},
        {"FontSize", 0, false, &DeckPadSettings::fontSize, 10},
        {"FontSize", 44, false, &DeckPadSettings::fontSize, 44},
        {"FontSize", 73, false, &DeckPadSettings::fontSize, 10},
        {"RelativeMouse", 0, false, &DeckPadSettings::relativeMouse, 0},
        {"RelativeMouse", 2, false, &DeckPadSettings::relativeMouse, 1},
        {"ThumbnailHeight", 150, true, &DeckPadSettings::thumbnailHeight, 150},
        {"ThumbnailHeight", -5, true, &DeckPadSettings::thumbnailHeight, 193},
        {"NotesHeight", 100000, true, &DeckPadSettings::notesHeight, 100},
    };
    for (const Case& c : cases) {
        // A new home for each row, so that a value stored by one row cannot decide the result of
        // the next.
        ScopedConfigHome home;
        if (c.number)
            SetNumber(c.name, DWORD(c.value));
        else
            SetByte(c.name, BYTE(c.value));
        EXPECT_EQ(LoadSettings().*c.field, c.expected) << c.name << " " << c.value;
    }
    // A value of the wrong size is missing too.
    ScopedConfigHome home;
    // 12 lies between the sizes 10 and 44 that load as they are, so the default can only come from
    // the four-byte form and not from the number.
    SetNumber("FontSize", 12);
    EXPECT_EQ(LoadSettings().fontSize, 10);
}

TEST(DeckPadSettings, SavedSettingsReadBackAndTheHostnameKeepsItsZeroByte) {
    ScopedConfigHome home;
    // The sizes, modes and connection type set here differ from the defaults checked in the first
    // test. A field left out of the save would therefore come back as its default and break the
    // comparison.
    DeckPadSettings settings;
    settings.connType = CONN_NETWORK;
    settings.hostname = "10.0.0.100";
    settings.slideDisplayMode = kDisplayColour4;
    settings.slideSize = kSizeLarge;
    settings.fontSize = 14;
    settings.thumbnailHeight = 180;
    settings.notesHeight = 90;
    settings.currentView = 1;
    ASSERT_TRUE(SaveSettings(settings));
    EXPECT_EQ(LoadSettings(), settings);

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kDeckPadSettingsKey, &key), ERROR_SUCCESS);
    BYTE data[32];
    // The size goes in as the buffer's capacity and comes out as the length of the value.
    DWORD size = sizeof data, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "Hostname", &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 11u);
    // The query above left 11 here, so the capacity is put back before the variable is used again.
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "FontSize", &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 1u);
    RegCloseKey(key);

    // A size past a byte is stored as its low byte.
    settings.fontSize = 300;
    SaveSettings(settings);
    // 300 is 0x12C, whose low byte 0x2C is 44. That is a size in range, so it loads as 44 and not
    // as the default 10.
    EXPECT_EQ(LoadSettings().fontSize, 44);
}

TEST(DeckPadSavedSlide, TheNextSlidesPacketsAreSavedByteForByteAndShownAgain) {
    LoopbackDeck deck;
    deck.Deliver(SHOW_TITLES, {'a', 0, 'b', 0});
    deck.Deliver(SHOW_CURRENT, Word(2));
    // Takes the packets sent so far out of the way, so that the comparison below sees only what
    // the save command sends.
    deck.Sent();
    deck.Deck().OnCommand(ID_SAVE_NEXT);
    EXPECT_EQ(deck.Sent(), (std::vector<Bytes>{Packet(SHOW_GET_NAME), Packet(SHOW_GET_CURRENT)}));

    // The slide number 2, low byte first, then the text up to its zero and the notes up to theirs.
    const Bytes text = {2, 0, 'H', 'i', '\n', 0, 'n', 0};
    // Slide 2 as a picture 2 pixels wide and 1 high at 8 bits, with 256 palette entries. The two
    // pixels 4 and 5 are padded with zeros to a four-byte row.
    const Bytes image = ImagePayload(2, 2, 1, 8, 0, 256, {4, 5, 0, 0});
    deck.Deliver(SHOW_TEXT, text);
    deck.Deliver(SHOW_IMAGE, image);
    EXPECT_EQ(FileBytes(deck.Folder() + kSavedTextFile), text);
    EXPECT_EQ(FileBytes(deck.Folder() + kSavedImageFile), image);
    // Only the next slide: the flags are cleared.
    deck.Deliver(SHOW_TEXT, {2, 0, 'X', 0, 0});
    EXPECT_EQ(FileBytes(deck.Folder() + kSavedTextFile), text);

    // Moves away from slide 2 before loading. The last check then shows that the saved packets,
    // which carry the number 2, leave the current slide at 0.
    deck.Deliver(SHOW_CURRENT, Word(0));
    // Drops the picture shown when the packet arrived, so the one counted below has to come from
    // the file.
    deck.View().bitmaps.clear();
    deck.Deck().OnCommand(ID_LOAD_SAVED);
    EXPECT_EQ(deck.View().texts.back(), u"Hi\r\n------------------------------\r\nn");
    ASSERT_EQ(deck.View().bitmaps.size(), 1u);
    ASSERT_NE(deck.View().bitmaps[0], nullptr);
    // The second byte of the only row, so the pixel 5 went through the file and the decoder
    // unchanged.
    EXPECT_EQ(deck.View().bitmaps[0]->Bits()[1], 5);
    EXPECT_EQ(deck.Deck().CurrentSlide(), 0);
}

TEST(DeckPadSavedSlide, LargeFilesAreReadWholeAndMissingOnesAreSaid) {
    TempHostDirectory folder;
    const std::string path = folder.Path() + kSavedImageFile;
    Bytes big(190000);
    // Multiplying by 7 runs through the 256 byte values before repeating, so zeros and line-end
    // bytes are among them. A reader that stopped at a zero or translated line ends would return
    // something else.
    for (size_t i = 0; i < big.size(); ++i) big[i] = BYTE(i * 7);
    ASSERT_TRUE(WriteSavedFile(path, big));
    Bytes read;
    EXPECT_EQ(ReadSavedFile(path, read), SavedRead::Ok);
    EXPECT_EQ(read, big);
    EXPECT_EQ(ReadSavedFile(folder.Path() + "none", read), SavedRead::Missing);

    // Made after the direct reads above, so the box counted below belongs to LoadSavedSlide.
    RecordingShell shell;
    RecordingView view;
    DeckPad deck(view, {}, folder.Path());
    // The folder holds an image file but no text file. One box names the text, and no text reaches
    // the view.
    deck.LoadSavedSlide();
    ASSERT_EQ(shell.Boxes().size(), 1u);
    EXPECT_EQ(shell.Boxes()[0].text, "Saved slide text data not found");
    EXPECT_TRUE(view.texts.empty());
}

TEST(DeckPadSavedSlide, AFileThatCannotBeWrittenIsSaidAndLeavesNoneBehind) {
    RecordingShell shell;
    TempHostDirectory folder;
    // The parent folders do not exist, so opening the file for writing fails. The caller gets
    // false as well as the message box.
    EXPECT_FALSE(WriteSavedFile(folder.Path() + "missing/folder/file", Bytes{1, 2}));
    ASSERT_EQ(shell.Boxes().size(), 1u);
    EXPECT_EQ(shell.Boxes()[0].text, "Error opening file");
}
