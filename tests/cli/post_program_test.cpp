// The command-line poster run as a user runs it, on good and on hostile
// input: devices for files, outputs that are inputs under other spellings,
// a disk that fills up part-way, definitions that yield nothing, names that
// are no UTF-8. Each case checks the exit status, the message and the files
// left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_text.h"

namespace {

namespace fs = std::filesystem;

using testfiles::ReadFile;
using testfiles::WriteFile;

struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
};

const fs::path kExamples = fs::path(QUENLOW_SOURCE_DIR) / "examples";

class PostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quenlow_post_program_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(kExamples / "linuxcnc_mill.spm", dir_ / "mill.spm");
    fs::copy_file(kExamples / "pocket.cl", dir_ / "in.cl");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the poster in the test's folder; `limitBytes` > 0 caps the size of
  // the files it writes, as a full disk does.
  Result Run(const std::vector<std::string>& args, rlim_t limitBytes = 0) {
    const fs::path outFile = dir_ / ".stdout", errFile = dir_ / ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
      if (limitBytes > 0) {
        // Writing past the limit then fails with EFBIG instead of a signal.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {limitBytes, limitBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
      std::vector<char*> argv;
      std::string program = QUENLOW_POST_PROGRAM;
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    Result r;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
  }

  // The names in the test's folder.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

const std::set<std::string> kInputs = {"mill.spm", "in.cl"};

std::set<std::string> With(std::set<std::string> names, std::initializer_list<std::string> more) {
  names.insert(more.begin(), more.end());
  return names;
}

TEST_F(PostProgram, PostsTheProgramAndListingAndLeavesNoOtherFile) {
  const Result r = Run({"mill.spm", "in.cl", "out.ngc", "--listing", "out.lis"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "errors: 0, warnings: 0\n");
  EXPECT_EQ(Files(), With(kInputs, {"out.ngc", "out.lis"}));
  const std::string program = ReadFile(dir_ / "out.ngc");
  EXPECT_NE(program.find(" M2\n"), std::string::npos) << program;
  EXPECT_FALSE(ReadFile(dir_ / "out.lis").empty());
  // A new file gets the usual mode, not the private one of a temporary file.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir_ / "out.ngc").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// Hostile inputs: each must end with exit 2 and its message, and leave the
// folder as it was (an existing output unchanged).
struct HostileCase {
  const char* name;
  std::function<void(const fs::path& dir)> prepare;
  std::vector<std::string> args;
  const char* message;
};

TEST_F(PostProgram, HostileInputsAreRefusedAndLeaveTheFilesAsTheyWere) {
  const std::string kOld = "N10 G00 X1.\n";
  const HostileCase cases[] = {
      {"a device as the CL file", nullptr, {"mill.spm", "/dev/zero", "out.ngc"}, "is not a regular file"},
      {"a device as the definition", nullptr, {"/dev/zero", "in.cl", "out.ngc"}, "is not a regular file"},
      {"random bytes from a device", nullptr, {"mill.spm", "/dev/urandom", "out.ngc"}, "is not a regular file"},
      {"a pipe as the CL file", [](const fs::path& d) { mkfifo((d / "pipe.cl").c_str(), 0600); },
       {"mill.spm", "pipe.cl", "out.ngc"}, "is not a regular file"},
      {"a folder as the CL file", [](const fs::path& d) { fs::create_directory(d / "folder.cl"); },
       {"mill.spm", "folder.cl", "out.ngc"}, "is not a regular file"},
      {"a missing CL file", nullptr, {"mill.spm", "missing.cl", "out.ngc"}, "cannot read CL file"},
      {"the output as the CL file", nullptr, {"mill.spm", "in.cl", "in.cl"}, "is the CL file"},
      {"the output as the CL file under another spelling", nullptr, {"mill.spm", "in.cl", "./sub/../in.cl"},
       "is the CL file"},
      {"the output as a link to the definition",
       [](const fs::path& d) { fs::create_symlink(d / "mill.spm", d / "link.ngc"); },
       {"mill.spm", "in.cl", "link.ngc"}, "is the definition"},
      {"the output as a hard link to the CL file",
       [](const fs::path& d) { fs::create_hard_link(d / "in.cl", d / "hard.ngc"); },
       {"mill.spm", "in.cl", "hard.ngc"}, "is the CL file"},
      {"the listing as the program under another spelling", nullptr,
       {"mill.spm", "in.cl", "out.ngc", "--listing", "./out.ngc"}, "is the output"},
      {"the listing as the program, both still to be made", nullptr,
       {"mill.spm", "in.cl", "new.ngc", "--listing", "sub/../new.ngc"}, "is the output"},
      {"the listing as a link to the program",
       [](const fs::path& d) { fs::create_symlink("out.ngc", d / "link.lis"); },
       {"mill.spm", "in.cl", "out.ngc", "--listing", "link.lis"}, "is the output"},
      {"the listing as the definition", nullptr, {"mill.spm", "in.cl", "out.ngc", "--listing", "./mill.spm"},
       "is the definition"},
      {"a missing output folder", nullptr, {"mill.spm", "in.cl", "nowhere/out.ngc", "--listing", "out.lis"},
       "cannot write"},
      {"a missing listing folder", nullptr, {"mill.spm", "in.cl", "out.ngc", "--listing", "nowhere/out.lis"},
       "cannot write"},
      {"a device as the output", nullptr, {"mill.spm", "in.cl", "/dev/null"}, "is not a regular file"},
      {"a definition that is no definition", [](const fs::path& d) { WriteFile(d / "bad.spm", "G00 X1\n"); },
       {"bad.spm", "in.cl", "out.ngc", "--listing", "out.lis"}, "is not a post-processor definition"},
      {"an empty definition", [](const fs::path& d) { WriteFile(d / "empty.spm", ""); },
       {"empty.spm", "in.cl", "out.ngc"}, "cannot be read"},
      {"a definition with its header and no setting",
       [](const fs::path& d) {
         WriteFile(d / "header.spm", "//This file is Brannovale Post-Processor Macro File\nnothing here\n");
       },
       {"header.spm", "in.cl", "out.ngc", "--listing", "out.lis"}, "holds no setting"},
      {"a rotary mode that does not exist", nullptr, {"mill.spm", "in.cl", "out.ngc", "--rotary", "3"}, "usage:"},
      {"a missing argument", nullptr, {"mill.spm", "in.cl"}, "usage:"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    fs::copy_file(kExamples / "linuxcnc_mill.spm", dir_ / "mill.spm");
    fs::copy_file(kExamples / "pocket.cl", dir_ / "in.cl");
    WriteFile(dir_ / "out.ngc", kOld);
    if (c.prepare) c.prepare(dir_);
    const std::set<std::string> before = Files();
    const std::string definition = ReadFile(dir_ / "mill.spm"), cl = ReadFile(dir_ / "in.cl");

    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(ReadFile(dir_ / "out.ngc"), kOld);
    EXPECT_EQ(ReadFile(dir_ / "mill.spm"), definition);
    EXPECT_EQ(ReadFile(dir_ / "in.cl"), cl);
  }
}

TEST_F(PostProgram, AFullDiskLeavesNoHalfWrittenProgram) {
  // A CL file long enough that the program outgrows the limit.
  std::string cl = ReadFile(dir_ / "in.cl");
  std::string moves = "LOADTL/1,LENGTH,50,ADJUST,1\nFEDRAT/MMPM,400\n";
  for (int i = 0; i < 2000; ++i) moves += "GOTO/" + std::to_string(i % 50) + ".000000," + std::to_string(i % 7) + ".000000,-1.000000\n";
  WriteFile(dir_ / "in.cl", moves);
  const rlim_t limit = 8192;

  // No program yet: none is left behind.
  Result r = Run({"mill.spm", "in.cl", "out.ngc", "--listing", "out.lis"}, limit);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("could not be written completely"), std::string::npos) << r.err;
  EXPECT_EQ(Files(), kInputs);

  // An existing program stays as it was.
  WriteFile(dir_ / "out.ngc", "N10 G00 X1.\n");
  r = Run({"mill.spm", "in.cl", "out.ngc"}, limit);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFile(dir_ / "out.ngc"), "N10 G00 X1.\n");
  EXPECT_EQ(Files(), With(kInputs, {"out.ngc"}));

  // Without the limit the same run succeeds and the program is whole.
  r = Run({"mill.spm", "in.cl", "out.ngc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(ReadFile(dir_ / "out.ngc").size(), static_cast<size_t>(limit));
}

TEST_F(PostProgram, AnOutputThroughALinkWritesTheFileTheLinkNames) {
  fs::create_directory(dir_ / "programs");
  WriteFile(dir_ / "programs" / "part.ngc", "old\n");
  fs::create_symlink("programs/part.ngc", dir_ / "part.ngc");
  const Result r = Run({"mill.spm", "in.cl", "part.ngc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "part.ngc"));
  EXPECT_NE(ReadFile(dir_ / "programs" / "part.ngc").find(" M2\n"), std::string::npos);
  EXPECT_EQ(Files(), With(kInputs, {"part.ngc", "programs"}));
}

TEST_F(PostProgram, ADefinitionWithCrLineEndsPostsAsTheSameDefinitionWithLf) {
  std::string definition = ReadFile(dir_ / "mill.spm");
  std::string lf, cr;
  for (size_t i = 0; i < definition.size(); ++i) {
    if (definition[i] == '\r' && i + 1 < definition.size() && definition[i + 1] == '\n') continue;
    lf += definition[i];
    cr += definition[i] == '\n' ? '\r' : definition[i];
  }
  WriteFile(dir_ / "lf.spm", lf);
  WriteFile(dir_ / "cr.spm", cr);
  const Result a = Run({"lf.spm", "in.cl", "out.ngc"});
  EXPECT_EQ(a.status, 0) << a.err;
  const std::string program = ReadFile(dir_ / "out.ngc");
  EXPECT_NE(program.find(" M2\n"), std::string::npos);
  const Result b = Run({"cr.spm", "in.cl", "out.ngc"});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(ReadFile(dir_ / "out.ngc"), program);
}

TEST_F(PostProgram, NamesThatAreNoUtf8ReachTheFileSystemByteForByte) {
  const std::string def = "d\xE9""f.spm", cl = "in-\xFC.cl", out = "out-\xFF\xFE.ngc", lis = "l\xE4st.lis";
  fs::copy_file(dir_ / "mill.spm", dir_ / def);
  fs::copy_file(dir_ / "in.cl", dir_ / cl);
  const Result r = Run({def, cl, out, "--listing", lis});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(dir_ / out).find(" M2\n"), std::string::npos);
  EXPECT_FALSE(ReadFile(dir_ / lis).empty());
  EXPECT_EQ(Files(), With(kInputs, {def, cl, out, lis}));
}

// The rotary set-up comes from the CL file: ROT5AXIS posts both axes;
// --rotary overrides it.
TEST_F(PostProgram, TheRotaryModeComesFromTheClFileUnlessTheOptionSetsIt) {
  fs::copy_file(kExamples / "five_axis.cl", dir_ / "five.cl");
  struct Case {
    std::vector<std::string> option;
    bool setup, secondary;  // a set-up block; one that turns the secondary axis too
  } cases[] = {
      {{}, true, true},
      {{"--rotary", "5"}, true, true},
      {{"--rotary", "4"}, true, true},
      {{"--rotary", "0"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option.empty() ? "from the CL file" : c.option[1]);
    std::vector<std::string> args = {"mill.spm", "five.cl", "five.ngc"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string program = ReadFile(dir_ / "five.ngc");
    EXPECT_EQ(program.find("G00 A0.") != std::string::npos, c.setup) << program;
    EXPECT_EQ(program.find("G00 A0. B0.") != std::string::npos, c.secondary) << program;
    // Five-axis moves write both angles in either mode.
    EXPECT_NE(program.find("A30. B15."), std::string::npos) << program;
  }
}

}  // namespace
