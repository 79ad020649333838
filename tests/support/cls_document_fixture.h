// A CL test with one empty document, and the records most such tests add
// to it one line at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"

class ClsDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ClsCreate(&doc_), 0); }
  void TearDown() override { ClsDestroy(&doc_); }
  void Goto(double x, double y, double z) {
    const Vec3_t p{x, y, z};
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
  }
  void Marker(int32_t code) { ASSERT_EQ(ClsAddMarker(code, doc_), 0); }
  // The record added last.
  CLSToolOp_t* Last() { return ClsPrev(doc_->records); }
  ClsDocument_t* doc_ = nullptr;
};
