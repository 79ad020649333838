// Record id counter.
//
// One process-wide counter gives kernel records (CL documents and records,
// operations, tools, meshes, ...) their ids and change stamps: a larger value
// is a later stamp, and no two records made in one process share an id. It
// starts at 0 and only grows in normal work. It is atomic: the parallel face
// meshing makes meshes, each taking a stamp, on several threads at once.
#pragma once

#include <cstdint>

// Returns the counter's value, then increments it.
int32_t MopNextId();
// Sets the counter; the next MopNextId returns value. Returns value.
int32_t MopSetNextId(int32_t value);
// Raises the counter to value when it is lower (signed comparison), e.g.
// after loading records with stored ids. Returns the new counter.
int32_t MopRaiseNextId(int32_t value);
// Back to the start-up state (0), for tests.
void MopResetIdForTests();
