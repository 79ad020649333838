// Helpers shared by the variable table, registry, update and expansion tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "post/PostDefinition.h"
#include "post/QlwTabUtil.h"
#include "post/Tab.h"
#include "post/qlw.h"

namespace vartest {

// Gives the post tests their table, definition record and failure log as objects that clean up
// after themselves, with short ways to store and read values. A variable that is not found reads
// as "<missing>", so a failed lookup shows as a text mismatch and not as a null dereference.
inline std::u16string Value(const TabEntry_t* e) { return e == nullptr ? u"<missing>" : std::u16string(e->ValueText); }

// A table that frees itself.
struct Table {
  Tab_t* tab = nullptr;
  Table() { EXPECT_EQ(TabCreate(&tab), 0); }
  ~Table() { TabDestroy(&tab); }
  // A copy would hold the same handle, and both destructors would destroy it.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  TabEntry_t* Find(const char16_t* name) {
    TabEntry_t* e = nullptr;
    return TabFind(tab, name, &e) == 1 ? e : nullptr;
  }
  std::u16string Text(const char16_t* name) { return Value(Find(name)); }
  void Put(const char16_t* name, const char16_t* text) {
    TabEntry_t work;
    std::memset(&work, 0, sizeof work);
    std::u16string n(name);
    std::memcpy(work.Keyword, n.c_str(), (n.size() + 1) * sizeof(char16_t));
    TabSetText(&work, text);
    EXPECT_EQ(TabInsert(tab, &work), 0);
  }
};

// A definition record with its defaults, freed at the end.
struct Definition {
  PostDefinition_t* def = nullptr;
  explicit Definition(bool defaults = true) {
    EXPECT_EQ(QlwCreateDefinition(&def), 0);
    if (defaults) QlwSetDefaults(def);
  }
  ~Definition() { QlwDestroyDefinition(&def); }
  Definition(const Definition&) = delete;
  Definition& operator=(const Definition&) = delete;
};

template <size_t N>
void SetField(char16_t (&field)[N], const char16_t* text) {
  std::u16string t(text);
  // A failed ASSERT leaves only this function, so the test goes on with the field unchanged.
  ASSERT_LT(t.size(), N);
  std::memcpy(field, t.c_str(), (t.size() + 1) * sizeof(char16_t));
}

// Records the failure traces while it lives.
struct TraceRecorder {
  struct Trace {
    int32_t code;
    std::string source;
  };
  // The hook is a lambda without captures and reaches the recorder only through this pointer, so
  // just one recorder may live at a time.
  static inline std::vector<Trace>* sink = nullptr;
  std::vector<Trace> traces;
  TraceRecorder() {
    sink = &traces;
    ErrorTraceSetHook([](int32_t code, const char* source, int32_t) { sink->push_back({code, source}); });
  }
  ~TraceRecorder() {
    // The hook goes first; otherwise a trace could still arrive after the sink is null.
    ErrorTraceSetHook(nullptr);
    sink = nullptr;
  }
};

}  // namespace vartest
