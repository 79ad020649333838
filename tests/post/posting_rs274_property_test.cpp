// Independent check on generated CL programs: each is posted with the
// LinuxCNC example definition and the program is read by LinuxCNC's rs274.
// Either the run reports an error, or every position the interpreter reaches
// is one the CL file gives (a move's end, a point on an arc's circle, a hole's
// clearance, bottom or starting level), and every CL move is reached in
// order. The programs hold what CL files of users hold: moves with numbers of
// many digits, arcs (with ends on their circle, a little off it, far off it,
// and of radius 0), drilling cycles (some of a kind the definition cannot
// post), unit statements (inch CL under MODE/UNIT among them), feeds and tool
// numbers of every sign, a four-axis set-up with its moves (and now and then
// a five-axis move it cannot post), comments with parentheses and of any
// length, lines too long to be a statement and text in number fields. Each
// program is also written as users' files spell it (indented lines, blanks
// around "/" and after commas, CR LF, a byte-order mark), which must post the
// same program byte for byte.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/cl_spelling.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/rs274_interpreter.h"

namespace posting_test {
namespace {

// The example definition writes four decimals.
constexpr double kResolution = 0.5e-4 + 1e-9;

struct Position {
  double x, y, z;
  double a;  // NaN: any
};

struct Circle {
  double cx, cy, z, r;
};

// What a generated program allows the interpreter to reach.
struct Judge {
  std::vector<Position> moves;          // in order, each must be reached
  std::vector<Position> allowed;        // further positions that may be reached
  std::vector<Circle> circles;          // points on these may be reached (arcs split into pieces)
  bool error = false;                   // the program holds something that cannot be posted
};

bool Near(double a, double b) { return std::fabs(a - b) <= kResolution; }

bool Matches(const Motion& m, const Position& p) {
  return Near(m.x, p.x) && Near(m.y, p.y) && Near(m.z, p.z) && (std::isnan(p.a) || Near(m.a, p.a));
}

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // The program in its plain spelling; Spelled() gives it as users' files
  // spell it.
  std::string Program(Judge* judge) {
    judge_ = judge;
    text_.clear();
    spelled_ = Int(0, 1) == 0 ? "\xEF\xBB\xBF" : "";
    Line("PARTNO/GENERATED " + std::to_string(Int(1, 99999)));
    switch (Int(0, 9)) {
      case 0: Line("UNITS/MM"); break;
      case 1:
        Line("UNITS/INCHES");  // the definition posts millimetres
        judge_->error = true;
        break;
      case 2:
      case 3:
        // Inch CL converted by MODE/UNIT, the two statements in either order.
        Line(Int(0, 1) == 0 ? "UNITS/INCHES\nMODE/UNIT,1" : "MODE/UNIT,1\nUNITS/INCHES");
        scale_ = 25.4;
        break;
      case 4:
        Line("MODE/UNIT,1");
        scale_ = 25.4;
        break;
      default: break;
    }
    Line("LOADTL/1,LENGTH,50,ADJUST,1");
    Line("SPINDL/RPM," + std::to_string(Int(500, 9000)) + ",CLW");
    Line("COOLNT/FLOOD");
    Line("RAPID");
    Move(Real(-50, 50), Real(-50, 50), 25.0);
    Line("FEDRAT/MMPM," + std::to_string(Int(50, 2000)));
    const bool rotary = Int(0, 4) == 0;
    if (rotary) {
      Line("ROT4AXIS/0.000000,CLW");
      rotary_ = true;
    }
    const int items = Int(10, 40);
    for (int i = 0; i < items; ++i) {
      switch (Int(0, 14)) {
        case 0: Arc(); break;
        case 1: Cycle(); break;
        case 2: Comment(); break;
        case 3:
          if (Int(0, 3) == 0) Unreadable();
          break;
        case 4:
          if (rotary_) RotaryMove();
          break;
        case 5: Feed(); break;
        case 6: Tool(); break;
        default: Move(Real(-80, 80), Real(-80, 80), Real(-10, 20)); break;
      }
    }
    Line("RAPID");
    Move(x_, y_, 50.0);
    return text_;
  }

  int RotaryMode() const { return rotary_ ? 1 : 0; }
  const std::string& Spelled() const { return spelled_; }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

