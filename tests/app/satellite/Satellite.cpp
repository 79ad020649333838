// A test satellite language library: its resources (root ":/satellite") are
// registered when the library is loaded and removed when it is unloaded.
extern "C" __attribute__((visibility("default"))) int QuenlowSatelliteVersion() { return 1; }
