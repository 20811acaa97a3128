// __nolm_try(fn, data, catch_fn): the catch intrinsic (see try.h).
//
// Frame: %rbx holds data, %r12 holds catch_fn; 8 bytes of padding keep the
// stack 16-byte aligned at the calls. The unwinder lands in .Lnolm_try_pad
// with the exception pointer in %rax.

        .text
        .globl  __nolm_try
        .type   __nolm_try, @function
        .p2align 4
__nolm_try:
        .cfi_startproc
        .cfi_personality 0x9b, DW.ref.nolm_eh_personality
        .cfi_lsda 0x1b, .Lnolm_try_lsda
        pushq   %rbx
        .cfi_def_cfa_offset 16
        .cfi_offset %rbx, -16
        pushq   %r12
        .cfi_def_cfa_offset 24
        .cfi_offset %r12, -24
        subq    $8, %rsp
        .cfi_def_cfa_offset 32
        movq    %rsi, %rbx
        movq    %rdx, %r12
        movq    %rdi, %rax
        movq    %rsi, %rdi
.Lnolm_try_fn_begin:
        call    *%rax
.Lnolm_try_fn_end:
        xorl    %eax, %eax
.Lnolm_try_return:
        .cfi_remember_state
        addq    $8, %rsp
        .cfi_def_cfa_offset 24
        popq    %r12
        .cfi_def_cfa_offset 16
        popq    %rbx
        .cfi_def_cfa_offset 8
        ret
        .cfi_restore_state
.Lnolm_try_pad:
        movq    %rbx, %rdi
        movq    %rax, %rsi
.Lnolm_try_catch_begin:
        call    *%r12
.Lnolm_try_catch_end:
        movl    $1, %eax
        jmp     .Lnolm_try_return
        .cfi_endproc
        .size   __nolm_try, .-__nolm_try

// The LSDA: landing pads relative to the function start, no type table,
// call sites in ULEB128.
        .section .gcc_except_table,"a",@progbits
.Lnolm_try_lsda:
        .byte   0xff                    // landing-pad base: the function start
        .byte   0xff                    // no type table
        .byte   0x01                    // call-site format: ULEB128
        .uleb128 .Lnolm_try_cs_end - .Lnolm_try_cs_begin
.Lnolm_try_cs_begin:
        // The call of fn: caught, landing in .Lnolm_try_pad, action record 1.
        .uleb128 .Lnolm_try_fn_begin - __nolm_try
        .uleb128 .Lnolm_try_fn_end - .Lnolm_try_fn_begin
        .uleb128 .Lnolm_try_pad - __nolm_try
        .uleb128 1
        // The call of catch_fn: no landing pad, unwinding passes on.
        .uleb128 .Lnolm_try_catch_begin - __nolm_try
        .uleb128 .Lnolm_try_catch_end - .Lnolm_try_catch_begin
        .uleb128 0
        .uleb128 0
.Lnolm_try_cs_end:
        // Action record 1: a positive type filter (catch), no next record.
        .byte   1
        .byte   0

// The personality's address, read through this word (pc-relative,
// indirect) so the unwinding table needs no dynamic relocation.
        .hidden DW.ref.nolm_eh_personality
        .weak   DW.ref.nolm_eh_personality
        .section .data.rel.local.DW.ref.nolm_eh_personality,"awG",@progbits,DW.ref.nolm_eh_personality,comdat
        .p2align 3
        .type   DW.ref.nolm_eh_personality, @object
        .size   DW.ref.nolm_eh_personality, 8
DW.ref.nolm_eh_personality:
        .quad   nolm_eh_personality

        .section .note.GNU-stack,"",@progbits
