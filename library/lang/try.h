// The catch intrinsic.
//
// `__nolm_try(fn, data, catch_fn)` calls `fn(data)`. When that returns, the
// result is 0. When an exception unwinds out of it, the unwinding stops in
// `__nolm_try`'s own frame, `catch_fn(data, exception)` runs with the
// exception pointer, and the result is 1. The frame is assembly with the
// library's personality routine and a hand-written LSDA: one catch record
// around the call of `fn`, and a record without landing pad around the call
// of `catch_fn`, so anything unwinding out of `catch_fn` passes on.
//
// The exception may be foreign; `catch_fn` hands it to `__nolm_panic_cleanup`
// (through `std::panicking::catch_unwind::cleanup`), which sorts that out.
//
// `__nolm_try_local(data, fn)` is the same catch frame in the form a
// compiler inlines into the module that catches. It calls `fn(data)`; when
// that returns, the result is `{word, null}`, `word` being whatever `fn` left
// in its return register (%rax); when an exception unwinds out of it, the
// result is `{unspecified, exception}` and the caller deals with the
// exception itself. A function returning an integer, enumeration or pointer
// of up to 8 bytes may therefore be passed (cast to `fn`'s type) and its
// value read from the low bytes of `word`, so a closure that ends in a call
// can jump straight to it. The frame is defined below as a local symbol of
// every object that includes this header, so a call of it stays inside the
// object, with no trip through the PLT into the library, which costs more
// than the frame itself on the path that does not unwind. Each object keeps
// its own copy (a few dozen bytes) rather than sharing one the linker
// picks: an object compiled without unwinding tables may put the frame's
// unwinding rules where the unwinder does not look, and that must not
// break the catching of any other object.
#pragma once

#include <cstdint>

#include "core/src/api.h"

extern "C" NOLM_API ::std::int32_t __nolm_try(void (*fn)(void* data), void* data,
                                              void (*catch_fn)(void* data, void* exception));

namespace nolm::lang {
// The result of `__nolm_try_local`, returned in %rax:%rdx.
struct TryLocal {
  ::std::uint64_t word;
  void* exception;
};
}  // namespace nolm::lang

extern "C" ::nolm::lang::TryLocal __nolm_try_local(
    void* data, void (*fn)(void* data));

// Frame: one pushed word keeps the stack 16-byte aligned at the call; fn's
// %rax is left as it is. The unwinder lands in .Lnolm_try_local_pad with
// the exception pointer in %rax, which goes to %rdx. The LSDA holds one
// call-site record (the call of fn, caught, action record 1: a positive
// type filter, no type table). The LSDA and the word through which
// the unwinding table reads the personality's address (pc-relative,
// indirect, so the table needs no dynamic relocation) are local to the
// object as well.
asm(R"(
        .pushsection .text.__nolm_try_local,"ax",@progbits
        .type   __nolm_try_local, @function
        .p2align 4
__nolm_try_local:
.Lnolm_try_local_start:
        .cfi_startproc
        .cfi_personality 0x9b, .Lnolm_try_local_personality
        .cfi_lsda 0x1b, .Lnolm_try_local_lsda
        pushq   %rax
        .cfi_def_cfa_offset 16
.Lnolm_try_local_fn_begin:
        call    *%rsi
.Lnolm_try_local_fn_end:
        xorl    %edx, %edx
        .cfi_remember_state
        popq    %rcx
        .cfi_def_cfa_offset 8
        ret
        .cfi_restore_state
.Lnolm_try_local_pad:
        movq    %rax, %rdx
        popq    %rcx
        .cfi_def_cfa_offset 8
        ret
        .cfi_endproc
        .size   __nolm_try_local, .-__nolm_try_local
        .popsection

        .pushsection .gcc_except_table.__nolm_try_local,"a",@progbits
.Lnolm_try_local_lsda:
        .byte   0xff
        .byte   0xff
        .byte   0x01
        .uleb128 .Lnolm_try_local_cs_end - .Lnolm_try_local_cs_begin
.Lnolm_try_local_cs_begin:
        .uleb128 .Lnolm_try_local_fn_begin - .Lnolm_try_local_start
        .uleb128 .Lnolm_try_local_fn_end - .Lnolm_try_local_fn_begin
        .uleb128 .Lnolm_try_local_pad - .Lnolm_try_local_start
        .uleb128 1
.Lnolm_try_local_cs_end:
        .byte   1
        .byte   0
        .popsection

        .pushsection .data.rel.local.__nolm_try_local,"aw",@progbits
        .p2align 3
.Lnolm_try_local_personality:
        .quad   nolm_eh_personality
        .popsection
)");
