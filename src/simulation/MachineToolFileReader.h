// The machine definition file: an XML document describing the unit system,
// the housing geometries and one or two trees of axes (with the geometries
// they move and the tool-holder and workpiece mounts), read into the model
// of a machine-tool holder.
//
//   <machine_definition>
//     <machine_data units="metric"/>            "inch" or "metric"
//     <geometry name=".." geo="base.stl" clrr=".." alpha=".."/>   housing
//     <axis id="X" x="1" type="translation" minvalue=".." maxvalue="..">
//       <geometry .../>                          moved by the axis
//       <axis id="C" z="1" type="rotation" rzx=".." ...>   mounted on X
//         <transform id="workpiece_transform" initialvalue="16 numbers"/>
//     ...
//
// The first accepted top-level axis tree is chain 1, the next chain 0; a
// top-level transform is read (as chain 0) only when there is no second
// tree. Within a tree, axes and mounts join the chain depth first in
// document order. Numbers are read in the C locale whatever the process
// locale. The reader never fails as a whole: elements that do not fit are
// passed over, and an empty document gives an empty model.
//
// Only this module sees TinyXML; the document types are declared here
// for the element-level operations only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "base/error.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolHolder.h"

class TiXmlDocument;
class TiXmlNode;
class TiXmlElement;

// Documents whose elements nest deeper than this are refused before they
// are parsed (the parser recurses once per level).
constexpr int kMachineDefinitionMaxDepth = 1000;
// Definition files larger than this are refused.
constexpr size_t kMachineDefinitionMaxBytes = size_t{64} << 20;

// Fills the reader's holder from the document.
void MachineToolReadDefinition(CMachineToolFileReader* reader, const TiXmlDocument& document);
// One node of an axis tree with all its descendants, into the side's chain
// (0 or 1). ERR_BAD_ARG for a null node or holder; ERR_FAILED when the
// node is an axis element that is rejected (then nothing of it is read).
ErrorKind MachineToolReadAxis(CMachineToolFileReader* reader, const TiXmlNode* node, CMachineTool* holder, int side);
// A new axis from an axis element and its geometry children; null when the
// id is not one of X, Y, Z, A, B, C or the node is not an element.
std::shared_ptr<CMachineToolAxis> MachineToolReadAxisElement(CMachineToolFileReader* reader, const TiXmlNode* node);
// A new geometry; null for a null node, a node that is not an element or a
// "tool" object.
std::shared_ptr<CMachineComponentGeometry> MachineToolReadGeometry(CMachineToolFileReader* reader,
                                                                   const TiXmlNode* node);
// The matrix of the element's initialvalue (16 numbers, row by row,
// comma-separated); the identity where the text gives none.
void MachineToolReadTransform(CMachineToolFileReader* reader, const TiXmlElement* element, Xform_t* out);
// A new fixed axis (letter '0') with the matrix.
std::shared_ptr<CMachineToolAxis> MachineToolMakeFixedAxis(CMachineToolFileReader* reader, const Xform_t& matrix);

// Parses the text and fills the reader's holder. ERR_FAILED, with the
// holder untouched, when the text is not XML, is empty, or nests deeper
// than kMachineDefinitionMaxDepth; ERR_BAD_ARG without a reader or holder.
ErrorKind MachineToolReadDefinitionText(CMachineToolFileReader* reader, const char* text, size_t size);
// The same for the rest of an open file, at most kMachineDefinitionMaxBytes.
ErrorKind MachineToolReadDefinitionFile(CMachineToolFileReader* reader, FILE* file);
