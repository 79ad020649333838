/*
 * Turns a machine definition file into a CMachineTool and hands it to a Machine_t. The path is
 * built first, then the file is read into a holder the function owns until every step that can
 * fail is over; only then is the record's former holder deleted and the new one released to it.
 * The archive route reads a folder and a name and goes through the same load.
 */
#include "simulation/MachineToolLoad.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "base/UStr.h"
#include "base/error.h"
#include "simulation/MachineToolFileReader.h"
#include "simulation/MachineToolHolder.h"
#include "tools/Machine.h"

namespace {

constexpr const char* kSrc = "src/MachineToolLoad";

// Closes the definition on every way out of the load; unique_ptr does not call it for a null
// pointer.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::u16string MachineToolDefinitionPath(const std::u16string& folder, const std::u16string& name) {
  return MachineToolFilePath(folder, name, u".xml");
}

ErrorKind MachineToolLoad(Machine_t* machine, const std::u16string& folder, const std::u16string& name,
                          int32_t units) {
  if (machine == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const std::u16string path = MachineToolDefinitionPath(folder, name);
  if (path.empty()) return ErrorFail(ERR_FAILED, kSrc);
  std::unique_ptr<FILE, FileCloser> file(UStrOpenFile(path.c_str(), u"rb"));
  if (file == nullptr) return ERR_FAILED;
  std::unique_ptr<CMachineTool> holder(new (std::nothrow) CMachineTool());
  if (holder == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (MachineToolReadDefinitionFile(holder->GetFileReader(), file.get()) != ERR_OK) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  holder->SetPaths(folder, name);
  holder->ReloadMeshes();
  holder->SetUnits(units);
  // From here on the record holds a holder, so it must find the hooks that
  // copy and free it.
  MachineToolInstallHooks();
  if (machine->machineTool != nullptr) delete machine->machineTool;
  holder.release()->AttachToMachine(machine);
  return ERR_OK;
}

// A null machine is refused only inside MachineToolLoad, so by then the reference has already been
// read from the file.
ErrorKind MachineToolReadArchive(FILE* file, Machine_t* machine, int32_t units) {
  std::u16string folder;
  std::u16string name;
  if (MachineToolReadReference(file, &folder, &name) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
  MachineToolInstallHooks();
  const ErrorKind rc = MachineToolLoad(machine, folder, name, units);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
