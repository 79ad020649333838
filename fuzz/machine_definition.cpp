// Machine definitions: the input is the XML text, read into a fresh
// holder. A refused text leaves the holder empty; a read one gives chains
// of axes of known kinds and letters, mount flags only on fixed axes, a
// letter table that names axes of the chains, and the same model when the
// text is read a second time.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_simulation
#include <cstdint>
#include <string>

#include "base/error.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolFileReader.h"
#include "simulation/MachineToolHolder.h"
#include "support/FuzzCheck.h"

namespace {

bool InChains(const CMachineToolModel& model, const CMachineToolAxis* axis) {
  for (int side = 0; side <= 1; ++side) {
    for (const auto& a : *model.GetChain(side)) {
      if (a.get() == axis) return true;
    }
  }
  return false;
}

// The chains as text: letter, type, flags and direction of every axis.
std::string Shape(const CMachineToolModel& model) {
  std::string out;
  for (int side = 0; side <= 1; ++side) {
    for (const auto& a : *model.GetChain(side)) {
      out += a->GetLetter();
      out += static_cast<char>('0' + a->GetType());
      out += a->GetToolFlag() ? 't' : '-';
      out += a->GetWorkpieceFlag() ? 'w' : '-';
      out += std::to_string(a->GetDirectionX()) + "," + std::to_string(a->GetDirectionY()) + "," +
             std::to_string(a->GetDirectionZ()) + ";";
    }
    out += "|";
  }
  return out + std::to_string(model.GetHousing().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  CMachineTool holder;
  const ErrorKind rc = MachineToolReadDefinitionText(holder.GetFileReader(), text, size);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_FAILED);
  const CMachineToolModel& model = *holder.GetModel();
  if (rc != ERR_OK) {
    FUZZ_CHECK(model.GetChain(0)->empty() && model.GetChain(1)->empty() && model.GetHousing().empty());
    FUZZ_CHECK(holder.GetUnits() == 0);
    return 0;
  }
  FUZZ_CHECK(holder.GetUnits() == 0 || holder.GetUnits() == 1);
  const std::string letters("XYZABC");
  for (int side = 0; side <= 1; ++side) {
    for (const auto& a : *model.GetChain(side)) {
      const int32_t type = a->GetType();
      FUZZ_CHECK(type == MACHINETOOL_AXIS_LINEAR || type == MACHINETOOL_AXIS_ROTARY ||
                 type == MACHINETOOL_AXIS_FIXED);
      if (type == MACHINETOOL_AXIS_FIXED) {
        FUZZ_CHECK(a->GetLetter() == '0');
      } else {
        FUZZ_CHECK(a->GetLetter() == 0 || letters.find(a->GetLetter()) != std::string::npos);
        FUZZ_CHECK(!a->GetToolFlag() && !a->GetWorkpieceFlag());
      }
    }
  }
  for (const char c : letters) {
    const CMachineToolAxis* axis = holder.GetAxis(c);
    FUZZ_CHECK(axis == nullptr || (axis->GetLetter() == c && InChains(model, axis)));
  }
  CMachineTool again;
  FUZZ_CHECK(MachineToolReadDefinitionText(again.GetFileReader(), text, size) == ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(Shape(model), Shape(*again.GetModel()));
  return 0;
}
