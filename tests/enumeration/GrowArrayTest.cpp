/*
 * Checks how GrowArray stores, finds and removes elements, and when it allocates. The fixture and
 * the tests share a counting allocator that can be told to fail after a given number of calls,
 * which shows both how growth fails and that no allocation happens where none is needed. The
 * allocator hook outlives a single test, so the fixture resets it after each one. A test installs
 * the allocator first and then sets the number of calls allowed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "enumeration/GrowArray.h"

namespace {

int allocationsLeft = -1;  // -1: unlimited

// Counts down to 0 and then returns null for each request. A negative count is never changed, so
// it stays unlimited.
void* CountedAllocate(size_t bytes) {
  if (allocationsLeft == 0) return nullptr;
  if (allocationsLeft > 0) --allocationsLeft;
  return std::malloc(bytes);
}

class GrowArrayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetGrowArrayAllocatorForTesting(nullptr);
    allocationsLeft = -1;
  }
};

TEST_F(GrowArrayTest, NewArrayIsEmptyWithoutBuffer) {
  GrowArray values(0, 4);
  int x = 1;
  EXPECT_EQ(values.Count(), 0u);
  EXPECT_EQ(values.Capacity(), 0u);
  EXPECT_EQ(values.GetAt(0), nullptr);
  EXPECT_FALSE(values.Contains(&x));
}

TEST_F(GrowArrayTest, CapacityDoublesFromSixteenKeepingOrder) {
  GrowArray values(0, 4);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(values.Add(&i), S_OK);
  EXPECT_EQ(values.Capacity(), 16u);
  int seventeenth = 16;
  ASSERT_EQ(values.Add(&seventeenth), S_OK);
  EXPECT_EQ(values.Capacity(), 32u);
  for (UINT i = 0; i < 17; ++i) EXPECT_EQ(*static_cast<int*>(values.GetAt(i)), (int)i);
}

// Past its first block the capacity keeps doubling and every element survives each move.
TEST_F(GrowArrayTest, KeepsDoublingPastTheSecondBlock) {
  // The pairs sit on both sides of each doubling: 32 elements still fit in 32 slots, while the
  // 33rd needs 64.
  struct Case {
    UINT count, capacity;
  } cases[] = {{32, 32}, {33, 64}, {64, 64}, {65, 128}, {200, 256}};
  for (const Case& c : cases) {
    GrowArray values(0, 8);
    for (UINT i = 0; i < c.count; ++i) {
      const long long value = 1000 + i;
      ASSERT_EQ(values.Add(&value), S_OK);
    }
    EXPECT_EQ(values.Count(), c.count);
    EXPECT_EQ(values.Capacity(), c.capacity) << c.count << " elements";
    for (UINT i = 0; i < c.count; ++i) ASSERT_EQ(*static_cast<long long*>(values.GetAt(i)), 1000 + (long long)i);
  }
}

TEST_F(GrowArrayTest, ZeroElementSizeRefusesEveryAdd) {
  GrowArray values(0, 0);
  int x = 5;
  EXPECT_EQ(values.Add(&x), E_FAIL);
  EXPECT_EQ(values.Add(&x), E_FAIL);
  EXPECT_EQ(values.Count(), 0u);
}

TEST_F(GrowArrayTest, FailedGrowthKeepsContents) {
  GrowArray values(0, 4);
  SetGrowArrayAllocatorForTesting(CountedAllocate);
  // The one allowed allocation pays for the first block of 16 slots. The 17th element needs a
  // second block, so that Add has to fail and leave the old block in use.
  allocationsLeft = 1;
  for (int i = 0; i < 16; ++i) ASSERT_EQ(values.Add(&i), S_OK);
  int more = 99;
  EXPECT_EQ(values.Add(&more), E_OUTOFMEMORY);
  EXPECT_EQ(values.Count(), 16u);
  EXPECT_EQ(values.Capacity(), 16u);
  for (UINT i = 0; i < 16; ++i) EXPECT_EQ(*static_cast<int*>(values.GetAt(i)), (int)i);
}

TEST_F(GrowArrayTest, PointerArrayStoresPointersNotObjects) {
  // With the first argument set to 1, the element size of 0 is not used: elements are pointers,
  // and Contains compares addresses, so q is not found although it equals p in value.
  GrowArray pointers(1, 0);
  int p = 7, q = 7;
  ASSERT_EQ(pointers.Add(&p), S_OK);
  EXPECT_EQ(pointers.ElementSize(), (int)sizeof(void*));
  EXPECT_EQ(pointers.GetAt(0), &p);
  EXPECT_TRUE(pointers.Contains(&p));
  EXPECT_FALSE(pointers.Contains(&q));
}

TEST_F(GrowArrayTest, ValueArrayCopiesAndComparesBytes) {
  GrowArray values(0, 4);
  int x = 42;
  ASSERT_EQ(values.Add(&x), S_OK);
  x = 43;
  EXPECT_EQ(*static_cast<int*>(values.GetAt(0)), 42);
  int same = 42;
  EXPECT_TRUE(values.Contains(&same));
  EXPECT_FALSE(values.Contains(&x));
}

TEST_F(GrowArrayTest, ClearReusesTheBuffer) {
  GrowArray values(0, 4);
  for (int i = 0; i < 10; ++i) values.Add(&i);
  // Ten elements fit in the first block of 16, so the 16 adds after Clear must fit there too, at
  // the same address.
  const void* buffer = values.GetAt(0);
  values.Clear();
  SetGrowArrayAllocatorForTesting(CountedAllocate);
  allocationsLeft = 0;  // any reallocation would fail
  for (int i = 0; i < 16; ++i) ASSERT_EQ(values.Add(&i), S_OK);
  EXPECT_EQ(values.GetAt(0), buffer);
}

TEST_F(GrowArrayTest, RemoveMovesFollowingElementsDown) {
  GrowArray values(0, 4);
  for (int i = 0; i < 5; ++i) values.Add(&i);
  values.Remove(1);
  ASSERT_EQ(values.Count(), 4u);
  const int expected[] = {0, 2, 3, 4};
  for (UINT i = 0; i < 4; ++i) EXPECT_EQ(*static_cast<int*>(values.GetAt(i)), expected[i]);
}

TEST_F(GrowArrayTest, DestroyingPointerArrayLeavesObjectsAlive) {
  int* object = new int(3);
  {
    GrowArray pointers(1, 0);
    pointers.Add(object);
  }
  EXPECT_EQ(*object, 3);  // still valid (the sanitizer build would report a use after free)
  delete object;
}

}  // namespace
