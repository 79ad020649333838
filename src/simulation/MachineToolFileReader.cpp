#include "simulation/MachineToolFileReader.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolHolder.h"

namespace {

constexpr const char* kSrc = "src/MachineToolFileReader";

// ---- Numbers ------------------------------------------------------------------------

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The number at the start of the text (blanks before it allowed), in the C
// locale; *end after it. False when no number starts there.
bool ScanNumber(const char* text, double* value, const char** end) {
  char* stop = nullptr;
  const double v = strtod_l(text, &stop, CLocale());
  if (stop == text) return false;
  *value = v;
  *end = stop;
  return true;
}

bool ParseNumber(const char* text, double* value) {
  const char* end = nullptr;
  return text != nullptr && ScanNumber(text, value, &end);
}

// A direction component: rounded to single precision and truncated toward
// zero; 0 for text that is no number and for values no int can hold.
int32_t DirectionComponent(const char* text) {
  double v = 0;
  if (!ParseNumber(text, &v)) return 0;
  const double rounded = static_cast<double>(static_cast<float>(v));
  if (!std::isfinite(rounded)) return 0;
  const double whole = std::trunc(rounded);
  if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(whole);
}

// A pivot coordinate: single precision; 0 for text that is no number.
double PivotCoordinate(const char* text) {
  double v = 0;
  if (!ParseNumber(text, &v)) return 0;
  return static_cast<double>(static_cast<float>(v));
}

bool Is(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

char AxisLetter(const char* id) {
  static const char* const kLetters[] = {"X", "Y", "Z", "A", "B", "C"};
  for (const char* letter : kLetters) {
    if (Is(id, letter)) return letter[0];
  }
  return 0;
}

// ---- Nesting ------------------------------------------------------------------------

// Where the text from `from` on first holds `pattern`, or size.
size_t Find(const char* text, size_t size, size_t from, const char* pattern) {
  const size_t n = std::strlen(pattern);
  for (size_t i = from; i + n <= size; ++i) {
    if (std::memcmp(text + i, pattern, n) == 0) return i;
  }
  return size;
}

bool StartsAt(const char* text, size_t size, size_t at, const char* pattern) {
  const size_t n = std::strlen(pattern);
  return at + n <= size && std::memcmp(text + at, pattern, n) == 0;
}

// True when no element of the text nests deeper than the bound: start tags
// open a level unless they close themselves, end tags close one; comments,
// CDATA sections, declarations and quoted attribute values are passed over.
// It over-counts rather than under-counts on text that is not XML, which the
// parser then refuses anyway.
bool NestingWithin(const char* text, size_t size, int bound) {
  int depth = 0;
  size_t i = 0;
  while (i < size) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (StartsAt(text, size, i, "<!--")) {
      i = Find(text, size, i + 4, "-->") + 3;
    } else if (StartsAt(text, size, i, "<![CDATA[")) {
      i = Find(text, size, i + 9, "]]>") + 3;
    } else if (StartsAt(text, size, i, "<?") || StartsAt(text, size, i, "<!")) {
      i = Find(text, size, i + 2, ">") + 1;
    } else if (StartsAt(text, size, i, "</")) {
      if (depth > 0) --depth;
      i = Find(text, size, i + 2, ">") + 1;
    } else {
      size_t j = i + 1;
      char quote = 0;
      for (; j < size; ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool closesItself = j < size && text[j - 1] == '/';
      if (!closesItself && ++depth > bound) return false;
      i = j + 1;
    }
  }
  return true;
}

}  // namespace

// ---- Elements ------------------------------------------------------------------------

void MachineToolReadTransform(CMachineToolFileReader* /*reader*/, const TiXmlElement* element, Xform_t* out) {
  if (out == nullptr) return;
  XformSetIdentity(out);
  if (element == nullptr) return;
  const char* p = element->Attribute("initialvalue");
  if (p == nullptr) return;
  for (int k = 0; k < 16; ++k) {
    double v = 0;
    const char* end = nullptr;
    // A value that is no finite number ends the list like any text that
    // does not fit: a matrix of infinities would pose nothing sensibly.
    if (!ScanNumber(p, &v, &end) || !std::isfinite(v)) return;
    out->m[4 * (k % 4) + k / 4] = v;
    p = end;
    if (k < 15) {
      if (*p != ',') return;
      ++p;
    }
  }
}

std::shared_ptr<CMachineToolAxis> MachineToolMakeFixedAxis(CMachineToolFileReader* /*reader*/,
                                                           const Xform_t& matrix) {
  auto axis = std::make_shared<CMachineToolAxis>();
  axis->SetLetter('0');
  axis->SetFixedMatrix(matrix);
  return axis;
}

std::shared_ptr<CMachineComponentGeometry> MachineToolReadGeometry(CMachineToolFileReader* /*reader*/,
                                                                   const TiXmlNode* node) {
  const TiXmlElement* element = node != nullptr ? node->ToElement() : nullptr;
  if (element == nullptr) return nullptr;
  const char* name = nullptr;
  const char* objtype = nullptr;
  const char* geo = nullptr;
  double color[3] = {1.0, 0.50196081, 0.0};
  double second[3] = {0.0, 1.0, 1.0};
  double alpha = 0.0;
  static const char* const kColor[3] = {"clrr", "clrg", "clrb"};
  static const char* const kSecond[3] = {"holderr", "holderg", "holderb"};
  for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
    const char* key = a->Name();
    if (Is(key, "name")) name = a->Value();
    if (Is(key, "objtype")) objtype = a->Value();
    if (Is(key, "geo")) geo = a->Value();
    if (Is(key, "alpha")) ParseNumber(a->Value(), &alpha);
    for (int i = 0; i < 3; ++i) {
      if (Is(key, kColor[i])) ParseNumber(a->Value(), &color[i]);
      if (Is(key, kSecond[i])) ParseNumber(a->Value(), &second[i]);
    }
  }
  if (Is(objtype != nullptr ? objtype : name, "tool")) return nullptr;
  auto geometry = std::make_shared<CMachineComponentGeometry>();
  if (name != nullptr) geometry->SetName(name);
  if (geo != nullptr) geometry->SetFile(geo);
  geometry->SetColor(color[0], color[1], color[2]);
  geometry->SetSecondColor(second[0], second[1], second[2]);
  geometry->SetOpacity(1.0 - alpha);
  return geometry;
}

