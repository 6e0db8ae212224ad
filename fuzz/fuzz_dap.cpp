// The debug adapter, fed the bytes as a client's input stream: a session on
// dap_hello, the small program of the debugger's tests, assembled with its
// list and label files. An input that starts with '!' gets the launch from
// the harness (stopped at the entry) and goes on from there; any other input
// is the whole stream, launch included. The session runs in a folder of
// this process's own that holds copies of the program and its files
// ("program": "dap_hello.com"); the working folder is put back after it, so
// libFuzzer's own relative paths keep their meaning (fuzz/run.sh gives the
// crash files an absolute path, as a crash happens in the folder).
//
// The session must end when the input does, and everything it writes must
// be whole Content-Length frames of JSON messages.
//
// The folder also holds names that lead elsewhere, for the launch's
// "profile" and "coverage" (and "dirs") to name: "null" a link to "device",
// a twin of /dev/null made there (when the fuzzer runs as root, who alone
// may make one: a writer gone wrong replaces it, never the system's), "link"
// a link to the file "target", "folder" a folder. After the session each
// still is what it was, and no file of the writer's own (".NAME.XXXXXX") is
// left.
//
// The fuzzer writes to no file outside its folder: an input naming a disc
// image ("drives"), a path from the root ("/... or "\/...) or a parent folder (..) is
// passed over, so that "profile", "coverage" and "dirs" name only what is
// in the folder.
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <nlohmann/json.hpp>
#include <string>

#include "dap/dap_server.h"
#include "fuzz/check.h"
#include "ui/startup_options.h"

namespace {

int MemoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) std::abort();
    done += size_t(n);
  }
}

std::string Frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The fixtures copied into the scratch folder: whatever a session writes
// stays there. Returns the folder, with a slash at its end.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string f = fuzz::ScratchPath("");
    const std::string command = "cd " PZ80_FUZZ_FIXTURES " && cp dap_hello.com dap_hello.lst dap_hello.lbl "
                                "dap_hello.asm dap_sub.inc '" + f + "' && cd '" + f +
                                "' && ln -sfn target link && mkdir -p folder";
    if (std::system(command.c_str()) != 0) std::abort();
    if (::mknod((f + "device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 &&
        ::symlink("device", (f + "null").c_str()) != 0)
      std::abort();
    return f;
  }();
  return folder;
}

char KindOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return '-';
  return S_ISLNK(st.st_mode) ? 'l' : S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISCHR(st.st_mode) ? 'c'
                                                                                                               : '?';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // No input may name a disc image: a program the session runs could write
  // to it, and the fuzzer must write to no file. A key is "drives" only
  // written so or with \u escapes.
  if (input.find("rives") != std::string::npos || input.find("\\u") != std::string::npos ||
      input.find("\"/") != std::string::npos || input.find("\\/") != std::string::npos ||
      input.find("..") != std::string::npos)
    return 0;
  if (!input.empty() && input[0] == '!') {
    input = Frame(R"({"seq":1,"type":"request","command":"initialize","arguments":{"adapterID":"fuzz"}})") +
            Frame(R"({"seq":2,"type":"request","command":"launch","arguments":)"
                  R"({"program":"dap_hello.com","stopOnEntry":true,"history":1000}})") +
            input.substr(1);
  }
  const int in = MemoryFile("dap-in"), out = MemoryFile("dap-out");
  WriteAll(in, input);
  ::lseek(in, 0, SEEK_SET);
  char here[4096];
  if (!::getcwd(here, sizeof here) || ::chdir(Folder().c_str()) != 0) std::abort();
  const int status = ServeDap(in, out, -1, ParseTerminalName);
  if (::chdir(here) != 0) std::abort();
  FUZZ_CHECK(status == 0, "the session ended with " + std::to_string(status));

  // What the names in the folder lead to, as they were.
  if (KindOf(Folder() + "device") != '-')
    FUZZ_CHECK(KindOf(Folder() + "null") == 'l' && KindOf(Folder() + "device") == 'c', "the link to the device was replaced");
  FUZZ_CHECK(KindOf(Folder() + "link") == 'l', "the link to target was replaced");
  FUZZ_CHECK(KindOf(Folder() + "folder") == 'd', "the folder was replaced");
  static const std::regex temporary(R"(^\.(.+)\.[A-Za-z0-9]{6}$)");
  for (const auto& e : std::filesystem::directory_iterator(Folder())) {
    const std::string name = e.path().filename().string();
    std::smatch m;
    if (std::regex_match(name, m, temporary) && input.find(name) == std::string::npos)
      FUZZ_CHECK(false, "a file of the writer's own was left: " + name);
  }

  // What it wrote: whole frames, each one JSON object.
  std::string written(size_t(::lseek(out, 0, SEEK_END)), '\0');
  ::lseek(out, 0, SEEK_SET);
  FUZZ_CHECK(::read(out, written.data(), written.size()) == ssize_t(written.size()), "the output cannot be read back");
  ::close(in);
  ::close(out);
  size_t pos = 0;
  while (pos < written.size()) {
    constexpr char Head[] = "Content-Length: ";
    FUZZ_CHECK(written.compare(pos, sizeof Head - 1, Head) == 0, "no header at byte " + std::to_string(pos));
    const size_t end = written.find("\r\n\r\n", pos);
    FUZZ_CHECK(end != std::string::npos, "a header without its end");
    const size_t length = std::stoul(written.substr(pos + sizeof Head - 1, end - pos - (sizeof Head - 1)));
    FUZZ_CHECK(end + 4 + length <= written.size(), "a body shorter than its length");
    const nlohmann::json message = nlohmann::json::parse(written.substr(end + 4, length), nullptr, false);
    FUZZ_CHECK(message.is_object() && message.contains("type") && message.contains("seq"),
               "not a message: " + written.substr(end + 4, std::min<size_t>(length, 200)));
    pos = end + 4 + length;
  }
  return 0;
}
