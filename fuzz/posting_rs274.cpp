// Posting judged by LinuxCNC's interpreter: the input drives a generator of CL
// programs of the kinds users post (moves with 2, 6 or 12 decimals, XY arcs
// with ends on, a little off and far off their circle and of radius 0,
// drilling cycles and a cycle no definition posts, UNITS statements and inch
// CL under MODE/UNIT, feeds and tool numbers of every sign, a four-axis
// set-up with its moves and now and then a five-axis move it cannot post,
// comments with parentheses and of any length, lines too long to be a
// statement, text in number fields). Each program is posted with
// examples/linuxcnc_mill.spm, once as written and once spelled as users'
// files spell it (indented, blanks around "/" and after commas, CR LF, a
// byte-order mark; every other input while fuzzing, every seed and
// reproducer in the replay): both post the same program, byte for byte. The run
// reports an error exactly when the program holds something that cannot be
// posted; a run without errors is read by rs274 (when it is installed; one
// run in 64 while fuzzing, every seed and reproducer in the replay), and
// every position the interpreter reaches must be one the CL file gives (a
// move's end, a point on an arc's circle, a hole's starting, clearance or
// bottom level), every CL move reached in order, within the program's
// resolution. The memory-safety targets cannot make this check: it catches
// programs that are well formed and wrong.
//
// libFuzzer: -max_len=600
// Libraries: qlw_post
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/UStr.h"
#include "base/array.h"
#include "cls/CLS.h"
#include "post/PostRun.h"
#include "post/PostSession.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzPostSession.h"
#include "support/FuzzSmallQuarantine.h"
#include "tests/support/cl_spelling.h"

