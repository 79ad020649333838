/*
 * Puts the system's calls behind small functions that answer failure with an empty text, null,
 * false or a zeroed record. Loading from the program folder runs in steps: the folder is found
 * once and cached, a bare file name is appended, and the absolute path goes to the loader. The
 * reason for a failed load stays in a per-thread text that the next load clears. The language
 * functions cut a locale name down to a table key and end at a default code when nothing matches.
 */
#include "platform/platform.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

// ---- Program folder and libraries ---------------------------------------

std::string PlatformProgramFolder() {
  static std::once_flag once;
  static std::string folder;
  // A plain return also counts as done for call_once, so a failed lookup is not tried again and
  // the folder stays empty for the life of the process.
  std::call_once(once, [] {
    std::string path(4096, '\0');
    for (;;) {
      const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
      if (n < 0) return;
      // readlink neither terminates the text nor reports that it cut it. A result that fills the
      // buffer may be incomplete, so only a shorter one is accepted; otherwise the buffer doubles
      // from 4096 bytes until the 1 MiB limit gives up.
      if (static_cast<size_t>(n) < path.size()) {
        path.resize(static_cast<size_t>(n));
        break;
      }
      if (path.size() >= (1u << 20)) return;
      path.resize(path.size() * 2);
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    // "/opt/app/prog" gives "/opt/app", but "/prog" gives "/", the one case that ends in a slash;
    // code that appends a name has to check for it.
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  });
  return folder;
}

namespace {
// Only the two load functions write this text. Being per thread, it cannot be overwritten by a
// load that fails on another thread.
thread_local std::string t_libraryError;
}  // namespace

PlatformLibrary_t* PlatformLibraryLoad(const char* absolutePath) {
  t_libraryError.clear();
  // A relative name would make the loader walk its search path and could
  // pick up a library planted in the working folder.
  if (absolutePath == nullptr || absolutePath[0] != '/') {
    t_libraryError = "not an absolute path";
    return nullptr;
  }
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
  // instead of a later call. RTLD_LOCAL keeps its symbols from being used to resolve libraries
  // loaded afterwards.
  void* handle = dlopen(absolutePath, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read and may reuse the memory, so it is called once and the
    // text copied straight away.
    const char* why = dlerror();
    t_libraryError = why != nullptr ? why : "cannot load library";
    return nullptr;
  }
  return static_cast<PlatformLibrary_t*>(handle);
}

PlatformLibrary_t* PlatformLibraryLoadFromProgramFolder(const char* fileName) {
  t_libraryError.clear();
  // A slash would let a name such as "../x.so" lead out of the program folder.
  if (fileName == nullptr || fileName[0] == 0 || std::strchr(fileName, '/') != nullptr) {
    t_libraryError = "not a bare file name";
    return nullptr;
  }
  const std::string folder = PlatformProgramFolder();
  if (folder.empty()) {
    t_libraryError = "program folder unknown";
    return nullptr;
  }
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += fileName;
  return PlatformLibraryLoad(path.c_str());
}

void* PlatformLibrarySymbol(PlatformLibrary_t* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(static_cast<void*>(library), name);
}

// Addresses got from PlatformLibrarySymbol must not be used after this, as dlclose may unmap the
// code. Taking the handle by address lets it be nulled, so a second call does nothing.
void PlatformLibraryFree(PlatformLibrary_t** library) {
  if (library == nullptr || *library == nullptr) return;
  dlclose(static_cast<void*>(*library));
  *library = nullptr;
}

std::string PlatformLibraryError() { return t_libraryError; }

// ---- Language ------------------------------------------------------------

namespace {

struct LanguageCode {
  const char* locale;  // "ll_CC" or, for the language's main code, "ll"
  const char* code;
};

// The Windows abbreviated language names of the locales a user is likely to
// run with; a language's entry without a country is its main code.
const LanguageCode kLanguages[] = {
    {"de_DE", "DEU"}, {"de_AT", "DEA"}, {"de_CH", "DES"}, {"de_LU", "DEL"}, {"de_LI", "DEC"}, {"de", "DEU"},
    {"en_US", "ENU"}, {"en_GB", "ENG"}, {"en_AU", "ENA"}, {"en_CA", "ENC"}, {"en_NZ", "ENZ"}, {"en_IE", "ENI"},
    {"en", "ENU"},    {"fr_FR", "FRA"}, {"fr_BE", "FRB"}, {"fr_CA", "FRC"}, {"fr_CH", "FRS"}, {"fr_LU", "FRL"},
    {"fr", "FRA"},    {"it_IT", "ITA"}, {"it_CH", "ITS"}, {"it", "ITA"},    {"es_ES", "ESN"}, {"es_MX", "ESM"},
    {"es", "ESN"},    {"ja_JP", "JPN"}, {"ja", "JPN"},    {"zh_CN", "CHS"}, {"zh_SG", "ZHI"}, {"zh_TW", "CHT"},
    {"zh_HK", "ZHH"}, {"zh", "CHS"},    {"ko_KR", "KOR"}, {"ko", "KOR"},    {"nl_NL", "NLD"}, {"nl_BE", "NLB"},
    {"nl", "NLD"},    {"pt_BR", "PTB"}, {"pt_PT", "PTG"}, {"pt", "PTB"},    {"ru_RU", "RUS"}, {"ru", "RUS"},
    {"pl_PL", "PLK"}, {"pl", "PLK"},    {"cs_CZ", "CSY"}, {"cs", "CSY"},    {"sv_SE", "SVE"}, {"sv", "SVE"},
    {"da_DK", "DAN"}, {"da", "DAN"},    {"fi_FI", "FIN"}, {"fi", "FIN"},    {"nb_NO", "NOR"}, {"nb", "NOR"},
    {"no_NO", "NOR"}, {"no", "NOR"},    {"hu_HU", "HUN"}, {"hu", "HUN"},    {"tr_TR", "TRK"}, {"tr", "TRK"},
    {"el_GR", "ELL"}, {"el", "ELL"},
};

void StoreCode(const char* code, char16_t out[4]) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(code[i]));
  out[3] = 0;
}

