"""Checks that an area includes only what CONTRIBUTING.md allows it, by that file's table of floors."""

import pathlib
import re
import sys

OPEN_TO_ALL = ("platform", "core")
EXCEPTIONS = {("co_buffer.cpp", "qz/text/ics_data_converter.h"), ("cs_app_factory_core.cpp", "qz/qz.h")}

table = re.findall(r"^\| (\d) \| (.*) \|$", pathlib.Path("CONTRIBUTING.md").read_text(), re.MULTILINE)
floors = {area: int(floor) for floor, areas in table for area in re.findall(r"`(\w+)`", areas)}
faults = []

for path in [*pathlib.Path("libqz/src").glob("*/*.[hc]*"), *pathlib.Path("libqz/include/qz").glob("*/*.h")]:
    area, text = path.parent.name, path.read_text()
    for header in re.findall(r'#include [<"](.*)[>"]', text):
        is_public = header.startswith("qz/")
        other = header.removeprefix("qz/").split("/")[0]
        if other == area or (path.name, header) in EXCEPTIONS or not (is_public or other in floors):
            continue
        if floors.get(other, sys.maxsize) >= floors[area] or not (is_public or other in OPEN_TO_ALL):
            faults.append(f"{path}: must not include {header}")
    if area != "platform" and re.search(r"^#\s*if", text, re.MULTILINE):
        faults.append(f"{path}: conditional compilation belongs in the platform layer")

sys.exit("\n".join(faults) or 0)
