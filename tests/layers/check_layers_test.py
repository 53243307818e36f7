#!/usr/bin/env python3
"""Tests of the layer check: a tree that keeps the folder graph passes; a
planted upward include (the core including the engine), an include of a
gameplay folder from a service, an include inside the object system against
its sub-folder order, the engine including the advertising client (only
the gameplay folders may), and a file in a folder the graph does not know
each fail with the offending line named; gameplay folders may include each
other and the advertising client."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as handle:
        handle.write(text)


def run(root):
    done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
    return done.returncode, done.stdout


def clean_tree(root):
    write(root, "src/core/Array.h", "#pragma once\n")
    write(root, "src/object/objects/Object.h", '#pragma once\n#include "core/Array.h"\n')
    write(root, "src/object/script/Vm.cpp", '#include "object/objects/Object.h"\n#include <vector>\n')
    write(root, "src/engine/Engine.h", '#pragma once\n#include "object/objects/Object.h"\n#include "gtest/none.h"\n')
    write(root, "src/pawn/Pawn.cpp", '#include "engine/Engine.h"\n#include "game/Game.h"\n')
    write(root, "src/game/Game.h", '#pragma once\n#include "pawn/Pawn.h"\n')
    write(root, "src/pawn/Pawn.h", "#pragma once\n")
    write(root, "src/platform/ad_client/AdClient.h", "#pragma once\n")
    write(root, "src/controller/Ads.cpp", '#include "platform/ad_client/AdClient.h"\n')
    write(root, "tests/engine/EngineTest.cpp", '#include "engine/Engine.h"\n#include "object/Support.h"\n')
    write(root, "tests/object/Support.h", '#pragma once\n#include "object/objects/Object.h"\n')


CASES = [
    # (name, file, text, expected words in the report)
    ("upward include", "src/core/Bad.cpp", '#include "engine/Engine.h"\n', "src/core/Bad.cpp:1: core may not include engine/Engine.h"),
    ("service includes gameplay", "src/render/Draw.cpp", '#include "pawn/Pawn.h"\n', "render may not include pawn/Pawn.h"),
    ("object sub-folder order", "src/object/objects/Low.cpp", '\n#include "object/script/Vm.h"\n', "src/object/objects/Low.cpp:2: object/objects may not include object/script/Vm.h"),
    ("test reaching above its folder", "tests/object/Up.cpp", '#include "engine/Engine.h"\n', "object may not include engine/Engine.h"),
    ("engine reaches the ad client", "src/engine/Ads.cpp", '#include "platform/ad_client/AdClient.h"\n', "engine may not include platform/ad_client/AdClient.h"),
    ("unknown folder", "src/mystery/Thing.cpp", "int X;\n", "src/mystery/Thing.cpp: folder not in the layer graph"),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        clean_tree(root)
        code, out = run(root)
        if code != 0:
            failures.append(f"clean tree: exit {code}\n{out}")
    for name, path, text, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            clean_tree(root)
            if name == "object sub-folder order":
                write(root, "src/object/script/Vm.h", "#pragma once\n")
            write(root, path, text)
            code, out = run(root)
            if code != 1 or expected not in out:
                failures.append(f"{name}: exit {code}, expected '{expected}' in:\n{out}")
    for failure in failures:
        print("FAILED:", failure)
    passed = 1 + len(CASES) - len(failures)
    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
