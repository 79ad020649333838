// Machine definition documents written here as plain text, independently of
// the kernel's reader: the chains of machine_tool_models.h's strings
// (X, Y, Z linear; A, B, C rotary through PivotOf; '+' the tool-holder
// mount, '*' the workpiece mount) as nested axis and transform elements,
// with the distractions real files carry (comments, ignored attributes,
// housing and "tool" geometries, an unused view transform).
#pragma once

#include <cstdio>
#include <random>
#include <string>

#include "base/vec.h"
#include "base/xform.h"
#include "tests/support/machine_tool_models.h"

namespace machine_model {

inline std::string Number(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// The matrix as the file lists it: 16 numbers row by row.
inline std::string MatrixText(const Xform_t& m) {
  std::string text;
  for (int k = 0; k < 16; ++k) {
    if (k > 0) text += ", ";
    text += Number(m.m[4 * (k % 4) + k / 4]);
  }
  return text;
}

// The mount matrices of AddChain.
inline Xform_t MountMatrix(char c) {
  if (c == '+') return Translation(0, 0, 250);
  Xform_t turn;
  XformRotation(1, 0, 0, 90, &turn);
  turn.m[12] = 5;
  return turn;
}

// One element of a chain string, without its closing tag for axes.
inline std::string ChainElementOpen(char c) {
  if (c == '+' || c == '*') {
    return std::string("<transform id=\"") + (c == '+' ? "holder_transform" : "workpiece_transform") +
           "\" initialvalue=\"" + MatrixText(MountMatrix(c)) + "\"";
  }
  const bool rotary = c == 'A' || c == 'B' || c == 'C';
  const int along = rotary ? c - 'A' : c - 'X';
  std::string text = std::string("<axis id=\"") + c + "\" type=\"" + (rotary ? "rotation" : "translation") + "\"";
  const char* names[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) text += std::string(" ") + names[i] + "=\"" + (i == along ? "1" : "0") + "\"";
  if (rotary) {
    const Vec3_t p = PivotOf(c);
    text += " rzx=\"" + Number(p.x) + "\" rzy=\"" + Number(p.y) + "\" rzz=\"" + Number(p.z) + "\"";
    text += " minvalue=\"-360\" maxvalue=\"360\"";
  } else {
    text += " minvalue=\"-500\" maxvalue=\"500\"";
  }
  text += " valuetype=\"double\" step=\"0.001\"";
  return text;
}

// A chain string as one tree: each element nested in the axis before it, or
// (when `rng` says so) following it as a sibling, which keeps the order.
inline std::string ChainTree(const std::string& chain, std::mt19937* rng) {
  std::string text;
  std::string closing;  // the closing tags still open, innermost first
  for (size_t i = 0; i < chain.size(); ++i) {
    const char c = chain[i];
    const bool mount = c == '+' || c == '*';
    text += ChainElementOpen(c);
    if (mount) {
      text += "/>\n";
      continue;
    }
    text += ">\n";
    if (rng != nullptr && (*rng)() % 3 == 0) {
      text += "  <geometry name=\"part\" geo=\"none.stl\" clrr=\"0.2\"/>\n";
    }
    const bool sibling = rng != nullptr && i > 0 && i + 1 < chain.size() && (*rng)() % 2 == 0;
    if (sibling) {
      text += "</axis>\n";
    } else {
      closing = "</axis>\n" + closing;
    }
  }
  return text + closing;
}

// A whole definition: chain 1's tree first, then chain 0's; the chains
// must start with an axis letter.
inline std::string DefinitionText(const std::string& chain0, const std::string& chain1, const std::string& units,
                                  std::mt19937* rng = nullptr) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- written by hand -->\n";
  text += "<machine_definition>\n<machine_data name=\"Generated\" version=\"2\" units=\"" + units +
          "\">\n<view_transform initialvalue=\"1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\"/>\n</machine_data>\n";
  text += "<geometry name=\"base\" objtype=\"housing\" geo=\"base.stl\"/>\n";
  text += "<geometry name=\"tool\" geo=\"tool.stl\"/>\n";
  text += ChainTree(chain1, rng);
  text += ChainTree(chain0, rng);
  return text + "</machine_definition>\n";
}

}  // namespace machine_model
