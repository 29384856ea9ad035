# Shared by the scripts of this folder. Source it; do not run it.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Holds what is unpacked or built once per user. cmake/Dependencies.cmake looks here too.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/libqz
jobs=${QZ_JOBS:-$(nproc)}
# The Debian release by its code name, empty elsewhere.
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
# The LLVM that lint and the fuzz targets use: the newest that the release packages. The checks and
# the layout are the same on each; cmake/Clang.cmake reads it.
case $release in
bookworm) llvm=16 ;;
*) llvm=19 ;;
esac
export QZ_LLVM_VERSION=${QZ_LLVM_VERSION:-$llvm}
llvm=$QZ_LLVM_VERSION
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

# Prints the URI of the Debian archive among the apt sources: the one that serves the release itself
# (not its updates or security suite), or else any plain suite, such as "stable".
debian_mirror() {
    local mirror
    # shellcheck disable=SC2016  # apt expands the fields
    mirror=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk -v release="$release" '
            $2 == release && !exact { exact = $1 }
            $2 !~ /[-\/]/ && $1 !~ /security/ && !plain { plain = $1 }
            END { print exact ? exact : plain }')
    [[ -n $mirror ]] || die "no Debian mirror among the apt sources"
    echo "$mirror"
}
