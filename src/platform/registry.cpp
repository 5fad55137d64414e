// SPDX-License-Identifier: MIT
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace {
// Keeps one registry key as a text file in the registry's export format. CreateSubKey finds the
// path, makes the directory, and either writes a new file with an empty section or parses the
// existing one into values_. GetValue then answers from that map alone, while SetValue changes the
// map and rewrites the whole file through FormatRegistryFile and Write. Parsing is strict: a line
// it does not understand refuses the whole file, so the next rewrite cannot lose it. Data of types
// outside RegistryValue is carried along as raw text and written back.
constexpr char header[] = "Windows Registry Editor Version 5.00";
// Put before the section name inside the brackets both when writing and when parsing, so callers
// pass the name without the hive.
constexpr char hive[] = "HKEY_CURRENT_USER\\";
// A settings file is a few lines; anything far larger is not ours.
constexpr std::uintmax_t maxFileSize = 1 << 20;

[[noreturn]] void CannotCreate()
{
    throw RegistryError("Unable to create registry key");
}
[[noreturn]] void CannotSet()
{
    throw RegistryError("Unable to set registry value");
}

// ASCII only and independent of the locale: bytes from 0x80 up come back unchanged, so the case of
// accented letters in UTF-8 names still counts.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

// Decodes each sequence and refuses NUL, stray continuation bytes, overlong forms, surrogates and
// values past U+10FFFF. For E2 82 AC, more is 2 and cp goes 0x2, 0x82, 0x20AC, which is above
// least[2], so it passes.
bool ValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0)
            return false;
        int more = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + more is the index of the last continuation byte, so this check keeps s[i + k] inside
        // the text when a sequence is cut short.
        if (i + more >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point that needs each length. C0 AF decodes to 0x2F, below 0x80, and
        // is refused as overlong.
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// A quoted text at s[pos] with \\ and \" escapes; pos ends after the closing quote.
bool ReadQuoted(const std::string& s, std::size_t& pos, std::string& out)
{
    if (pos >= s.size() || s[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            // Steps onto the escaped character, which is then appended in place of the backslash.
            // Any other escape, or a backslash at the very end, fails.
            if (++pos >= s.size() || (s[pos] != '\\' && s[pos] != '"'))
                return false;
        }
        out += s[pos];
    }
    return false;
}

// The inverse of ReadQuoted. Line breaks are not escaped here, which is why SetValue has to refuse
// them.
std::string Quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Data of another registry type: hex:..., hex(N):..., lists of hex bytes.
bool IsOtherTypeData(const std::string& data)
{
    std::size_t pos = 0;
    if (data.compare(0, 3, "hex") != 0)
        return false;
    pos = 3;
    if (pos < data.size() && data[pos] == '(') {
        const std::size_t close = data.find(')', pos);
        // An empty type such as hex(): is refused along with an unclosed one.
        if (close == std::string::npos || close == pos + 1)
            return false;
        for (std::size_t k = pos + 1; k < close; ++k)
            if (!IsHex(data[k]))
                return false;
        pos = close + 1;
    }
    if (pos >= data.size() || data[pos] != ':')
        return false;
    // Checks the characters, not their grouping into pairs. Line feed and backslash are allowed
    // because ParseRegistryFile joins continuation lines with both left in; an empty list passes.
    for (++pos; pos < data.size(); ++pos) {
        const char c = data[pos];
        if (!IsHex(c) && c != ',' && c != ' ' && c != '\n' && c != '\\')
            return false;
    }
    return true;
}

// Drops one carriage return before each line feed, so both kinds of line end read alike. A final
// line feed adds no empty line: "a\r\nb\n" gives a and b.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}
} // namespace

