#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Types.h"

namespace tw {
namespace {
[[noreturn]] void Fail(const std::string& what, int err) {
  throw PlatformError("I/O error " + std::to_string(err) + ": " + what + " (" + std::strerror(err) + ")");
}
}  // namespace

namespace {
// Writes all of `data` to `fd`; 0 or the error number.
int WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Overwrites the existing file `path` with `data`, cut to its length.
void WriteInPlace(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) Fail(path, errno);
  int e = WriteAll(fd, data, size);
  if (e == 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) e = errno;
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) Fail(path, e);
}
}  // namespace

void WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  // A file marked read-only is never replaced (not even by a user who could).
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0))
    Fail(path, EACCES);
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    // A folder that takes no new file: the file itself is written, in place.
    if (exists && S_ISREG(st.st_mode) && (e == EACCES || e == EPERM)) return WriteInPlace(path, data, size);
    Fail(tmp, e);
  }
  if (int e = WriteAll(fd, data, size)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    Fail(tmp, e);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    Fail(tmp, e);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    Fail(path, e);
  }
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutableDir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string p(buf, static_cast<size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

}  // namespace tw
