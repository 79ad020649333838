// quenlow-post DEFINITION.spm INPUT.cl OUTPUT [--listing FILE] [--rotary 0|4|5]
//
// Posts a text CL file with a post-processor definition, as the kernel's host
// does: reads the CL file, opens a posting session, runs it, writes the
// program end and closes the session. Prints the error and warning counts.
// Exit status: 0 no errors, 1 the listing counts errors, 2 nothing could be
// posted (bad arguments, unreadable definition or CL file, a CL file with
// nothing to post, output not writable, an output that is one of the inputs).
//
// The program and the listing are written to temporary files beside their
// targets and take the targets' names only when complete, so that a failure
// part-way leaves no half-written program and an existing file unchanged.
// File names pass from the command line to the file system byte for byte.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "base/tol.h"
#include "cls/CLS.h"
#include "post/PostOwners.h"
#include "post/PostRun.h"
#include "post/PostSession.h"
#include "post/QlwCheck.h"
#include "post/QlwTabUtil.h"
#include "post/qlw.h"

namespace {

// Bytes buffered for each written file.
constexpr size_t kOutputBuffer = size_t{1} << 20;

// PostRun's rotary modes.
enum RotaryMode : int { kRotaryNone = 0, kRotaryFourAxis = 1, kRotaryFiveAxis = 2, kRotaryFromClFile = -1 };

const char kUsage[] =
    "usage: quenlow-post DEFINITION.spm INPUT.cl OUTPUT [--listing FILE] [--rotary 0|4|5]\n"
    "\n"
    "Posts the text CL file INPUT.cl with the post-processor definition into the\n"
    "program OUTPUT, and the listing into FILE.\n"
    "  --rotary 0|4|5  rotary axes of the machine (default: 5 when the CL file\n"
    "                  holds a ROT5AXIS set-up, 4 for ROT4AXIS, else 0)\n"
    "\n"
    "Exit status:\n"
    "  0  posted without errors\n"
    "  1  posted; the listing counts errors (records that were not posted)\n"
    "  2  nothing posted: bad arguments, a definition or CL file that cannot be\n"
    "     read or holds nothing to post, an output that cannot be written\n"
    "\n"
    "Environment:\n"
    "  QJPOST_DOT_CHAR                 decimal point character of the program\n"
    "  QJPOST_ZSCALEFACTOR             factor applied to every Z\n"
    "  QJPOST_ANGLE_MODAL              rotary angles are written only when they change\n"
    "  QJPOST_ZOFFSETBYTOOLLENGTH      Z is offset by the tool length\n"
    "  ZELTPOST_SETUPBEFORETOOLCHANGE  the rotary set-up goes before the tool change\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "quenlow-post: %s\n", message.c_str());
  return 2;
}

std::string Quoted(const char* path) { return std::string("'") + path + "'"; }

// Which file a name denotes: device and inode after following links; for a
// file still to be made, its folder's and its own name, so that two
// spellings of one new file compare equal too.
struct FileIdentity {
  bool exists = false;
  bool folderKnown = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // last part of the path, for a file still to be made
};

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    return id;
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  id.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (stat(folder.c_str(), &info) == 0) {
    id.folderKnown = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
  }
  return id;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.device == b.device && a.inode == b.inode;
  return a.folderKnown && b.folderKnown && a.device == b.device && a.inode == b.inode && a.name == b.name;
}

// An input must be a regular file: a device never ends, a pipe or socket
// cannot be read twice. Empty when it is, else why not.
std::string InputProblem(const char* path, const char* what) {
  struct stat info {};
  if (stat(path, &info) != 0) return std::string("cannot read ") + what + " " + Quoted(path) + ": " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return std::string(what) + " " + Quoted(path) + " is not a regular file";
  return {};
}

