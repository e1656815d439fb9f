#include "registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <mutex>
#include <unordered_set>

#include "config_home.h"
#include "reg_text.h"

struct RegistryKeyHandle {
    std::string section;
};

namespace {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    mode_t mode = 0600;

    static FileId Of(const struct stat& st) {
        return FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, st.st_mode};
    }
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
};

std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool MakeDirectories(const std::string& dir) {
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// The whole file from its start, whatever the descriptor's offset.
bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, size_t(n));
        at += n;
    }
}

int64_t NowNs() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A file changed again within the clock tick of its last change keeps its time stamps, and if its
// size stays too, only its bytes tell. So a file read less than this after its time stamps is
// compared byte by byte on each use until a later read settles it. Two seconds covers the coarsest
// time stamps of the file systems a home folder sits on.
constexpr int64_t kUnsettledNs = 2000000000LL;

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A writer's temporary file is the file's name, this and its process id.
constexpr std::string_view kTemporaryMark = ".tmp-";

std::string TemporarySuffix(pid_t pid) { return std::string(kTemporaryMark) + std::to_string(pid); }

// The process that wrote `<file>.tmp-<pid>`, or 0 for any other name.
pid_t TemporaryWriter(std::string_view name, std::string_view file) {
    const std::string prefix = std::string(file) + std::string(kTemporaryMark);
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
    std::string_view digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits[0] == '0') return 0;
    pid_t pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// A writer killed between creating its temporary file and the rename leaves the file behind.
