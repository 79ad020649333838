// Saving a definition respects the file's own write protection: a file the
// user may not write stays as it is and the save reports 0, although the save
// goes through a new file renamed over the old one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "definition_util.h"

using namespace deftest;

namespace {

constexpr uid_t kNobody = 65534;

// Runs the save as a user whom permissions bind: the process itself, or a
// child that gave up the superuser's rights. Returns the save's result.
int SaveAsOrdinaryUser(const std::string& path) {
  if (::geteuid() != 0) {
    Record r;
    r->Version = 12.0;
    return QlwWriteDefinition(Wide(path).c_str(), r.get());
  }
  const pid_t child = ::fork();
  if (child < 0) return -100;
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    PostDefinition_t* def = nullptr;
    if (QlwCreateDefinition(&def) != 0) ::_exit(101);
    QlwSetDefaults(def);
    def->Version = 12.0;
    const int rc = QlwWriteDefinition(Wide(path).c_str(), def);
    QlwDestroyDefinition(&def);
    ::_exit(rc + 10);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -101;
  return WEXITSTATUS(status) - 10;
}

}  // namespace

TEST(ReviewDefinitionSave, AWriteProtectedFileIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir.file("protected.spm");
  WriteBytes(path, "old content\r\n");
  if (::geteuid() == 0) {
    // The folder is the user's to write in; only the file is protected.
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

  EXPECT_EQ(SaveAsOrdinaryUser(path), 0);
  EXPECT_EQ(ReadBytes(path), "old content\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"protected.spm"});

  // Once the protection is lifted the same save goes through.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(SaveAsOrdinaryUser(path), 1);
  EXPECT_EQ(ReadBytes(path), ReadBytes(GoldenPath()));
}
