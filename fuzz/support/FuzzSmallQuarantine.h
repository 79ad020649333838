// Included by a target (once per program) whose every input builds and frees
// the same large records again (a posting session, a definition record, tool
// profiles). AddressSanitizer keeps freed memory in a quarantine of 256 MB by
// default, so that each input takes fresh pages, each a page fault and a
// shadow clearing: two thirds of such a target's time. A quarantine of 16 MB
// is reused within a few inputs and still holds what one input frees, which
// is where a use after free would be. The environment's ASAN_OPTIONS (the
// fuzzing script's) come after these and win where they name the same flag.
#pragma once

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
