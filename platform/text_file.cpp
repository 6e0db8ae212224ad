#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

std::string SizeText(size_t bytes) {
  constexpr size_t MB = 1024 * 1024;
  if (bytes >= MB && bytes % MB == 0) return std::to_string(bytes / MB) + " MB";
  return std::to_string(bytes) + " bytes";
}

std::string TooLarge(size_t mostBytes) {
  return text_file_text::TooLarge + SizeText(mostBytes) + text_file_text::TooLarge2;
}

}  // namespace

std::string ReadTextFile(const std::string& path, std::string& text, size_t mostBytes) {
  text.clear();
  // Without O_NONBLOCK the open of a FIFO waits for a writer; the kind of
  // file is looked at on the open descriptor, so it cannot change between
  // the look and the read.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  std::string error;
  if (::fstat(fd, &info) != 0) error = std::strerror(errno);
  else if (S_ISDIR(info.st_mode)) error = std::strerror(EISDIR);
  else if (!S_ISREG(info.st_mode)) error = text_file_text::NotRegular;
  else if (info.st_size < 0 || uint64_t(info.st_size) > mostBytes) error = TooLarge(mostBytes);
  if (error.empty()) {
    // One byte more than allowed is asked for: a file that grew since is
    // found too large rather than cut.
    text.resize(size_t(info.st_size) + 1 > mostBytes + 1 ? mostBytes + 1 : size_t(info.st_size) + 1);
    size_t done = 0;
    for (;;) {
      if (done == text.size()) {
        if (done > mostBytes) {
          error = TooLarge(mostBytes);
          break;
        }
        text.resize(std::min(mostBytes + 1, text.size() * 2));
      }
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      done += size_t(n);
    }
    text.resize(error.empty() ? done : 0);
  }
  ::close(fd);
  return error;
}
