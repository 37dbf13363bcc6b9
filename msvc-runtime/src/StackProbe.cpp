// __chkstk: the compiler calls it, with the frame size in eax, from every
// function whose frame exceeds a page. It lowers esp by that size and touches
// each page on the way down, so that the guard page below the stack is hit in
// order and the system commits the stack page by page; a frame that skipped
// the guard page would fault. ecx is preserved, as callers expect.
__asm__(".text\n"
        ".globl __chkstk\n"
        "__chkstk:\n"
        "    pushl %ecx\n"
        "    leal 8(%esp), %ecx\n" // esp before the call
        "    subl %eax, %ecx\n"    // esp after the frame is allocated
        "    movl %esp, %eax\n"
        "1:\n"
        "    subl $0x1000, %eax\n"
        "    cmpl %ecx, %eax\n"
        "    jb 2f\n"
        "    testl %eax, (%eax)\n"
        "    jmp 1b\n"
        "2:\n"
        "    testl %eax, (%ecx)\n"
        "    movl %esp, %eax\n"
        "    movl %ecx, %esp\n"
        "    movl (%eax), %ecx\n"
        "    pushl 4(%eax)\n"
        "    ret\n");