namespace {

// One input in this many of those that post without errors is read by the
// interpreter while fuzzing; every seed and reproducer in the replay.
constexpr uint32_t kInterpreterShare = 64;
// One input in this many is posted a second time, spelled as users' files
// spell it, while fuzzing; every seed and reproducer in the replay.
constexpr uint32_t kSpellingShare = 2;

// The example definition writes four decimals.
constexpr double kResolution = 0.5e-4 + 1e-9;
constexpr double kPi = 3.14159265358979323846;

struct Position {
  double x, y, z;
  double a;  // NaN: any
};

struct Circle {
  double cx, cy, z, r;
};

// What a generated program allows the interpreter to reach.
struct Judge {
  std::vector<Position> moves;    // in order, each must be reached
  std::vector<Position> allowed;  // further positions that may be reached
  std::vector<Circle> circles;    // points on these may be reached
  bool error = false;             // the program holds something that cannot be posted
};

bool Near(double a, double b) { return std::fabs(a - b) <= kResolution; }

// The input as a source of choices; past its end every choice is the lowest.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Int(int lo, int hi) {
    const unsigned span = static_cast<unsigned>(hi - lo) + 1;
    unsigned v = Byte();
    if (span > 256) v = v << 8 | Byte();
    return lo + static_cast<int>(v % span);
  }
  double Real(double lo, double hi) { return lo + (hi - lo) * ((Byte() << 8 | Byte()) / 65535.0); }
  bool More() const { return at_ < size_; }

 private:
  unsigned Byte() { return at_ < size_ ? data_[at_++] : 0u; }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class Generator {
 public:
  explicit Generator(Choices* c) : c_(*c) {}

  // The program in its plain spelling; Spelled() gives it as users' files
  // spell it.
  const std::string& Program(Judge* judge) {
    judge_ = judge;
    // Room for a program of 40 statements, so that neither text grows step
    // by step.
    text_.reserve(4096);
    spelled_.reserve(4096);
    line_.reserve(1024);
    judge_->moves.reserve(64);
    spelled_ = c_.Int(0, 1) == 0 ? "\xEF\xBB\xBF" : "";
    Line("PARTNO/FUZZED");
    switch (c_.Int(0, 9)) {
      case 0: Line("UNITS/MM"); break;
      case 1:
        Line("UNITS/INCHES");  // the definition posts millimetres
        judge_->error = true;
        break;
      case 2:
      case 3:
        // Inch CL converted by MODE/UNIT, the two statements in either order.
        Line(c_.Int(0, 1) == 0 ? "UNITS/INCHES\nMODE/UNIT,1" : "MODE/UNIT,1\nUNITS/INCHES");
        scale_ = 25.4;
        break;
      case 4:
        Line("MODE/UNIT,1");
        scale_ = 25.4;
        break;
      default: break;
    }
    Line("LOADTL/1,LENGTH,50,ADJUST,1");
    Line("SPINDL/RPM," + std::to_string(c_.Int(500, 9000)) + ",CLW");
    Line("COOLNT/FLOOD");
    Line("RAPID");
    Move(c_.Real(-50, 50), c_.Real(-50, 50), 25.0);
    Line("FEDRAT/MMPM," + std::to_string(c_.Int(50, 2000)));
    if (c_.Int(0, 4) == 0) {
      Line("ROT4AXIS/0.000000,CLW");
      rotary_ = true;
    }
    for (int i = 0; i < 40 && c_.More(); ++i) {
      switch (c_.Int(0, 14)) {
        case 0: Arc(); break;
        case 1: Cycle(); break;
        case 2: Comment(); break;
        case 3:
          if (c_.Int(0, 3) == 0) Unreadable();
          break;
        case 4:
          if (rotary_) RotaryMove();
          break;
        case 5: Feed(); break;
        case 6: Tool(); break;
        default: Move(c_.Real(-80, 80), c_.Real(-80, 80), c_.Real(-10, 20)); break;
      }
    }
    Line("RAPID");
    Move(x_, y_, 50.0);
    return text_;
  }

  int RotaryMode() const { return rotary_ ? 1 : 0; }
  const std::string& Spelled() const { return spelled_; }

 private:
  std::string Num(double v) {
    char buf[64];
    switch (c_.Int(0, 3)) {
      case 0: std::snprintf(buf, sizeof buf, "%.12f", v); break;
      case 1: std::snprintf(buf, sizeof buf, "%.2f", v); break;
      default: std::snprintf(buf, sizeof buf, "%.6f", v); break;
    }
    return buf;
  }
  static double Read(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

  // A line (or lines) of the program, in both spellings.
  void Line(std::string_view lines) {
    text_.append(lines);
    text_.push_back('\n');
    ClRespellLinesInto(&spelled_, lines, [this](int lo, int hi) { return c_.Int(lo, hi); });
  }

  // A position of the CL file as the program gives it (millimetres).
  Position At(double x, double y, double z, double a = std::nan("")) const {
    return {x * scale_, y * scale_, z * scale_, a};
  }

  void Move(double x, double y, double z) {
    const std::string sx = Num(x), sy = Num(y), sz = Num(z);
    line_.assign("GOTO/").append(sx).append(",").append(sy).append(",").append(sz);
    Line(line_);
    x_ = Read(sx), y_ = Read(sy), z_ = Read(sz);
    judge_->moves.push_back(At(x_, y_, z_));
  }

  // Feeds of every sign: one of 0 or below is an error (-1 is the CL's
  // rapid, not generated here); above the definition's highest it is clamped.
  void Feed() {
    const int kind = c_.Int(0, 15);
    if (kind == 0) {
      Line("FEDRAT/MMPM," + Num(-c_.Real(1.5, 500)));
      judge_->error = true;
    } else if (kind == 1) {
      Line(c_.Int(0, 1) == 0 ? "FEDRAT/0" : "FEDRAT/MMPM,0");
      judge_->error = true;
    } else {
      Line("FEDRAT/MMPM," + Num(c_.Real(10, kind == 2 ? 20000 : 2000)));
    }
  }

  // Tool numbers of every sign: below 0 or with a fraction they are errors.
  void Tool() {
    const int kind = c_.Int(0, 13);
    if (kind == 0) {
      Line("LOADTL/-" + std::to_string(c_.Int(1, 9)) + ",LENGTH,50");
      judge_->error = true;
    } else if (kind == 1) {
      Line("LOADTL/" + std::to_string(c_.Int(1, 9)) + "." + std::to_string(c_.Int(1, 9)) + ",LENGTH,50");
      judge_->error = true;
    } else {
      const std::string n = std::to_string(c_.Int(1, 5));
      Line("LOADTL/" + n + (kind % 2 == 0 ? ".000000" : "") + ",LENGTH,50,ADJUST," + n);
    }
  }

  void RotaryMove() {
    if (c_.Int(0, 5) == 0) {
      // Two rotary angles on a four-axis machine: not posted.
      Line("GOTO5AX/" + Num(x_) + "," + Num(y_) + "," + Num(z_) + ",10.000000,CLW,20.000000,CLW");
      judge_->error = true;
      return;
    }
    const double angle = std::round(c_.Real(-90, 90));
    const std::string sx = Num(c_.Real(-50, 50)), sz = Num(c_.Real(0, 20));
    Line("GOTO4AX/" + sx + ",0.000000," + sz + "," + Num(angle) + ",CCLW");
    x_ = Read(sx), y_ = 0.0, z_ = Read(sz);
    judge_->moves.push_back(At(x_, y_, z_, angle));
  }

  // An arc in the XY plane from where the tool is, at most about half a turn,
  // centre and end with six decimals as CL writers print them; now and then
  // its end is a little off its circle (taken), far off it or its radius is
  // 0 (errors).
  void Arc() {
    const int kind = c_.Int(0, 19);
    if (kind == 0) {
      Line("CIRCLE/" + Num(x_) + "," + Num(y_) + "," + Num(z_) + ",0,0,1,0");
      Line("GOTO/" + Num(x_) + "," + Num(y_) + "," + Num(z_));
      judge_->error = true;
      return;
    }
    // Off the circle in millimetres of the program: within the poster's
    // tolerance of 0.01 mm, or well beyond it.
    const double off = (kind <= 5 ? c_.Real(-0.006, 0.006) : kind == 6 ? c_.Real(0.05, 3) : 0.0) / scale_;
    if (kind == 6) judge_->error = true;
    const double r = c_.Real(2, 30);
    const double start = c_.Real(0, 2 * kPi);
    const double sweep = c_.Real(0.2, kPi * 0.95) * (c_.Int(0, 1) == 0 ? 1 : -1);
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.6f", z_);
    z_ = Read(buf);
    const double cx = x_ - r * std::cos(start), cy = y_ - r * std::sin(start);
    std::snprintf(buf, sizeof buf, "CIRCLE/%.6f,%.6f,%.6f,0.000000,0.000000,%s,%.6f", cx, cy, z_,
                  sweep > 0 ? "1.000000" : "-1.000000", r);
    const double rcx = Read(std::string(buf).substr(7)), rcy = std::strtod(std::strchr(buf, ',') + 1, nullptr);
    const double rr = std::hypot(x_ - rcx, y_ - rcy);
    Line(buf);
    const double er = rr + off;
    const double ex = rcx + er * std::cos(start + sweep), ey = rcy + er * std::sin(start + sweep);
    std::snprintf(buf, sizeof buf, "GOTO/%.6f,%.6f,%.6f", ex, ey, z_);
    Line(buf);
    x_ = Read(std::string(buf).substr(5)), y_ = std::strtod(std::strchr(buf, ',') + 1, nullptr);
    judge_->moves.push_back(At(x_, y_, z_));
    judge_->circles.push_back({rcx * scale_, rcy * scale_, z_ * scale_, rr * scale_});
  }

  void Cycle() {
    const double depth = std::round(c_.Real(1, 10)), clear = std::round(c_.Real(1, 5));
    const bool postable = c_.Int(0, 4) != 0;
    Line("RAPID");
    Move(x_, y_, 25.0);
    // "BORE,<depth>" names no kind of boring: no definition posts it.
    Line(std::string(postable ? "CYCLE/DRILL," : "CYCLE/BORE,") + Num(depth) + ",CLEAR," + Num(clear) + ",IPM,100");
    const double initial = z_, startX = x_, startY = y_;
    const int holes = c_.Int(1, 4);
    for (int i = 0; i < holes; ++i) {
      const double hx = std::round(c_.Real(-60, 60)), hy = std::round(c_.Real(-60, 60)),
                   top = std::round(c_.Real(-5, 0));
      Line("GOTO/" + Num(hx) + "," + Num(hy) + "," + Num(top));
      if (postable) {
        for (double z : {initial, top + clear, top - depth}) judge_->allowed.push_back(At(hx, hy, z));
      } else {
        judge_->error = true;
      }
    }
    Line("CYCLE/OFF");
    Line("RAPID");
    Move(startX, startY, initial);
    Line("FEDRAT/MMPM,300");
  }

  // Comments of any length (the poster cuts one longer than a program line,
  // with a warning), some holding parentheses.
  void Comment() {
    const int length = c_.Int(0, 5) == 0 ? c_.Int(150, 600) : c_.Int(1, 60);
    const bool parentheses = c_.Int(0, 2) == 0;
    line_.assign("PPRINT/");
    for (int i = 0; i < length; ++i) {
      line_.push_back(parentheses && i % 7 == 3 ? "()"[(i / 7) % 2] : static_cast<char>('A' + i % 26));
    }
    Line(line_);
  }

  // Lines that are no statement: each is an error.
  void Unreadable() {
    judge_->error = true;
    switch (c_.Int(0, 3)) {
      case 0: Line("PPRINT/" + std::string(1016 + c_.Int(0, 40), 'X') + "GOTO/0,0,-50"); break;
      case 1: Line("GOTO/" + Num(x_) + ",abc," + Num(z_)); break;
      case 2: Line("GOTO/" + Num(x_) + "," + Num(y_) + "," + Num(z_) + ",0,0,1,7"); break;
      default: Line("FEDRAT/MMPM,--3"); break;
    }
  }

  Choices& c_;
  Judge* judge_ = nullptr;
  std::string text_;
  std::string spelled_;
  std::string line_;  // the statement being made, for the frequent ones
  double scale_ = 1.0;  // millimetres of the program per CL unit
  double x_ = 0, y_ = 0, z_ = 0;
  bool rotary_ = false;
};

struct Motion {
  double x = 0, y = 0, z = 0, a = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The end points of the interpreter's canonical motions (straight moves and
// XY arcs: the generator makes no other).
std::vector<Motion> CanonMotions(const std::string& canon) {
  std::vector<Motion> out;
  for (const std::string& line : Lines(canon)) {
    for (const char* word : {"STRAIGHT_FEED(", "STRAIGHT_TRAVERSE("}) {
      const size_t at = line.find(word);
      Motion m;
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at + std::strlen(word), "%lf, %lf, %lf, %lf", &m.x, &m.y, &m.z, &m.a) == 4) {
        out.push_back(m);
      }
    }
    const size_t at = line.find("ARC_FEED(");
    double v[6];
    int rot = 0;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at + 9, "%lf, %lf, %lf, %lf, %d, %lf", &v[0], &v[1], &v[2], &v[3], &rot, &v[5]) ==
            6) {
      Motion m;
      m.x = v[0], m.y = v[1], m.z = v[5];
      out.push_back(m);
    }
  }
  return out;
}