std::shared_ptr<CMachineToolAxis> MachineToolReadAxisElement(CMachineToolFileReader* reader, const TiXmlNode* node) {
  const TiXmlElement* element = node != nullptr ? node->ToElement() : nullptr;
  if (element == nullptr) return nullptr;
  char letter = 0;
  int32_t direction[3] = {0, 0, 0};
  double pivot[3] = {0, 0, 0};
  uint32_t type = MACHINETOOL_AXIS_LINEAR;
  double minimum = 0, maximum = 0, current = 0;
  static const char* const kDirection[3] = {"x", "y", "z"};
  static const char* const kPivot[3] = {"rzx", "rzy", "rzz"};
  for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
    const char* key = a->Name();
    const char* value = a->Value();
    if (Is(key, "id")) {
      letter = AxisLetter(value);
      if (letter == 0) return nullptr;
    } else if (Is(key, "type")) {
      type = Is(value, "rotation") ? MACHINETOOL_AXIS_ROTARY : MACHINETOOL_AXIS_LINEAR;
    } else if (Is(key, "minvalue")) {
      ParseNumber(value, &minimum);
    } else if (Is(key, "maxvalue")) {
      ParseNumber(value, &maximum);
    } else if (Is(key, "initial_value")) {
      ParseNumber(value, &current);
    }
    for (int i = 0; i < 3; ++i) {
      if (Is(key, kDirection[i])) direction[i] = DirectionComponent(value);
      if (Is(key, kPivot[i])) pivot[i] = PivotCoordinate(value);
    }
  }
  auto axis = std::make_shared<CMachineToolAxis>();
  axis->SetLetter(letter);
  axis->SetDirectionAndType(direction[0], direction[1], direction[2], type);
  axis->SetPivotX(pivot[0]);
  axis->SetPivotY(pivot[1]);
  axis->SetPivotZ(pivot[2]);
  axis->SetMinimum(minimum);
  axis->SetMaximum(maximum);
  axis->SetColor(1, 1, 0, 1);
  axis->SetHomeValue(0);
  axis->SetCurrentValue(current);
  for (const TiXmlElement* g = element->FirstChildElement("geometry"); g != nullptr;
       g = g->NextSiblingElement("geometry")) {
    axis->AddGeometry(MachineToolReadGeometry(reader, g));
  }
  return axis;
}