// Called under the lock, when no other writer is between the two.
void RemoveStaleTemporaries(const std::string& path) {
    const std::string dirPath = Directory(path);
    const std::string file = path.substr(dirPath.size() + 1);
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = TemporaryWriter(entry->d_name, file);
        if (pid != 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Held for one change; every process of the user takes the same lock file.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class Store {
public:
    std::mutex mutex;
    std::unordered_set<HKEY> handles;

    // The tree as the file holds it now; a cheap stat when nothing changed.
    const RegTree& Current() {
        Follow(RegistryFilePath());
        struct stat st;
        if (::stat(m_path.c_str(), &st) != 0) {
            if (errno == ENOENT) Forget();
            return m_tree;
        }
        FileId id = FileId::Of(st);
        if (StillHeld(id) || (m_haveBroken && id == m_brokenId)) return m_tree;
        if (Load() == Loaded::Broken) {
            FileLock lock(m_path + ".lock");
            // Another process may have set it aside and written a good one meanwhile.
            if (!lock.Held() || Load() == Loaded::Broken) SetAside(lock.Held());
        }
        return m_tree;
    }

    // Applies one change under the lock between processes, to the file as it is now. `change`
    // says whether it changed anything; only then is the file written.
    LONG Change(const std::function<LONG(RegTree&, bool& changed)>& change) {
        Follow(RegistryFilePath());
        if (!MakeDirectories(Directory(m_path))) return ERROR_ACCESS_DENIED;
        FileLock lock(m_path + ".lock");
        if (!lock.Held()) return ERROR_ACCESS_DENIED;
        struct stat st;
        Loaded loaded = ::stat(m_path.c_str(), &st) == 0 && StillHeld(FileId::Of(st)) ? Loaded::Ok : Load();
        // A file that is there but cannot be read, or kept aside, is never overwritten.
        if (loaded == Loaded::Unreadable) return ERROR_ACCESS_DENIED;
        if (loaded == Loaded::Broken && !SetAside(true)) return ERROR_ACCESS_DENIED;
        bool changed = false;
        LONG result = change(m_tree, changed);
        if (result != ERROR_SUCCESS || !changed) return result;
        if (Write()) return ERROR_SUCCESS;
        // The tree holds a change the file does not: the next use reads the file again.
        Forget();
        return ERROR_ACCESS_DENIED;
    }

private:
    enum class Loaded { Ok, Missing, Unreadable, Broken };

    // Tests and programs may point the settings elsewhere at any time.
    void Follow(const std::string& path) {
        if (path == m_path) return;
        Forget();
        m_haveBroken = false;
        m_reportedStuck = false;
        m_path = path;
    }

    void Forget() {
        if (m_heldFd >= 0) ::close(m_heldFd);
        m_heldFd = -1;
        m_haveFile = false;
        m_tree = RegTree();
        m_text = std::string();
    }

    // Whether the file at the path, as `id` describes it, is the one the tree came from.
    bool StillHeld(const FileId& id) {
        if (!m_haveFile || !(id == m_id)) return false;
        if (m_settled) return true;
        int64_t readAt = NowNs();
        std::string text;
        if (!ReadAll(m_heldFd, text) || text != m_text) return false;
        Settle(readAt);
        return true;
    }

    void Settle(int64_t readAt) {
        m_settled = readAt - m_id.mtimeNs >= kUnsettledNs && readAt - m_id.ctimeNs >= kUnsettledNs;
        if (m_settled) m_text = std::string();
    }

    // Keeps the file we read open: its inode cannot be reused while we hold it, so an inode
    // seen again really is the same file. `text` is what it held at `readAt`.
    void Hold(int fd, const FileId& id, std::string text, int64_t readAt) {
        if (m_heldFd >= 0) ::close(m_heldFd);
        m_heldFd = fd;
        m_id = id;
        m_haveFile = true;
        m_haveBroken = false;
        m_text = std::move(text);
        Settle(readAt);
    }

    Loaded Load() {
        int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) return Loaded::Unreadable;
            Forget();
            return Loaded::Missing;
        }
        struct stat st;
        std::string text;
        int64_t readAt = NowNs();
        if (::fstat(fd, &st) != 0 || !ReadAll(fd, text)) {
            ::close(fd);
            return Loaded::Unreadable;
        }
        std::optional<RegTree> tree = RegParse(text, &m_brokenReason);
        if (!tree) {
            ::close(fd);
            Forget();
            m_haveBroken = true;
            m_brokenId = FileId::Of(st);
            return Loaded::Broken;
        }
        m_tree = std::move(*tree);
        Hold(fd, FileId::Of(st), std::move(text), readAt);
        return Loaded::Ok;
    }

    // The broken file moves aside, under the lock only, and the store goes on empty.
    bool SetAside(bool locked) {
        const std::string stem = m_path + ".broken-" + std::to_string(std::time(nullptr));
        std::string aside = stem;
        struct stat st;
        for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) aside = stem + "-" + std::to_string(n);
        std::string why = "cannot take the lock";
        bool moved = false;
        if (locked) {
            moved = ::rename(m_path.c_str(), aside.c_str()) == 0;
            if (!moved) why = std::strerror(errno);
        }
        std::string head = "registry: cannot read " + m_path + " (" + m_brokenReason + ")";
        if (moved) {
            std::fputs((head + "; kept it as " + aside + " and started with empty settings\n").c_str(), stderr);
            m_haveBroken = false;
        } else if (!m_reportedStuck) {
            std::fputs((head + " nor move it to " + aside + " (" + why + "); settings are empty and not saved\n").c_str(),
                       stderr);
        }
        m_reportedStuck = !moved;
        return moved;
    }

    // Writes the tree to a temporary file and puts it in place of the file in one rename.
    bool Write() {
        RemoveStaleTemporaries(m_path);
        std::string tmp = m_path + TemporarySuffix(::getpid());
        // Read and write: the file is held and may be compared with `text` later.
        int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        // A person's own permissions on the file survive the rewrite.
        if (m_haveFile) ::fchmod(fd, m_id.mode & 07777);
        std::string text = RegFormat(m_tree);
        bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
        // Up to the rename only this process knows the file, so it holds `text` at least until then.
        int64_t writtenAt = NowNs();
        if (!written || ::rename(tmp.c_str(), m_path.c_str()) != 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        int dir = ::open(Directory(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        // Taken after the rename, which gives the file a new change time on some file systems.
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            Forget();
            return true;
        }
        Hold(fd, FileId::Of(st), std::move(text), writtenAt);
        return true;
    }

    std::string m_path;
    int m_heldFd = -1;
    bool m_haveFile = false;
    FileId m_id;
    RegTree m_tree;
    // The held file's bytes, kept until it is settled (see kUnsettledNs).
    bool m_settled = false;
    std::string m_text;
    // The last broken file seen, so it is read and reported once.
    bool m_haveBroken = false;
    FileId m_brokenId;
    std::string m_brokenReason;
    bool m_reportedStuck = false;
};

// Never destroyed: a thread may still use the registry while the process exits.
Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

const char* RootName(HKEY key) {
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    return nullptr;
}

// The section a handle names; false for a null, closed or unknown handle.
bool SectionOf(Store& store, HKEY key, std::string& section) {
    if (const char* root = RootName(key)) {
        section = root;
        return true;
    }
    if (!key || !store.handles.count(key)) return false;
    section = key->section;
    return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Empty parts (doubled or trailing backslashes) are skipped.
bool AppendPath(std::string& section, const char* subKey) {
    if (!subKey) return true;
    std::string_view rest = subKey;
    if (HasLineBreak(rest)) return false;
    while (!rest.empty()) {
        size_t slash = rest.find('\\');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty()) section.append("\\").append(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return true;
}

HKEY NewHandle(Store& store, const std::string& section) {
    HKEY key = new RegistryKeyHandle{section};
    store.handles.insert(key);
    return key;
}

LONG CopyOut(const std::vector<BYTE>& data, BYTE* out, DWORD* size) {
    if (out && !size) return ERROR_INVALID_PARAMETER;
    if (!size) return ERROR_SUCCESS;
    DWORD room = *size;
    *size = DWORD(data.size());
    if (!out) return ERROR_SUCCESS;
    if (room < data.size()) return ERROR_MORE_DATA;
    if (!data.empty()) std::memcpy(out, data.data(), data.size());
    return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFilePath() { return TavolinConfigHome() + "/tavolin/registry.reg"; }

LONG RegCreateKeyExA(HKEY root, const char* subKey, HKEY* result, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& store = TheStore();
    std::lock_guard guard(store.mutex);
    std::string section;
    if (!SectionOf(store, root, section)) return ERROR_INVALID_HANDLE;
    if (!AppendPath(section, subKey)) return ERROR_INVALID_PARAMETER;
    bool existed = RootName(root) && section == RootName(root);
    if (!existed) existed = store.Current().Exists(section);
    if (!existed) {
        LONG r = store.Change([&](RegTree& tree, bool& changed) {
            existed = tree.Exists(section);
            if (!existed) tree.FindOrAdd(section);
            changed = !existed;
            return ERROR_SUCCESS;
        });
        if (r != ERROR_SUCCESS) return r;
    }
    *result = NewHandle(store, section);
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY root, const char* subKey, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& store = TheStore();
    std::lock_guard guard(store.mutex);
    std::string section;
    if (!SectionOf(store, root, section)) return ERROR_INVALID_HANDLE;
    if (!AppendPath(section, subKey)) return ERROR_FILE_NOT_FOUND;
    bool isRoot = RootName(root) && section == RootName(root);
    if (!isRoot && !store.Current().Exists(section)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(store, section);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (RootName(key)) return ERROR_SUCCESS;
    Store& store = TheStore();
    std::lock_guard guard(store.mutex);
    if (!key || !store.handles.erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    Store& store = TheStore();
    std::lock_guard guard(store.mutex);
    std::string section;
    if (!SectionOf(store, key, section)) return ERROR_INVALID_HANDLE;
    std::string valueName = name ? name : "";
    if ((!data && size) || HasLineBreak(valueName)) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes = type == REG_SZ ? RegStringData(data, size) : std::vector<BYTE>(data, data + size);
    // Saving settings that did not change leaves the file alone.
    auto same = [&](const RegTree& tree) {
        const RegKey* k = tree.Find(section);
        const RegValue* v = k ? k->Find(valueName) : nullptr;
        return v && v->type == type && v->data == bytes;
    };
    if (same(store.Current())) return ERROR_SUCCESS;
    return store.Change([&](RegTree& tree, bool& changed) {
        if (same(tree)) return ERROR_SUCCESS;
        tree.FindOrAdd(section).Set(valueName, type, bytes);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
    Store& store = TheStore();
    std::lock_guard guard(store.mutex);
    std::string section;
    if (!SectionOf(store, key, section)) return ERROR_INVALID_HANDLE;
    const RegKey* k = store.Current().Find(section);
    const RegValue* v = k ? k->Find(name ? name : "") : nullptr;
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    return CopyOut(v->data, data, size);
}

LONG RegDeleteValueA(HKEY key, const char* name) {
    Store& store = TheStore();
    std::lock_guard guard(store.mutex);
    std::string section;
    if (!SectionOf(store, key, section)) return ERROR_INVALID_HANDLE;
    std::string valueName = name ? name : "";
    const RegKey* current = store.Current().Find(section);
    if (!current || !current->Find(valueName)) return ERROR_FILE_NOT_FOUND;
    return store.Change([&](RegTree& tree, bool& changed) {
        RegKey* k = tree.Find(section);
        // The key stays, as an empty section if need be.
        if (!k || !k->Remove(valueName)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, BYTE* data, DWORD* dataSize) {
    Store& store = TheStore();
    std::lock_guard guard(store.mutex);
    std::string section;
    if (!SectionOf(store, key, section)) return ERROR_INVALID_HANDLE;
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    const RegKey* k = store.Current().Find(section);
    if (!k || index >= k->Values().size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& v = k->Values()[index];
    if (*nameSize < v.name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameSize = DWORD(v.name.size());
    if (type) *type = v.type;
    return CopyOut(v.data, data, dataSize);
}

LONG RegQueryInfoKeyA(HKEY key, DWORD* valueCount) {
    Store& store = TheStore();
    std::lock_guard guard(store.mutex);
    std::string section;
    if (!SectionOf(store, key, section)) return ERROR_INVALID_HANDLE;
    const RegKey* k = store.Current().Find(section);
    if (valueCount) *valueCount = k ? DWORD(k->Values().size()) : 0;
    return ERROR_SUCCESS;
}