bool Matches(const Motion& m, const Position& p) {
  return Near(m.x, p.x) && Near(m.y, p.y) && Near(m.z, p.z) && (std::isnan(p.a) || Near(m.a, p.a));
}

bool OnACircle(const Motion& m, const std::vector<Circle>& circles) {
  for (const Circle& c : circles) {
    if (Near(m.z, c.z) && std::fabs(std::hypot(m.x - c.cx, m.y - c.cy) - c.r) <= 2 * kResolution) return true;
  }
  return false;
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

bool Rs274Installed() {
  static const bool installed = std::system("command -v rs274 >/dev/null 2>&1") == 0;
  return installed;
}

// Posts the CL file with the session's program file named `program`; the
// run's error count. The program the run writes goes to `posted`: the
// session only opens and closes its program file (to learn that it can be
// written), so the text is taken from memory rather than written to that
// file and read back.
int Post(const std::u16string& clFile, const std::u16string& program, int rotaryMode, std::string* posted) {
  ClsDocument_t* doc = PostOpenClFile(clFile.c_str());
  FUZZ_CHECK(doc != nullptr);
  static const std::u16string definition =
      UStrFromUtf8((FuzzSourceDir() + "/examples/linuxcnc_mill.spm").c_str());
  PostSession_t& session = FuzzPostSession();
  UStrCopyBounded(session.Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, definition.c_str());
  UStrCopyBounded(session.Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, program.c_str());
  // The definition is read once and restored for every later post.
  FUZZ_CHECK(PostSessionOpenAgain(&session) == 0);
  PostSessionAddToolName(&session, doc->toolName);
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  FUZZ_CHECK(out != nullptr);
  ArrayPtr_t* documents = nullptr;
  FUZZ_CHECK(ArrayPtrCreate(1, 1, &documents) == 0 && ArrayPtrAdd(doc, documents) == 0);
  FUZZ_CHECK(PostRun(&session, documents, rotaryMode, 0, session.Definition, &session.Variables, out, nullptr) == 0);
  PostEmitProgramEnd(session.Definition, &session.Variables, out, nullptr);
  FUZZ_CHECK(std::fclose(out) == 0);
  posted->assign(text, length);
  std::free(text);
  ArrayPtrFree(documents);
  const int errors = PostSessionClose(&session);
  FUZZ_CHECK(errors >= 0);
  ClsDestroy(&doc);
  return errors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Choices choices(data, size);
  Generator generator(&choices);
  Judge judge;
  const std::string& cl = generator.Program(&judge);
  const std::u16string clFile = FuzzWriteFile("judged.cl", reinterpret_cast<const uint8_t*>(cl.data()), cl.size());
  if (clFile.empty()) return 0;
  static const std::u16string program = FuzzFilePath("judged.ngc");
  static const std::u16string spelledProgram = FuzzFilePath("spelled.ngc");
  if (program.empty() || spelledProgram.empty()) return 0;
  // The texts of the two posts, kept for the process: their room is reused.
  static std::string posted, postedSpelled;
  const int errors = Post(clFile, program, generator.RotaryMode(), &posted);
  // Spelled as users' files spell it, the program posts the same, byte for
  // byte (a second post: every other input while fuzzing).
  if (FuzzSampled(data, size, kSpellingShare)) {
    const std::string& spelled = generator.Spelled();
    const std::u16string spelledFile =
        FuzzWriteFile("spelled.cl", reinterpret_cast<const uint8_t*>(spelled.data()), spelled.size());
    if (spelledFile.empty()) return 0;
    FUZZ_CHECK(Post(spelledFile, spelledProgram, generator.RotaryMode(), &postedSpelled) == errors);
    if (postedSpelled != posted) {
      std::fprintf(stderr, "a spelling posts another program\nspelled:\n%s\nplain:\n%s", spelled.c_str(), cl.c_str());
    }
    FUZZ_CHECK(postedSpelled == posted);
  }
  // What is wrong in the CL file is reported, and nothing else.
  if ((errors > 0) != judge.error) {
    std::fprintf(stderr, "errors %d for a program %s\nCL:\n%s", errors,
                 judge.error ? "that cannot be posted" : "that can be posted", cl.c_str());
  }
  FUZZ_CHECK((errors > 0) == judge.error);
  // The interpreter is a program of its own, started for the input: many
  // times the cost of the rest (FuzzSampled).
  if (errors > 0 || !Rs274Installed() || !FuzzSampled(data, size, kInterpreterShare)) return 0;

  // The interpreter reads the program from its file.
  FUZZ_CHECK(!FuzzWriteFile("judged.ngc", reinterpret_cast<const uint8_t*>(posted.data()), posted.size()).empty());
  const std::string programPath = UStrToUtf8(program.c_str());
  const std::string dir = programPath.substr(0, programPath.rfind('/'));
  const std::string tools = FuzzSourceDir() + "/tests/data/post/linuxcnc.tbl";
  // The interpreter keeps its tool table in $HOME: the private folder is its home.
  const std::string cmd = "cd '" + dir + "' && HOME='" + dir + "' rs274 -t '" + tools + "' -g '" + programPath +
                          "' > '" + dir + "/canon.txt' 2> '" + dir + "/rs274.err' < /dev/null";
  FUZZ_CHECK(std::system(cmd.c_str()) != -1);
  const std::string canon = ReadAll(dir + "/canon.txt");
  for (const std::string& line : Lines(ReadAll(dir + "/rs274.err"))) {
    if (!(line.empty() || line == "executing")) {
      std::fprintf(stderr, "rs274: %s\nprogram:\n%s", line.c_str(), posted.c_str());
    }
    FUZZ_CHECK(line.empty() || line == "executing");
  }
  FUZZ_CHECK(canon.find("PROGRAM_END()") != std::string::npos);
  const std::vector<Motion> got = CanonMotions(canon);
  for (const Motion& m : got) {
    bool known = OnACircle(m, judge.circles);
    for (const Position& p : judge.moves) known = known || Matches(m, p);
    for (const Position& p : judge.allowed) known = known || Matches(m, p);
    if (!known) {
      std::fprintf(stderr, "the interpreter reaches %.6f %.6f %.6f %.6f, which the CL file does not give\n"
                   "program:\n%s\nCL:\n%s", m.x, m.y, m.z, m.a, posted.c_str(), cl.c_str());
    }
    FUZZ_CHECK(known);
  }
  size_t at = 0;
  for (const Position& p : judge.moves) {
    while (at < got.size() && !Matches(got[at], p)) ++at;
    if (at >= got.size()) {
      std::fprintf(stderr, "the CL move to %.6f %.6f %.6f is not reached in order\nprogram:\n%s\nCL:\n%s", p.x, p.y,
                   p.z, posted.c_str(), cl.c_str());
    }
    FUZZ_CHECK(at < got.size());
  }
  return 0;
}