// The match is exact and case-sensitive: "de_DE" is found, "de_de" is not.
const char* Lookup(const std::string& key) {
  for (const LanguageCode& entry : kLanguages) {
    if (key == entry.locale) return entry.code;
  }
  return nullptr;
}

}  // namespace

void PlatformLanguageFromLocale(const char* locale, char16_t out[4]) {
  // "ll_CC.codeset@modifier": only language and country count.
  std::string name = locale != nullptr ? locale : "";
  // "de_CH.UTF-8@euro" is cut at the dot and looked up as "de_CH"; "de@euro" becomes "de".
  const size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  if (name.size() > 16) name.resize(16);
  const char* code = Lookup(name);
  if (code == nullptr) {
    // "de_BE" is not in the table, so the part before the underscore, "de", is tried and gives
    // "DEU". "C" has no underscore and falls through to "ENU".
    const size_t underscore = name.find('_');
    if (underscore != std::string::npos) code = Lookup(name.substr(0, underscore));
  }
  StoreCode(code != nullptr ? code : "ENU", out);
}

void PlatformLanguageCode(char16_t out[4]) {
  const char* locale = nullptr;
  // A variable that is set but empty counts as unset: with LC_ALL="" and LANG="fr_CA.UTF-8", the
  // result is "FRC".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != 0) {
      locale = value;
      break;
    }
  }
  PlatformLanguageFromLocale(locale, out);
}

// ---- Local time ----------------------------------------------------------

void PlatformGetLocalTime(PlatformLocalTime_t* time) {
  if (time == nullptr) return;
  *time = PlatformLocalTime_t{};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  // Seconds and milliseconds come from the same clock reading, so they cannot straddle a second's
  // change.
  const time_t seconds = now.tv_sec;
  // On failure the record stays all zero; month 0 cannot occur in a valid time.
  if (localtime_r(&seconds, &local) == nullptr) return;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  time->year = static_cast<uint16_t>(local.tm_year + 1900);
  time->month = static_cast<uint16_t>(local.tm_mon + 1);
  time->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  time->day = static_cast<uint16_t>(local.tm_mday);
  time->hour = static_cast<uint16_t>(local.tm_hour);
  time->minute = static_cast<uint16_t>(local.tm_min);
  // A leap second reads as the 59th, as the Windows record has no 60th.
  time->second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time->milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

// ---- Error texts ---------------------------------------------------------

namespace {
// strerror_r comes in two forms: the GNU one returns the text, the POSIX one
// fills the buffer and returns 0.
[[maybe_unused]] const char* ErrorTextResult(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextResult(int rc, const char* buffer) { return rc == 0 ? buffer : nullptr; }
}  // namespace

std::string PlatformErrorText(int errorNumber) {
  char buffer[256] = {};
  // The return type of strerror_r picks the matching overload at compile time, so no platform test
  // is needed. Null or an empty text leads to the numbered fallback.
  const char* text = ErrorTextResult(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
  if (text == nullptr || text[0] == 0) return "Unknown error " + std::to_string(errorNumber);
  return text;
}

// ---- GUIDs ---------------------------------------------------------------

void PlatformNewGuid(PlatformGuid_t* guid) {
  if (guid == nullptr) return;
  uuid_t bytes;
  uuid_generate_random(bytes);
  // RFC 4122 order is big-endian field by field.
  guid->data1 = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
                (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
  // The bytes 0x12, 0x34 give 0x1234 on any machine. The last eight bytes form no number and are
  // copied in order.
  guid->data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid->data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid->data4, bytes + 8, 8);
}

// ---- Temporary files -----------------------------------------------------

bool PlatformTempFile(const char* folder, const char* prefix, std::string* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  // Clearing first leaves the text empty on each later failure. For the same reason, folder and
  // prefix must not point into *path.
  path->clear();
  const char* name = prefix != nullptr ? prefix : "";
  if (std::strchr(name, '/') != nullptr) {
    errno = EINVAL;
    return false;
  }
  std::string pattern;
  if (folder != nullptr && folder[0] != '\0') {
    pattern = folder;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    pattern = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
  }
  // Both branches above leave at least one character, so back() is valid.
  if (pattern.back() != '/') pattern += '/';
  pattern += name;
  pattern += "XXXXXX";
  // mkstemp replaces the six X's in place and creates the file in the same step, so pattern now
  // holds the real name and no other process can take it in between.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  close(fd);
  *path = pattern;
  return true;
}
