// clone(2) without the C library: the new process gets its own stack and its entry function, and
// neither side touches errno.
#include "raw_syscall.hpp"

// fdi_clone_call(flags, stack_top, entry, context): the entry and its context go on the new
// stack, the parent returns the kernel's result, the child pops them and calls entry(context),
// then exits with its return value. The kernel preserves every register but the result's and
// the two the syscall instruction uses, so the parent returns as from a plain call.
#if defined(__x86_64__)
__asm__(R"(
  .text
  .globl fdi_clone_call
  .type fdi_clone_call, @function
  .p2align 4
fdi_clone_call:
  .cfi_startproc
  andq $-16, %rsi
  subq $16, %rsi
  movq %rdx, 0(%rsi)
  movq %rcx, 8(%rsi)
  xorl %edx, %edx
  xorl %r10d, %r10d
  xorl %r8d, %r8d
  movl $56, %eax
  syscall
  testq %rax, %rax
  jz 1f
  ret
1:
  .cfi_undefined %rip
  xorl %ebp, %ebp
  popq %rax
  popq %rdi
  callq *%rax
  movl %eax, %edi
  movl $60, %eax
  syscall
  hlt
  .cfi_endproc
  .size fdi_clone_call, .-fdi_clone_call
  .section .note.GNU-stack,"",@progbits
  .text
)");
#elif defined(__aarch64__)
__asm__(R"(
  .text
  .globl fdi_clone_call
  .type fdi_clone_call, %function
  .p2align 4
fdi_clone_call:
  and x1, x1, #-16
  stp x2, x3, [x1, #-16]!
  mov x8, #220
  mov x2, xzr
  mov x3, xzr
  mov x4, xzr
  svc 0
  cbz x0, 1f
  ret
1:
  mov x29, xzr
  ldp x2, x0, [sp], #16
  blr x2
  mov x8, #93
  svc 0
  brk #0
  .size fdi_clone_call, .-fdi_clone_call
  .section .note.GNU-stack,"",%progbits
  .text
)");
#endif
