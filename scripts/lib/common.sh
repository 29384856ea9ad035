# Shared by the scripts of this folder. Source it; do not run it.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Holds what is unpacked or built once per user. cmake/Dependencies.cmake looks here too.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/libqz
jobs=${QZ_JOBS:-$(nproc)}
cd "$root"

say() { printf '== %s\n' "$*" >&2; }

die() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

# build PRESET [TARGET...]
build() {
    local preset=$1
    shift
    cmake --preset "$preset" --log-level=NOTICE >/dev/null
    cmake --build --preset "$preset" --parallel "$jobs" ${1:+--target "$@"}
}
