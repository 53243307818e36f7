#!/usr/bin/env python3
"""Checks every #include of src/ and tests/ against the folder graph.

Each folder may include itself and what lies below it in GRAPH (followed
transitively). A file belongs to the longest folder of GRAPH its path starts
with; so does an included header, looked up under src/ and then under tests/.
Headers outside both (system and third-party headers in quotes) are not
checked. Prints each include against the graph and exits 1 when there is one.

Usage: check_layers.py [--root DIR]   (DIR defaults to the repository)
"""
import os
import re
import sys

# folder -> the folders directly below it that it may include.
FOUNDATION = {
    "platform": [],
    # The graphics interfaces stand beside the rest of the platform; only the
    # renderers reach them (the extension library sits on the device's types).
    "platform/d3d9": ["platform"],
    "platform/d3dx9": ["platform/d3d9"],
    "platform/ddraw": ["platform/d3d9"],
    # The video library; only the renderer reaches it.
    "platform/bink": ["platform"],
    # The sound device layer; only the sound engine reaches it.
    "platform/dsound8": ["platform"],
    # The simulation layer includes none of our headers; only physics reaches it.
    "platform/physics_sdk": [],
    # The advertising client; only the gameplay folders reach it.
    "platform/ad_client": ["platform"],
    "core": ["platform"],
    # The object system, lowest sub-folder first.
    "object/objects": ["core"],
    "object/config": ["object/objects"],
    "object/packages": ["object/config"],
    "object/text": ["object/packages"],
    "object/script": ["object/packages"],
    "object/startup": ["object/text", "object/script"],
    "object": ["object/startup"],
    "engine": ["object"],
}
# Services: above the engine, below the gameplay; each names the services it uses.
SERVICES = {
    "render_base": ["engine"],
    "mesh_anim": ["engine", "render_base"],
    "render": ["engine", "render_base", "mesh_anim", "platform/d3d9", "platform/d3dx9", "platform/bink"],
    "render_d3d9": ["engine", "render", "render_base", "platform/d3d9", "platform/d3dx9", "platform/ddraw"],
    "physics": ["engine", "render_base", "mesh_anim", "platform/physics_sdk"],
    "sound_engine": ["engine", "platform/dsound8"],
    "online_service": ["engine"],
    "net": ["engine", "online_service"],
}
# Gameplay folders call each other in both directions.
GAMEPLAY = ["pawn", "controller", "ai", "game", "hud", "menus", "Live"]
TOP = {
    "registration": ["engine"] + list(SERVICES) + GAMEPLAY,
    "window": ["object"],
    "window/property": ["window", "engine"],
    "windows_client": ["engine", "render_base", "window"],
    "Launch": ["registration", "window", "window/property", "windows_client"],
    "tools": ["Launch"],
}


def build_graph():
    graph = {}
    graph.update(FOUNDATION)
    graph.update(SERVICES)
    for folder in GAMEPLAY:
        graph[folder] = ["engine", "platform/ad_client"] + list(SERVICES) + [g for g in GAMEPLAY if g != folder]
    graph.update(TOP)
    return graph


def closure(graph):
    allowed = {}
    for folder in graph:
        seen = {folder}
        todo = list(graph[folder])
        while todo:
            below = todo.pop()
            if below in seen:
                continue
            seen.add(below)
            todo.extend(graph.get(below, []))
        allowed[folder] = seen
    return allowed


def folder_of(path, folders):
    """The longest folder of the graph that path (relative, '/' separated) lies in."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def check(root):
    graph = build_graph()
    allowed = closure(graph)
    folders = list(graph)
    bad = []
    for top in ("src", "tests"):
        base = os.path.join(root, top)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, base).replace(os.sep, "/")
                own = folder_of(rel, folders)
                if own is None:
                    bad.append(f"{top}/{rel}: folder not in the layer graph")
                    continue
                with open(path, encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
                for number, line in enumerate(text.splitlines(), 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    local = os.path.join(dirpath, header)
                    if os.path.exists(local) and "/" not in header:
                        continue  # a header beside the file
                    if not any(os.path.exists(os.path.join(root, t, header)) for t in ("src", "tests")):
                        continue  # not one of ours
                    target = folder_of(header, folders)
                    if target is None:
                        bad.append(f"{top}/{rel}:{number}: includes {header}, whose folder is not in the layer graph")
                    elif target not in allowed[own]:
                        bad.append(f"{top}/{rel}:{number}: {own} may not include {header} ({target} is not below it)")
    return bad


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if len(argv) >= 2 and argv[0] == "--root":
        root = argv[1]
    bad = check(root)
    for line in bad:
        print(line)
    if bad:
        print(f"layer check: {len(bad)} include(s) against the folder graph")
        return 1
    print("layer check: every include follows the folder graph")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
