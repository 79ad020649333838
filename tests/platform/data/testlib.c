/* A library for the loader tests: one exported function with a known result. */
int QuenlowTestLibraryAnswer(void) { return 42; }