// Why a definition yields nothing to post with, or empty when it reads.
std::string DefinitionProblem(const std::u16string& name, const char* path) {
  int32_t cannotOpen = 1, cannotRead = 1, notDefinition = 1;
  QlwCheckHeader(name.c_str(), &cannotOpen, &cannotRead, &notDefinition);
  if (cannotOpen != 0 || cannotRead != 0) return Quoted(path) + " cannot be read";
  if (notDefinition != 0) return Quoted(path) + " is not a post-processor definition (its first line is no definition header)";
  const PostDefinitionPtr def = PostMakeDefinition();
  if (!def) return "out of memory";
  QlwSetDefaults(def.get());
  int32_t settings = 0;
  const int32_t rc = QlwReadDefinitionCounted(name.c_str(), 1, def.get(), &settings);
  if (rc != QLW_READ_CURRENT && rc != QLW_READ_OLD_VERSION) {
    return Quoted(path) + " is not a readable post-processor definition (a macro block is cut off or memory ran out)";
  }
  if (settings == 0) return Quoted(path) + " holds no setting of a post-processor definition";
  // A number that does not read would be posted as 0 in every block.
  QlwBadNumber_t bad;
  const int32_t found = QlwFindBadNumber(name.c_str(), &bad);
  if (found < 0) return Quoted(path) + " cannot be read";
  if (found > 0) {
    return Quoted(path) + " line " + std::to_string(bad.line) + ": the setting " + bad.setting + " = '" + bad.value +
           "' " + bad.problem + "; nothing is posted with a definition whose numbers do not read";
  }
  return {};
}

// A file written under a temporary name beside its target and renamed onto
// it when complete.
struct PendingFile {
  std::string target;  // where the file goes: the file a link points to, when it is one
  std::string temporary;
  FILE* file = nullptr;
  // The stream's buffer: the C library sizes a buffer it allocates itself
  // by the file system's block (4 KiB), whatever size is asked for.
  // It outlives the stream: Finish and Discard close the stream first.
  std::unique_ptr<char[]> buffer;
};

// The name the finished file takes: through links to the file they point to,
// so that a link to the output stays a link.
std::string FinalTarget(const char* path) {
  struct stat info {};
  if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    char* resolved = realpath(path, nullptr);
    if (resolved != nullptr) {
      std::string out = resolved;
      std::free(resolved);
      return out;
    }
  }
  return path;
}

// A symbolic link whose file does not exist: writing through it would make
// a file wherever it points, replacing it would destroy the link.
bool DanglingLink(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 && S_ISLNK(info.st_mode) && stat(path, &info) != 0;
}

// Creates the temporary file; empty on success, else why not.
std::string Begin(const char* path, PendingFile* pending) {
  if (DanglingLink(path)) return Quoted(path) + " is a symbolic link to a file that does not exist";
  pending->target = FinalTarget(path);
  struct stat info {};
  const bool exists = stat(pending->target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return Quoted(path) + " is not a regular file";
  const size_t slash = pending->target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : pending->target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? pending->target : pending->target.substr(slash + 1);
  std::string pattern = folder + "." + base + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return "cannot write " + Quoted(path) + ": " + std::strerror(errno);
  pending->temporary = pattern;
  // The finished file gets the mode the target has, or a new file's mode.
  mode_t mode = 0666;
  if (exists) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    return "cannot write " + Quoted(path) + ": " + std::strerror(error);
  }
  pending->file = fdopen(fd, "wb");
  if (pending->file == nullptr) {
    const int error = errno;
    close(fd);
    return "cannot write " + Quoted(path) + ": " + std::strerror(error);
  }
  // Programs of millions of blocks go out in large writes.
  pending->buffer = std::make_unique_for_overwrite<char[]>(kOutputBuffer);
  std::setvbuf(pending->file, pending->buffer.get(), _IOFBF, kOutputBuffer);
  return {};
}

// Flushes and closes the file; false when any write or the close failed.
bool Finish(PendingFile* pending) {
  if (pending->file == nullptr) return true;
  bool ok = std::fflush(pending->file) == 0 && std::ferror(pending->file) == 0;
  ok = fsync(fileno(pending->file)) == 0 && ok;
  ok = std::fclose(pending->file) == 0 && ok;
  pending->file = nullptr;
  return ok;
}

void Discard(PendingFile* pending) {
  if (pending->file != nullptr) std::fclose(pending->file);
  pending->file = nullptr;
  if (!pending->temporary.empty()) unlink(pending->temporary.c_str());
  pending->temporary.clear();
}

