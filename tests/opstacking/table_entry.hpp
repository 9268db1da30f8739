#pragma once
// Checks that the descriptor table's entry calls the given exec with a matching signature.

#include <gtest/gtest.h>

#include "opstacking/opdescriptors.hpp"
#include "opstacking/opexec.hpp"

// The table's entry calls the exec (whose signature the table's build checks) and no longer
// counts as missing.
template <auto F>
void ExpectTableEntry(const char* opClass, const char* name) {
  const tOpDescriptor* d = FindOpDescriptor(opClass, name);
  ASSERT_NE(d, nullptr) << name;
  EXPECT_EQ(d->execFunc, tOpExecAddress<F>()) << name;
  EXPECT_TRUE(tOpExecSignatureMatches<decltype(F)>(*d)) << name;
  EXPECT_FALSE(IsOpExecMissing(*d)) << name;
}
