#pragma once
// Places an operator of a table type three cells wide on a page and gives it a user name; the
// tests of the dialogs and views build their small documents with it.
#include <gtest/gtest.h>

#include "opstacking/oppage.hpp"

inline tOp* tAddNamedOp(tOpPage* page, const char* cls, const char* name, int x, int y,
                        const char* user) {
  tOp* op = page->AddOp(cls, name, tPoint(x, y), tPoint(3, 1));
  EXPECT_TRUE(op) << name;
  if (op) op->userName.AssignCStr(user);
  return op;
}
