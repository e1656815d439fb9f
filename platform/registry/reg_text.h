// The store's text: a whole REGEDIT4 file read into keys and values in file order, and written back.
// Keys and values are indexed by their name without regard to (ASCII) letter case, so reading a
// file and looking a value up take time in proportion to the text, not to its square.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime.h"

struct RegValue {
    std::string name;  // "" is the key's default value, written as @
    DWORD type = 0;
    std::vector<BYTE> data;  // a REG_SZ holds its text and one NUL
};

class RegKey {
public:
    explicit RegKey(std::string section) : m_section(std::move(section)) {}

    // The root name, "\" and the key's path, spelled as first written.
    const std::string& Section() const { return m_section; }
    // In file order.
    const std::vector<RegValue>& Values() const { return m_values; }
    const RegValue* Find(std::string_view name) const;
    // A value written again keeps its place and its spelling; a new one goes last.
    void Set(std::string_view name, DWORD type, std::vector<BYTE> data);
    // Later values move down by one; false when there is no such value.
    bool Remove(std::string_view name);

private:
    std::string m_section;
    std::vector<RegValue> m_values;
    std::unordered_map<std::string, size_t> m_index;  // folded name, place in m_values
};

class RegTree {
public:
    // In file order.
    const std::vector<RegKey>& Keys() const { return m_keys; }
    RegKey* Find(std::string_view section);
    const RegKey* Find(std::string_view section) const;
    // The key of that section; a new one goes last.
    RegKey& FindOrAdd(std::string_view section);
    // A key exists when its section or a section below it is in the file.
    bool Exists(std::string_view section) const;

private:
    std::vector<RegKey> m_keys;
    std::unordered_map<std::string, size_t> m_index;  // folded section, place in m_keys
    std::unordered_set<std::string> m_paths;  // every folded section and each part of it before a "\"
};

// Text of one string value as stored: up to its first NUL, then one NUL.
std::vector<BYTE> RegStringData(const BYTE* data, size_t size);

// Nullopt, with the line and the fault in `error`, for text this layer cannot read.
std::optional<RegTree> RegParse(std::string_view text, std::string* error);
std::string RegFormat(const RegTree& tree);
