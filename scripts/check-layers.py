#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The layers, from the bottom: platform; registry and hosting; engine; document and modules
side by side; params; panel; modulepanels (module panels draw with the panel's widgets); shell;
tools; bench and fuzz (which may use the
tools' project writer). A file may include
headers of its own folder and of any lower layer; folders of the same rank do not include one
another. The tests of the layers whose test programs link only that layer and those below it
(tests/platform, tests/engine, and tests/support, which test_engine links) are held to the
same rules; the other test programs link the whole runtime.

KNOWN_EXCEPTIONS lists the includes that are still out of order, each to be taken out when
its file is untied; an include listed there that no longer exists is reported too, so the
list stays short. Run from anywhere; prints each offending include and exits 1 when there is one.
"""
import os
import re
import sys

RANKS = {
    "platform": 0,
    "registry": 1, "hosting": 1,
    "engine": 2,
    "document": 3, "modules": 3,
    "params": 4,
    "panel": 5,
    "modulepanels": 6,
    "shell": 7,
    "tools": 8,
    "bench": 9, "fuzz": 9,
}
CHECKED_TEST_AREAS = {"platform": "platform", "engine": "engine", "support": "engine"}

# The document objects still own the patch managers and parameters of params/.
KNOWN_EXCEPTIONS = {
    ("document/CContainer.cpp", "params/CPatchManager.h"),
    ("document/CContainer.cpp", "params/dsp_patch_container_host.h"),
    ("document/CContainer.cpp", "params/ug_patch_automator.h"),
    ("document/CContainer.cpp", "params/ug_patch_automator_out.h"),
    ("document/CContainer.cpp", "params/patch_chunk.h"),
    ("document/CContainer.cpp", "params/patch_container_link.h"),
    ("document/CContainer.cpp", "params/patch_queue_sink.h"),
    ("document/CUG.cpp", "params/CPatchManager.h"),
    ("document/CUG.cpp", "params/PatchParameter_base.h"),
    ("document/CUG.h", "params/patch_container_link.h"),
    ("document/ug_base_document.cpp", "params/CPatchManager.h"),
    ("document/ug_base_document.cpp", "params/PatchParameter_base.h"),
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of_source(path):
    """The folder whose rules `path` (relative to the root) follows, or None."""
    parts = path.split("/")
    if parts[0] == "tests" and len(parts) > 2:
        return CHECKED_TEST_AREAS.get(parts[1])
    return parts[0] if parts[0] in RANKS else None


def layer_of_include(target):
    folder = target.split("/")[0]
    return folder if folder in RANKS and "/" in target else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    offenders = []
    excepted = set()
    for top in sorted(set(RANKS) | {"tests"}):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                layer = layer_of_source(rel)
                if layer is None:
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = layer_of_include(m.group(1))
                        if target is None or target == layer:
                            continue
                        if RANKS[target] < RANKS[layer]:
                            continue
                        if (rel, m.group(1)) in KNOWN_EXCEPTIONS:
                            excepted.add((rel, m.group(1)))
                            continue
                        offenders.append(f"{rel}:{number}: {layer} includes {m.group(1)} ({target})")
    for rel, header in sorted(KNOWN_EXCEPTIONS - excepted):
        offenders.append(f"{rel}: no longer includes {header}: take it out of KNOWN_EXCEPTIONS")
    if offenders:
        print("Includes of a higher (or side-by-side) layer:")
        for o in offenders:
            print("  " + o)
        return 1
    print(f"layer check: no file includes a header of a higher layer "
          f"({len(KNOWN_EXCEPTIONS)} known exceptions in document/)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
