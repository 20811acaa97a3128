// The personality routine in frames the unwinder really walks.
//
// Each fixture below is an assembly function `fx(inner, arg)` that calls
// `inner(arg)` and has `nolm_eh_personality` as personality and a
// hand-built LSDA. Cleanup pads count themselves in `fx_cleanups` and
// resume unwinding; catching pads store the exception in `fx_caught` and
// make the fixture return 1 (it returns 0 when `inner` returned).
#include <gtest/gtest.h>
#include <unwind.h>

#include <cstdint>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "alloc/src/boxed_any.h"
#include "panic_unwind/src/imp.h"
#include "panic_unwind/src/lib.h"
#include "std/src/panic.h"
#include "std/src/panicking/panic_count.h"
#include "std/src/sys/personality/gcc.h"
#include "support/sanitizer.h"

extern "C" {
using Inner = void (*)(void*);
int fx_cleanups;
void* fx_caught;
}

// ---- fixture assembly ------------------------------------------------------

#define FX_FRAME_BEGIN(name, lsda_directive)                                              \
  ".text\n.p2align 4\n.globl " name "\n.hidden " name "\n.type " name ",@function\n" name \
  ":\n.cfi_startproc\n"                                                                   \
  ".cfi_personality 0x9b, DW.ref.nolm_eh_personality\n" lsda_directive                    \
  "pushq %rbx\n.cfi_def_cfa_offset 16\n.cfi_offset %rbx, -16\n"                           \
  "movq %rdi, %rax\nmovq %rsi, %rdi\n"                                                    \
  ".L" name "_call:\ncall *%rax\n.L" name                                                 \
  "_ret:\nxorl %eax, %eax\n"                                                              \
  ".L" name                                                                               \
  "_out:\n.cfi_remember_state\npopq %rbx\n.cfi_def_cfa_offset 8\n"                        \
  "ret\n.cfi_restore_state\n.L" name "_pad:\n"

#define FX_CLEANUP_PAD                                             \
  "movq %rax, %rbx\naddl $1, fx_cleanups(%rip)\nmovq %rbx, %rdi\n" \
  "call _Unwind_Resume@PLT\nud2\n"

#define FX_CATCH_PAD(name) "movq %rax, fx_caught(%rip)\nmovl $1, %eax\njmp .L" name "_out\n"

#define FX_FRAME_END(name) ".L" name "_end:\n.cfi_endproc\n.size " name ", .-" name "\n"

#define FX_LSDA_REF(name) ".cfi_lsda 0x1b, " name "_lsda\n"

// The record covering the call, landing in the pad, with `action`; and one
// without landing pad over the pad, whose call of _Unwind_Resume must be
// covered too.
#define FX_SITE(name, dir, action)                                                               \
  dir " .L" name "_call - " name "\n" dir " .L" name "_ret - .L" name "_call\n" dir " .L" name   \
      "_pad - " name "\n.uleb128 " action "\n" dir " .L" name "_pad - " name "\n" dir " .L" name \
      "_end - .L" name "_pad\n" dir " 0\n.uleb128 0\n"

// An LSDA: `lpstart` (encoding byte and value), no type table unless
// `ttype` says so, the call-site encoding, the records, the actions.
#define FX_LSDA(section, name, lpstart, ttype, cs_encoding, records, actions)                      \
  section "\n.p2align 2\n" name "_lsda:\n" lpstart ttype ".byte " cs_encoding "\n.uleb128 .L" name \
          "_cs_end - .L" name "_cs_begin\n.L" name "_cs_begin:\n" records ".L" name                \
          "_cs_end:\n" actions

#define RO ".section .gcc_except_table,\"a\",@progbits"
#define RW ".section .data.rel.ro,\"aw\",@progbits"
#define LP_OMIT ".byte 0xff\n"
#define NO_TT ".byte 0xff\n"

// A cleanup fixture: one record around the call, action 0.
#define FX_CLEANUP(name, section, lpstart, cs_encoding, dir) \
  FX_FRAME_BEGIN(name, FX_LSDA_REF(name))                    \
  FX_CLEANUP_PAD FX_FRAME_END(name)                          \
      FX_LSDA(section, name, lpstart, NO_TT, cs_encoding, FX_SITE(name, dir, "0"), "")

