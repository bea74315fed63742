/*
 * Implements the system-call interface directly over POSIX calls, turning each failure into a
 * negative errno, plus a helper that repeats an ioctl through the interface while a signal
 * interrupts it. Open, Flock and the reads inside ReadFile retry EINTR themselves; Ioctl makes one
 * attempt and leaves retrying to RetryIoctl.
 */
#include "platform/linux/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::uvc {

namespace {

class RealCalls final : public SystemCalls {
  public:
    int Open(const std::string& path, int flags) override {
        int fd;
        do {
            fd = ::open(path.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? -errno : fd;
    }

    void Close(int fd) override { ::close(fd); }

    int Ioctl(int fd, unsigned long request, void* argument) override {
        const int r = ::ioctl(fd, request, argument);
        return r < 0 ? -errno : r;
    }

    int ReadDir(const std::string& path, std::vector<std::string>& names) override {
        names.clear();
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return -errno;
        // readdir returns null both at the end and on error and reports an error only through
        // errno, so errno is cleared first to tell the two apart.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        // Saved before closedir, which may overwrite errno.
        const int error = errno;
        ::closedir(dir);
        return error ? -error : 0;
    }

    int ReadLink(const std::string& path, std::string& target) override {
        std::vector<char> buffer(256);
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
            if (n < 0) return -errno;
            // A result that fills the whole buffer may have been cut short, because readlink adds
            // no terminator and reports no truncation; only a shorter result is complete. Example:
            // a 300-byte target fills 256 bytes, so the buffer grows to 512 and the call repeats.
            if (static_cast<size_t>(n) < buffer.size()) {
                target.assign(buffer.data(), static_cast<size_t>(n));
                return 0;
            }
            // Growth stops at 65536 bytes, which is 256 doubled eight times.
            if (buffer.size() >= 65536) return -ENAMETOOLONG;
            buffer.resize(buffer.size() * 2);
        }
    }

    int Flock(int fd, int operation) override {
        int r;
        do {
            r = ::flock(fd, operation);
        } while (r != 0 && errno == EINTR);
        return r == 0 ? 0 : -errno;
    }

    int ReadFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) override {
        bytes.clear();
        const int fd = Open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fd;
        int result = 0;
        uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = -errno;
                break;
            }
            if (n == 0) break;
            // A file that would pass `limit` fails as a whole instead of returning a prefix.
            // Example: with a limit of 4096 and a 5000-byte file, a second read of 904 bytes
            // brings the total to 5000, which trips this check.
            if (bytes.size() + static_cast<size_t>(n) > limit) {
                result = -EFBIG;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        ::close(fd);
        // No partial content is left behind on failure.
        if (result < 0) bytes.clear();
        return result;
    }
};

}  // namespace

std::shared_ptr<SystemCalls> RealSystemCalls() {
    return std::make_shared<RealCalls>();
}

int RetryIoctl(SystemCalls& sys, int fd, unsigned long request, void* argument) {
    int r;
    do {
        r = sys.Ioctl(fd, request, argument);
    } while (r == -EINTR);
    return r;
}

}  // namespace platform::uvc