  // A number as CL writers print it: six decimals, or as many as a double
  // carries (long lines), or few.
  std::string Num(double v) {
    char buf[64];
    switch (Int(0, 3)) {
      case 0: std::snprintf(buf, sizeof buf, "%.12f", v); break;
      case 1: std::snprintf(buf, sizeof buf, "%.2f", v); break;
      default: std::snprintf(buf, sizeof buf, "%.6f", v); break;
    }
    return buf;
  }
  // The value the CL file says, as the reader takes it.
  static double Read(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

  // A line (or lines) of the program, in both spellings.
  void Line(const std::string& lines) {
    text_ += lines + "\n";
    spelled_ += ClRespelledLines(lines, [this](int lo, int hi) { return Int(lo, hi); });
  }

  // A position of the CL file as the program gives it (millimetres).
  Position At(double x, double y, double z, double a = std::nan("")) const {
    return {x * scale_, y * scale_, z * scale_, a};
  }

  void Move(double x, double y, double z) {
    const std::string sx = Num(x), sy = Num(y), sz = Num(z);
    Line("GOTO/" + sx + "," + sy + "," + sz);
    x_ = Read(sx), y_ = Read(sy), z_ = Read(sz);
    judge_->moves.push_back(At(x_, y_, z_));
  }

  // Feeds of every sign: one of 0 or below is an error (-1 is the CL's
  // rapid, not generated here); above the definition's highest it is clamped.
  void Feed() {
    const int kind = Int(0, 15);
    if (kind == 0) {
      Line("FEDRAT/MMPM," + Num(-Real(1.5, 500)));
      judge_->error = true;
    } else if (kind == 1) {
      Line(Int(0, 1) == 0 ? "FEDRAT/0" : "FEDRAT/MMPM,0");
      judge_->error = true;
    } else {
      Line("FEDRAT/MMPM," + Num(Real(10, kind == 2 ? 20000 : 2000)));
    }
  }

  // Tool numbers of every sign: below 0 or with a fraction they are errors.
  void Tool() {
    const int kind = Int(0, 13);
    if (kind == 0) {
      Line("LOADTL/-" + std::to_string(Int(1, 9)) + ",LENGTH,50");
      judge_->error = true;
    } else if (kind == 1) {
      Line("LOADTL/" + std::to_string(Int(1, 9)) + "." + std::to_string(Int(1, 9)) + ",LENGTH,50");
      judge_->error = true;
    } else {
      const std::string n = std::to_string(Int(1, 5));
      Line("LOADTL/" + n + (kind % 2 == 0 ? ".000000" : "") + ",LENGTH,50,ADJUST," + n);
    }
  }

  void RotaryMove() {
    if (Int(0, 5) == 0) {
      // Two rotary angles on a four-axis machine: not posted.
      Line("GOTO5AX/" + Num(x_) + "," + Num(y_) + "," + Num(z_) + ",10.000000,CLW,20.000000,CLW");
      judge_->error = true;
      return;
    }
    const double angle = std::round(Real(-90, 90));
    const std::string sx = Num(Real(-50, 50)), sz = Num(Real(0, 20));
    Line("GOTO4AX/" + sx + ",0.000000," + sz + "," + Num(angle) + ",CCLW");
    x_ = Read(sx), y_ = 0.0, z_ = Read(sz);
    judge_->moves.push_back(At(x_, y_, z_, angle));
  }

  // An arc in the XY plane from where the tool is, at most half a turn; now
  // and then its end is a little off its circle (taken), far off it or its
  // radius is 0 (errors).
  void Arc() {
    const int kind = Int(0, 19);
    if (kind == 0) {
      Line("CIRCLE/" + Num(x_) + "," + Num(y_) + "," + Num(z_) + ",0,0,1,0");
      Line("GOTO/" + Num(x_) + "," + Num(y_) + "," + Num(z_));
      judge_->error = true;
      return;
    }
    // Off the circle in millimetres of the program: within the poster's
    // tolerance of 0.01 mm, or well beyond it.
    const double off = (kind <= 5 ? Real(-0.006, 0.006) : kind == 6 ? Real(0.05, 3) : 0.0) / scale_;
    if (kind == 6) judge_->error = true;
    const double r = Real(2, 30);
    const double start = Real(0, 2 * M_PI);
    const double sweep = Real(0.2, M_PI * 0.95) * (Int(0, 1) == 0 ? 1 : -1);
    // The centre and end are written with six decimals, as CL writers do, so
    // that the end lies on the circle to far below the program's resolution.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.6f", z_);
    z_ = Read(buf);
    const double cx = x_ - r * std::cos(start), cy = y_ - r * std::sin(start);
    std::snprintf(buf, sizeof buf, "CIRCLE/%.6f,%.6f,%.6f,0.000000,0.000000,%s,%.6f", cx, cy, z_,
                  sweep > 0 ? "1.000000" : "-1.000000", r);
    const double rcx = Read(std::string(buf).substr(7)), rcy = std::strtod(std::strchr(buf, ',') + 1, nullptr);
    // The start must lie on the circle as the file gives it.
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
    const double depth = std::round(Real(1, 10)), clear = std::round(Real(1, 5));
    const bool postable = Int(0, 4) != 0;
    // Cycles start above every hole.
    Line("RAPID");
    Move(x_, y_, 25.0);
    // "BORE,<depth>" names no kind of boring: no definition posts it.
    Line(std::string(postable ? "CYCLE/DRILL," : "CYCLE/BORE,") + Num(depth) + ",CLEAR," + Num(clear) + ",IPM,100");
    const double initial = z_, startX = x_, startY = y_;
    const int holes = Int(1, 4);
    for (int i = 0; i < holes; ++i) {
      const double hx = std::round(Real(-60, 60)), hy = std::round(Real(-60, 60)), top = std::round(Real(-5, 0));
      Line("GOTO/" + Num(hx) + "," + Num(hy) + "," + Num(top));
      if (postable) {
        for (double z : {initial, top + clear, top - depth}) judge_->allowed.push_back(At(hx, hy, z));
      } else {
        judge_->error = true;  // each hole is named as not posted
      }
    }
    Line("CYCLE/OFF");
    // The tool goes on from the clearance level the CL gives.
    Line("RAPID");
    Move(startX, startY, initial);
    Line("FEDRAT/MMPM,300");
  }

  // Comments of any length (the poster cuts one longer than a program line,
  // with a warning), some holding parentheses.
  void Comment() {
    const int length = Int(0, 5) == 0 ? Int(150, 600) : Int(1, 60);
    const bool parentheses = Int(0, 2) == 0;
    std::string text;
    for (int i = 0; i < length; ++i) {
      text.push_back(parentheses && Int(0, 7) == 0 ? "()"[Int(0, 1)] : static_cast<char>('A' + Int(0, 25)));
    }
    Line("PPRINT/" + text);
  }

  // Lines that are no statement: each is an error.
  void Unreadable() {
    judge_->error = true;
    if (Int(0, 1) == 0) {
      // The tail past the line limit must not read as a move.
      Line("PPRINT/" + std::string(1016 + Int(0, 40), 'X') + "GOTO/0,0,-50");
    } else {
      Line("GOTO/" + Num(x_) + ",abc," + Num(z_));
    }
  }

  std::mt19937 rng_;
  Judge* judge_ = nullptr;
  std::string text_;
  std::string spelled_;
  double scale_ = 1.0;  // millimetres of the program per CL unit
  double x_ = 0, y_ = 0, z_ = 0;
  bool rotary_ = false;
};

bool OnACircle(const Motion& m, const std::vector<Circle>& circles) {
  for (const Circle& c : circles) {
    if (Near(m.z, c.z) && std::fabs(std::hypot(m.x - c.cx, m.y - c.cy) - c.r) <= 2 * kResolution) return true;
  }
  return false;
}

class PostingRs274Property : public PostingFixture {};

TEST_F(PostingRs274Property, EveryPositionTheInterpreterReachesIsOneTheClGivesOrTheRunReportsAnError) {
  if (!Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::filesystem::path source = QUENLOW_SOURCE_DIR;
  const std::filesystem::path tools = std::filesystem::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl";
  int judged = 0, reported = 0;
  for (unsigned seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator generator(seed);
    Judge judge;
    const std::string cl = generator.Program(&judge);
    // Spelled as users' files spell it, the program posts the same, byte for byte.
    std::filesystem::remove(dir_ / "out.nc");
    ASSERT_EQ(Open(source / "examples" / "linuxcnc_mill.spm", false), 0);
    Post(generator.Spelled(), generator.RotaryMode());
    EmitProgramEnd();
    const int spelledErrors = Errors();
    Close();
    const std::string spelledProgram = Program();
    std::filesystem::remove(dir_ / "out.nc");
    std::filesystem::remove(dir_ / "out.lis");
    ASSERT_EQ(Open(source / "examples" / "linuxcnc_mill.spm"), 0);
    Post(cl, generator.RotaryMode());
    EmitProgramEnd();
    const int errors = Errors();
    EXPECT_EQ(Close(), errors);  // the session's close gives the error count
    EXPECT_EQ(spelledErrors, errors);
    EXPECT_TRUE(spelledProgram == Program()) << "spelled:\n" << generator.Spelled() << "\nplain:\n" << cl;
    // Whatever the CL file holds, what is wrong in it is reported.
    EXPECT_EQ(errors > 0, judge.error) << Listing();
    if (errors > 0) {
      ++reported;
      continue;
    }
    ++judged;
    const std::string canon = Rs274Canon(dir_, tools);
    ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon << "\nprogram:\n" << Program();
    const std::vector<Motion> got = CanonMotions(canon);
    for (const Motion& m : got) {
      bool known = OnACircle(m, judge.circles);
      for (const Position& p : judge.moves) known = known || Matches(m, p);
      for (const Position& p : judge.allowed) known = known || Matches(m, p);
      EXPECT_TRUE(known) << "the interpreter reaches " << m.x << " " << m.y << " " << m.z << " " << m.a
                         << ", which the CL file does not give\nprogram:\n"
                         << Program() << "\nCL:\n"
                         << cl;
    }
    size_t at = 0;
    for (const Position& p : judge.moves) {
      while (at < got.size() && !Matches(got[at], p)) ++at;
      EXPECT_LT(at, got.size()) << "the CL move to " << p.x << " " << p.y << " " << p.z << " is not reached in order\n"
                                << Program();
      if (at >= got.size()) break;
    }
  }
  // Both outcomes occur among the generated programs.
  EXPECT_GT(judged, 10);
  EXPECT_GT(reported, 3);
  std::printf("%d programs judged by the interpreter, %d reported as not postable\n", judged, reported);
}

}  // namespace
}  // namespace posting_test