// A cleanup fixture whose table is expected not to decode.
#define FX_BROKEN(name, section, lpstart, cs_encoding, records) \
  FX_FRAME_BEGIN(name, FX_LSDA_REF(name))                       \
  FX_CLEANUP_PAD FX_FRAME_END(name) FX_LSDA(section, name, lpstart, NO_TT, cs_encoding, records, "")

asm(
    // No LSDA at all.
    FX_FRAME_BEGIN("fx_no_lsda", "") FX_CLEANUP_PAD FX_FRAME_END("fx_no_lsda")

    // A record around the call without a landing pad.
    FX_FRAME_BEGIN("fx_pad_zero", FX_LSDA_REF("fx_pad_zero"))
        FX_CLEANUP_PAD FX_FRAME_END("fx_pad_zero")
            FX_LSDA(RO, "fx_pad_zero", LP_OMIT, NO_TT, "0x01",
                    ".uleb128 .Lfx_pad_zero_call - fx_pad_zero\n"
                    ".uleb128 .Lfx_pad_zero_ret - .Lfx_pad_zero_call\n.uleb128 0\n.uleb128 0\n",
                    "")

    // The only record covers the instructions before the call.
    FX_FRAME_BEGIN("fx_uncovered", FX_LSDA_REF("fx_uncovered"))
        FX_CLEANUP_PAD FX_FRAME_END("fx_uncovered")
            FX_LSDA(RO, "fx_uncovered", LP_OMIT, NO_TT, "0x01",
                    ".uleb128 0\n.uleb128 .Lfx_uncovered_call - fx_uncovered\n"
                    ".uleb128 .Lfx_uncovered_pad - fx_uncovered\n.uleb128 0\n",
                    "")

    // Cleanup through an action record with filter 0.
    FX_FRAME_BEGIN("fx_cleanup_action", FX_LSDA_REF("fx_cleanup_action"))
        FX_CLEANUP_PAD FX_FRAME_END("fx_cleanup_action")
            FX_LSDA(RO, "fx_cleanup_action", LP_OMIT, NO_TT, "0x01",
                    FX_SITE("fx_cleanup_action", ".uleb128", "1"), ".byte 0\n.byte 0\n")

    // Catch (filter +1; with a type table offset to skip) and filter (-1).
    FX_FRAME_BEGIN("fx_catch", FX_LSDA_REF("fx_catch")) FX_CATCH_PAD("fx_catch")
        FX_FRAME_END("fx_catch")
            FX_LSDA(RO, "fx_catch", LP_OMIT, ".byte 0x9b\n.uleb128 200\n", "0x01",
                    FX_SITE("fx_catch", ".uleb128", "3"), ".byte 0\n.byte 0\n.byte 1\n.byte 0\n")
                FX_FRAME_BEGIN("fx_filter", FX_LSDA_REF("fx_filter")) FX_CATCH_PAD("fx_filter")
                    FX_FRAME_END("fx_filter")
                        FX_LSDA(RO, "fx_filter", LP_OMIT, NO_TT, "0x01",
                                FX_SITE("fx_filter", ".uleb128", "1"), ".byte 0x7f\n.byte 0\n")

    // Every call-site format.
    FX_CLEANUP("fx_cs_absptr", RO, LP_OMIT, "0x00", ".quad")
        FX_CLEANUP("fx_cs_uleb128", RO, LP_OMIT, "0x01", ".uleb128")
            FX_CLEANUP("fx_cs_udata2", RO, LP_OMIT, "0x02", ".short")
                FX_CLEANUP("fx_cs_udata4", RO, LP_OMIT, "0x03", ".long")
                    FX_CLEANUP("fx_cs_udata8", RO, LP_OMIT, "0x04", ".quad")
                        FX_CLEANUP("fx_cs_sleb128", RO, LP_OMIT, "0x09", ".sleb128")
                            FX_CLEANUP("fx_cs_sdata2", RO, LP_OMIT, "0x0a", ".short")
                                FX_CLEANUP("fx_cs_sdata4", RO, LP_OMIT, "0x0b", ".long")
                                    FX_CLEANUP("fx_cs_sdata8", RO, LP_OMIT, "0x0c", ".quad")

    // Every landing-pad base encoding a frame can carry (the text and data
    // bases are zero on this platform, so those read whole addresses).
    FX_CLEANUP("fx_lp_absptr", RW, ".byte 0x00\n.quad fx_lp_absptr\n", "0x01",
               ".uleb128") FX_CLEANUP("fx_lp_pcrel4", RO, ".byte 0x1b\n.long fx_lp_pcrel4 - .\n",
                                      "0x01", ".uleb128")
        FX_CLEANUP("fx_lp_pcrel8", RO, ".byte 0x1c\n.quad fx_lp_pcrel8 - .\n", "0x01", ".uleb128")
            FX_CLEANUP("fx_lp_textrel", RW, ".byte 0x20\n.quad fx_lp_textrel\n", "0x01", ".uleb128")
                FX_CLEANUP("fx_lp_datarel", RW, ".byte 0x30\n.quad fx_lp_datarel\n", "0x01",
                           ".uleb128") FX_CLEANUP("fx_lp_func_uleb", RO, ".byte 0x41\n.uleb128 0\n",
                                                  "0x01", ".uleb128")
                    FX_CLEANUP("fx_lp_func_u2", RO, ".byte 0x42\n.short 0\n", "0x01",
                               ".uleb128") FX_CLEANUP("fx_lp_func_u4", RO, ".byte 0x43\n.long 0\n",
                                                      "0x01", ".uleb128")
                        FX_CLEANUP("fx_lp_func_u8", RO, ".byte 0x44\n.quad 0\n", "0x01", ".uleb128")
                            FX_CLEANUP("fx_lp_func_sleb", RO, ".byte 0x49\n.sleb128 0\n", "0x01",
                                       ".uleb128") FX_CLEANUP("fx_lp_func_s2", RO,
                                                              ".byte 0x4a\n.short 0\n", "0x01",
                                                              ".uleb128")
                                FX_CLEANUP("fx_lp_func_s4", RO, ".byte 0x4b\n.long 0\n", "0x01",
                                           ".uleb128") FX_CLEANUP("fx_lp_func_s8", RO,
                                                                  ".byte 0x4c\n.quad 0\n", "0x01",
                                                                  ".uleb128")
                                    FX_CLEANUP("fx_lp_aligned", RW,
                                               ".byte 0x50\n.balign 8\n.quad fx_lp_aligned\n",
                                               "0x01", ".uleb128")
                                        FX_CLEANUP("fx_lp_indirect", RO,
                                                   ".byte 0x9b\n.long .Lfx_lp_indirect_ref - .\n",
                                                   "0x01", ".uleb128") RW
    "\n.p2align 3\n.Lfx_lp_indirect_ref:\n.quad fx_lp_indirect\n"

    // Tables the personality must refuse.
    FX_BROKEN("fx_bad_cs_format", RO, LP_OMIT, "0x05", FX_SITE("fx_bad_cs_format", ".quad", "0"))
        FX_BROKEN("fx_bad_cs_pcrel", RO, LP_OMIT, "0x1b", FX_SITE("fx_bad_cs_pcrel", ".long", "0"))
            FX_BROKEN("fx_bad_lp_textrel4", RO, ".byte 0x23\n.long 0\n", "0x01",
                      FX_SITE("fx_bad_lp_textrel4", ".uleb128", "0"))
                FX_BROKEN("fx_bad_lp_app6", RO, ".byte 0x60\n.quad 0\n", "0x01",
                          FX_SITE("fx_bad_lp_app6", ".uleb128", "0"))
                    FX_BROKEN("fx_bad_lp_format", RO, ".byte 0x45\n.quad 0\n", "0x01",
                              FX_SITE("fx_bad_lp_format", ".uleb128", "0"))

    // A frame without unwinding data of its own personality, whose end is
    // known: forced unwinds stop when they reach it.
    ".text\n.globl fx_barrier\n.hidden fx_barrier\n.type fx_barrier,@function\nfx_barrier:\n"
    ".cfi_startproc\npushq %rbx\n.cfi_def_cfa_offset 16\n.cfi_offset %rbx, -16\n"
    "movq %rdi, %rax\nmovq %rsi, %rdi\ncall *%rax\npopq %rbx\n.cfi_def_cfa_offset 8\nret\n"
    ".cfi_endproc\n.globl fx_barrier_end\n.hidden fx_barrier_end\nfx_barrier_end:\n"
    ".size fx_barrier, .-fx_barrier\n"

    ".hidden DW.ref.nolm_eh_personality\n.weak DW.ref.nolm_eh_personality\n"
    ".section .data.rel.local.DW.ref.nolm_eh_personality,\"awG\",@progbits,"
    "DW.ref.nolm_eh_personality,comdat\n.p2align 3\n"
    ".type DW.ref.nolm_eh_personality, @object\n.size DW.ref.nolm_eh_personality, 8\n"
    "DW.ref.nolm_eh_personality:\n.quad nolm_eh_personality\n"
    ".text\n");

