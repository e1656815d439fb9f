/*
 * Writes and reads whole files through POSIX descriptors, repeating a read or write that a signal
 * interrupted. Saving fills a side file, flushes it and only then renames it into place; loading
 * gathers chunks until the end of the file or the cap. Saving reports its failures in a message
 * box, loading only through its result.
 */
#include "saved_slide.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime.h"

namespace {

void ShowFileError(const char* text) { MessageBoxA(nullptr, text, "Error", MB_ICONEXCLAMATION | MB_OK); }

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as failure, otherwise the loop might never end.
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool WriteSavedFile(const std::string& path, std::span<const uint8_t> bytes) {
    const std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ShowFileError("Error opening file");
        return false;
    }
    bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so the descriptor is released even after a failed write, and its own
    // error also prevents the rename.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        ShowFileError("Write file failed");
        return false;
    }
    return true;
}

SavedRead ReadSavedFile(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SavedRead::Missing;
    uint8_t chunk[16384];
    SavedRead result = SavedRead::Ok;
    while (bytes.size() < kSavedFileCap) {
        // Asking for no more than the room left keeps bytes from passing the cap.
        ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kSavedFileCap - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = SavedRead::Failed;
            bytes.clear();
            break;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return result;
}
