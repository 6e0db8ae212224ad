#include "disc/disc_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace psys {

namespace {

std::string Failure(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// Writes count bytes at offset, or with no offset (pipes, devices) where the
// file stands.
bool WriteAll(int fd, const uint8_t* data, size_t count, std::optional<size_t> offset = std::nullopt) {
  while (count > 0) {
    const ssize_t n = offset ? pwrite(fd, data, count, off_t(*offset)) : write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    count -= size_t(n);
    if (offset) *offset += size_t(n);
  }
  return true;
}

}  // namespace

std::string ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure(path, errno);
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(fd);
    return Failure(path, error);
  }
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return Failure(path, error);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > limit) {
      close(fd);
      return path + ": larger than " + std::to_string(limit) + " bytes";
    }
  }
  close(fd);
  return {};
}

std::string ReadImageFile(const std::string& path, std::vector<uint8_t>& image) {
  // One byte more than an image tells a larger file from an image.
  if (std::string error = ReadHostFile(path, image, ImageBytes); !error.empty()) {
    if (image.size() > ImageBytes)
      return path + ": larger than the " + std::to_string(ImageBytes) + " bytes of an 8-inch IBM 3740 disc image";
    return error;
  }
  if (image.size() != ImageBytes) {
    return path + ": " + std::to_string(image.size()) + " bytes, not an 8-inch IBM 3740 disc image (" +
           std::to_string(ImageBytes) + " bytes)";
  }
  return {};
}

std::string WriteImageChange(const std::string& path, const std::vector<uint8_t>& image, const TImageChange& change) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Failure(path, errno);
  auto fail = [&](int error) {
    close(fd);
    return Failure(path, error);
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode) || size_t(info.st_size) != image.size()) {
    close(fd);
    return path + ": no longer the image read";
  }
  for (auto [from, to] : change.Data)
    if (!WriteAll(fd, &image[from], to - from, from)) return fail(errno);
  if (fdatasync(fd) != 0) return fail(errno);
  if (change.DirectoryEnd > change.DirectoryBegin &&
      !WriteAll(fd, &image[change.DirectoryBegin], change.DirectoryEnd - change.DirectoryBegin,
                  change.DirectoryBegin))
    return fail(errno);
  if (fsync(fd) != 0) return fail(errno);
  if (close(fd) != 0) return Failure(path, errno);
  return {};
}

std::string WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0666);
  if (fd < 0) return Failure(path, errno);
  int error = 0;
  if (!WriteAll(fd, bytes.data(), bytes.size())) error = errno;
  // Pipes and devices such as /dev/null cannot be flushed.
  else if (fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  // A new file that could not be written whole goes again.
  if (!replace) unlink(path.c_str());
  return Failure(path, error);
}

}  // namespace psys