extern "C" {
int fx_no_lsda(Inner, void*);
int fx_pad_zero(Inner, void*);
int fx_uncovered(Inner, void*);
int fx_cleanup_action(Inner, void*);
int fx_catch(Inner, void*);
int fx_filter(Inner, void*);
int fx_cs_absptr(Inner, void*);
int fx_cs_uleb128(Inner, void*);
int fx_cs_udata2(Inner, void*);
int fx_cs_udata4(Inner, void*);
int fx_cs_udata8(Inner, void*);
int fx_cs_sleb128(Inner, void*);
int fx_cs_sdata2(Inner, void*);
int fx_cs_sdata4(Inner, void*);
int fx_cs_sdata8(Inner, void*);
int fx_lp_absptr(Inner, void*);
int fx_lp_pcrel4(Inner, void*);
int fx_lp_pcrel8(Inner, void*);
int fx_lp_textrel(Inner, void*);
int fx_lp_datarel(Inner, void*);
int fx_lp_func_uleb(Inner, void*);
int fx_lp_func_u2(Inner, void*);
int fx_lp_func_u4(Inner, void*);
int fx_lp_func_u8(Inner, void*);
int fx_lp_func_sleb(Inner, void*);
int fx_lp_func_s2(Inner, void*);
int fx_lp_func_s4(Inner, void*);
int fx_lp_func_s8(Inner, void*);
int fx_lp_aligned(Inner, void*);
int fx_lp_indirect(Inner, void*);
int fx_bad_cs_format(Inner, void*);
int fx_bad_cs_pcrel(Inner, void*);
int fx_bad_lp_textrel4(Inner, void*);
int fx_bad_lp_app6(Inner, void*);
int fx_bad_lp_format(Inner, void*);
void fx_barrier(Inner, void*);
extern const char fx_barrier_end[];
}

