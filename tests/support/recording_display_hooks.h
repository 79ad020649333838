// A CDisplayHooks that records every call it receives as a line of text
// (coordinates truncated to integers), and installs itself for a test.
#pragma once

#include <string>
#include <vector>

#include "trace/displayHooks.h"

// Records every call it receives as a line of text.
class RecordingHooks : public CDisplayHooks {
 public:
  explicit RecordingHooks(std::vector<std::string>* log, bool* destroyed = nullptr)
      : log_(log), destroyed_(destroyed) {}
  ~RecordingHooks() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  void Flush() override { log_->push_back("flush"); }
  void Forward3(intptr_t a, intptr_t b, intptr_t c) override {
    log_->push_back("forward " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  }
  void Point(const double* p) override { log_->push_back("point " + P(p)); }
  void PointColored(int colour, const double* p) override {
    log_->push_back("point " + std::to_string(colour) + " " + P(p));
  }
  void Line(const double* a, const double* b) override { log_->push_back("line " + P(a) + " " + P(b)); }
  void LineColored(int colour, const double* a, const double* b) override {
    log_->push_back("line " + std::to_string(colour) + " " + P(a) + " " + P(b));
  }
  void Arc(int colour, const double* a, const double* b, const double* c) override {
    log_->push_back("arc " + std::to_string(colour) + " " + P(a) + " " + P(b) + " " + P(c));
  }
  void Circle(int colour, const double* a, const double* b, const double* c) override {
    log_->push_back("circle " + std::to_string(colour) + " " + P(a) + " " + P(b) + " " + P(c));
  }

 private:
  static std::string P(const double* p) {
    return std::to_string(static_cast<int>(p[0])) + "," + std::to_string(static_cast<int>(p[1])) + "," +
           std::to_string(static_cast<int>(p[2]));
  }
  std::vector<std::string>* log_;
  bool* destroyed_;
};

// Installs recording hooks for the length of a test.
struct InstalledRecordingHooks {
  std::vector<std::string> log;
  RecordingHooks hooks{&log};
  InstalledRecordingHooks() { DisplayHooksSet(&hooks); }
  ~InstalledRecordingHooks() { DisplayHooksResetForTests(); }
  InstalledRecordingHooks(const InstalledRecordingHooks&) = delete;
  InstalledRecordingHooks& operator=(const InstalledRecordingHooks&) = delete;
};
