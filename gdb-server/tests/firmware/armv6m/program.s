@ A program for the simulated L0-like part (Cortex-M0+, ARMv6-M): the reset handler pushes onto
@ the stack the vector table gives, then calls main. A reset that leaves the stack pointer at 0
@ makes that push fault, and main is never reached.
    .syntax unified
    .cpu cortex-m0plus
    .thumb

    .section .isr_vector, "a", %progbits
    .word __stack_top__
    .word Reset_Handler

    .text
    .global Reset_Handler
    .type Reset_Handler, %function
    .thumb_func
Reset_Handler:
    push {r4, lr}
    bl main
hang:
    b hang
    .size Reset_Handler, . - Reset_Handler

    .global main
    .type main, %function
    .thumb_func
main:
    push {r7, lr}
    movs r0, #0
count:
    adds r0, #1
    b count
    .size main, . - main
