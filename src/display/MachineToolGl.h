// The OpenGL drawing of the machine tool's single axes and component
// geometries (CMachineToolAxis::DrawGL and ApplyGL,
// CMachineComponentGeometry::DrawGL), through the kernel's function table
// (displayGl.h) into the context the caller has made current. The
// simulation library declares the table these bodies fill
// (simulation/MachineToolDraw.h), so that it links no OpenGL.
//
// Geometries are drawn in list order, each mesh of a part geometry as one
// triangle batch of its visible triangles with their stored normals, in
// single precision. The caller keeps the OpenGL matrix stack: an axis
// multiplies its matrix onto the current one and does not restore it.
#pragma once

struct Gbuff_t;
class CMachineToolAxis;
class CMachineComponentGeometry;

// Fills the simulation's table with the bodies below (process-wide).
void MachineToolGlInstall();

// Nothing for a hidden axis; its colour when it overrides its geometries'
// (with alpha when the alpha is at least 1e-6), its matrix, its
// geometries.
void MachineToolGlDrawAxis(const CMachineToolAxis* axis);
// glMultMatrixd with the axis matrix (the identity for an axis of no type).
void MachineToolGlApplyAxis(const CMachineToolAxis* axis);
// Nothing without a part geometry; else per mesh its colour and opacity
// (unless it takes its axis's colour) and its visible triangles.
void MachineToolGlDrawGeometry(const CMachineComponentGeometry* geometry);
// The whole grid's triangulation in one triangle block (GbuffTriDraw over
// every node); nothing for a null or empty grid.
void MachineToolGlDrawHeightGrid(Gbuff_t* grid);
