// The store's text: a whole REGEDIT4 file read into keys and values in file order, and written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime.h"

struct RegValue {
    std::string name;  // "" is the key's default value, written as @
    DWORD type = 0;
    std::vector<BYTE> data;  // a REG_SZ holds its text and one NUL
};

struct RegKey {
    std::string section;  // root name, "\" and the key's path, spelled as first written
    std::vector<RegValue> values;
};

using RegTree = std::vector<RegKey>;

// Key paths and value names compare without regard to (ASCII) letter case.
bool RegSameName(std::string_view a, std::string_view b);
RegKey* RegFindKey(RegTree& tree, std::string_view section);
const RegKey* RegFindKey(const RegTree& tree, std::string_view section);
RegValue* RegFindValue(RegKey& key, std::string_view name);
const RegValue* RegFindValue(const RegKey& key, std::string_view name);
// A key exists when its section or a section below it is in the file.
bool RegKeyExists(const RegTree& tree, std::string_view section);

// Text of one string value as stored: up to its first NUL, then one NUL.
std::vector<BYTE> RegStringData(const BYTE* data, size_t size);

// Nullopt, with the line and the fault in `error`, for text this layer cannot read.
std::optional<RegTree> RegParse(std::string_view text, std::string* error);
std::string RegFormat(const RegTree& tree);
