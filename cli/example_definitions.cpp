// quenlow-example-definitions FOLDER: writes fanuc_mill.spm, linuxcnc_mill.spm and
// linuxcnc_lathe.spm.
#include <cstdio>
#include <string>

#include "base/UStr.h"
#include "post/PostOwners.h"
#include "post/qlw.h"
#include "cli/ExampleDefinitions.h"

namespace {

// Builds one definition in memory and writes it into the folder. Returns 0 or 1, which main
// combines into the exit status.
int Write(const std::string& folder, const char* name, void (*build)(PostDefinition_t*)) {
  const PostDefinitionPtr def = PostMakeDefinition();
  if (!def) return 1;
  build(def.get());
  std::u16string path = UStrFromUtf8((folder + "/" + name).c_str());
  // Success is 1 here, unlike the zero this function itself returns.
  const int ok = QlwWriteDefinition(path.c_str(), def.get());
  if (ok != 1) {
    std::fprintf(stderr, "quenlow-example-definitions: cannot write %s/%s\n", folder.c_str(), name);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quenlow-example-definitions FOLDER\n");
    return 2;
  }
  int rc = Write(argv[1], "fanuc_mill.spm", quenlow_examples::BuildFanucMill);
  // The results are or-ed, so a file that fails does not stop the later ones, and one failure is
  // enough for exit status 1.
  rc |= Write(argv[1], "linuxcnc_mill.spm", quenlow_examples::BuildLinuxCnc);
  rc |= Write(argv[1], "linuxcnc_lathe.spm", quenlow_examples::BuildLinuxCncLathe);
  return rc;
}
