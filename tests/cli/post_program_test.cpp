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

// A normal exit fills status and leaves signal at 0; a crash fills signal and leaves status at -1.
// A test that expects exit 2 therefore fails when the poster is killed, because -1 is none of the
// exit codes it can ask for.
struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// The folder must be absolute: Run changes into the test's folder before the poster starts, and
// the test of the example programs hands it paths built from this one.
const fs::path kExamples = fs::path(QUENLOW_SOURCE_DIR) / "examples";

// Gives each test a folder of its own holding one definition and one CL file. Run starts the
// poster inside that folder, so the plain names in the argument lists resolve there, and Files
// then shows what the run added or took away. Tests that go through a table of cases empty and
// refill the folder themselves for every case.
class PostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs of the test binary apart, and the test's name keeps tests
    // apart within one run.
    dir_ = fs::temp_directory_path() / ("quenlow_post_program_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a killed run may have left a folder of this name. Its files
    // would show up in Files, and copy_file without options throws when the target exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(kExamples / "linuxcnc_mill.spm", dir_ / "mill.spm");
    fs::copy_file(kExamples / "pocket.cl", dir_ / "in.cl");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the poster in the test's folder; `limitBytes` > 0 caps the size of
  // the files it writes, as a full disk does.
  Result Run(const std::vector<std::string>& args, rlim_t limitBytes = 0) {
    // Output goes to files instead of pipes, so the parent can simply wait and no full pipe can
    // stall the poster. The child opens these paths after its chdir, so dir_ has to be absolute.
    const fs::path outFile = dir_ / ".stdout", errFile = dir_ / ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      // Any failure between fork and exec ends in 127, which no test expects, so it cannot pass
      // for an answer of the poster. _exit is used because exit would run the test program's own
      // exit handlers and flush its buffered output a second time from the child.
      if (chdir(dir_.c_str()) != 0) _exit(127);
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
      // The limit holds for each file by itself, not for their sum, and it survives the exec. It
      // also covers the captured output files, so a run under a limit must keep its messages
      // shorter than that.
      if (limitBytes > 0) {
        // The poster itself must turn the signal of writing past the limit
        // into a failed write: the test leaves it at its default.
        signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limit are equal, so an ordinary process cannot raise the soft one again.
        struct rlimit limit {limitBytes, limitBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
      // execv takes pointers to writable characters, so program and copies own the text and argv
      // only points into them. The copies are complete before the first pointer is taken; adding
      // to the vector afterwards could move the strings. No shell is involved, so names reach the
      // poster byte for byte.
      std::vector<char*> argv;
      std::string program = QUENLOW_POST_PROGRAM;
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      for (std::string& a : copies) argv.push_back(a.data());
      // execv finds the end of the list by this null pointer.
      argv.push_back(nullptr);
      // Returns only on failure, for instance when the program has not been built; the child then
      // ends with 127.
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    Result r;
    int wstatus = 0;
    // Waits without a time limit, so a poster that hangs hangs the test. After a failed fork pid
    // is -1, the block is skipped and the result keeps its status of -1.
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
      if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
      if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    }
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    // The capture files lie in the folder under test, so they must be gone before the caller lists
    // it; otherwise every exact comparison with Files would fail.
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
  }

  // The names in the test's folder.
  std::set<std::string> Files() const {
    // Folders count by their own name and are not entered, and names starting with a dot are
    // included. A temporary file the poster forgot beside its output thus shows up, but one inside
    // a subfolder does not.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// What SetUp leaves in the folder, and so what a run that writes nothing must leave there. It has
// to change together with the copies made in SetUp.
const std::set<std::string> kInputs = {"mill.spm", "in.cl"};

// Takes the set by value and adds to the copy, so kInputs itself stays as it is.
std::set<std::string> With(std::set<std::string> names, std::initializer_list<std::string> more) {
  names.insert(more.begin(), more.end());
  return names;
}

TEST_F(PostProgram, PostsTheProgramAndListingAndLeavesNoOtherFile) {
  const Result r = Run({"mill.spm", "in.cl", "out.ngc", "--listing", "out.lis"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "errors: 0, warnings: 0\n");
  // An exact comparison: a temporary file left beside the two outputs fails here just as a missing
  // listing does.
  EXPECT_EQ(Files(), With(kInputs, {"out.ngc", "out.lis"}));
  const std::string program = ReadFile(dir_ / "out.ngc");
  // M2 ends a program, so finding it as the last word of a line shows that posting ran through to
  // the end and did not stop after the first blocks.
  EXPECT_NE(program.find(" M2\n"), std::string::npos) << program;
  EXPECT_FALSE(ReadFile(dir_ / "out.lis").empty());
  // A new file gets the usual mode, not the private one of a temporary file.
  const mode_t mask = umask(0);
  // The mask can be read only by setting another, so the old one is put back at once. The poster
  // inherited the same mask through fork; with a mask of 022 the expected mode is 0666 & ~022 =
  // 0644.
  umask(mask);
  EXPECT_EQ(fs::status(dir_ / "out.ngc").permissions(), static_cast<fs::perms>(0666 & ~mask));
}

// Hostile inputs: each must end with exit 2 and its message, and leave the
// folder as it was (an existing output unchanged).
struct HostileCase {
  const char* name;
  // Builds what the case needs beyond the usual files, and is null when nothing is needed. It runs
  // before the folder is listed, so the pipe, link or folder it makes belongs to the state that
  // must survive.
  std::function<void(const fs::path& dir)> prepare;
  std::vector<std::string> args;
  // A part of the expected text on standard error, not the whole of it.
  const char* message;
};

TEST_F(PostProgram, HostileInputsAreRefusedAndLeaveTheFilesAsTheyWere) {
  // Stands in out.ngc before every case, so a poster that opens and truncates its output before
  // checking its inputs is caught by the changed content even though the list of names stays the
  // same.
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
         // The first line marks the file as a definition, so the refusal expected here is about
         // the missing settings. The bad.spm case lacks that line and expects a different message.
         WriteFile(d / "header.spm", "//This file is Brannovale Post-Processor Macro File\nnothing here\n");
       },
       {"header.spm", "in.cl", "out.ngc", "--listing", "out.lis"}, "holds no setting"},
      {"the output as a link to a file that does not exist",
       [](const fs::path& d) { fs::create_symlink("nowhere/part.ngc", d / "dangling.ngc"); },
       {"mill.spm", "in.cl", "dangling.ngc"}, "is a symbolic link to a file that does not exist"},
      {"the listing as a link to a file that does not exist",
       [](const fs::path& d) { fs::create_symlink("gone.lis", d / "dangling.lis"); },
       {"mill.spm", "in.cl", "out.ngc", "--listing", "dangling.lis"}, "is a symbolic link to a file that does not exist"},
      {"a rotary mode that does not exist", nullptr, {"mill.spm", "in.cl", "out.ngc", "--rotary", "3"}, "usage:"},
      {"a missing argument", nullptr, {"mill.spm", "in.cl"}, "usage:"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case afresh, because a link or pipe left by one case would change the list of
    // names and could alter the outcome of the next.
    fs::remove_all(dir_);
    // The folder sub has to exist for spellings such as ./sub/../in.cl: the system walks through
    // sub before it steps back, and without it the path would name nothing.
    fs::create_directories(dir_ / "sub");
    fs::copy_file(kExamples / "linuxcnc_mill.spm", dir_ / "mill.spm");
    fs::copy_file(kExamples / "pocket.cl", dir_ / "in.cl");
    WriteFile(dir_ / "out.ngc", kOld);
    if (c.prepare) c.prepare(dir_);
    // Taken after prepare and before the run, so the comparison below covers the poster's doings
    // alone.
    const std::set<std::string> before = Files();
    const std::string definition = ReadFile(dir_ / "mill.spm"), cl = ReadFile(dir_ / "in.cl");

    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Files(), before);
    // Files compares names only, so the contents are compared as well. For cases whose output is a
    // link to the definition or the CL file, the two checks that follow are the ones that would
    // show an overwritten input.
    EXPECT_EQ(ReadFile(dir_ / "out.ngc"), kOld);
    EXPECT_EQ(ReadFile(dir_ / "mill.spm"), definition);
    EXPECT_EQ(ReadFile(dir_ / "in.cl"), cl);
  }
}

TEST_F(PostProgram, AFullDiskLeavesNoHalfWrittenProgram) {
  // A CL file long enough that the program outgrows the limit.
  std::string cl = ReadFile(dir_ / "in.cl");
  // This text replaces the example CL file altogether; it loads a tool and sets a feed so that the
  // moves below can be posted.
  std::string moves = "LOADTL/1,LENGTH,50,ADJUST,1\nFEDRAT/MMPM,400\n";
  // The two remainders give every move a point different from the one before: i = 52 gives X 2, Y
  // 3 and i = 53 gives X 3, Y 4. A move that repeated its predecessor might add nothing to the
  // program, which has to grow past the limit.
  for (int i = 0; i < 2000; ++i) moves += "GOTO/" + std::to_string(i % 50) + ".000000," + std::to_string(i % 7) + ".000000,-1.000000\n";
  WriteFile(dir_ / "in.cl", moves);
  // 2000 moves pass 8192 bytes as soon as a block averages more than about 4 bytes. The CL file
  // itself is far longer than this, but the test process writes it, and the limit holds only in
  // the child.
  const rlim_t limit = 8192;

  // No program yet: none is left behind.
  Result r = Run({"mill.spm", "in.cl", "out.ngc", "--listing", "out.lis"}, limit);
  // Writing past the limit raises SIGXFSZ, whose default action kills the process. A signal of 0
  // shows that the poster lived on to see the failed write and report it.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("could not be written completely"), std::string::npos) << r.err;
  // Counts are no result of a run whose files were not written.
  EXPECT_EQ(r.out, "");
  // Neither output nor any temporary file may remain, and this includes the listing, although the
  // program is the file that was made to outgrow the limit.
  EXPECT_EQ(Files(), kInputs);

  // An existing program stays as it was.
  WriteFile(dir_ / "out.ngc", "N10 G00 X1.\n");
  // Same limit, but now there is something to lose: a poster writing straight into out.ngc would
  // have destroyed the old program by the time the write failed.
  r = Run({"mill.spm", "in.cl", "out.ngc"}, limit);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFile(dir_ / "out.ngc"), "N10 G00 X1.\n");
  EXPECT_EQ(Files(), With(kInputs, {"out.ngc"}));

  // Without the limit the same run succeeds and the program is whole.
  r = Run({"mill.spm", "in.cl", "out.ngc"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Proves that the two runs above really met the limit. If the poster's blocks ever became so
  // short that the program fitted into 8192 bytes, this line would fail and the number of moves
  // would have to go up.
  EXPECT_GT(ReadFile(dir_ / "out.ngc").size(), static_cast<size_t>(limit));
}

TEST_F(PostProgram, AnOutputThroughALinkWritesTheFileTheLinkNames) {
  fs::create_directory(dir_ / "programs");
  WriteFile(dir_ / "programs" / "part.ngc", "old\n");
  // The target is relative, so it is resolved from the folder of the link, which is also the
  // poster's working folder here.
  fs::create_symlink("programs/part.ngc", dir_ / "part.ngc");
  const Result r = Run({"mill.spm", "in.cl", "part.ngc"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Writing a temporary file and renaming it over the given name would replace the link by a plain
  // file and leave programs/part.ngc old. This check and the next one together rule that out.
  EXPECT_TRUE(fs::is_symlink(dir_ / "part.ngc"));
  EXPECT_NE(ReadFile(dir_ / "programs" / "part.ngc").find(" M2\n"), std::string::npos);
  EXPECT_EQ(Files(), With(kInputs, {"part.ngc", "programs"}));
}

TEST_F(PostProgram, ADefinitionWithCrLineEndsPostsAsTheSameDefinitionWithLf) {
  std::string definition = ReadFile(dir_ / "mill.spm");
  std::string lf, cr;
  // Makes both variants in one pass. The CR of a CR LF pair is dropped, then the LF is kept in one
  // text and turned into CR in the other: "a\r\nb" gives "a\nb" and "a\rb". The two differ in
  // their line ends alone, whichever ends the example file has.
  for (size_t i = 0; i < definition.size(); ++i) {
    if (definition[i] == '\r' && i + 1 < definition.size() && definition[i + 1] == '\n') continue;
    lf += definition[i];
    cr += definition[i] == '\n' ? '\r' : definition[i];
  }
  WriteFile(dir_ / "lf.spm", lf);
  WriteFile(dir_ / "cr.spm", cr);
  const Result a = Run({"lf.spm", "in.cl", "out.ngc"});
  EXPECT_EQ(a.status, 0) << a.err;
  // Kept in memory because the second run writes to the same output name.
  const std::string program = ReadFile(dir_ / "out.ngc");
  // Without this check two programs that are equally empty or cut short would count as equal.
  EXPECT_NE(program.find(" M2\n"), std::string::npos);
  const Result b = Run({"cr.spm", "in.cl", "out.ngc"});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(ReadFile(dir_ / "out.ngc"), program);
}

TEST_F(PostProgram, NamesThatAreNoUtf8ReachTheFileSystemByteForByte) {
  // The bytes from E4 to FF stand where UTF-8 does not allow them, so a poster that converts names
  // to Unicode and back would change or reject them. The first literal is split because f is a
  // hexadecimal digit and would otherwise be read as part of the escape.
  const std::string def = "d\xE9""f.spm", cl = "in-\xFC.cl", out = "out-\xFF\xFE.ngc", lis = "l\xE4st.lis";
  fs::copy_file(dir_ / "mill.spm", dir_ / def);
  fs::copy_file(dir_ / "in.cl", dir_ / cl);
  const Result r = Run({def, cl, out, "--listing", lis});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(dir_ / out).find(" M2\n"), std::string::npos);
  EXPECT_FALSE(ReadFile(dir_ / lis).empty());
  // Compares the names as raw bytes; a replaced or dropped byte would give an output of another
  // name.
  EXPECT_EQ(Files(), With(kInputs, {def, cl, out, lis}));
}

// Whether a program line holds a word of the axis: the letter at the start
// or after a blank, followed by a number.
bool HasAxisWord(const std::string& line, char axis) {
  // Stops one short of the end because a letter needs a character after it to be a word. "G00
  // A30." and "A-5." count for A; "MA30" does not, as no blank stands before the letter, and
  // neither does "A)". A comment holding a blank, the letter and a digit would count too.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const char next = line[i + 1];
    if (line[i] == axis && (i == 0 || line[i - 1] == ' ') &&
        ((next >= '0' && next <= '9') || next == '-' || next == '+' || next == '.')) {
      return true;
    }
  }
  return false;
}

// The rotary set-up comes from the CL file: ROT5AXIS posts both axes;
// --rotary overrides it. A mode with fewer rotary axes than the five-axis
// moves need posts none of them: each is an error, and no block carries an
// axis word the mode does not have.
TEST_F(PostProgram, TheRotaryModeComesFromTheClFileUnlessTheOptionSetsIt) {
  fs::copy_file(kExamples / "five_axis.cl", dir_ / "five.cl");
  struct Case {
    // Either empty or the option followed by its value; the trace message below reads element 1
    // whenever the list is not empty.
    std::vector<std::string> option;
    bool setup, secondary;  // a set-up block; one that turns the secondary axis too
    bool moves;             // the five-axis moves are posted
    const char* counts;
  } cases[] = {
      {{}, true, true, true, "errors: 0, warnings: 0\n"},
      {{"--rotary", "5"}, true, true, true, "errors: 0, warnings: 0\n"},
      // The five-axis set-up and the five moves are errors.
      {{"--rotary", "4"}, false, false, false, "errors: 6, warnings: 0\n"},
      // The set-up is passed over; the five moves are errors.
      {{"--rotary", "0"}, false, false, false, "errors: 5, warnings: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option.empty() ? "from the CL file" : c.option[1]);
    std::vector<std::string> args = {"mill.spm", "five.cl", "five.ngc", "--listing", "five.lis"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    const Result r = Run(args);
    const std::string program = ReadFile(dir_ / "five.ngc"), listing = ReadFile(dir_ / "five.lis");
    // Each search is compared with a flag, so a text that should be absent fails as surely as one
    // that is missing. "G00 A0." is also the beginning of "G00 A0. B0.", so a case with secondary
    // set must have setup set as well.
    EXPECT_EQ(program.find("G00 A0.") != std::string::npos, c.setup) << program;
    EXPECT_EQ(program.find("G00 A0. B0.") != std::string::npos, c.secondary) << program;
    EXPECT_EQ(program.find("A30. B15.") != std::string::npos, c.moves) << program;
    // Exit 1 means that a program was written but some records were left out, so the files are
    // read and checked in these cases too.
    EXPECT_EQ(r.status, c.moves ? 0 : 1) << r.err;
    EXPECT_EQ(r.out, c.counts);
    if (!c.moves) {
      EXPECT_NE(listing.find("Error: multi-axis GOTO not posted"), std::string::npos) << listing;
      // No block turns a rotary axis.
      std::istringstream lines(program);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(HasAxisWord(line, 'A') || HasAxisWord(line, 'B')) << line;
      }
    }
  }
}

// Inputs from which a program would be wrong: each is either refused before
// anything is written (exit 2) or posted with the records that cannot be
// posted named and counted (exit 1), never posted wrong with exit 0.
struct WrongProgramCase {
  const char* name;
  std::function<void(const fs::path& dir)> prepare;  // writes mill.spm and in.cl over the examples
  std::vector<std::string> options;
  int status;
  const char* counts;    // standard output, exactly
  // Which text is searched depends on the status: after exit 2 there is no listing, so the message
  // must be on standard error.
  const char* message;   // in standard error, or in the listing for exit 1
  std::vector<std::string> absent;   // texts the program must not hold
  std::vector<std::string> present;  // texts the program must hold
  // Compared whole, unlike message, so an unexpected extra line on standard error fails the case.
  // Cases that expect exit 2 do not use it.
  std::string err = "";              // standard error, exactly, for exit 0 and 1
};

// The example definition with one setting's value replaced.
std::function<void(const fs::path&)> Setting(const std::string& line, const std::string& value) {
  // Captures copies, because the function runs later from the table, when the strings passed in
  // are gone.
  return [line, value](const fs::path& d) {
    const std::string text = ReadFile(d / "mill.spm");
    const size_t at = text.find(line + " = ");
    // A failed ASSERT leaves only this inner function. The definition then stays unchanged and the
    // case goes on to fail on its status as well.
    ASSERT_NE(at, std::string::npos) << line;
    // The example definition ends its lines in CR LF, so the value runs up to the CR, and the line
    // end is kept with the rest: "NAME = 1\r\n" becomes "NAME = abc\r\n". If the example were
    // saved with LF alone, no CR would be found and substr would throw.
    const size_t end = text.find('\r', at);
    WriteFile(d / "mill.spm", text.substr(0, at) + line + " = " + value + text.substr(end));
  };
}

// Replaces the whole CL file, so the text must bring its own tool and feed; most cases put
// kToolAndMoves in front for that.
std::function<void(const fs::path&)> Cl(const std::string& text) {
  return [text](const fs::path& d) { WriteFile(d / "in.cl", text); };
}

const char kToolAndMoves[] =
    "LOADTL/1,LENGTH,50,ADJUST,1\nSPINDL/RPM,1200,CLW\nCOOLNT/FLOOD\nRAPID\nGOTO/0.000000,0.000000,25.000000\n"
    "FEDRAT/MMPM,400\nGOTO/10.000000,0.000000,-0.500000\n";

TEST_F(PostProgram, InputsThatWouldPostAWrongProgramAreRefusedOrNamed) {
  // 7 characters of PPRINT/ and 1016 letters make 1023. A reader taking lines in pieces of that
  // length would see the GOTO appended in the first case as a line of its own and post a plunge to
  // Z-50.
  const std::string longComment = "PPRINT/" + std::string(1016, 'A');
  std::string binary;
  // A fixed start value gives the same bytes in every run, so a failure can be repeated. The
  // arithmetic wraps at 32 bits by design, and the top byte is taken because the low bits of such
  // a generator repeat after short cycles.
  uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    binary.push_back(static_cast<char>(state >> 24));
  }
  // In the long comment case a line holds 252 characters, parentheses included, so 250 letters fit
  // between them. That is why a run of 250 must be present and one of 251 absent.
  const WrongProgramCase cases[] = {
      {"a CL line whose tail would read as a move", Cl(std::string(kToolAndMoves) + longComment + "GOTO/0,0,-50\n"),
       {}, 1, "errors: 1, warnings: 0\n", "Error: CL line 8 not posted", {"Z-50."}, {"X10. Z-0.5"}},
      {"a CL line of two megabytes", Cl(std::string(kToolAndMoves) + "PPRINT/" + std::string(2 << 20, 'B') + "\n" +
                                        "GOTO/20.000000,0.000000,-0.500000\n"),
       {}, 1, "errors: 1, warnings: 0\n", "Error: CL line 8 not posted", {"BBBB"}, {"X20."}},
      {"a comment longer than a program line", Cl(std::string(kToolAndMoves) + longComment + "\n"), {}, 0,
       "errors: 0, warnings: 1\n", "Warning: comment beyond 252 characters a line not posted",
       {std::string(251, 'A')}, {"\n(" + std::string(250, 'A') + ")\n"}},
      {"a scale factor that is text", Setting("MOTION_ScaleFactorX", "abc"), {}, 2, "",
       "line 59: the setting MOTION_ScaleFactorX = 'abc' is not a number", {}, {}},
      {"a scale factor that is NaN", Setting("MOTION_ScaleFactorZ", "NaN"), {}, 2, "",
       "the setting MOTION_ScaleFactorZ = 'NaN' is not a finite number", {}, {}},
      {"a scale factor of 0", Setting("MOTION_ScaleFactorY", "0.000000"), {}, 2, "",
       "the setting MOTION_ScaleFactorY = '0.000000' is 0", {}, {}},
      {"decimals that are NaN", Setting("MOTION_NumOfDecimalPlaces", "NaN"), {}, 2, "",
       "the setting MOTION_NumOfDecimalPlaces = 'NaN' is not a whole number", {}, {}},
      {"a negative count of decimals", Setting("FEEDRATE_NumOfDecimalPlaces", "-2"), {}, 2, "",
       "the setting FEEDRATE_NumOfDecimalPlaces = '-2' is negative", {}, {}},
      {"binary bytes as the CL file", Cl(binary), {}, 2, "", "holds nothing to post", {}, {}},
      {"a CL file of comments only", Cl("PPRINT/NOTHING TO CUT\nPARTNO/EMPTY\n"), {}, 2, "", "holds nothing to post",
       {}, {}},
      {"inches under a millimetre definition", Cl("UNITS/INCHES\n" + std::string(kToolAndMoves)), {}, 1,
       "errors: 1, warnings: 0\n",
       "Error: UNITS/INCHES not posted: the CL's numbers are inches, the moves take them as millimetres",
       {}, {}},
      {"millimetres under a millimetre definition", Cl("UNITS/MM\n" + std::string(kToolAndMoves)), {}, 0,
       "errors: 0, warnings: 0\n", "", {}, {"X10. Z-0.5"}},
      {"a cycle the definition cannot post",
       Cl(std::string(kToolAndMoves) + "CYCLE/BORE,10,CLEAR,4,IPM,60\nGOTO/60.000000,0.000000,0.000000\n"
                                       "GOTO/70.000000,0.000000,0.000000\nCYCLE/OFF\nRAPID\n"
                                       "GOTO/70.000000,0.000000,25.000000\n"),
       {}, 1, "errors: 3, warnings: 0\n", "CYCLE/BORE,10.000000,IPM,60.000000,CLEAR,4.000000",
       {"Z0.", "X60."}, {"X70. Z25."}},
      {"tool-axis moves without a rotary set-up",
       Cl("LOADTL/1,LENGTH,50,ADJUST,1\nSPINDL/RPM,1200,CLW\nCOOLNT/FLOOD\nMULTAX/ON\nRAPID\n"
          "GOTO/0.000000,0.000000,25.000000,0.000000,0.000000,1.000000\nFEDRAT/MMPM,400\n"
          "GOTO/10.000000,0.000000,-0.500000,0.000000,0.000000,1.000000\n"),
       {}, 1, "errors: 2, warnings: 1\n",
       "GOTO with tool axis not posted: the CL document has no rotary axis (a text CL file gives none: write "
       "tool-axis moves as GOTO4AX or GOTO5AX under a ROT4AXIS or ROT5AXIS set-up)",
       {"X10."}, {"T1 M6", "S1200 M3", "M8"},
       "quenlow-post: 2 tool-axis moves (GOTO/x,y,z,i,j,k) not posted: a text CL file gives no rotary axis to turn "
       "the tool about; write them as GOTO4AX or GOTO5AX under a ROT4AXIS or ROT5AXIS set-up\n"},
      {"one tool-axis move among plain moves",
       Cl(std::string(kToolAndMoves) + "GOTO/20.000000,0.000000,-0.500000,0.600000,0.000000,0.800000\n"
                                       "GOTO/30.000000,0.000000,-0.500000\n"),
       {}, 1, "errors: 1, warnings: 0\n", "GOTO with tool axis not posted", {"X20."}, {"X10. Z-0.5", "X30."},
       "quenlow-post: 1 tool-axis move (GOTO/x,y,z,i,j,k) not posted: a text CL file gives no rotary axis to turn "
       "the tool about; write them as GOTO4AX or GOTO5AX under a ROT4AXIS or ROT5AXIS set-up\n"},
      {"a GOTO with a seventh number",
       Cl(std::string(kToolAndMoves) + "GOTO/20.000000,0.000000,-0.500000,0,0,1,7\nGOTO/30.000000,0.000000,-0.500000\n"),
       {}, 1, "errors: 1, warnings: 0\n",
       "Error: CL line 8 not posted: a GOTO holds at most six numbers (x,y,z,i,j,k)", {"X20."}, {"X30."}},
  };
  for (const WrongProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(kExamples / "linuxcnc_mill.spm", dir_ / "mill.spm");
    fs::copy_file(kExamples / "pocket.cl", dir_ / "in.cl");
    // Overwrites one of the two files just copied; the other stays as the example has it, so one
    // input at a time is at fault.
    c.prepare(dir_);
    std::vector<std::string> args = {"mill.spm", "in.cl", "out.ngc", "--listing", "out.lis"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.counts);
    // A refusal must come before anything is written, so there is no program or listing to look
    // into and the remaining checks are skipped.
    if (c.status == 2) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(Files(), kInputs);
      continue;
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Files(), With(kInputs, {"out.ngc", "out.lis"}));
    const std::string program = ReadFile(dir_ / "out.ngc"), listing = ReadFile(dir_ / "out.lis");
    EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    // The absent texts come from the records that must not be posted, the present ones from their
    // neighbours: leaving out a bad record must not take the good moves around it along.
    for (const std::string& text : c.absent) EXPECT_EQ(program.find(text), std::string::npos) << text << "\n" << program;
    for (const std::string& text : c.present) EXPECT_NE(program.find(text), std::string::npos) << text << "\n" << program;
    // The listing is text: no raw control byte of the input reaches it.
    for (const char ch : listing) EXPECT_TRUE(ch == '\n' || ch == '\t' || static_cast<unsigned char>(ch) >= 0x20);
  }
}

// The programs in examples/ are what the poster writes for their CL files,
// byte for byte: a change of the poster's output shows here first.
TEST_F(PostProgram, ExampleProgramsAreWhatThePosterWrites) {
  const struct {
    const char* cl;
    const char* definition;
    const char* program;
  } cases[] = {
      {"arc_cycle_4axis.cl", "fanuc_mill.spm", "arc_cycle_4axis_fanuc.nc"},
      {"arc_cycle_4axis.cl", "linuxcnc_mill.spm", "arc_cycle_4axis_linuxcnc.ngc"},
      {"contour_cutcom.cl", "fanuc_mill.spm", "contour_cutcom_fanuc.nc"},
      {"contour_cutcom.cl", "linuxcnc_mill.spm", "contour_cutcom_linuxcnc.ngc"},
      {"drilled_plate.cl", "fanuc_mill.spm", "drilled_plate_fanuc.nc"},
      {"drilled_plate.cl", "linuxcnc_mill.spm", "drilled_plate_linuxcnc.ngc"},
      {"five_axis.cl", "fanuc_mill.spm", "five_axis_fanuc.nc"},
      {"five_axis.cl", "linuxcnc_mill.spm", "five_axis_linuxcnc.ngc"},
      {"turned_shaft.cl", "linuxcnc_lathe.spm", "turned_shaft_linuxcnc.ngc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Definition and CL file are read in place from the examples folder, while the output goes
    // into the test's folder, so the run cannot overwrite the program it is compared with.
    const Result r = Run({(kExamples / c.definition).string(), (kExamples / c.cl).string(), "out.nc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "errors: 0, warnings: 0\n");
    const std::string expected = ReadFile(kExamples / c.program);
    // Stops the test if the stored program is empty, since an empty output would otherwise match
    // it.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadFile(dir_ / "out.nc"), expected);
  }
}

TEST_F(PostProgram, BinaryBytesAmongStatementsAreListedEscaped) {
  // The literal is split after 1B because the letter B is a hexadecimal digit and would be
  // swallowed by the escape.
  WriteFile(dir_ / "in.cl", std::string(kToolAndMoves) + "PPRINT/A\x01\x1B" "B\x7F\n");
  const Result r = Run({"mill.spm", "in.cl", "out.ngc", "--listing", "out.lis"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The doubled backslashes stand for single ones: the listing must show the four characters \x01
  // in place of the byte. 7F is included because it is a control byte too, though it lies above
  // the range below 20 where the others are.
  EXPECT_NE(ReadFile(dir_ / "out.lis").find("PPRINT/A\\x01\\x1BB\\x7F"), std::string::npos) << ReadFile(dir_ / "out.lis");
}

TEST_F(PostProgram, HelpPrintsTheUsageWithExitCodesAndEnvironment) {
  // Help that was asked for goes to standard output with exit 0; the wrong argument lists among
  // the hostile cases get the usage on standard error with exit 2.
  const Result r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* text : {"usage: quenlow-post DEFINITION.spm INPUT.cl OUTPUT", "Exit status:", "  2  nothing posted",
                           "QJPOST_DOT_CHAR", "ZELTPOST_SETUPBEFORETOOLCHANGE"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(Files(), kInputs);
}

TEST_F(PostProgram, TheListingSaysOnceHowLongRapidHolds) {
  const Result r = Run({"mill.spm", "in.cl", "out.ngc", "--listing", "out.lis"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listing = ReadFile(dir_ / "out.lis");
  // The statement is part of the searched text, so the note must stand directly under a RAPID and
  // not just somewhere in the listing.
  const std::string note = "RAPID\n\t\tNote: RAPID stays in force until the next FEDRAT\n";
  const size_t at = listing.find(note);
  // Must be an ASSERT, because the next search starts from this position; with npos the sum would
  // wrap round to a small number and the search would begin near the top.
  ASSERT_NE(at, std::string::npos) << listing;
  EXPECT_EQ(listing.find("Note: RAPID", at + note.size()), std::string::npos);
}

}  // namespace
