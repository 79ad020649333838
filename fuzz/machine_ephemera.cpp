// Machine visual-state files: the input is the XML text, applied to a
// machine read from a fixed definition (a head with B and the tool mount, a
// table with C and the workpiece mount, geometries on the housing and the
// axes). A refused text leaves the machine as it was; a read one leaves
// every limit and axis value and keeps colours within 0..1 where they were
// set, reading it a second time changes nothing more, and (on a share of
// the inputs) the machine written by our writer and read into a fresh copy
// looks the same.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_simulation
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/UStr.h"
#include "base/error.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolFileReader.h"
#include "simulation/MachineToolHolder.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

const char kDefinition[] =
    "<machine_definition><machine_data units=\"metric\"/>"
    "<geometry name=\"base\" geo=\"base.stl\" clrr=\"0.5\"/><geometry name=\"guard\" geo=\"guard.stl\"/>"
    "<axis id=\"C\" z=\"1\" type=\"rotation\" minvalue=\"-360\" maxvalue=\"360\"><geometry name=\"table\"/>"
    "<transform id=\"workpiece_transform\" initialvalue=\"1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\"/></axis>"
    "<axis id=\"X\" x=\"1\" minvalue=\"-500\" maxvalue=\"500\" initial_value=\"3\"><geometry name=\"saddle\"/>"
    "<axis id=\"Z\" z=\"1\" minvalue=\"-100\" maxvalue=\"400\"><axis id=\"B\" y=\"1\" type=\"rotation\">"
    "<geometry name=\"head\"/><geometry name=\"spindle\"/>"
    "<transform id=\"holder_transform\" initialvalue=\"1,0,0,0,0,1,0,0,0,0,1,250,0,0,0,1\"/>"
    "</axis></axis></axis></machine_definition>";

std::unique_ptr<CMachineTool> Machine() {
  auto holder = std::make_unique<CMachineTool>();
  FUZZ_CHECK(MachineToolReadDefinitionText(holder->GetFileReader(), kDefinition, sizeof kDefinition - 1) == ERR_OK);
  return holder;
}

void AppendColour(std::string* out, const double* v, int n) {
  char buffer[64];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, " %f", v[i]);
    *out += buffer;
  }
}

// What is shown and the colours, as the file keeps them ("%f").
std::string Look(const CMachineTool& holder) {
  const CMachineToolModel& model = *holder.GetModel();
  std::string out = model.GetHousingDisplay() ? "H+" : "H-";
  auto geometries = [&out](const MachineGeometryList& list) {
    for (const auto& g : list) {
      double rgb[3];
      g->GetColor(&rgb[0], &rgb[1], &rgb[2]);
      out += " g";
      AppendColour(&out, rgb, 3);
    }
  };
  geometries(model.GetHousing());
  for (int side = 0; side <= 1; ++side) {
    for (const auto& a : *model.GetChain(side)) {
      double rgba[4];
      a->GetColor(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
      out += std::string(" ") + a->GetLetter() + (a->GetDisplay() ? "+" : "-");
      AppendColour(&out, rgba, 4);
      geometries(a->GetGeometries());
    }
  }
  return out;
}

std::string Travel(const CMachineTool& holder) {
  std::string out;
  for (int side = 0; side <= 1; ++side) {
    for (const auto& a : *holder.GetModel()->GetChain(side)) {
      const double v[4] = {a->GetMinimum(), a->GetMaximum(), a->GetCurrentValue(), a->GetHomeValue()};
      AppendColour(&out, v, 4);
    }
  }
  return out;
}

bool Unit(double v) { return v >= 0 && v <= 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<CMachineTool> pristine = Machine();
  static const std::string look0 = Look(*pristine);
  static const std::string travel0 = Travel(*pristine);
  const char* text = reinterpret_cast<const char*>(data);
  std::unique_ptr<CMachineTool> holder = Machine();
  const ErrorKind rc = MachineToolReadEphemeraText(holder->GetFileReader(), text, size);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_FAILED);
  FUZZ_CHECK_EQUAL_TEXT(Travel(*holder), travel0);
  const std::string look = Look(*holder);
  if (rc != ERR_OK) {
    FUZZ_CHECK_EQUAL_TEXT(look, look0);
    return 0;
  }
  for (int side = 0; side <= 1; ++side) {
    for (const auto& a : *holder->GetModel()->GetChain(side)) {
      double rgba[4];
      a->GetColor(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
      for (double v : rgba) FUZZ_CHECK(Unit(v));
      for (const auto& g : a->GetGeometries()) FUZZ_CHECK(Unit(g->GetOpacity()));
    }
  }
  FUZZ_CHECK(MachineToolReadEphemeraText(holder->GetFileReader(), text, size) == ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(Look(*holder), look);

  if (!FuzzSampled(data, size, 8)) return 0;
  const std::u16string folder = FuzzFilePath("");
  if (folder.empty()) return 0;
  FUZZ_CHECK(MachineToolWriteEphemera(holder->GetFileReader(), folder, u"m", holder->GetModel()) == ERR_OK);
  std::unique_ptr<CMachineTool> copy = Machine();
  FILE* written = UStrOpenFile(MachineToolEphemeraPath(folder, u"m").c_str(), u"rb");
  FUZZ_CHECK(written != nullptr);
  const ErrorKind back = MachineToolReadEphemeraFile(copy->GetFileReader(), written);
  std::fclose(written);
  FUZZ_CHECK(back == ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(Look(*copy), look);
  return 0;
}
