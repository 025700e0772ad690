// The registry on Linux: an INI file whose sections are keys and whose name=value
// lines are string values. The file is /etc/nvx/registry.ini, or the one named by
// NVX_REGISTRY_FILE (ignored in set-user-ID programs, which must not let their
// caller pick a file to rewrite).
#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "frame/posix/ini_text.h"
#include "frame/posix/registry_file.h"

namespace nvx::os {

struct RegistryKey {
    char* file = nullptr;
    char* section = nullptr;
    KeyAccess access = KeyAccess::kReadOnly;

    ~RegistryKey() {
        Release(file);
        Release(section);
    }
};

namespace {

using posix::FileText;
using posix::TextSpan;

constexpr const char* kDefaultFile = "/etc/nvx/registry.ini";

// Writers in this process take turns, so that no update is lost between them.
std::mutex g_write_mutex;

const char* RegistryFile() {
    const char* named = secure_getenv("NVX_REGISTRY_FILE");
    return named && *named ? named : kDefaultFile;
}

std::string_view TextOf(const FileText& f) {
    return std::string_view(f.data(), f.size());
}

// A name or value the file can hold unchanged: one line, no blanks at its ends (they
// would be dropped when read), and for names nothing that reads as "=" or a header.
bool Storable(const char* text, bool is_name) {
    const size_t len = std::strlen(text);
    if (is_name && (len == 0 || text[0] == '[' || text[0] == ';' || text[0] == '#')) return false;
    if (len &&
        (text[0] == ' ' || text[0] == '\t' || text[len - 1] == ' ' || text[len - 1] == '\t')) {
        return false;
    }
    return std::strpbrk(text, is_name ? "\r\n=" : "\r\n") == nullptr;
}

int Rewrite(const RegistryKey& key, const char* name, const char* value) {
    FileText old;
    if (!old.Load(key.file)) return -1;
    const std::string_view text = TextOf(old);
    TextSpan body;
    if (!posix::FindIniSection(text, key.section, &body)) return -1;
    const char* eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    TextSpan found;
    if (posix::FindIniValue(text, body, name, &found)) {
        const posix::TextPart parts[] = {{text.data(), found.begin},
                                         {value, std::strlen(value)},
                                         {text.data() + found.end, text.size() - found.end}};
        return posix::ReplaceFileAtomically(key.file, parts, 3);
    }
    const size_t at = posix::IniInsertionPoint(text, body);
    // An unended last line gets its line end first. One cut off after its carriage
    // return gets only the line feed: a second line end would leave the carriage
    // return inside that line's value.
    const char* line_break = "";
    if (at > 0 && text[at - 1] == '\r') {
        line_break = "\n";
    } else if (at > 0 && text[at - 1] != '\n') {
        line_break = eol;
    }
    const posix::TextPart parts[] = {{text.data(), at},
                                     {line_break, std::strlen(line_break)},
                                     {name, std::strlen(name)},
                                     {"=", 1},
                                     {value, std::strlen(value)},
                                     {eol, std::strlen(eol)},
                                     {text.data() + at, text.size() - at}};
    return posix::ReplaceFileAtomically(key.file, parts, 7);
}

}  // namespace

RegistryKey* OpenMachineKey(const char* path, KeyAccess* granted) {
    if (!path) return nullptr;
    const char* file = RegistryFile();
    FileText text;
    TextSpan body;
    if (!text.Load(file) || !posix::FindIniSection(TextOf(text), path, &body)) return nullptr;
    RegistryKey* key = New<RegistryKey>();
    if (!key) return nullptr;
    key->file = DuplicateText(file);
    key->section = DuplicateText(path);
    if (!key->file || !key->section) {
        Delete(key);
        return nullptr;
    }
    // Full access when the file can be written back, else the values are still read.
    key->access = posix::CanReplaceFile(file) ? KeyAccess::kFull : KeyAccess::kReadOnly;
    if (granted) *granted = key->access;
    return key;
}

int ReadStringValue(RegistryKey* key, const char* name, char* buf, size_t buf_size) {
    if (!key || !name || !buf || buf_size == 0) return -1;
    FileText file;
    if (!file.Load(key->file)) return kValueUnreadable;
    const std::string_view text = TextOf(file);
    TextSpan body;
    TextSpan value;
    if (!posix::FindIniSection(text, key->section, &body) ||
        !posix::FindIniValue(text, body, name, &value)) {
        return -1;
    }
    // Cut to the buffer, never past it, and always terminated.
    size_t len = value.end - value.begin;
    if (len > buf_size - 1) len = buf_size - 1;
    std::memcpy(buf, text.data() + value.begin, len);
    buf[len] = '\0';
    return 0;
}

int WriteStringValue(RegistryKey* key, const char* name, const char* value) {
    if (!key || !name || !value || key->access != KeyAccess::kFull) return -1;
    if (!Storable(name, true) || !Storable(value, false)) return -1;
    std::lock_guard<std::mutex> hold(g_write_mutex);
    return Rewrite(*key, name, value);
}

void CloseKey(RegistryKey* key) {
    Delete(key);
}

}  // namespace nvx::os
