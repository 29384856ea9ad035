# Supplies Apache Arrow and Parquet, which Debian 12 and 13 do not package. Sourced by scripts/setup.

arrow_suite=forky
arrow_prefix=$cache/arrow

# True when CMake finds Parquet 20 or later, installed or in the cache folder.
have_arrow() {
    [[ -e $arrow_prefix/.complete ]] && return
    local probe status=0
    probe=$(mktemp -d)
    cat >"$probe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(probe CXX)
find_package(Parquet CONFIG REQUIRED)
if(Parquet_VERSION VERSION_LESS 20)
    message(FATAL_ERROR "too old")
endif()
CMAKE
    cmake -S "$probe" -B "$probe/build" >/dev/null 2>&1 || status=$?
    rm -rf "$probe"
    return $status
}

# Downloads the source from a newer Debian suite into the current folder. The package lists are
# private, so nothing of that suite is installed and the system's apt set-up stays as it is.
fetch_arrow() {
    local mirror options
    mirror=$(debian_mirror)

    mkdir -p lists/partial cache/archives/partial
    for kind in deb deb-src; do
        echo "$kind [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $arrow_suite main"
    done >sources.list
    options=(-o "Dir::Etc::sourcelist=$PWD/sources.list" -o Dir::Etc::sourceparts=-
        -o "Dir::State::lists=$PWD/lists" -o "Dir::Cache=$PWD/cache")

    apt-get "${options[@]}" update
    apt-get "${options[@]}" source --download-only apache-arrow
    apt-get "${options[@]}" download "libxsimd-dev/$arrow_suite" "xtl-dev/$arrow_suite"
    for package in ./*.deb; do dpkg-deb -x "$package" headers; done
    mkdir source
    tar -xf apache-arrow_*.orig.tar.?z -C source --strip-components=1
}

compile_arrow() {
    cmake -S source/cpp -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$arrow_prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_RPATH='$ORIGIN' \
        -DCMAKE_PREFIX_PATH="$PWD/headers/usr" -DARROW_DEPENDENCY_SOURCE=SYSTEM -DARROW_PARQUET=ON \
        -DARROW_WITH_{SNAPPY,ZLIB,BROTLI,LZ4,ZSTD}=ON \
        -DARROW_{BUILD_STATIC,MIMALLOC,JEMALLOC,WITH_RE2,WITH_UTF8PROC,USE_CCACHE}=OFF
    cmake --build build --parallel "$jobs" --target install
}

build_arrow() {
    local work=$cache/arrow-build log=$cache/arrow-build.log
    say "building Apache Arrow into $arrow_prefix (once; a few minutes)"
    rm -rf "$work" "$arrow_prefix"
    mkdir -p "$work"
    # In the background, because bash ignores `set -e` in a subshell whose status is tested.
    (cd "$work"; fetch_arrow; compile_arrow) >"$log" 2>&1 &
    wait $! || die "Apache Arrow could not be built; see $log.
Install Arrow and Parquet 20 or later yourself, name their prefix in CMAKE_PREFIX_PATH and run this again."
    rm -rf "$work" "$log"
    touch "$arrow_prefix/.complete"
}
