/*
 * Turns REGEDIT4 text into an ordered tree of keys and values, and such a tree back into text.
 * RegParse cuts the text into lines that are views into the caller's buffer, and Parser::Run walks
 * them once, choosing the current key at each section line and handing value lines to ParseValue,
 * which stores through RegKey::Set. RegFormat goes the other way, with FormatValue picking the
 * written form of each value. RegKey and RegTree each pair a vector, which holds the order, with a
 * map from folded name to place in it, so the two must change together.
 */
#include "reg_text.h"

#include <cstdio>
#include <cstring>

#include "registry.h"

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// Long hex lists wrap as the format's own writer wraps them, so lines stay readable.
constexpr size_t kLineWidth = 78;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Lines are split at \n only, so counting \r as blank here is what lets files with CRLF line ends
// parse like the others.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsSpace(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (IsSpace(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Both indexes and the path set hold folded names, so a lookup that skips this misses any name
// with a capital in it.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[i]) != Lower(prefix[i])) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// At most `maxDigits` hex digits and nothing else.
bool ParseHexNumber(std::string_view s, size_t maxDigits, DWORD& out) {
    if (s.empty() || s.size() > maxDigits) return false;
    out = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        // "1f" gives 1, then 1 * 16 + 15 = 31. Callers allow 8 digits at most, which just fills a
        // DWORD without overflow.
        out = out * 16 + DWORD(d);
    }
    return true;
}

// A quoted string starting at s[pos]; \" and \\ are escapes, any other backslash is kept as written.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out) {
    // On success `pos` stands just past the closing quote, so the caller can go on from there.
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') return true;
        if (c == '\\' && pos < s.size() && (s[pos] == '"' || s[pos] == '\\')) c = s[pos++];
        out += c;
    }
    return false;
}

// An empty list is valid and gives no bytes: "hex:" is a value of length zero. "61,62," passes as
// two bytes, while "," alone fails on its empty first item.
bool ParseHexList(std::string_view s, std::vector<BYTE>& out) {
    s = Trim(s);
    if (s.empty()) return true;
    size_t start = 0;
    while (true) {
        size_t comma = s.find(',', start);
        std::string_view item = Trim(s.substr(start, comma == std::string_view::npos ? s.npos : comma - start));
        bool last = comma == std::string_view::npos;
        // A trailing comma is tolerated; an empty item in the middle is not.
        if (item.empty() && !(last && start > 0)) return false;
        if (!item.empty()) {
            DWORD b;
            if (!ParseHexNumber(item, 2, b)) return false;
            out.push_back(BYTE(b));
        }
        if (last) return true;
        start = comma + 1;
    }
}

std::string Quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    // Whole runs between the characters that need a backslash, not one character at a time.
    for (size_t special; (special = s.find_first_of("\"\\")) != s.npos; s.remove_prefix(special + 1)) {
        out.append(s.substr(0, special));
        out += '\\';
        out += s[special];
    }
    out.append(s);
    out += '"';
    return out;
}

std::string HexList(std::string prefix, const std::vector<BYTE>& data) {
    std::string out = std::move(prefix);
    size_t lineStart = 0;
    char hex[3];
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
            // Counts the two digits to come and the comma after them. A continuation line starts
            // at 2 and grows by 3 a byte, so it breaks after 25 bytes: 2 + 75 = 77, and 77 + 3 is
            // over 78. Breaking only after a comma keeps every byte's digits on one line.
            if (out.size() - lineStart + 2 + 1 > kLineWidth) {
                out += "\\\n  ";
                // The two spaces of indent belong to the new line's width.
                lineStart = out.size() - 2;
            }
        }
        std::snprintf(hex, sizeof hex, "%02x", data[i]);
        out += hex;
    }
    return out;
}

// A string is written quoted unless a line break in it would break the line structure.
bool QuotableString(const std::vector<BYTE>& data) {
    // The quoted form leaves out the final NUL and reading puts it back, so only data with exactly
    // one NUL, at its end, can take that form.
    if (data.empty() || data.back() != 0) return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0 || data[i] == '\n' || data[i] == '\r') return false;
    return true;
}

