// pz80-run run at a terminal: a pseudo-terminal is its stdin, stdout and
// stderr, so that isatty holds and single-key mode, the break key and the
// monitor work as they do for a user. The test types keys and waits for text.
// PZ80_RUN_PATH names the executable.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

class TPtyRun {
 public:
  explicit TPtyRun(const std::vector<std::string>& args) {
    std::vector<std::string> all{PZ80_RUN_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TPtyRun() {
    if (pid_ > 0 && ExitCode == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  TPtyRun(const TPtyRun&) = delete;
  TPtyRun& operator=(const TPtyRun&) = delete;

  bool Started() const { return pid_ > 0 && master_ >= 0; }

  // Everything the runner wrote so far (stdout and stderr, as the terminal
  // shows them: a line ends in CR LF).
  std::string Out;

  // Reads until text appears in Out after position from; false after the
  // seconds or at the end of the output.
  bool WaitFor(const std::string& text, size_t from = 0, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Out.find(text, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  // How many times text is in Out.
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = Out.find(text); at != std::string::npos; at = Out.find(text, at + text.size())) ++n;
    return n;
  }

  void Type(const std::string& keys) {
    size_t done = 0;
    while (done < keys.size()) {
      const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += size_t(n);
    }
  }

  // Reads the rest of the output and returns the exit code; -1 when the
  // process has not ended within the seconds (it is then killed).
  int Finish(int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        while (ReadSome(0)) {
        }
        ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return ExitCode;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return -1;
      ReadSome(static_cast<int>(std::min<long>(left.count(), 100)));
    }
  }
  int ExitCode = -1;

 private:
  // One read of what is there, waiting up to the milliseconds. False at the
  // end of the output (the terminal's other side has closed) or after the
  // time with nothing read.
  bool ReadSome(int milliseconds) {
    pollfd ready{master_, POLLIN, 0};
    const int result = poll(&ready, 1, milliseconds);
    if (result < 0) return errno == EINTR;
    if (result == 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    Out.append(buffer, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
};
