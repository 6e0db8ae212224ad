// Linked into every window test: before main runs, the test gets a settings
// folder of its own, empty, and removed again at exit. No window test reads
// or writes the user's own settings, nor sees what another test or an earlier
// run left behind. Settings live under $XDG_CONFIG_HOME.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

class TPrivateConfigHome {
 public:
  TPrivateConfigHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pz80-test-config-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();  // no test may fall back to the real settings
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  ~TPrivateConfigHome() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TPrivateConfigHome(const TPrivateConfigHome&) = delete;
  TPrivateConfigHome& operator=(const TPrivateConfigHome&) = delete;

 private:
  std::string folder_;
};

const TPrivateConfigHome privateConfigHome;

}  // namespace
