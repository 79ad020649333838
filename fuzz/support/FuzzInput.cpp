#include "FuzzInput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "base/UStr.h"
#include "platform/platform.h"

namespace {

// The private folder, made on first use; it and its files go at exit. The
// name is kept in static storage of its own, which the exit handler can
// still read after the C++ statics are gone.
char g_folder[4096];

// Set by FuzzSampleEveryInput.
bool g_everyInput = false;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

// Where the private folder goes: a file system in memory where there is
// one. A target that reads through a path writes a file or two for every
// input, and on a disk's file system each rewrite of a file is flushed to
// the disk when it is closed (ext4 does so for a file cut to nothing and
// written again), which took most of such a target's time. Otherwise
// $TMPDIR, or /tmp.
std::string FolderBase() {
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp";
}

const char* PrivateFolder() {
  static const bool made = [] {
    const std::string pattern = FolderBase() + "/quenlow-fuzz-XXXXXX";
    if (pattern.size() >= sizeof(g_folder)) return false;
    std::memcpy(g_folder, pattern.c_str(), pattern.size() + 1);
    if (mkdtemp(g_folder) == nullptr) return false;
    std::atexit(RemoveFolder);
    return true;
  }();
  return made ? g_folder : "";
}

}  // namespace

FILE* FuzzOpenMemory(const uint8_t* data, size_t size) {
  // fmemopen refuses a zero-sized buffer; a one-byte buffer read to its end
  // stands in for the empty input.
  static char empty = 0;
  if (size == 0) {
    FILE* f = fmemopen(&empty, 1, "r");
    if (f != nullptr) std::fgetc(f);
    return f;
  }
  return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

std::u16string FuzzFilePath(const char* name) {
  const std::string folder = PrivateFolder();
  if (folder.empty()) return {};
  return UStrFromUtf8((folder + "/" + name).c_str());
}

std::u16string FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  const std::string folder = PrivateFolder();
  if (folder.empty()) return {};
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return {};
  return UStrFromUtf8(path.c_str());
}

bool FuzzSampled(const uint8_t* data, size_t size, uint32_t share) {
  if (g_everyInput || share <= 1) return true;
  // FNV-1a: any change of the input may move it in or out of the share.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % share == 0;
}

void FuzzSampleEveryInput() { g_everyInput = true; }

std::string FuzzSourceDir() {
  std::string dir =
      (std::filesystem::path(PlatformProgramFolder()) / QUENLOW_SOURCE_FROM_PROGRAM).lexically_normal().string();
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

int FuzzArchive::Seek(int32_t offset, int32_t origin) {
  // A writing archive (made without bytes) moves within what it has written,
  // so that a writer can go back and fill in a count.
  const size_t size = data_ != nullptr ? size_ : written_.size();
  const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(pos_) : static_cast<int64_t>(size);
  const int64_t to = base + offset;
  if (origin < 0 || origin > 2 || to < 0 || to > static_cast<int64_t>(size)) return -1;
  pos_ = static_cast<size_t>(to);
  return 0;
}

size_t FuzzArchive::Read(void* buffer, size_t elementSize, size_t count) {
  if (elementSize == 0) return 0;
  const size_t whole = std::min(count, (size_ - pos_) / elementSize);
  if (whole > 0) std::memcpy(buffer, data_ + pos_, whole * elementSize);
  pos_ += whole * elementSize;
  return whole;
}

size_t FuzzArchive::Write(const void* data, size_t elementSize, size_t count) {
  const size_t n = elementSize * count;
  written_.replace(pos_, std::min(n, written_.size() - pos_), static_cast<const char*>(data), n);
  pos_ += n;
  return count;
}
