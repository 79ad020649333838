#include "simulation/MachineToolFileReader.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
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
#include <system_error>
#include <vector>

#include "base/UStr.h"
#include "base/error.h"
#include "base/xform.h"
#include "platform/platform.h"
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

// The most bytes a UTF-8 sequence takes.
constexpr size_t kUtf8LongestSequence = 4;

// The rest of an open file, at most kMachineDefinitionMaxBytes.
ErrorKind ReadRest(FILE* file, std::string* text) {
  if (file == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  char buffer[1 << 16];
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0) break;
    if (text->size() + got > kMachineDefinitionMaxBytes) return ErrorFail(ERR_FAILED, kSrc);
    text->append(buffer, got);
  }
  if (std::ferror(file) != 0) return ErrorFail(ERR_FAILED, kSrc);
  return ERR_OK;
}

// Parses the text after the nesting check and applies the document to the
// reader's holder: ERR_BAD_ARG without a reader or holder, ERR_FAILED for
// text that is too deep or not XML (nothing applied).
ErrorKind ReadDocumentText(CMachineToolFileReader* reader, const char* text, size_t size, int depth,
                           void (*apply)(CMachineToolFileReader*, const TiXmlDocument&)) {
  if (reader == nullptr || reader->GetHolder() == nullptr || (text == nullptr && size > 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!NestingWithin(text, size, depth)) return ErrorFail(ERR_FAILED, kSrc);
  // The parser reads a terminated string, and steps over a UTF-8 lead byte
  // by the whole sequence's length without looking for the end: text ending
  // in a lead byte made it read past the terminator. Zeros enough for the
  // longest sequence keep every step inside the copy.
  std::string copy(text != nullptr ? text : "", size);
  copy.append(kUtf8LongestSequence, '\0');
  TiXmlDocument document;
  document.Parse(copy.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) return ErrorFail(ERR_FAILED, kSrc);
  apply(reader, document);
  return ERR_OK;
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
  const ErrorKind rc = ReadDocumentText(reader, text, size, kMachineDefinitionMaxDepth, MachineToolReadDefinition);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MachineToolReadDefinitionFile(CMachineToolFileReader* reader, FILE* file) {
  std::string text;
  const ErrorKind rc = ReadRest(file, &text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return MachineToolReadDefinitionText(reader, text.data(), text.size());
}

// ---- The visual-state file ----------------------------------------------------------

namespace {

constexpr const char* kEphemeraRoot = "TervaneMachineToolEphemera";

bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// "%f": six decimals, "." as the decimal point whatever the process
// locale (std::to_chars never reads it).
void SetNumber(TiXmlElement* element, const char* name, double value) {
  // The largest double takes 316 characters this way.
  char text[400];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
  *(r.ec == std::errc() ? r.ptr : text) = '\0';
  element->SetAttribute(name, text);
}

void SetColourAttributes(TiXmlElement* element, double red, double green, double blue, double alpha) {
  SetNumber(element, "red", red);
  SetNumber(element, "green", green);
  SetNumber(element, "blue", blue);
  SetNumber(element, "alpha", alpha);
}

void AddGeometries(TiXmlElement* parent, const MachineGeometryList& list, const std::string& attached) {
  for (size_t i = 0; i < list.size(); ++i) {
    TiXmlElement g("Geometry");
    g.SetAttribute("Attached", attached.c_str());
    g.SetAttribute("Number", static_cast<int>(i));
    double r = 0, gr = 0, b = 0;
    list[i]->GetColor(&r, &gr, &b);
    SetColourAttributes(&g, r, gr, b, list[i]->GetOpacity());
    parent->InsertEndChild(g);
  }
}

// Letters that cannot stand in an attribute as one printable character
// (an axis built without one) are written as the mounts' "0".
std::string LetterText(char letter) {
  const bool printable = letter > ' ' && letter < 0x7f && letter != '"' && letter != '&' && letter != '<';
  return std::string(1, printable ? letter : '0');
}

// The chain's axes, each nested in the one before it.
void AddChain(TiXmlElement* housing, const MachineToolChain& chain) {
  TiXmlElement* parent = housing;
  for (const auto& axis : chain) {
    TiXmlElement a("Axis");
    const std::string letter = LetterText(axis->GetLetter());
    a.SetAttribute("letter", letter.c_str());
    double r = 0, g = 0, b = 0, alpha = 0;
    axis->GetColor(&r, &g, &b, &alpha);
    SetColourAttributes(&a, r, g, b, alpha);
    if (!axis->GetDisplay()) a.SetAttribute("display", "FALSE");
    if (axis->GetToolFlag()) a.SetAttribute("hasTool", "TRUE");
    SetNumber(&a, "maxVal", axis->GetMaximum());
    SetNumber(&a, "minVal", axis->GetMinimum());
    SetNumber(&a, "currentVal", axis->GetCurrentValue());
    AddGeometries(&a, axis->GetGeometries(), letter);
    TiXmlNode* added = parent->InsertEndChild(a);
    if (added == nullptr || added->ToElement() == nullptr) return;
    parent = added->ToElement();
  }
}

std::string EphemeraText(const std::u16string& name, const CMachineToolModel* model) {
  std::u16string shown = name;
  if (!shown.empty() && IsPathSeparator(shown.back())) shown.pop_back();
  TiXmlDocument document;
  document.InsertEndChild(TiXmlDeclaration("1.0", "", ""));
  TiXmlElement root(kEphemeraRoot);
  root.SetAttribute("MachineName", UStrToUtf8(shown.c_str()).c_str());
  if (model != nullptr) {
    TiXmlElement housing("Housing");
    housing.SetAttribute("display", model->GetHousingDisplay() ? "TRUE" : "FALSE");
    AddGeometries(&housing, model->GetHousing(), "Housing");
    AddChain(&housing, *model->GetChain(0));
    AddChain(&housing, *model->GetChain(1));
    root.InsertEndChild(housing);
  }
  document.InsertEndChild(root);
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

// The text into a new file beside the target, renamed over it.
ErrorKind WriteReplacing(const std::string& target, const std::string& text) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string prefix = "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  std::string temporary;
  if (!PlatformTempFile(folder.c_str(), prefix.c_str(), &temporary)) return ErrorFail(ERR_WRITE, kSrc);
  FILE* file = std::fopen(temporary.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(temporary.c_str());
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

// The attribute's value read as a colour component: 0 when it is no
// number.
double Component(const char* text) {
  double v = 0;
  return ParseNumber(text, &v) ? v : 0.0;
}

// A geometry's Number: -1 when it is no whole number an int holds.
int GeometryNumber(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    return -1;
  }
  return static_cast<int>(v);
}

void ApplyHousingDisplay(CMachineTool* holder, const TiXmlElement& element) {
  if (const char* display = element.Attribute("display")) holder->SetDisplay('m', !Is(display, "FALSE"));
}

// 'q' selects nothing until Attached names the housing or an axis.
void ApplyGeometry(CMachineTool* holder, const TiXmlElement& element) {
  char letter = 'q';
  int number = -1;
  double rgb[3] = {0, 0, 0};
  static const char* const kNames[3] = {"red", "green", "blue"};
  for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
    const char* key = a->Name();
    const char* value = a->Value();
    if (Is(key, "Attached")) letter = value[0] == 'H' ? 'm' : value[0];
    if (Is(key, "Number")) number = GeometryNumber(value);
    for (int i = 0; i < 3; ++i) {
      if (Is(key, kNames[i])) rgb[i] = Component(value);
    }
  }
  // Applied once with everything read: a component outside 0..1 keeps the
  // geometry's own, which a colour set part by part would have zeroed.
  holder->SetGeometryColor(letter, number, rgb[0], rgb[1], rgb[2]);
}

void ApplyAxis(CMachineTool* holder, const TiXmlElement& element) {
  char letter = 0;
  double rgba[4] = {0, 0, 0, 0};
  static const char* const kNames[4] = {"red", "green", "blue", "alpha"};
  for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
    const char* key = a->Name();
    const char* value = a->Value();
    if (Is(key, "letter")) letter = value[0];
    // The letter read so far: a display before the letter selects nothing.
    if (Is(key, "display")) holder->SetDisplay(letter == 'm' ? 0 : letter, !Is(value, "FALSE"));
    for (int i = 0; i < 4; ++i) {
      if (Is(key, kNames[i])) rgba[i] = Component(value);
    }
  }
  holder->SetAxisColor(letter, rgba[0], rgba[1], rgba[2], rgba[3]);
}

// The element, then its descendants in document order, on an explicit
// stack so that the nesting of the file costs no native stack.
void ApplyTree(CMachineTool* holder, const TiXmlElement* top) {
  std::vector<const TiXmlNode*> pending{top};
  while (!pending.empty()) {
    const TiXmlNode* node = pending.back();
    pending.pop_back();
    const TiXmlElement* element = node->ToElement();
    if (element == nullptr) continue;
    if (Is(element->Value(), "Housing")) ApplyHousingDisplay(holder, *element);
    if (Is(element->Value(), "Geometry")) ApplyGeometry(holder, *element);
    if (Is(element->Value(), "Axis")) ApplyAxis(holder, *element);
    const size_t mark = pending.size();
    for (const TiXmlNode* c = element->FirstChild(); c != nullptr; c = c->NextSibling()) pending.push_back(c);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  }
}

}  // namespace

std::u16string MachineToolFilePath(const std::u16string& folder, const std::u16string& name, const char16_t* suffix) {
  std::u16string path = folder + name + name;
  if (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
  path += suffix != nullptr ? suffix : u"";
  if (UStrToSystemPath(path.c_str()).size() > kMachineFilePathMaxBytes) return std::u16string();
  return path;
}

std::u16string MachineToolEphemeraPath(const std::u16string& folder, const std::u16string& name) {
  return MachineToolFilePath(folder, name, u"_ephemera.xml");
}

ErrorKind MachineToolWriteEphemera(CMachineToolFileReader* /*reader*/, const std::u16string& folder,
                                   const std::u16string& name, const CMachineToolModel* model) {
  const std::u16string path = MachineToolEphemeraPath(folder, name);
  if (path.empty()) return ErrorFail(ERR_WRITE, kSrc);
  const ErrorKind rc = WriteReplacing(UStrToSystemPath(path.c_str()), EphemeraText(name, model));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void MachineToolReadEphemera(CMachineToolFileReader* reader, const TiXmlDocument& document) {
  CMachineTool* holder = reader != nullptr ? reader->GetHolder() : nullptr;
  if (holder == nullptr) return;
  const TiXmlElement* root = document.FirstChildElement(kEphemeraRoot);
  const TiXmlElement* housing = root != nullptr ? root->FirstChildElement("Housing") : nullptr;
  if (housing == nullptr) return;
  ApplyHousingDisplay(holder, *housing);
  for (const TiXmlElement* g = housing->FirstChildElement("Geometry"); g != nullptr;
       g = g->NextSiblingElement("Geometry")) {
    ApplyGeometry(holder, *g);
  }
  // The two chains: the first Axis and the next one after it.
  const TiXmlElement* chain = housing->FirstChildElement("Axis");
  for (int k = 0; k < 2 && chain != nullptr; ++k, chain = chain->NextSiblingElement("Axis")) ApplyTree(holder, chain);
}

ErrorKind MachineToolReadEphemeraText(CMachineToolFileReader* reader, const char* text, size_t size) {
  const ErrorKind rc = ReadDocumentText(reader, text, size, kMachineEphemeraMaxDepth, MachineToolReadEphemera);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MachineToolReadEphemeraFile(CMachineToolFileReader* reader, FILE* file) {
  std::string text;
  const ErrorKind rc = ReadRest(file, &text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return MachineToolReadEphemeraText(reader, text.data(), text.size());
}