bool Commit(PendingFile* pending) {
  if (pending->temporary.empty()) return true;
  if (rename(pending->temporary.c_str(), pending->target.c_str()) != 0) return false;
  pending->temporary.clear();
  return true;
}

// Rotary mode the CL file asks for: five-axis when it holds a ROT5AXIS
// set-up or a move with two rotary angles (GOTO5AX), four-axis for ROT4AXIS
// or a move with one (GOTO4AX, a GOTO with tool axis), none otherwise.
int RotaryModeOf(const ClsDocument_t* doc) {
  int mode = kRotaryNone;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return mode;
  do {
    if (r->type == CLS_REC_ROTAXIS && r->payload != nullptr) {
      const auto* a = static_cast<const ClsRotAxis_t*>(r->payload);
      if (a->secondary == 1) return kRotaryFiveAxis;
      mode = kRotaryFourAxis;
    } else if (r->type == CLS_REC_GOTO_MULTIAXIS && r->payload != nullptr) {
      if ((static_cast<const ClsGotoMultiAxis_t*>(r->payload)->moveFlags & 1) != 0) return kRotaryFiveAxis;
      mode = kRotaryFourAxis;
    } else if (r->type == CLS_REC_GOTO_AXIS) {
      mode = kRotaryFourAxis;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return mode;
}

// Owns what the run holds, so that every way out releases it: the files
// first, then the session (closed when open), then the document.
struct Run {
  ClsDocumentPtr doc;
  PostSessionGuard session;
  PendingFile program;
  PendingFile listing;

  ~Run() {
    Discard(&program);
    Discard(&listing);
    if (session.IsOpen()) {
      // The session's close appends to its files by name: none of them may
      // be made or touched on the way out of a failed run.
      session->Names->Name[POST_NAME_PROGRAM][0] = 0;
      session->Names->Name[POST_NAME_LISTING][0] = 0;
    }
  }
};

// A CL file from which no move and no tool could be read (an empty file, a
// binary one, another kind of text) has nothing to post.
bool HasSomethingToPost(const ClsDocument_t* doc) {
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return false;
  do {
    if (ClsIsMotionType(r->type) || r->type == CLS_REC_CYCLE || r->type == CLS_REC_THREAD) return true;
    if (r->type == CLS_REC_COMMAND && r->payload != nullptr &&
        UStrCompare(static_cast<const ClsCommand_t*>(r->payload)->major, u"LOADTL") == 0) {
      return true;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return false;
}

// The records of a CL file take about twice its size in small heap blocks,
// and the first touch of every fresh page of them is a page fault: for a
// million moves twenty thousand of them, a fifth of the run on a virtual
// machine. For a large file the heap is grown once by what its records will
// take, that stretch is marked for huge pages (512 times fewer faults where
// the system grants them) and given back to the heap unused, so that the
// records fill it. Nothing the program writes depends on it.
void PrepareHeapFor(const char* clPath) {
  struct stat info {};
  if (stat(clPath, &info) != 0 || !S_ISREG(info.st_mode)) return;
  constexpr size_t kWorthIt = size_t{8} << 20;
  constexpr size_t kPiece = size_t{16} << 20;  // under the largest threshold of mapped blocks
  constexpr size_t kMost = size_t{2} << 30;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const size_t file = static_cast<size_t>(info.st_size);
  if (file < kWorthIt) return;
  const size_t want = file / 2 * 5 < kMost ? file / 2 * 5 : kMost;
  // Pieces come from the heap's own end (not mapped apart), and what is
  // freed stays with the heap.
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPiece + 4096)) == 0) return;
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMost < size_t{INT_MAX} ? kMost : size_t{INT_MAX}));
  void* pieces[kMost / kPiece + 1] = {};
  size_t count = 0;
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (size_t got = 0; got < want && count < sizeof pieces / sizeof pieces[0]; got += kPiece) {
    void* p = std::malloc(kPiece);
    if (p == nullptr) break;
    pieces[count++] = p;
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at < low) low = at;
    if (at + kPiece > high) high = at + kPiece;
  }
  const uintptr_t begin = (low + kHugePage - 1) / kHugePage * kHugePage, end = high / kHugePage * kHugePage;
  // Only a stretch the pieces fill without a gap is marked.
  if (count > 0 && end > begin && high - low <= count * (kPiece + 64)) {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  while (count > 0) std::free(pieces[--count]);
}

