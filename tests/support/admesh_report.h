// The report of the admesh program on an STL file, read from its text
// output: facet and part counts, volume, and what it had to mend. The tests
// use it as an independent judge of the STL files the kernel writes.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace admeshtest {

inline bool AdmeshInstalled() { return std::system("admesh --version > /dev/null 2>&1") == 0; }

struct AdmeshReport {
  bool read = false;
  long facets = -1;
  long parts = -1;
  double volume = NAN;
  long degenerate = -1, edgesFixed = -1, facetsRemoved = -1, facetsAdded = -1, facetsReversed = -1,
       backwardsEdges = -1;
};

// The number after "label ... :" in admesh's report; NAN when missing.
inline double Number(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return NAN;
  const size_t colon = text.find(':', at + label.size());
  if (colon == std::string::npos) return NAN;
  const char* start = text.c_str() + colon + 1;
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  return end == start ? NAN : v;
}

inline long Count(const std::string& text, const std::string& label) {
  const double v = Number(text, label);
  return std::isnan(v) ? -1 : static_cast<long>(v);
}

inline AdmeshReport RunAdmesh(const std::string& path) {
  AdmeshReport r;
  const std::string command = "admesh '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  if (pclose(pipe) != 0) return r;
  r.facets = Count(text, "Number of facets");
  r.volume = Number(text, "Volume");
  r.parts = Count(text, "Number of parts");
  r.degenerate = Count(text, "Degenerate facets");
  r.edgesFixed = Count(text, "Edges fixed");
  r.facetsRemoved = Count(text, "Facets removed");
  r.facetsAdded = Count(text, "Facets added");
  r.facetsReversed = Count(text, "Facets reversed");
  r.backwardsEdges = Count(text, "Backwards edges");
  r.read = r.facets >= 0;
  return r;
}

}  // namespace admeshtest
