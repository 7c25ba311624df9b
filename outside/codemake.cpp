// codemake stand-in: the third generation step. It works from the viewables
// and hierarchy files and fails, as the real one does, when either of them
// cannot be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "outside/batch_standin.h"
#include "outside/standin.h"

namespace {

bool readable_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

bool check_data_files(const std::string& application) {
  bool ok = true;
  for (const char* ext : {".qxv", ".qxh"}) {
    const std::string path = application + ext;
    if (!readable_file(path)) {
      outside::say("codemake: can't read " + path + "\n");
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return outside::run_batch({"codemake", true, check_data_files}, argc, argv); }
