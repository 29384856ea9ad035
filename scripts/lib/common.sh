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
# (not its updates or security suite), or else any plain suite, such as "stable". Where apt has fetched
# a source's lists, their label tells Debian's archive from another one that names its suite after the
# release or "stable"; a source without lists is judged by its suite alone.
debian_mirror() {
    local mirror
    # shellcheck disable=SC2016  # apt expands the fields
    mirror=$({
        apt-get indextargets --format 'fetched $(REPO_URI) $(RELEASE) $(CODENAME) $(LABEL)' 2>/dev/null
        apt-get indextargets --no-release-info --format 'unfetched $(REPO_URI) $(RELEASE)' 2>/dev/null
    } | awk -v release="$release" '
            # apt prints a field that it does not know as it was asked for.
            $1 == "fetched" && $5 !~ /^\$/ { fetched[$2 " " $3] = 1 }
            $1 == "fetched" && $5 == "Debian" && $3 !~ /[-\/]/ { rank = $3 == release || $4 == release ? 1 : 2 }
            $1 == "unfetched" && !(($2 " " $3) in fetched) && $2 !~ /security/ && $3 !~ /[-\/]/ {
                rank = $3 == release ? 3 : 4
            }
            rank && !(rank in found) { found[rank] = $2 }
            { rank = 0 }
            END { for (rank = 1; rank <= 4; rank++) if (rank in found) { print found[rank]; exit } }')
    [[ -n $mirror ]] || die "no Debian mirror among the apt sources"
    echo "$mirror"
}
