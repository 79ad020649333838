// The environment variables that steer posting, read through one accessor.
//
// QJPOST_DOT_CHAR (decimal character, read when a session starts),
// QJPOST_ZSCALEFACTOR, QJPOST_ANGLE_MODAL, QJPOST_ZOFFSETBYTOOLLENGTH and
// ZELTPOST_SETUPBEFORETOOLCHANGE (read at every run) come from the process
// environment. Tests and hosts may override a name for this process: an
// override wins over the environment until PostEnvReset.
#pragma once

// Value of the variable, or null when it is not set (nor overridden). The
// pointer stays valid until the next PostEnvGet, PostEnvSet or PostEnvReset.
const char16_t* PostEnvGet(const char16_t* name);

// Overrides a variable: a value of null makes it read as not set.
void PostEnvSet(const char16_t* name, const char16_t* value);

// Drops every override.
void PostEnvReset();

// The run's settings from the environment, read once per run.
struct PostEnvSettings_t {
  double zScaleFactor;           // QJPOST_ZSCALEFACTOR, 1 when not set or not a finite number
  int angleModal;                // QJPOST_ANGLE_MODAL as an int, 0 when not set
  int zOffsetByToolLength;       // QJPOST_ZOFFSETBYTOOLLENGTH begins with "1"
  int setupBeforeToolChange;     // ZELTPOST_SETUPBEFORETOOLCHANGE set (any value)
};

void PostEnvReadSettings(PostEnvSettings_t* settings);
