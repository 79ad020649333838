// Operating-system services the kernel and the editor need, in one place, so
// that nothing else calls the system directly: loading a library from the
// program's own folder, the user's language code, local time, error texts,
// GUIDs and new temporary files. They stand in for the Windows calls the design was written against.
//
// Paths here are UTF-8 (the system's form); callers with UTF-16 texts convert
// at the call. Nothing here keeps state except the cached program folder.
#pragma once

#include <cstdint>
#include <string>

// ---- Program folder and libraries ---------------------------------------

// The folder that holds the running program (from /proc/self/exe), without a
// trailing "/"; empty when it cannot be determined.
std::string PlatformProgramFolder();

// An opaque handle of a loaded library.
struct PlatformLibrary_t;

// Loads a library by its absolute path; never through the system's search
// path. Null when the path is not absolute or the library does not load; the
// reason is then in PlatformLibraryError.
PlatformLibrary_t* PlatformLibraryLoad(const char* absolutePath);
// Loads the library of that file name from the program's own folder. The
// name must be a bare file name (no "/").
PlatformLibrary_t* PlatformLibraryLoadFromProgramFolder(const char* fileName);
// The address of an exported symbol, or null.
void* PlatformLibrarySymbol(PlatformLibrary_t* library, const char* name);
// Unloads the library and sets the handle to null; null is ignored.
void PlatformLibraryFree(PlatformLibrary_t** library);
// The last loader failure on this thread, or an empty text.
std::string PlatformLibraryError();

// ---- Language ------------------------------------------------------------

// The Windows three-letter language code ("DEU", "ENU", ...) of a POSIX locale
// name such as "de_DE.UTF-8@euro". "C", "POSIX", an empty or unknown locale
// give "ENU"; a known language in an unknown country gives that language's
// main code. out receives three letters and a terminator.
void PlatformLanguageFromLocale(const char* locale, char16_t out[4]);
// The same for the user's locale: the first set of LC_ALL, LC_MESSAGES and
// LANG.
void PlatformLanguageCode(char16_t out[4]);

// ---- Local time ----------------------------------------------------------

// The fields of the Windows SYSTEMTIME record, in its order.
struct PlatformLocalTime_t {
  uint16_t year;
  uint16_t month;      // 1..12
  uint16_t dayOfWeek;  // 0 Sunday .. 6 Saturday
  uint16_t day;        // 1..31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
void PlatformGetLocalTime(PlatformLocalTime_t* time);

// ---- Error texts ---------------------------------------------------------

// The system's text for an errno value (never empty).
std::string PlatformErrorText(int errorNumber);

// ---- GUIDs ---------------------------------------------------------------

// The layout of a Windows GUID: 16 bytes, the three numbers in the machine's
// byte order.
struct PlatformGuid_t {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(PlatformGuid_t) == 16, "a GUID is 16 bytes");

// A new random (version 4) GUID, its fields filled from the RFC 4122 byte
// order field by field.
void PlatformNewGuid(PlatformGuid_t* guid);

// ---- Temporary files -----------------------------------------------------

// Makes a new, empty file that did not exist before (mkstemp: mode 0600)
// named prefix + six random characters, in `folder`, or in the system's
// temporary folder ($TMPDIR, else /tmp) when folder is null or empty, and
// hands out its UTF-8 path. The file is closed again; the caller deletes it.
// False, with *path empty and errno set, when it cannot be made; a prefix
// holding "/" is refused (EINVAL).
bool PlatformTempFile(const char* folder, const char* prefix, std::string* path);
