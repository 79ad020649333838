// Loading a machine from its definition and attaching it to a machine
// record, directly or through the reference stored in a part archive.
//
// Paths. The definition of the machine `name` under `folder` is the file
// folder + name + name, one trailing separator ('\' or '/') dropped, +
// ".xml": the folder "/m/" and the name "Mill5/" open "/m/Mill5/Mill5.xml".
// The texts are UTF-16 here and UTF-8 on the file system; a path longer
// than kMachineLoadPathMaxBytes is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.h"
#include "simulation/MachineToolFileReader.h"

struct Machine_t;

constexpr size_t kMachineLoadPathMaxBytes = kMachineFilePathMaxBytes;

// The definition's path; empty when it is too long.
std::u16string MachineToolDefinitionPath(const std::u16string& folder, const std::u16string& name);

// Reads the definition into a new holder, loads its meshes, converts it to
// `units` (0 inch, 1 metric; any other value keeps the file's) and attaches
// it to the machine in place of the holder it had. ERR_FAILED when the path
// is too long, the file does not open or is no definition XML; the
// machine's holder is then untouched. Mesh files that do not load leave
// their geometries without a mesh.
ErrorKind MachineToolLoad(Machine_t* machine, const std::u16string& folder, const std::u16string& name,
                          int32_t units);
// Reads the archive reference and loads the machine it names: ERR_READ for
// a null file or a reference that does not read, else the load's result.
ErrorKind MachineToolReadArchive(FILE* file, Machine_t* machine, int32_t units);