namespace {

using nolm::BoxAny;
using nolm::u32;
using Fixture = int (*)(Inner, void*);
namespace panic_count = nolm::std::panicking::panic_count;

// Turns the leak checker of a sanitized build off for a scope.
struct LeakCheckOff {
#if NOLM_TEST_HAS_LSAN
  LeakCheckOff() {
    __lsan_disable();
  }
  ~LeakCheckOff() {
    __lsan_enable();
  }
#endif
};

// What `raise_int` did: the raise's result when it came back.
struct RaiseRecord {
  int value;
  bool returned = false;
  u32 code = 0;
};

// Raises a panic carrying `value` the way a resumed panic is raised: counted
// without a hook. A raise that fails returns here, and the count is undone.
extern "C" void raise_int(void* arg) {
  auto* record = static_cast<RaiseRecord*>(arg);
  (void)panic_count::increase(false);
  // A raise that fails leaves its exception object to the abort that
  // follows in the library; here the test carries on, and the object (with
  // its payload) stays behind on purpose.
  LeakCheckOff leaks_expected;
  record->code = nolm::panic_unwind::imp::panic::raise(BoxAny::from(record->value));
  record->returned = true;
  panic_count::decrease();
}

struct Outcome {
  bool caught;   // the panic reached the catch_unwind around the fixture
  int payload;   // its payload, when caught
  int cleanups;  // cleanup pads that ran
  RaiseRecord raise;
};

Outcome run_through(Fixture fixture) {
  fx_cleanups = 0;
  Outcome out{};
  out.raise.value = 1234;
  auto result = nolm::std::panic::catch_unwind([&] { (void)fixture(&raise_int, &out.raise); });
  out.caught = result.is_err();
  if (out.caught) {
    const int* p = result.error().downcast_ref<int>();
    out.payload = p ? *p : -1;
  }
  out.cleanups = fx_cleanups;
  return out;
}

TEST(Personality, FrameWithoutLsdaIsPassedThrough) {
  Outcome o = run_through(&fx_no_lsda);
  EXPECT_TRUE(o.caught);
  EXPECT_EQ(o.payload, 1234);
  EXPECT_EQ(o.cleanups, 0);
  EXPECT_FALSE(o.raise.returned);
}

TEST(Personality, RecordWithoutLandingPadContinues) {
  Outcome o = run_through(&fx_pad_zero);
  EXPECT_TRUE(o.caught);
  EXPECT_EQ(o.payload, 1234);
  EXPECT_EQ(o.cleanups, 0);
}

TEST(Personality, UncoveredCallFailsTheRaiseInTheSearchPhase) {
  Outcome o = run_through(&fx_uncovered);
  EXPECT_FALSE(o.caught);
  ASSERT_TRUE(o.raise.returned);
  EXPECT_EQ(o.raise.code, u32(_URC_FATAL_PHASE1_ERROR));
  EXPECT_EQ(o.raise.code, 3u);
  EXPECT_EQ(o.cleanups, 0);  // nothing ran: the search phase stopped first
}

TEST(Personality, CleanupRecordsRunTheirPadAndDoNotStopTheSearch) {
  for (Fixture f : {&fx_cleanup_action, &fx_cs_uleb128}) {
    Outcome o = run_through(f);
    EXPECT_TRUE(o.caught);
    EXPECT_EQ(o.payload, 1234);
    EXPECT_EQ(o.cleanups, 1);
  }
}

TEST(Personality, CatchAndFilterRecordsStopTheUnwindAtTheirPad) {
  for (Fixture f : {&fx_catch, &fx_filter}) {
    fx_caught = nullptr;
    RaiseRecord raise{77};
    ASSERT_EQ(f(&raise_int, &raise), 1);
    EXPECT_FALSE(raise.returned);
    ASSERT_NE(fx_caught, nullptr);
    // Register 0 carried our own exception object.
    auto* e = static_cast<nolm::panic_unwind::imp::Exception*>(fx_caught);
    EXPECT_EQ(std::memcmp(&e->header.exception_class, "QYX\0NOLM", 8), 0);
    EXPECT_EQ(e->canary, nolm::panic_unwind::imp::canary());
    BoxAny payload = nolm::std::panicking::catch_unwind::cleanup(fx_caught);
    ASSERT_TRUE(payload.is<int>());
    EXPECT_EQ(*payload.downcast_ref<int>(), 77);
  }
  EXPECT_FALSE(nolm::std::panicking::panicking());
}

TEST(Personality, ReturnsNormallyWithoutAnException) {
  for (Fixture f : {&fx_catch, &fx_cs_uleb128, &fx_bad_cs_format}) {
    fx_cleanups = 0;
    EXPECT_EQ(f([](void* p) { *static_cast<int*>(p) = 5; }, &fx_cleanups), 0);
    EXPECT_EQ(fx_cleanups, 5);
  }
}

struct Named {
  const char* name;
  Fixture fixture;
};

TEST(Personality, ReadsEveryCallSiteFormat) {
  const Named cases[] = {
      {"absptr", &fx_cs_absptr}, {"uleb128", &fx_cs_uleb128}, {"udata2", &fx_cs_udata2},
      {"udata4", &fx_cs_udata4}, {"udata8", &fx_cs_udata8},   {"sleb128", &fx_cs_sleb128},
      {"sdata2", &fx_cs_sdata2}, {"sdata4", &fx_cs_sdata4},   {"sdata8", &fx_cs_sdata8},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run_through(c.fixture);
    EXPECT_TRUE(o.caught);
    EXPECT_EQ(o.payload, 1234);
    EXPECT_EQ(o.cleanups, 1);
  }
}

TEST(Personality, ReadsEveryLandingPadBaseEncoding) {
  const Named cases[] = {
      {"absptr", &fx_lp_absptr},           {"pcrel sdata4", &fx_lp_pcrel4},
      {"pcrel sdata8", &fx_lp_pcrel8},     {"textrel", &fx_lp_textrel},
      {"datarel", &fx_lp_datarel},         {"funcrel uleb128", &fx_lp_func_uleb},
      {"funcrel udata2", &fx_lp_func_u2},  {"funcrel udata4", &fx_lp_func_u4},
      {"funcrel udata8", &fx_lp_func_u8},  {"funcrel sleb128", &fx_lp_func_sleb},
      {"funcrel sdata2", &fx_lp_func_s2},  {"funcrel sdata4", &fx_lp_func_s4},
      {"funcrel sdata8", &fx_lp_func_s8},  {"aligned", &fx_lp_aligned},
      {"indirect pcrel", &fx_lp_indirect},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run_through(c.fixture);
    EXPECT_TRUE(o.caught);
    EXPECT_EQ(o.cleanups, 1);
  }
}

TEST(Personality, UndecodableTablesFailTheRaise) {
  const Named cases[] = {
      {"call-site format 5", &fx_bad_cs_format},
      {"call-site encoding with application", &fx_bad_cs_pcrel},
      {"text-relative base without a text base", &fx_bad_lp_textrel4},
      {"application 6", &fx_bad_lp_app6},
      {"pointer format 5", &fx_bad_lp_format},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run_through(c.fixture);
    EXPECT_FALSE(o.caught);
    ASSERT_TRUE(o.raise.returned);
    EXPECT_EQ(o.raise.code, u32(_URC_FATAL_PHASE1_ERROR));
    EXPECT_EQ(o.cleanups, 0);
  }
  EXPECT_FALSE(nolm::std::panicking::panicking());
}

// The class is not looked at: a C++ exception passes a cleanup frame of
// ours (its pad runs) and is caught by C++ above it.
TEST(Personality, ForeignExceptionsRunCleanupPads) {
  fx_cleanups = 0;
  int caught = 0;
  try {
    fx_cs_udata4([](void*) { throw 42; }, nullptr);
  } catch (int v) {
    caught = v;
  }
  EXPECT_EQ(caught, 42);
  EXPECT_EQ(fx_cleanups, 1);
}

// Forced unwinding (what thread cancellation does): the cleanup phase only,
// with _UA_FORCE_UNWIND. The stop function lets it go on until it reaches
// fx_barrier and then jumps back into the test.
struct Forced {
  Fixture fixture;
  jmp_buf back;
  _Unwind_Exception exception;
  _Unwind_Reason_Code code = _URC_NO_REASON;
  bool returned = false;
};
Forced* forced;

_Unwind_Reason_Code stop_at_barrier(int, _Unwind_Action actions, _Unwind_Exception_Class,
                                    _Unwind_Exception*, _Unwind_Context* context, void*) {
  const auto ip = uintptr_t(_Unwind_GetIP(context));
  if (ip > uintptr_t(&fx_barrier) && ip <= uintptr_t(fx_barrier_end)) longjmp(forced->back, 1);
  if (actions & _UA_END_OF_STACK) std::abort();
  return _URC_NO_REASON;
}

extern "C" void force_unwind(void*) {
  forced->exception = {};
  forced->exception.exception_class = 0x4e4f4c4d54455354;  // another runtime's
  forced->code = _Unwind_ForcedUnwind(&forced->exception, &stop_at_barrier, nullptr);
  forced->returned = true;
}

extern "C" void call_fixture(void*) {
  (void)forced->fixture(&force_unwind, nullptr);
}

// Runs `fixture` under a forced unwind; true when the unwind went past it
// to the barrier.
bool force_through(Fixture fixture) {
  static Forced state;
  state = {};
  state.fixture = fixture;
  forced = &state;
  fx_cleanups = 0;
  fx_caught = nullptr;
  if (setjmp(state.back) == 0) {
    fx_barrier(&call_fixture, nullptr);
    return false;
  }
  return true;
}

TEST(Personality, ForcedUnwindRunsCleanupsAndPassesFilters) {
  EXPECT_TRUE(force_through(&fx_cs_udata4));
  EXPECT_EQ(fx_cleanups, 1);
  // A filter does not stop a forced unwind; a catch record does get its pad.
  EXPECT_TRUE(force_through(&fx_filter));
  EXPECT_EQ(fx_caught, nullptr);
  EXPECT_FALSE(force_through(&fx_catch));
  EXPECT_NE(fx_caught, nullptr);
}

TEST(Personality, UncoveredCallFailsTheCleanupPhase) {
  EXPECT_FALSE(force_through(&fx_uncovered));
  EXPECT_TRUE(forced->returned);
  EXPECT_EQ(forced->code, _URC_FATAL_PHASE2_ERROR);
  EXPECT_EQ(fx_cleanups, 0);
}

// Only version 1 of the unwinder interface is understood; nothing else of
// the call is looked at.
TEST(Personality, VersionOtherThanOneIsRefused) {
  EXPECT_EQ(nolm_eh_personality(2, _UA_SEARCH_PHASE, 0, nullptr, nullptr), _URC_FATAL_PHASE1_ERROR);
}

}  // namespace