namespace {

// One node of a tree without its children: an axis element joins the chain
// (false when it is rejected), a transform element sets the machine
// transform or adds a mount.
bool ReadTreeNode(CMachineToolFileReader* reader, const TiXmlNode* node, CMachineTool* holder, int side) {
  const TiXmlElement* element = node->ToElement();
  if (element == nullptr) return true;
  if (Is(element->Value(), "axis")) {
    std::shared_ptr<CMachineToolAxis> axis = MachineToolReadAxisElement(reader, element);
    if (axis == nullptr) return false;
    holder->AddAxis(std::move(axis), side);
    return true;
  }
  if (!Is(element->Value(), "transform")) return true;
  Xform_t matrix;
  MachineToolReadTransform(reader, element, &matrix);
  const TiXmlAttribute* first = element->FirstAttribute();
  if (first == nullptr || !Is(first->Name(), "id")) return true;
  const char* id = first->Value();
  if (Is(id, "machine_transform")) {
    holder->SetMachineTransform(matrix);
  } else if (Is(id, "holder_transform")) {
    holder->AddAxis(MachineToolMakeFixedAxis(reader, matrix), side);
    holder->MarkToolMount(side);
  } else if (Is(id, "workpiece_transform")) {
    holder->AddAxis(MachineToolMakeFixedAxis(reader, matrix), side);
    holder->MarkWorkpieceMount(side);
  }
  return true;
}

}  // namespace

ErrorKind MachineToolReadAxis(CMachineToolFileReader* reader, const TiXmlNode* node, CMachineTool* holder, int side) {
  if (node == nullptr || holder == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!ReadTreeNode(reader, node, holder, side)) return ErrorFail(ERR_FAILED, kSrc);
  // Depth first in document order, on an explicit stack: a rejected nested
  // axis is passed over with its own descendants only.
  std::vector<const TiXmlNode*> pending;
  auto pushChildren = [&pending](const TiXmlNode* parent) {
    const size_t mark = pending.size();
    for (const TiXmlNode* c = parent->FirstChild(); c != nullptr; c = c->NextSibling()) pending.push_back(c);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  };
  pushChildren(node);
  while (!pending.empty()) {
    const TiXmlNode* next = pending.back();
    pending.pop_back();
    if (ReadTreeNode(reader, next, holder, side)) pushChildren(next);
  }
  return ERR_OK;
}

void MachineToolReadDefinition(CMachineToolFileReader* reader, const TiXmlDocument& document) {
  CMachineTool* holder = reader != nullptr ? reader->GetHolder() : nullptr;
  if (holder == nullptr) return;
  const TiXmlElement* root = document.FirstChildElement("machine_definition");
  if (root == nullptr) return;
  if (const TiXmlElement* data = root->FirstChildElement("machine_data")) {
    for (const TiXmlAttribute* a = data->FirstAttribute(); a != nullptr; a = a->Next()) {
      if (!Is(a->Name(), "units")) continue;
      if (Is(a->Value(), "inch")) holder->SetFileUnits(0);
      if (Is(a->Value(), "metric")) holder->SetFileUnits(1);
    }
  }
  for (const TiXmlElement* g = root->FirstChildElement("geometry"); g != nullptr;
       g = g->NextSiblingElement("geometry")) {
    holder->AddHousingGeometry(MachineToolReadGeometry(reader, g));
  }
  const TiXmlElement* axis = root->FirstChildElement("axis");
  while (axis != nullptr && MachineToolReadAxis(reader, axis, holder, 1) != ERR_OK) {
    axis = axis->NextSiblingElement("axis");
  }
  bool second = false;
  if (axis != nullptr) {
    for (axis = axis->NextSiblingElement("axis"); axis != nullptr && !second; axis = axis->NextSiblingElement("axis")) {
      second = MachineToolReadAxis(reader, axis, holder, 0) == ERR_OK;
    }
  }
  if (!second) {
    if (const TiXmlElement* transform = root->FirstChildElement("transform")) {
      MachineToolReadAxis(reader, transform, holder, 0);
    }
  }
}

ErrorKind MachineToolReadDefinitionText(CMachineToolFileReader* reader, const char* text, size_t size) {
  if (reader == nullptr || reader->GetHolder() == nullptr || (text == nullptr && size > 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!NestingWithin(text, size, kMachineDefinitionMaxDepth)) return ErrorFail(ERR_FAILED, kSrc);
  // The parser reads a terminated string.
  const std::string copy(text != nullptr ? text : "", size);
  TiXmlDocument document;
  document.Parse(copy.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) return ErrorFail(ERR_FAILED, kSrc);
  MachineToolReadDefinition(reader, document);
  return ERR_OK;
}

ErrorKind MachineToolReadDefinitionFile(CMachineToolFileReader* reader, FILE* file) {
  if (file == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0) break;
    if (text.size() + got > kMachineDefinitionMaxBytes) return ErrorFail(ERR_FAILED, kSrc);
    text.append(buffer, got);
  }
  if (std::ferror(file) != 0) return ErrorFail(ERR_FAILED, kSrc);
  return MachineToolReadDefinitionText(reader, text.data(), text.size());
}