// Tool-axis moves (GOTO/x,y,z,i,j,k) of a document without a rotary axis,
// which the run cannot post.
long UnpostableToolAxisMoves(const ClsDocument_t* doc) {
  const Vec3_t& axis = doc->rotaryAxis;
  if (axis.x * axis.x + axis.y * axis.y + axis.z * axis.z > kTolProduct) return 0;
  long count = 0;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return 0;
  do {
    if (r->type == CLS_REC_GOTO_AXIS) ++count;
    r = ClsNext(r);
  } while (r != doc->records);
  return count;
}

bool SetName(char16_t* dst, const std::u16string& name) {
  return name.size() < static_cast<size_t>(POST_NAME_SIZE) && UStrCopyBounded(dst, POST_NAME_SIZE, name.c_str()) == name.size();
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit then fails the write, which the write checks report,
  // instead of killing the poster with its temporary files left behind.
  signal(SIGXFSZ, SIG_IGN);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  const char* defPath = nullptr;
  const char* clPath = nullptr;
  const char* outPath = nullptr;
  const char* listPath = nullptr;
  int rotary = kRotaryFromClFile;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--listing") == 0) {
      if (i + 1 >= argc || listPath != nullptr) return Usage();
      listPath = argv[++i];
    } else if (std::strcmp(argv[i], "--rotary") == 0) {
      if (i + 1 >= argc || rotary != kRotaryFromClFile) return Usage();
      const std::string value = argv[++i];
      if (value == "0") rotary = kRotaryNone;
      else if (value == "4") rotary = kRotaryFourAxis;
      else if (value == "5") rotary = kRotaryFiveAxis;
      else return Usage();
    } else if (positional == 0) {
      defPath = argv[i], ++positional;
    } else if (positional == 1) {
      clPath = argv[i], ++positional;
    } else if (positional == 2) {
      outPath = argv[i], ++positional;
    } else {
      return Usage();
    }
  }
  if (positional != 3 || defPath[0] == 0 || clPath[0] == 0 || outPath[0] == 0 ||
      (listPath != nullptr && listPath[0] == 0)) {
    return Usage();
  }

  // Inputs first: nothing is created before they are known to be files.
  for (const auto& [path, what] : {std::pair{defPath, "definition"}, std::pair{clPath, "CL file"}}) {
    const std::string problem = InputProblem(path, what);
    if (!problem.empty()) return Fail(problem);
  }
  // An output that is an input would destroy it; a listing that is the
  // program would be written into it.
  const FileIdentity definitionId = IdentityOf(defPath), clId = IdentityOf(clPath), outId = IdentityOf(outPath);
  if (SameFile(outId, definitionId)) return Fail("the output " + Quoted(outPath) + " is the definition");
  if (SameFile(outId, clId)) return Fail("the output " + Quoted(outPath) + " is the CL file");
  if (listPath != nullptr) {
    const FileIdentity listId = IdentityOf(listPath);
    if (SameFile(listId, definitionId)) return Fail("the listing " + Quoted(listPath) + " is the definition");
    if (SameFile(listId, clId)) return Fail("the listing " + Quoted(listPath) + " is the CL file");
    if (SameFile(listId, outId)) return Fail("the listing " + Quoted(listPath) + " is the output");
  }

  Run run;
  if (run.session.CreateNames() != 0) return Fail("out of memory");
  PostSessionNames_t* names = run.session->Names;
  const std::u16string definitionName = UStrFromSystemPath(defPath);
  if (!SetName(names->Name[POST_NAME_DEFINITION], definitionName) ||
      !SetName(names->Name[POST_NAME_PROGRAM], UStrFromSystemPath(outPath)) ||
      (listPath != nullptr && !SetName(names->Name[POST_NAME_LISTING], UStrFromSystemPath(listPath)))) {
    return Fail("file name too long");
  }

  const std::u16string clName = UStrFromSystemPath(clPath);
  PrepareHeapFor(clPath);
  run.doc.reset(PostOpenClFile(clName.c_str()));
  if (run.doc == nullptr) return Fail("cannot read CL file " + Quoted(clPath));
  if (!HasSomethingToPost(run.doc.get())) {
    return Fail("the CL file " + Quoted(clPath) + " holds nothing to post: no move and no tool could be read from it");
  }
  if (rotary == kRotaryFromClFile) rotary = RotaryModeOf(run.doc.get());
  // Counted before the run, which may change the document's records.
  const long toolAxis = UnpostableToolAxisMoves(run.doc.get());

  const std::string definitionProblem = DefinitionProblem(definitionName, defPath);
  if (!definitionProblem.empty()) return Fail(definitionProblem);
  if (run.session.Open() != 0) return Fail(Quoted(defPath) + " is not a readable post-processor definition");

  std::string problem = Begin(outPath, &run.program);
  if (problem.empty() && listPath != nullptr) problem = Begin(listPath, &run.listing);
  if (!problem.empty()) return Fail(problem);
  // The session took the output's name for the program's variables; its
  // closing counts go to the files being written.
  const std::u16string programTemporary = UStrFromSystemPath(run.program.temporary.c_str());
  const std::u16string listingTemporary = UStrFromSystemPath(run.listing.temporary.c_str());
  if (!SetName(names->Name[POST_NAME_PROGRAM], programTemporary) ||
      !SetName(names->Name[POST_NAME_LISTING], listingTemporary)) {
    return Fail("file name too long");
  }
  PostSessionAddToolName(&run.session.Session(), run.doc->toolName);

  bool ran = false;
  {
    ArrayPtr_t* made = nullptr;
    const ErrorKind created = ArrayPtrCreate(1, 1, &made);
    const ArrayPtrPtr documents(made);
    if (created == 0 && ArrayPtrAdd(run.doc.get(), documents.get()) == 0) {
      PostSession_t& session = run.session.Session();
      PostRun(&session, documents.get(), rotary, 0, session.Definition, &session.Variables, run.program.file,
              run.listing.file);
      PostEmitProgramEnd(session.Definition, &session.Variables, run.program.file, run.listing.file);
      ran = true;
    }
  }
  // Both files are closed whatever the first close says.
  const bool programWritten = Finish(&run.program);
  const bool listingWritten = Finish(&run.listing);

  TabEntry_t* errorsVar = PostSessionSlot(TABSLOT_TRANS_ERROR);
  TabEntry_t* warningsVar = PostSessionSlot(TABSLOT_TRANS_WARNING);
  const int errors = errorsVar != nullptr ? errorsVar->IntValue : 0;
  const int warnings = warningsVar != nullptr ? warningsVar->IntValue : 0;
  const int closed = run.session.Close();

  if (!ran) return Fail("out of memory");
  if (!programWritten || closed < 0) {
    return Fail("the program " + Quoted(outPath) + (listPath != nullptr ? " or the listing " + Quoted(listPath) : "") +
                " could not be written completely");
  }
  if (!listingWritten) return Fail("the listing " + Quoted(listPath) + " could not be written completely");
  if (!Commit(&run.program)) return Fail("cannot write " + Quoted(outPath) + ": " + std::strerror(errno));
  if (!Commit(&run.listing)) return Fail("cannot write " + Quoted(listPath) + ": " + std::strerror(errno));
  std::printf("errors: %d, warnings: %d\n", errors, warnings);
  if (toolAxis > 0) {
    // Without a listing the count above would be all the user learns.
    std::fprintf(stderr,
                 "quenlow-post: %ld tool-axis move%s (GOTO/x,y,z,i,j,k) not posted: a text CL file gives no rotary "
                 "axis to turn the tool about; write them as GOTO4AX or GOTO5AX under a ROT4AXIS or ROT5AXIS "
                 "set-up\n",
                 toolAxis, toolAxis == 1 ? "" : "s");
  }
  return errors > 0 ? 1 : 0;
}
