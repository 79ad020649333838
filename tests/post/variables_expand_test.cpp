// Plain expansion of bracketed variable names, as the editor's samples use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "post/PostExpand.h"
#include "variables_util.h"

using namespace vartest;

namespace {

struct ExpandTable : Table {
  ExpandTable() {
    Put(u"[NEXT_X]", u"X1.25");
    Put(u"[NEXT_Y]", u"Y2");
    Put(u"[EMPTY]", u"");
    Put(u"[SELF]", u"[NEXT_X]");
  }
};

std::u16string Expand(Tab_t* tab, const std::u16string& text) {
  std::u16string buffer(POST_EXPAND_SIZE, u'\0');
  buffer.replace(0, text.size(), text);
  char16_t* p = buffer.data();
  PostExpandVariables(&p, tab);
  return std::u16string(buffer.c_str());
}

}  // namespace

TEST(VariablesExpand, EdgeCases) {
  ExpandTable t;
  const struct {
    const char16_t* text;
    const char16_t* expanded;
  } cases[] = {
      {u"G01 X10", u"G01 X10"},                                      // no bracket
      {u"A[][NEXT_X]", u"A[][NEXT_X]"},                              // first pair empty
      {u"A[NEXT_X", u"A[NEXT_X"},                                    // "[" without "]"
      {u"[NEXT_X]G01", u"X1.25G01"},                                 // name at the start
      {u"G01[NEXT_X]", u"G01X1.25"},                                 // name at the end
      {u"[UNKNOWN] [NEXT_X]", u"[UNKNOWN] X1.25"},                   // unknown name stays
      {u"[NEXT_X][NEXT_Y]", u"X1.25Y2"},                             // side by side
      {u"A[EMPTY]B", u"AB"},                                         // empty value vanishes
      {u"[SELF]", u"[NEXT_X]"},                                      // values are not scanned again
      {u"[[NEXT_X]]", u"[X1.25]"},                                   // a "[" inside is the control's
      {u"P[FUP[[NEXT_X]]]", u"P[FUP[X1.25]]"},                       // a control's expression
      {u"#1=[#2+[NEXT_Y]]", u"#1=[#2+Y2]"},                          // a macro assignment
      {u"[1.5][-2][+3][.5][(1)]", u"[1.5][-2][+3][.5][(1)]"},        // numbers are no names
      {u"a]b[NEXT_X]", u"a]bX1.25"},                                 // "]" alone is text
      {u"[NEXT_X] then [", u"X1.25 then ["},                         // unclosed "[" ends replacing
      {u"[NEXT_X] [] [NEXT_Y]", u"X1.25 [] [NEXT_Y]"},               // "[]" ends replacing
      {u"[next_x][ NEXT_X][NEXT_X ]", u"[next_x][ NEXT_X][NEXT_X ]"},  // verbatim names
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Expand(t.tab, c.text), c.expanded) << std::string(c.text, c.text + std::u16string(c.text).size());
  }
}

TEST(VariablesExpand, NullTableLeavesTextAndFindsCountAccess) {
  ExpandTable t;
  EXPECT_EQ(Expand(nullptr, u"[NEXT_X]"), u"[NEXT_X]");
  char16_t** none = nullptr;
  EXPECT_EQ(PostExpandVariables(none, t.tab), 0);
  Expand(t.tab, u"[NEXT_X][NEXT_X]");
  TabEntry_t* e = nullptr;
  ASSERT_EQ(TabGetAt(t.tab, 0, &e), 0);
  EXPECT_EQ(e->Access, 2);
  EXPECT_EQ(e->Info, TAB_INFO_NONE);
}

TEST(VariablesExpand, ResultEndsAtItsBufferLimit) {
  Table t;
  const std::u16string big(2000, u'v');
  t.Put(u"[BIG]", big.c_str());
  const std::u16string out = Expand(t.tab, u"[BIG][BIG]tail");
  EXPECT_EQ(out.size(), static_cast<size_t>(POST_EXPAND_SIZE - 1));
  EXPECT_EQ(out, std::u16string(POST_EXPAND_SIZE - 1, u'v'));

  // The editor's line buffers are smaller: nothing is written past them.
  char16_t line[16];
  std::fill(std::begin(line), std::end(line), u'#');
  const std::u16string in = u"[BIG]";
  std::copy(in.begin(), in.end(), line);
  line[in.size()] = 0;
  EXPECT_EQ(PostExpandVariablesInBuffer(line, 12, t.tab), 1);
  EXPECT_EQ(std::u16string(line), std::u16string(11, u'v'));
  for (int i = 12; i < 16; ++i) EXPECT_EQ(line[i], u'#') << i;

  // A name longer than any variable name stays as written.
  const std::u16string longName = u"[" + std::u16string(2100, u'N') + u"]";
  std::u16string buffer = longName + u"[NEXT]";
  t.Put(u"[NEXT]", u"n");
  buffer.resize(4000, u'\0');
  EXPECT_EQ(PostExpandVariablesInBuffer(buffer.data(), 4000, t.tab), 2);
  EXPECT_EQ(std::u16string(buffer.c_str()), longName.substr(0, POST_EXPAND_SIZE - 1));
}