// Size and SIZE order neither way, so the map holds them as one key. When one name is the
// beginning of the other, the shorter comes first.
bool RegistryKey::NameOrder::operator()(const std::string& a, const std::string& b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = Lower(a[i]);
        const char y = Lower(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

// Writes the spelling in stored.name, not the map key, as the two can differ in case. The number
// 10 becomes dword:0000000a, and a backslash inside a text is doubled.
std::string FormatRegistryFile(const std::string& section, const RegistryKey::Values& values)
{
    std::string text = std::string(header) + "\n\n[" + hive + section + "]\n";
    for (const auto& [key, stored] : values) {
        text += Quoted(stored.name) + "=";
        if (!stored.value) {
            text += stored.raw;
        } else if (const auto* s = std::get_if<std::string>(&*stored.value)) {
            text += Quoted(*s);
        } else {
            char dword[16];
            std::snprintf(dword, sizeof dword, "%08x", std::get<uint32_t>(*stored.value));
            text += std::string("dword:") + dword;
        }
        text += "\n";
    }
    return text + "\n";
}

// Collects into a local map and hands it over only when the whole text was accepted, so values is
// untouched when the answer is false.
bool ParseRegistryFile(const std::string& input, const std::string& section,
                       RegistryKey::Values& values)
{
    // A byte order mark has to go first, since the first line must equal the header exactly.
    std::string text = input;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    if (!ValidUtf8(text))
        return false;
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty() || lines[0] != header)
        return false;
    const std::string sectionLine = std::string("[") + hive + section + "]";
    bool inSection = false;
    RegistryKey::Values found;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // Only this key's own section belongs in its file.
            if (line != sectionLine)
                return false;
            inSection = true;
            continue;
        }
        if (!inSection)
            return false;
        std::size_t pos = 0;
        RegistryKey::Stored stored;
        if (!ReadQuoted(line, pos, stored.name))
            return false;
        if (pos >= line.size() || line[pos] != '=')
            return false;
        std::string data = line.substr(pos + 1);
        if (data.compare(0, 1, "\"") == 0) {
            std::size_t at = 0;
            std::string value;
            // Anything left after the closing quote refuses the file.
            if (!ReadQuoted(data, at, value) || at != data.size())
                return false;
            stored.value = value;
        } else if (data.compare(0, 6, "dword:") == 0) {
            // Six characters of prefix and exactly eight digits make 14, so the number fits
            // uint32_t.
            if (data.size() != 14)
                return false;
            for (std::size_t k = 6; k < 14; ++k)
                if (!IsHex(data[k]))
                    return false;
            stored.value = static_cast<uint32_t>(std::strtoul(data.c_str() + 6, nullptr, 16));
        } else {
            // Long binary data continues on the next lines after a trailing backslash.
            while (!data.empty() && data.back() == '\\') {
                // Advances the outer loop's index, so continuation lines are not parsed again as
                // values.
                if (++i >= lines.size())
                    return false;
                data += "\n" + lines[i];
            }
            if (!IsOtherTypeData(data))
                return false;
            stored.raw = data;
        }
        const std::string key = stored.name;
        // A name given twice, in whatever ASCII case, keeps the value and spelling of the later
        // line, though the map key stays as first inserted.
        found.insert_or_assign(key, std::move(stored));
    }
    if (!inSection)
        return false;
    values = std::move(found);
    return true;
}

// An empty path means that neither variable holds an absolute directory; CreateSubKey turns that
// into an error.
std::filesystem::path RegistryKey::FilePath()
{
    // Relative or empty values do not count, as the base directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config && *config && std::filesystem::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home || !std::filesystem::path(home).is_absolute())
            return {};
        base = std::filesystem::path(home) / ".config";
    }
    return base / "fotocull" / "settings.reg";
}

RegistryKey::RegistryKey(std::filesystem::path file, std::string section)
    : file_(std::move(file)), section_(std::move(section))
{}

RegistryKey::~RegistryKey() = default;

std::unique_ptr<RegistryKey> RegistryKey::CreateSubKey(const std::string& name)
{
    const std::filesystem::path file = FilePath();
    if (file.empty())
        CannotCreate();
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<RegistryKey> key(new RegistryKey(file, name));
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        CannotCreate();
    const auto status = std::filesystem::status(file, ec);
    // Tested before ec, because status may set ec for a missing file as well.
    if (status.type() == std::filesystem::file_type::not_found) {
        if (!key->Write())
            CannotCreate();
        return key;
    }
    if (ec || status.type() != std::filesystem::file_type::regular)
        CannotCreate();
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > maxFileSize)
        CannotCreate();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file ends here too: it yields no lines, so the parser finds no header.
    if (!in || in.bad() || !ParseRegistryFile(text.str(), name, key->values_))
        CannotCreate();
    return key;
}

bool RegistryKey::Write() const
{
    // QSaveFile writes a temporary file beside the target and renames it over the target.
    const std::string text = FormatRegistryFile(section_, values_);
    QSaveFile out(QString::fromStdString(file_.string()));
    // The order matters: commit is reached only after every byte was written. Otherwise the
    // QSaveFile is destroyed uncommitted and the old file stays as it was.
    return out.open(QIODevice::WriteOnly) &&
           out.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           out.commit();
}

// The type of defaultValue plays no part: a stored number comes back as uint32_t even when the
// default is a string.
RegistryValue RegistryKey::GetValue(const std::string& name, const RegistryValue& defaultValue)
{
    if (!open_)
        throw RegistryError("Unable to get registry value");
    const auto it = values_.find(name);
    if (it == values_.end() || !it->second.value)
        return defaultValue;
    return *it->second.value;
}

void RegistryKey::SetValue(const std::string& name, const RegistryValue& value)
{
    if (!open_)
        CannotSet();
    if (const auto* s = std::get_if<std::string>(&value)) {
        // The text format has no escape for line breaks; a NUL would end the value early.
        if (s->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            CannotSet();
    }
    // Kept so that a failed write can be undone in memory and values_ goes on matching the file.
    const Values before = values_;
    auto& stored = values_[name];
    // Only a new entry takes the caller's spelling. With Size in the file, setting SIZE changes
    // the value and still writes Size.
    if (stored.name.empty())
        stored.name = name;
    stored.value = value;
    stored.raw.clear();
    if (!Write()) {
        values_ = before;
        CannotSet();
    }
}

void RegistryKey::Close()
{
    open_ = false;
}
