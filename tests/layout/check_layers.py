#!/usr/bin/env python3
"""Every folder under src/ includes only itself and the folders built before it.

The order is the one of src/CMakeLists.txt, so the build file and this check cannot drift apart.
A folder that includes one listed after it is printed with the file and line, and the check fails.
"""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
order = re.findall(r"add_subdirectory\((\w+)\)", (src / "CMakeLists.txt").read_text())
rank = {name: i for i, name in enumerate(order)}
include = re.compile(r'^\s*#\s*include\s+"(\w+)/')

faults = []
for folder in order:
    for path in sorted((src / folder).glob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = include.match(line)
            if m and m.group(1) in rank and rank[m.group(1)] > rank[folder]:
                faults.append(f"{path.relative_to(src.parent)}:{number}: {folder}/ includes {m.group(1)}/, "
                              "which is built after it")
            elif m and m.group(1) not in rank:
                faults.append(f"{path.relative_to(src.parent)}:{number}: includes {m.group(1)}/, "
                              "which is no folder of src/CMakeLists.txt")
print("\n".join(faults) if faults else f"layers: {len(order)} folders in order, no include runs upward")
sys.exit(1 if faults else 0)
