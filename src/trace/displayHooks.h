// Debug drawing through a host-installed interface.
//
// The kernel draws intermediate geometry (points, lines, arcs and circles
// with a small colour index) through CDisplayHooks when a host has installed
// one; while none is installed every forwarder does nothing, so algorithms
// call them freely. The installed object is owned by the process-wide slot:
// DisplayHooksRelease deletes it. Points are three doubles (the x, y, z of a
// TraceVertex_t can be passed by address).
//
// Colour indices: 0, 4 and -1 red, 1 blue, 2 green, 3 cyan, 5 magenta,
// 6 yellow, any other white.
#pragma once

#include <cstdint>

struct Array_t;

constexpr int kDisplayDefaultColour = 7;

class CDisplayHooks {
 public:
  virtual ~CDisplayHooks() = default;
  virtual void Flush() {}
  // Reached only through DisplayForward3; the meaning is the host's.
  virtual void Forward3(intptr_t a, intptr_t b, intptr_t c) {
    (void)a;
    (void)b;
    (void)c;
  }
  virtual void Point(const double* p) { (void)p; }
  virtual void PointColored(int colour, const double* p) {
    (void)colour;
    (void)p;
  }
  virtual void Line(const double* from, const double* to) {
    (void)from;
    (void)to;
  }
  virtual void LineColored(int colour, const double* from, const double* to) {
    (void)colour;
    (void)from;
    (void)to;
  }
  // Kept for hosts that fill the slot; the kernel never calls it.
  virtual void Reserved1() {}
  virtual void Arc(int colour, const double* start, const double* arcPoint, const double* end) {
    (void)colour;
    (void)start;
    (void)arcPoint;
    (void)end;
  }
  // Kept for hosts that fill the slot; the kernel never calls it.
  virtual void Reserved2() {}
  virtual void Circle(int colour, const double* start, const double* arcPoint1, const double* arcPoint2) {
    (void)colour;
    (void)start;
    (void)arcPoint1;
    (void)arcPoint2;
  }
};

CDisplayHooks* DisplayHooksGet();
// For a host; the kernel never installs hooks. A previously installed
// object is not deleted: release it first.
void DisplayHooksSet(CDisplayHooks* hooks);
// Deletes the installed object and empties the slot.
void DisplayHooksRelease();
// Empties the slot without deleting, for tests that own their hooks.
void DisplayHooksResetForTests();

void DisplayFlush();
void DisplayForward3(intptr_t unused, intptr_t a, intptr_t b, intptr_t c);
void DisplayPoint(const double* p);
void DisplayPointColored(int colour, const double* p);
void DisplayLine(const double* from, const double* to);
void DisplayLineColored(int colour, const double* from, const double* to);
void DisplayArc3(int colour, const double* start, const double* arcPoint, const double* end);
void DisplayArc4(int colour, const double* start, const double* arcPoint1, const double* arcPoint2);

// The debug names the rest of the kernel calls.
void DisplayHookFlush();
void DisplayHookPoint(const double* p);
void DisplayHookPointColored(int colour, const double* p);
void DisplayHookLine(const double* from, const double* to);
void DisplayHookLineColored(int colour, const double* from, const double* to);
// Two XY points, drawn at z 0.
void DisplayHookLine2D(const double* from, const double* to);

// Empty hooks: they draw nothing.
void DisplayMesh(const void* mesh);
void DisplayDebugPair(const double* a, const double* b);
// Leaves the window coordinates untouched; returns 0.
int DisplayProjectToScreen(const double* p, int* windowX, int* windowY);
void DisplayPositionPoints(const Array_t* positions);
void DisplayPositionLinks(const Array_t* positions);
