// Run-time borrow checking: the states, the try forms, the two panic texts
// and the borrow being given back while a panic unwinds.
#include "core/src/cell/ref_cell.h"

#include <gtest/gtest.h>

#include "support/panic_message.h"
#include "support/string_writer.h"

namespace {

using nolm::core::cell::RefCell;

// The state counts shared borrows upwards from 0 and is -1 during an exclusive one. The inner
// blocks matter: a guard gives its borrow back when its block ends, so the second block can borrow
// exclusively only after the first has closed.
TEST(RefCell, BorrowStates) {
  RefCell<int> cell(1);
  {
    auto a = cell.borrow();
    auto b = cell.borrow();
    EXPECT_EQ(cell.borrow_state(), 2);
    EXPECT_EQ(*a + *b, 2);
    // The refused attempt returns an error and leaves both shared guards usable.
    EXPECT_TRUE(cell.try_borrow_mut().is_err());
  }
  {
    auto m = cell.borrow_mut();
    *m = 5;
    EXPECT_EQ(cell.borrow_state(), -1);
    EXPECT_TRUE(cell.try_borrow().is_err());
    EXPECT_TRUE(cell.try_borrow_mut().is_err());
  }
  EXPECT_EQ(cell.borrow_state(), 0);
  EXPECT_EQ(*cell.borrow(), 5);
}

TEST(RefCell, TryFormsReturnErrorsThatReadAsThePanicTexts) {
  RefCell<int> cell(0);
  // This guard has to stay alive through the test, since it is what makes both attempts below
  // fail.
  auto m = cell.borrow_mut();
  auto shared = cell.try_borrow();
  auto exclusive = cell.try_borrow_mut();
  ASSERT_TRUE(shared.is_err());
  ASSERT_TRUE(exclusive.is_err());
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", shared.error()), "RefCell already mutably borrowed");
  EXPECT_EQ(NOLM_TEST_FORMAT("{}", exclusive.error()), "RefCell already borrowed");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", shared.error()), "BorrowError { .. }");
  EXPECT_EQ(NOLM_TEST_FORMAT("{:?}", exclusive.error()), "BorrowMutError { .. }");
}

// The text depends on the borrow being requested, not on the one being held: an exclusive request
// reports "already borrowed" whether a shared or an exclusive guard is in the way, while a shared
// request reports "already mutably borrowed".
TEST(RefCell, ConflictingBorrowsPanicWithTheirTexts) {
  RefCell<int> cell(0);
  EXPECT_EQ(nolm_test::panic_message([&] {
              auto m = cell.borrow_mut();
              auto again = cell.borrow_mut();
            }),
            "RefCell already borrowed");
  EXPECT_EQ(cell.borrow_state(), 0);  // the outer guard gave its borrow back
  // The same cell is reused, so each case relies on the previous panic having released its guards;
  // a leftover exclusive borrow would make the first line here panic with the other text.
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
