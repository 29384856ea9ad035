"""Does what a benchmark of persistence_bench.cpp does, with Python's own modules, and prints the
seconds that the work took (without starting the interpreter): CPU seconds for "write", unless
followed by "--wall", else the time on the clock.

    peer.py read PACKAGE FOLDER     unpacks every entry of a package into FOLDER, as a load leaves
                                    it: each entry kept as it is, each compressed document also
                                    written plain, and each document parsed
    peer.py write GRAPH FOLDER [--wall]
                                    writes each document of a whole-graph file as an indented file,
                                    flushed to disk, then compresses each and puts them in one tar
    peer.py round-trip GRAPH        turns the text of a whole-graph file into objects and back
"""

import gzip
import io
import json
import os
import sys
import tarfile
import time


def read(package, folder):
    # Like a work directory: the entries as they are in one folder, the plain documents in another.
    kept = os.path.join(folder, "kept")
    plain = os.path.join(folder, "plain")
    os.makedirs(kept)
    os.makedirs(plain)
    with tarfile.open(package) as archive:
        for member in archive:
            data = archive.extractfile(member).read()
            name = os.path.basename(member.name)
            with open(os.path.join(kept, name), "wb") as file:
                file.write(data)
            if name.endswith(".gz"):
                data = gzip.decompress(data)
                name = name[: -len(".gz")]
                with open(os.path.join(plain, name), "wb") as file:
                    file.write(data)
            if name.endswith(".json"):
                json.loads(data)


def write(graph, folder):
    documents = graph["ObjectJsons"]
    paths = []
    for uuid, document in documents.items():
        path = os.path.join(folder, uuid + ".json")
        with open(path, "w", encoding="utf-8") as file:
            json.dump(document, file, indent=2)
            file.flush()
            os.fsync(file.fileno())
        paths.append(path)
    with tarfile.open(os.path.join(folder, "package"), "w") as archive:
        for path in paths:
            with open(path, "rb") as file:
                compressed = gzip.compress(file.read())
            entry = tarfile.TarInfo("JSON_" + os.path.basename(path) + ".gz")
            entry.size = len(compressed)
            archive.addfile(entry, io.BytesIO(compressed))


def main():
    mode = sys.argv[1]
    if mode == "read":
        start = time.perf_counter()
        read(sys.argv[2], sys.argv[3])
        print(time.perf_counter() - start)
    elif mode == "write":
        with open(sys.argv[2], encoding="utf-8") as file:
            graph = json.load(file)
        clock = time.perf_counter if sys.argv[4:] == ["--wall"] else time.process_time
        start = clock()
        write(graph, sys.argv[3])
        print(clock() - start)
    elif mode == "round-trip":
        with open(sys.argv[2], encoding="utf-8") as file:
            text = file.read()
        start = time.perf_counter()
        json.dumps(json.loads(text))
        print(time.perf_counter() - start)
    else:
        sys.exit("unknown mode " + mode)


main()
