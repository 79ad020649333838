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
#include <string>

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

// ---- The visual-state file --------------------------------------------------------------
//
// How the user last saw the machine: whether the housing and each axis are
// shown, the colours of the axes and of every component geometry, and the
// axis limits and values, in a small XML file beside the definition:
//
//   <?xml version="1.0" ?>
//   <TervaneMachineToolEphemera MachineName="Mill5">
//     <Housing display="TRUE">
//       <Geometry Attached="Housing" Number="0" red=".." green=".." blue=".." alpha=".."/>
//       <Axis letter="X" red=".." green=".." blue=".." alpha=".." maxVal=".." minVal=".." currentVal="..">
//         <Geometry Attached="X" Number="0" .../>
//         <Axis letter="Y" ...>                  the next axis of the chain
//     ...
//
// Chain 0 is written first, then chain 1. An axis element carries
// display="FALSE" only when the axis is hidden and hasTool="TRUE" only on
// the tool mount; mounts have the letter "0". Numbers are written "%f" in
// the C locale; the machine name is UTF-8.
//
// Reading restores what is shown and the colours, through the holder's
// letter operations: the housing's display, each axis's display (its
// display attribute must follow its letter) and colour with alpha, and each
// geometry's colour by its Attached letter ('H'ousing or the axis letter)
// and Number. Components outside 0..1, unknown letters and numbers that
// select nothing change nothing; colour text that is no number counts as 0.
// The machine name, the limits, the values, hasTool and the geometries'
// alpha are not read back: limits and values belong to the definition and
// to the job being played.

// Visual-state documents nesting deeper than this are refused before they
// are parsed.
constexpr int kMachineEphemeraMaxDepth = kMachineDefinitionMaxDepth;
// Machine file paths longer than this many bytes are refused.
constexpr size_t kMachineFilePathMaxBytes = 4096;

// folder + name + name, one trailing separator ('\' or '/') dropped, +
// suffix: the folder "/m/" and the name "Mill5/" with the suffix ".xml"
// give "/m/Mill5/Mill5.xml". Empty when the path is longer than
// kMachineFilePathMaxBytes.
std::u16string MachineToolFilePath(const std::u16string& folder, const std::u16string& name, const char16_t* suffix);
// The visual-state file of the machine: suffix "_ephemera.xml".
std::u16string MachineToolEphemeraPath(const std::u16string& folder, const std::u16string& name);

// Writes the model's visual state to MachineToolEphemeraPath (folder,
// name), the root alone without a model. The file is written beside its
// target and renamed over it, so a failed write leaves the file before it
// as it was. ERR_WRITE when the path is too long or the file cannot be
// written.
ErrorKind MachineToolWriteEphemera(CMachineToolFileReader* reader, const std::u16string& folder,
                                   const std::u16string& name, const CMachineToolModel* model);
// Applies a parsed document to the reader's holder; nothing without a root
// TervaneMachineToolEphemera holding a Housing.
void MachineToolReadEphemera(CMachineToolFileReader* reader, const TiXmlDocument& document);
// Parses the text and applies it. ERR_FAILED, with the holder untouched,
// when the text is not XML, is empty or nests deeper than
// kMachineEphemeraMaxDepth; ERR_BAD_ARG without a reader or holder.
ErrorKind MachineToolReadEphemeraText(CMachineToolFileReader* reader, const char* text, size_t size);
// The same for the rest of an open file, at most kMachineDefinitionMaxBytes.
ErrorKind MachineToolReadEphemeraFile(CMachineToolFileReader* reader, FILE* file);
