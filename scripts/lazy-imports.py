#!/usr/bin/env python3
"""Writes the lazy imports of the plug-in: an assembler file with one stub per function that
the runtime calls in the drawing and window libraries (cairo, fontconfig, FreeType, X11).

    lazy-imports.py OUT.S ARCHIVE LIBRARY.so [LIBRARY.so ...]
    lazy-imports.py OUT.S OBJECT [OBJECT ...] --libraries LIBRARY.so [LIBRARY.so ...]

ARCHIVE is the runtime's static library (in the second form, the objects or archives of a
program: the host tool's, whose X11, X test and PNG libraries only its editor needs); each
LIBRARY is a shared library whose functions are loaded lazily. Every function the inputs leave
undefined and a LIBRARY defines gets a stub
named as the function (hidden, so the plug-in exports nothing new): the stub jumps through a
slot that first points at a resolver, which loads the library on the first call of any of its
functions and puts the real address in the slot (platform/LazyImports.cpp). A plug-in linked
with these stubs and --as-needed no longer names the libraries at all, so a host that only
renders never loads them: the editor loads them when it first draws.

Data symbols cannot be reached through a stub; the archive's references to a library's data
(none today) leave that library linked as before.
"""

import subprocess
import sys


def symbols(args):
    out = subprocess.run(["nm"] + args, check=True, capture_output=True, text=True).stdout
    return out.splitlines()


def undefined(inputs):
    names = set()
    for line in symbols(["-u", "--format=posix"] + inputs):
        parts = line.split()
        if len(parts) >= 2 and parts[1] in ("U", "w"):
            names.add(parts[0].split("@")[0])
    return names


def defined_functions(library):
    names = set()
    for line in symbols(["-D", "--defined-only", "--format=posix", library]):
        parts = line.split()
        if len(parts) >= 2 and parts[1] in ("T", "W", "i"):
            names.add(parts[0].split("@")[0])
    return names


def soname(library):
    out = subprocess.run(["objdump", "-p", library], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "SONAME":
            return parts[1]
    raise SystemExit(library + ": no SONAME")


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    out, rest = sys.argv[1], sys.argv[2:]
    if "--libraries" in rest:
        at = rest.index("--libraries")
        inputs, libraries = rest[:at], rest[at + 1:]
    else:
        inputs, libraries = rest[:1], rest[1:]
    if not inputs or not libraries:
        raise SystemExit(__doc__)
    wanted = undefined(inputs)
    stubs = []  # (name, library index)
    sonames = []
    for library in libraries:
        name = soname(library)
        if name in sonames:
            continue
        index = len(sonames)
        sonames.append(name)
        for function in sorted(wanted & defined_functions(library)):
            if all(function != s for s, _ in stubs):
                stubs.append((function, index))

    lines = ["# Made by scripts/lazy-imports.py: lazily loaded library functions.",
             "\t.section .note.GNU-stack,\"\",@progbits",
             "\t.text"]
    for i, (name, _) in enumerate(stubs):
        lines += ["\t.globl %s" % name, "\t.hidden %s" % name, "\t.type %s,@function" % name,
                  "\t.p2align 4", "%s:" % name, "\tjmp *tl_lazy_slots+%d(%%rip)" % (8 * i),
                  "\t.size %s,.-%s" % (name, name)]
    # A first call lands in its thunk, which passes the stub's index to the common resolver in
    # %r11 (not an argument register; %rax carries the vector-register count of a varargs call).
    for i in range(len(stubs)):
        lines += ["\t.p2align 3", "tl_lazy_thunk_%d:" % i, "\tmovl $%d, %%r11d" % i, "\tjmp tl_lazy_first_call"]
    lines += [
        "\t.p2align 4",
        "tl_lazy_first_call:",
        "\tpushq %rbp",
        "\tmovq %rsp, %rbp",
        "\tandq $-16, %rsp",
        "\tsubq $192, %rsp",
        "\tmovq %rdi, 0(%rsp)",
        "\tmovq %rsi, 8(%rsp)",
        "\tmovq %rdx, 16(%rsp)",
        "\tmovq %rcx, 24(%rsp)",
        "\tmovq %r8, 32(%rsp)",
        "\tmovq %r9, 40(%rsp)",
        "\tmovq %rax, 48(%rsp)",
        "\tmovq %r10, 56(%rsp)",
    ]
    for k in range(8):
        lines.append("\tmovdqu %%xmm%d, %d(%%rsp)" % (k, 64 + 16 * k))
    lines += ["\tmovl %r11d, %edi", "\tcall tl_lazy_import_resolve", "\tmovq %rax, %r11"]
    for k in range(8):
        lines.append("\tmovdqu %d(%%rsp), %%xmm%d" % (64 + 16 * k, k))
    lines += [
        "\tmovq 0(%rsp), %rdi",
        "\tmovq 8(%rsp), %rsi",
        "\tmovq 16(%rsp), %rdx",
        "\tmovq 24(%rsp), %rcx",
        "\tmovq 32(%rsp), %r8",
        "\tmovq 40(%rsp), %r9",
        "\tmovq 48(%rsp), %rax",
        "\tmovq 56(%rsp), %r10",
        "\tleave",
        "\tjmp *%r11",
        "\t.section .data.rel.local,\"aw\"",
        "\t.p2align 3",
        "\t.globl tl_lazy_slots",
        "\t.hidden tl_lazy_slots",
        "tl_lazy_slots:",
    ]
    lines += ["\t.quad tl_lazy_thunk_%d" % i for i in range(len(stubs))]
    if not stubs:
        lines.append("\t.quad 0")
    lines += ["\t.section .rodata", "\t.globl tl_lazy_import_count", "\t.hidden tl_lazy_import_count",
              "\t.p2align 2", "tl_lazy_import_count:", "\t.long %d" % len(stubs),
              "\t.globl tl_lazy_import_libraries", "\t.hidden tl_lazy_import_libraries",
              "tl_lazy_import_libraries:", "\t.byte " + ", ".join(str(lib) for _, lib in stubs or [("", 0)]),
              "\t.globl tl_lazy_library_count", "\t.hidden tl_lazy_library_count", "\t.p2align 2",
              "tl_lazy_library_count:", "\t.long %d" % len(sonames)]
    # Names as one block of NUL-terminated strings, functions first, then the libraries' sonames.
    lines += ["\t.globl tl_lazy_import_names", "\t.hidden tl_lazy_import_names", "tl_lazy_import_names:"]
    lines += ["\t.asciz \"%s\"" % name for name, _ in stubs]
    lines += ["\t.asciz \"%s\"" % name for name in sonames]
    with open(out + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    import os
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
