/*
 * Passes debug drawing calls on to one process-wide hook object and does nothing while the slot is
 * empty. The host sets the slot, the forwarders test it on each call, and the DisplayHook
 * functions go through the plain forwarders, so that test stands in one place per primitive.
 * Points are passed on as raw pointers without a null check, except in DisplayHookLine2D.
 */
#include "trace/displayHooks.h"

namespace {

// The host's drawing interface; null while none is installed.
CDisplayHooks* g_hooks = nullptr;

}  // namespace

CDisplayHooks* DisplayHooksGet() { return g_hooks; }

void DisplayHooksSet(CDisplayHooks* hooks) { g_hooks = hooks; }

void DisplayHooksRelease() {
  // Deleting null does nothing, and clearing the slot afterwards makes a second release harmless
  // and stops later drawing calls from reaching the dead object.
  delete g_hooks;
  g_hooks = nullptr;
}

void DisplayHooksResetForTests() { g_hooks = nullptr; }

void DisplayFlush() {
  if (g_hooks != nullptr) g_hooks->Flush();
}

// The first argument is dropped; the host receives the other three.
void DisplayForward3(intptr_t unused, intptr_t a, intptr_t b, intptr_t c) {
  (void)unused;
  if (g_hooks != nullptr) g_hooks->Forward3(a, b, c);
}

void DisplayPoint(const double* p) {
  if (g_hooks != nullptr) g_hooks->Point(p);
}

void DisplayPointColored(int colour, const double* p) {
  if (g_hooks != nullptr) g_hooks->PointColored(colour, p);
}

void DisplayLine(const double* from, const double* to) {
  if (g_hooks != nullptr) g_hooks->Line(from, to);
}

void DisplayLineColored(int colour, const double* from, const double* to) {
  if (g_hooks != nullptr) g_hooks->LineColored(colour, from, to);
}

void DisplayArc3(int colour, const double* start, const double* arcPoint, const double* end) {
  if (g_hooks != nullptr) g_hooks->Arc(colour, start, arcPoint, end);
}

// Ends in the hook's Circle, not Arc: the last two points both lie on the curve.
void DisplayArc4(int colour, const double* start, const double* arcPoint1, const double* arcPoint2) {
  if (g_hooks != nullptr) g_hooks->Circle(colour, start, arcPoint1, arcPoint2);
}

void DisplayHookFlush() { DisplayFlush(); }

void DisplayHookPoint(const double* p) { DisplayPoint(p); }

void DisplayHookPointColored(int colour, const double* p) { DisplayPointColored(colour, p); }

void DisplayHookLine(const double* from, const double* to) { DisplayLine(from, to); }

void DisplayHookLineColored(int colour, const double* from, const double* to) {
  DisplayLineColored(colour, from, to);
}

void DisplayHookLine2D(const double* from, const double* to) {
  // The coordinates are read here, before any hook is tested, so null has to be caught even when
  // nothing is installed.
  if (from == nullptr || to == nullptr) return;
  const double a[3] = {from[0], from[1], 0.0};
  const double b[3] = {to[0], to[1], 0.0};
  DisplayLine(a, b);
}

void DisplayMesh(const void* mesh) { (void)mesh; }

void DisplayDebugPair(const double* a, const double* b) {
  (void)a;
  (void)b;
}

int DisplayProjectToScreen(const double* p, int* windowX, int* windowY) {
  (void)p;
  (void)windowX;
  (void)windowY;
  return 0;
}

void DisplayPositionPoints(const Array_t* positions) { (void)positions; }

void DisplayPositionLinks(const Array_t* positions) { (void)positions; }
