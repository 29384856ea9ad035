"""Installs the library, builds hosts against it through CMake and pkg-config, and checks what it exports.

Usage: install_test.py CMAKE BUILD_FOLDER
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile

cmake, build = sys.argv[1:]


def run(*command, **variables):
    environment = {name: value for name, value in os.environ.items() if name != "LD_LIBRARY_PATH"} | variables
    result = subprocess.run(command, env=environment, text=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed:\n{result.stdout}")
    return result.stdout


def owners(*nm_arguments):
    """The outermost class or function that each defined symbol belongs to, by symbol."""
    result = {}
    for symbol in run("nm", "--defined-only", "--format=just-symbols", *nm_arguments).split():
        if mangled := re.match(r"_Z(?:T[ISVTC]|T[hv][n\d_]+|GV)?Z?N?K?(?:2QZ(?:4Rest)?)?(\d+)(\w+)", symbol):
            result[symbol] = mangled[2][:int(mangled[1])]
        else:
            result[symbol] = symbol
    return result


def check_exports(prefix):
    library = next(prefix.rglob("libqz.so"))
    headers = "".join(header.read_text() for header in (prefix / "include").rglob("*.h"))
    headers = re.sub(r"//.*", "", headers)
    public = set(re.findall(r"(?:class|struct) QZ_API (\w+)", headers))
    public |= set(re.findall(r"(?<!class )(?<!struct )QZ_API [^;{(]*?(\w+)\(", headers))

    exported = owners("--dynamic", library)
    if internal := [symbol for symbol, owner in exported.items() if owner not in public and not owner.startswith("qzSQLite3")]:
        sys.exit("exported, but not public:\n" + run("c++filt", *internal))

    if unmarked := set(re.findall(r"^(?:class|struct) (\w+)[^;\n]*\{", headers, re.MULTILINE)) - public - {"QZ_API"}:
        sys.exit(f"public, but without QZ_API: {sorted(unmarked)}")


with tempfile.TemporaryDirectory() as folder:
    prefix, host = pathlib.Path(folder, "prefix"), pathlib.Path(folder, "host")
    run(cmake, "--install", build, "--prefix", prefix)
    check_exports(prefix)
    run(cmake, "-S", pathlib.Path(__file__).parent / "host", "-B", host, "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}")
    run(cmake, "--build", host)
    run(host / "host")

    # A host that knows only pkg-config, built as a plain makefile would build it.
    found = next(prefix.rglob("qz.pc")).parent

    def pkg_config(*arguments):
        return run("pkg-config", *arguments, "qz", PKG_CONFIG_PATH=str(found)).split()

    example = pathlib.Path(__file__).parents[2] / "examples" / "first_host.cpp"
    plain = pathlib.Path(folder, "first_host")
    libdir = pkg_config("--variable=libdir")[0]
    run("c++", "-std=c++20", *pkg_config("--cflags"), example, "-o", plain, *pkg_config("--libs"), f"-Wl,-rpath,{libdir}")
    if not re.search(r"Hello.*\n.*Not a valid JSON", output := run(plain)):
        sys.exit(f"the host built through pkg-config printed:\n{output}")
