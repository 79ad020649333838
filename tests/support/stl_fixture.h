// STL files made independently of the kernel's writers: facets as plain
// float triples, the binary layout (80-byte header, int32 count, 50 bytes a
// facet) and the ASCII text written byte by byte here, and a closed sphere
// made of latitude rings whose facets can be shuffled.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

struct StlFacet {
  float v[3][3];
};

inline StlFacet MakeFacet(double ax, double ay, double az, double bx, double by, double bz, double cx, double cy,
                          double cz) {
  StlFacet f;
  const double c[9] = {ax, ay, az, bx, by, bz, cx, cy, cz};
  for (int i = 0; i < 9; ++i) f.v[i / 3][i % 3] = static_cast<float>(c[i]);
  return f;
}

// A closed sphere: `rings` latitude bands of `sectors` facets round the
// poles and two per quad between them, outward facing. rings >= 2.
inline std::vector<StlFacet> StlSphere(int rings, int sectors, double r) {
  auto at = [&](int i, int j, double* p) {
    const double th = M_PI * i / rings, ph = 2 * M_PI * (j % sectors) / sectors;
    p[0] = r * std::sin(th) * std::cos(ph);
    p[1] = r * std::sin(th) * std::sin(ph);
    p[2] = r * std::cos(th);
    if (i == 0 || i == rings) p[0] = p[1] = 0;
  };
  std::vector<StlFacet> out;
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < sectors; ++j) {
      double a[3], b[3], c[3], d[3];
      at(i, j, a);
      at(i + 1, j, b);
      at(i + 1, j + 1, c);
      at(i, j + 1, d);
      if (i > 0) out.push_back(MakeFacet(a[0], a[1], a[2], b[0], b[1], b[2], d[0], d[1], d[2]));
      if (i < rings - 1) out.push_back(MakeFacet(b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2]));
    }
  }
  return out;
}

// The distinct points of a closed sphere of StlSphere.
inline int64_t StlSphereVertexCount(int rings, int sectors) { return int64_t{rings - 1} * sectors + 2; }

inline void StlShuffle(std::vector<StlFacet>* facets, uint32_t seed) {
  std::mt19937 rng(seed);
  std::shuffle(facets->begin(), facets->end(), rng);
}

// The binary file; `count` is the facet count written in the header (the
// real number of facets unless a test wants it to lie).
inline std::string StlBinaryBytes(const std::vector<StlFacet>& facets, int64_t count = -1) {
  std::string out(80, ' ');
  out.replace(0, 12, "test binary ");
  const int32_t n = static_cast<int32_t>(count >= 0 ? count : static_cast<int64_t>(facets.size()));
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((static_cast<uint32_t>(n) >> (8 * k)) & 0xFF));
  for (const StlFacet& f : facets) {
    const float normal[3] = {0, 0, 0};
    char bytes[50] = {};
    std::memcpy(bytes, normal, 12);
    std::memcpy(bytes + 12, f.v, 36);
    out.append(bytes, sizeof bytes);
  }
  return out;
}

// The ASCII text in upper or lower case with the given line end.
inline std::string StlAsciiText(const std::vector<StlFacet>& facets, bool upper, const std::string& eol = "\n") {
  auto kw = [&](const char* lower) {
    std::string s = lower;
    if (upper)
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::string out = kw("solid") + " test" + eol;
  char num[64];
  for (const StlFacet& f : facets) {
    out += "  " + kw("facet") + " " + kw("normal") + " 0 0 0" + eol + "    " + kw("outer") + " " + kw("loop") + eol;
    for (const auto& v : f.v) {
      out += "      " + kw("vertex");
      for (float c : v) {
        std::snprintf(num, sizeof num, " %.9e", static_cast<double>(c));
        out += num;
      }
      out += eol;
    }
    out += "    " + kw("endloop") + eol + "  " + kw("endfacet") + eol;
  }
  out += kw("endsolid") + " test" + eol;
  return out;
}

inline bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace testsupport
