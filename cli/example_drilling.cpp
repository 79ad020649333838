// quenlow-example-drilling FOLDER
//
// Builds the drilled-plate job through the kernel's own functions (part,
// tools, three hole-making operations, the drilling driver), writes it as
// the CL file FOLDER/drilled_plate.cl, reads that file back and posts it with
// the two example definitions into FOLDER/drilled_plate_linuxcnc.ngc and
// FOLDER/drilled_plate_fanuc.nc. The definitions are built by the functions
// quenlow-example-definitions writes them with.
//
// The output is the same on every run: it holds no date, time, path or
// locale. Every file is written under a temporary name in FOLDER and takes
// its name only when all three are complete.
//
// quenlow-example-drilling --help (or -h) prints the usage and exits 0.
//
// Exit status: 0 written, 1 a step failed (the message names the step and the
// code), 2 bad arguments.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "cli/ExampleDefinitions.h"
#include "cli/ExampleDrilling.h"
#include "post/PostOwners.h"
#include "post/PostRun.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"
#include "post/qlw.h"

namespace {

constexpr char kProgram[] = "quenlow-example-drilling";
// A folder named like an option is given with its path, as ./--help.
constexpr char kUsage[] =
    "usage: %s FOLDER\n"
    "Writes the drilled-plate job into FOLDER as drilled_plate.cl, drilled_plate_linuxcnc.ngc\n"
    "and drilled_plate_fanuc.nc.\n"
    "  -h, --help  print this text and exit\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

int StepFailed(const char* step, ErrorKind code) {
  return Fail(std::string(step) + " failed (code " + std::to_string(code) + ")");
}

// A file written under a temporary name in the folder; Commit gives it its
// name, the destructor removes what was not committed.
class PendingFile {
 public:
  PendingFile(const std::string& folder, const std::string& name) : target_(folder + "/" + name) {
    temporary_ = folder + "/." + name + ".XXXXXX";
  }
  ~PendingFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (made_) unlink(temporary_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file open for writing; false with errno set.
  bool Open() {
    const int fd = mkstemp(temporary_.data());
    if (fd < 0) return false;
    made_ = true;
    // A new file's mode under the process's mask, as a plain fopen makes it.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    return true;
  }
  // Creates the temporary file and closes it again: a name for a writer
  // that opens files by name.
  bool Reserve() {
    if (!Open()) return false;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }
  FILE* file() const { return file_; }
  const std::string& temporary() const { return temporary_; }
  const std::string& target() const { return target_; }
  // Flushes and closes; false when a write or the close failed.
  bool Finish() {
    if (file_ == nullptr) return true;
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    ok = fsync(fileno(file_)) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }
  bool Commit() {
    if (!made_ || rename(temporary_.c_str(), target_.c_str()) != 0) return false;
    made_ = false;
    return true;
  }

 private:
  std::string target_;
  std::string temporary_;
  FILE* file_ = nullptr;
  bool made_ = false;
};

bool SetName(char16_t* dst, const std::string& path) {
  const std::u16string name = UStrFromSystemPath(path.c_str());
  return name.size() < static_cast<size_t>(POST_NAME_SIZE) &&
         UStrCopyBounded(dst, POST_NAME_SIZE, name.c_str()) == name.size();
}

// Posts the CL file with the definition the builder makes into the program
// file; empty on success, else what failed.
std::string Post(const std::string& folder, const std::string& clPath, void (*build)(PostDefinition_t*),
                 const char* definitionName, PendingFile* program) {
  const std::string what = std::string("posting with the ") + definitionName + " definition";
  const PostDefinitionPtr def = PostMakeDefinition();
  if (!def) return what + ": out of memory";
  build(def.get());
  PendingFile definition(folder, std::string(definitionName) + ".spm");
  if (!definition.Reserve()) return what + ": cannot write its definition: " + std::strerror(errno);
  const std::u16string definitionPath = UStrFromSystemPath(definition.temporary().c_str());
  if (QlwWriteDefinition(definitionPath.c_str(), def.get()) != 1) return what + ": cannot write its definition";

  ClsDocumentPtr doc(PostOpenClFile(UStrFromSystemPath(clPath.c_str()).c_str()));
  if (doc == nullptr) return what + ": the CL file does not read back";

  if (!program->Open()) return what + ": cannot write the program: " + std::strerror(errno);
  PostSessionGuard session;
  if (session.CreateNames() != ERR_OK) return what + ": out of memory";
  PostSessionNames_t* names = session->Names;
  if (!SetName(names->Name[POST_NAME_DEFINITION], definition.temporary()) ||
      !SetName(names->Name[POST_NAME_PROGRAM], program->temporary())) {
    return what + ": file name too long";
  }
  const ErrorKind opened = session.Open();
  if (opened != ERR_OK) return what + ": the session does not open (code " + std::to_string(opened) + ")";
  PostSessionAddToolName(&session.Session(), doc->toolName);
  {
    ArrayPtr_t* made = nullptr;
    if (ArrayPtrCreate(1, 1, &made) != ERR_OK) return what + ": out of memory";
    const ArrayPtrPtr documents(made);
    if (ArrayPtrAdd(doc.get(), documents.get()) != ERR_OK) return what + ": out of memory";
    PostSession_t& s = session.Session();
    PostRun(&s, documents.get(), 0, 0, s.Definition, &s.Variables, program->file(), nullptr);
    PostEmitProgramEnd(s.Definition, &s.Variables, program->file(), nullptr);
  }
  const bool written = program->Finish();
  TabEntry_t* errorsVar = PostSessionSlot(TABSLOT_TRANS_ERROR);
  const int errors = errorsVar != nullptr ? errorsVar->IntValue : 0;
  const int closed = session.Close();
  if (!written || closed < 0) return what + ": the program could not be written completely";
  if (errors > 0) return what + ": " + std::to_string(errors) + " records were not posted";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit fails the write, which is reported, instead of killing
  // the program with its temporary files left behind.
  signal(SIGXFSZ, SIG_IGN);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fprintf(stdout, kUsage, kProgram);
    return 0;
  }
  if (argc != 2 || argv[1][0] == 0) {
    std::fprintf(stderr, kUsage, kProgram);
    return 2;
  }
  std::string folder = argv[1];
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return Fail("cannot use the folder '" + folder + "': " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return Fail("'" + folder + "' is not a folder");

  quenlow_examples::DrillingJob job;
  const char* step = "the job";
  ErrorKind rc = quenlow_examples::BuildDrillingJob(&job, &step);
  if (rc != ERR_OK) return StepFailed(step, rc);

  PendingFile cl(folder, "drilled_plate.cl");
  if (!cl.Open()) return Fail("cannot write the CL file in '" + folder + "': " + std::strerror(errno));
  rc = MopListWriteClText(cl.file(), quenlow_examples::kPartName, &job.stockBox, 1, 1, 0, nullptr, 0,
                          job.ring.get());
  if (rc != ERR_OK) return StepFailed("writing the CL file", rc);
  if (!cl.Finish()) return Fail("the CL file could not be written completely");

  PendingFile linuxcnc(folder, "drilled_plate_linuxcnc.ngc");
  PendingFile fanuc(folder, "drilled_plate_fanuc.nc");
  std::string problem = Post(folder, cl.temporary(), quenlow_examples::BuildLinuxCnc, "linuxcnc_mill", &linuxcnc);
  if (problem.empty()) problem = Post(folder, cl.temporary(), quenlow_examples::BuildFanucMill, "fanuc_mill", &fanuc);
  if (!problem.empty()) return Fail(problem);

  for (PendingFile* p : {&cl, &linuxcnc, &fanuc}) {
    if (!p->Commit()) return Fail("cannot write '" + p->target() + "': " + std::strerror(errno));
  }
  return 0;
}
