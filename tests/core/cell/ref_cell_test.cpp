// Run-time borrow checking: the states, the try forms, the two panic texts
// and the borrow being given back while a panic unwinds.
#include "core/src/cell/ref_cell.h"

#include <gtest/gtest.h>

#include "support/panic_message.h"

namespace {

using nolm::core::cell::RefCell;

TEST(RefCell, BorrowStates) {
  RefCell<int> cell(1);
  {
    auto a = cell.borrow();
    auto b = cell.borrow();
    EXPECT_EQ(cell.borrow_state(), 2);
    EXPECT_EQ(*a + *b, 2);
    EXPECT_TRUE(cell.try_borrow_mut().is_none());
  }
  {
    auto m = cell.borrow_mut();
    *m = 5;
    EXPECT_EQ(cell.borrow_state(), -1);
    EXPECT_TRUE(cell.try_borrow().is_none());
    EXPECT_TRUE(cell.try_borrow_mut().is_none());
  }
  EXPECT_EQ(cell.borrow_state(), 0);
  EXPECT_EQ(*cell.borrow(), 5);
}

TEST(RefCell, ConflictingBorrowsPanicWithTheirTexts) {
  RefCell<int> cell(0);
  EXPECT_EQ(nolm_test::panic_message([&] {
              auto m = cell.borrow_mut();
              auto again = cell.borrow_mut();
            }),
            "RefCell already borrowed");
  EXPECT_EQ(cell.borrow_state(), 0);  // the outer guard gave its borrow back
  EXPECT_EQ(nolm_test::panic_message([&] {
              auto r = cell.borrow();
              auto m = cell.borrow_mut();
            }),
            "RefCell already borrowed");
  EXPECT_EQ(nolm_test::panic_message([&] {
              auto m = cell.borrow_mut();
              auto r = cell.borrow();
            }),
            "RefCell already mutably borrowed");
  EXPECT_EQ(cell.borrow_state(), 0);
}

}  // namespace
