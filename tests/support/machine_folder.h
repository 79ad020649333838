// A machine folder "<scratch>/<name>/" holding the definition <name>.xml and
// base.stl (one facet spanning (0, 0, 0) to (10, 20, 30)), and a machine
// record to load it into, for the tests that load machines from files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/UStr.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"
#include "tools/Machine.h"

namespace machine_model {

inline std::u16string Wide(const std::string& s) { return UStrFromUtf8(s.c_str()); }

inline MachinePtr NewMachine() {
  Machine_t* m = nullptr;
  EXPECT_EQ(MachineCreate(0, MACHINE_3AXIS, &m), ERR_OK);
  return MachinePtr(m);
}

struct MachineFolder {
  testsupport::ScratchDir dir;
  std::u16string folder;  // the scratch folder with its final separator
  MachineFolder(const std::string& name, const std::string& text, bool mesh = true) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(std::filesystem::create_directory(path));
    EXPECT_TRUE(testsupport::WriteFileBytes(path + "/" + name + ".xml", text));
    if (mesh) {
      EXPECT_TRUE(testsupport::WriteFileBytes(
          path + "/base.stl", testsupport::StlBinaryBytes({testsupport::MakeFacet(0, 0, 0, 10, 0, 0, 10, 20, 30)})));
    }
    folder = Wide(dir.path() + "/");
  }
};

}  // namespace machine_model