std::string FormatValue(const RegValue& v) {
    std::string line = (v.name.empty() ? std::string("@") : Quote(v.name)) + "=";
    if (v.type == REG_SZ && QuotableString(v.data))
        return line + Quote(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    // A REG_DWORD of any other size falls through to the hex(type) form below, which keeps its
    // bytes as they are.
    if (v.type == REG_DWORD && v.data.size() == sizeof(DWORD)) {
        DWORD d;
        std::memcpy(&d, v.data.data(), sizeof d);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", d);
        return line + text;
    }
    if (v.type == REG_BINARY) return HexList(line + "hex:", v.data);
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
    return HexList(line + prefix, v.data);
}

// The lines are views, so the text given to RegParse must outlive the parser. `error` may be null.
struct Parser {
    std::vector<std::string_view> lines;
    std::string* error;

    bool Fail(size_t line, const std::string& why) {
        if (error) *error = "line " + std::to_string(line + 1) + ": " + why;
        return false;
    }

    // One value line (and the lines continuing it) into `key`; `i` ends on the last line used.
    bool ParseValue(size_t& i, RegKey& key) {
        // Kept because `i` moves on over continuation lines; a fault in a wrapped value is
        // reported at the line where the value starts.
        size_t first = i;
        std::string_view s = Trim(lines[i]);
        RegValue v;
        size_t pos = 0;
        // "" names the default value as @ does.
        if (s[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(s, pos, v.name)) {
            return Fail(first, "unterminated value name");
        }
        while (pos < s.size() && IsSpace(s[pos])) ++pos;
        if (pos >= s.size() || s[pos] != '=') return Fail(first, "expected = after the value name");
        ++pos;
        while (pos < s.size() && IsSpace(s[pos])) ++pos;
        std::string_view rest = s.substr(pos);
        if (!rest.empty() && rest[0] == '"') {
            std::string text;
            size_t end = 0;
            if (!ParseQuoted(rest, end, text)) return Fail(first, "unterminated string");
            if (!Trim(rest.substr(end)).empty()) return Fail(first, "text after the string");
            v.type = REG_SZ;
            v.data = RegStringData(reinterpret_cast<const BYTE*>(text.data()), text.size());
        } else if (StartsWithNoCase(rest, "dword:")) {
            DWORD d;
            if (!ParseHexNumber(Trim(rest.substr(6)), 8, d)) return Fail(first, "bad dword");
            v.type = REG_DWORD;
            v.data.resize(sizeof d);
            std::memcpy(v.data.data(), &d, sizeof d);
        } else if (StartsWithNoCase(rest, "hex")) {
            std::string_view afterHex = rest.substr(3);
            // Plain "hex:" means binary; a type in parentheses, as in "hex(2):", replaces it.
            v.type = REG_BINARY;
            if (!afterHex.empty() && afterHex[0] == '(') {
                size_t close = afterHex.find(')');
                if (close == afterHex.npos || !ParseHexNumber(afterHex.substr(1, close - 1), 8, v.type))
                    return Fail(first, "bad hex type");
                afterHex = afterHex.substr(close + 1);
            }
            if (afterHex.empty() || afterHex[0] != ':') return Fail(first, "expected : after hex");
            // A copy, since the joined list no longer lies in one piece in the text: `61,\`
            // followed by `  62` becomes `61,62`.
            std::string list(afterHex.substr(1));
            // A list ending in a backslash goes on on the next line. Only the end of the list is
            // looked at, so a long wrapped value costs its length, not its square.
            for (size_t end; (end = list.find_last_not_of(" \t\r")) != list.npos && list[end] == '\\';) {
                list.resize(end);
                if (++i >= lines.size()) return Fail(first, "hex list continued past the end");
                list += Trim(lines[i]);
            }
            if (!ParseHexList(list, v.data)) return Fail(first, "bad hex list");
            // Keeps the rule that a REG_SZ holds one closing NUL, whichever form it was written
            // in: hex(1):61,62 is stored as 61 62 00.
            if (v.type == REG_SZ) v.data = RegStringData(v.data.data(), v.data.size());
        } else {
            return Fail(first, "unknown value form");
        }
        // When a name occurs twice under a key, the later type and data win, in the earlier one's
        // place.
        key.Set(v.name, v.type, std::move(v.data));
        return true;
    }

    bool Run(RegTree& tree) {
        bool header = false;
        RegKey* key = nullptr;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view s = lines[i];
            // A byte order mark would otherwise make the header comparison fail.
            if (i == 0 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
            s = Trim(s);
            // Comments are not kept in the tree, so text written from it has none.
            if (s.empty() || s[0] == ';') continue;
            if (!header) {
                if (s != kHeader) return Fail(i, "expected REGEDIT4");
                header = true;
                continue;
            }
            if (s[0] == '[') {
                if (s.back() != ']' || s.size() < 3) return Fail(i, "bad key line");
                std::string_view section = s.substr(1, s.size() - 2);
                // Adding a key may move the tree's vector, but `key` is replaced by the same call,
                // so no old pointer is used. A section that appears again continues the earlier
                // key.
                key = &tree.FindOrAdd(section);
                continue;
            }
            if (s[0] != '"' && s[0] != '@') return Fail(i, "unknown line");
            if (!key) return Fail(i, "value before the first key");
            if (!ParseValue(i, *key)) return false;
        }
        // Text with nothing but blank lines and comments gets here without a header and gives an
        // empty tree.
        return true;
    }
};

}  // namespace

// The pointer leads into m_values and holds only until a value is added or removed.
const RegValue* RegKey::Find(std::string_view name) const {
    auto found = m_index.find(Fold(name));
    return found == m_index.end() ? nullptr : &m_values[found->second];
}

void RegKey::Set(std::string_view name, DWORD type, std::vector<BYTE> data) {
    // The size before the push is the place the new value is about to take.
    auto [slot, added] = m_index.try_emplace(Fold(name), m_values.size());
    if (added) {
        m_values.push_back(RegValue{std::string(name), type, std::move(data)});
        return;
    }
    RegValue& value = m_values[slot->second];
    value.type = type;
    value.data = std::move(data);
}

bool RegKey::Remove(std::string_view name) {
    auto found = m_index.find(Fold(name));
    if (found == m_index.end()) return false;
    const size_t place = found->second;
    m_index.erase(found);
    m_values.erase(m_values.begin() + ptrdiff_t(place));
    // Places after the gap must follow the vector: with place 1 of four removed, 2 becomes 1 and 3
    // becomes 2.
    for (auto& [folded, at] : m_index)
        if (at > place) --at;
    return true;
}

RegKey* RegTree::Find(std::string_view section) {
    auto found = m_index.find(Fold(section));
    return found == m_index.end() ? nullptr : &m_keys[found->second];
}

// The cast is sound because the other overload changes nothing.
const RegKey* RegTree::Find(std::string_view section) const { return const_cast<RegTree*>(this)->Find(section); }

// The reference holds only until the next key is added, which may move the vector.
RegKey& RegTree::FindOrAdd(std::string_view section) {
    std::string folded = Fold(section);
    auto [slot, added] = m_index.try_emplace(folded, m_keys.size());
    if (!added) return m_keys[slot->second];
    // Records each parent: for "Root\A\B" the set gains "root" and "root\a", then the whole path
    // below. A parent recorded this way exists but has no RegKey, so Exists can be true where Find
    // gives null.
    for (size_t slash = folded.find('\\'); slash != folded.npos; slash = folded.find('\\', slash + 1))
        m_paths.insert(folded.substr(0, slash));
    m_paths.insert(std::move(folded));
    return m_keys.emplace_back(std::string(section));
}

bool RegTree::Exists(std::string_view section) const { return m_paths.count(Fold(section)) != 0; }

// Null `data` is fine with size 0 and gives a single NUL, the empty string.
std::vector<BYTE> RegStringData(const BYTE* data, size_t size) {
    size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    std::vector<BYTE> out(data, data + length);
    out.push_back(0);
    return out;
}

std::optional<RegTree> RegParse(std::string_view text, std::string* error) {
    Parser parser{{}, error};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its \n; a \n at the very end adds no extra line.
        if (end == text.npos) end = text.size();
        parser.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    RegTree tree;
    // Keys read before a fault are dropped with the local tree; the caller gets all of the text or
    // nothing.
    if (!parser.Run(tree)) return std::nullopt;
    return tree;
}

// Keys without values are written too, as a bare section line, so that they still exist when the
// text is read again.
std::string RegFormat(const RegTree& tree) {
    std::string out(kHeader);
    out += '\n';
    for (const RegKey& key : tree.Keys()) {
        out += "\n[" + key.Section() + "]\n";
        for (const RegValue& value : key.Values()) out += FormatValue(value) + '\n';
    }
    return out;
}
