#!/usr/bin/env bash
# Sets up, builds, and then starts the program (`run`), runs every test (`test`) or makes the Debian
# package (`package`). Safe to run again: it installs only what is missing and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")"

install_missing() { # [extra packages...]
    # librsvg2-bin renders the icon, help2man writes a manual page; dpkg-dev, desktop-file-utils and
    # appstream make and check the package; GNU parallel runs the batch command in shards in a test,
    # jq reads its JSON lines in another; libgumbo-dev builds the benchmarks' reference only; cargo
    # builds the decoders from Debian's crate of them (librust-encoding-rs-dev), offline; Qt's GTK
    # platform theme and the Adwaita style make the dark GNOME desktop the window is tested on.
    local packages=(cmake ninja-build g++ clang pkg-config qt6-base-dev libmodest-dev libgumbo-dev libicu-dev
                    cargo librust-encoding-rs-dev
                    libgl-dev libclang-rt-14-dev libx11-dev xvfb xauth x11-utils xdotool fonts-liberation
                    librsvg2-bin help2man dpkg-dev desktop-file-utils appstream python3 parallel jq
                    qt6-gtk-platformtheme adwaita-qt6 "$@")
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    command -v node >/dev/null || missing+=(nodejs)
    if ((${#missing[@]})); then
        local sudo=""
        [ "$(id -u)" = 0 ] || sudo=sudo
        echo "Installing: ${missing[*]}"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

build() { # build-dir [cmake options...] [--target TARGET]
    local dir=$1 target=()
    shift
    local options=()
    while (($#)); do
        if [ "$1" = --target ]; then
            target=(--target "$2")
            shift 2
        else
            options+=("$1")
            shift
        fi
    done
    cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
    cmake --build "$dir" "${target[@]}"
}

# A short libFuzzer run of the document model, seeded with the shared corpus when present.
fuzz() { # seconds
    CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLO_SANITIZE=ON \
        -DORVELLO_FUZZ=ON -DORVELLO_BUILD_TESTS=OFF -DORVELLO_BUILD_BENCH=OFF --target fuzz_document
    local corpus
    corpus=$(mktemp -d)
    [ -d ../shared/corpus ] && cp ../shared/corpus/*.html "$corpus"/
    cp samples/*.html "$corpus"/ 2>/dev/null || true
    build-fuzz/bin/fuzz_document -max_total_time="$1" -rss_limit_mb=4096 -max_len=65536 \
        -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
    local status=${PIPESTATUS[0]}
    rm -rf "$corpus"
    return "$status"
}

extra=()
[ "${1:-run}" = package ] && extra=(lintian) # checks the package
install_missing "${extra[@]}"
case "${1:-run}" in
run)
    build build
    shift || true
    if [ -x build/bin/orvello ]; then
        exec build/bin/orvello "$@"
    fi
    exec build/bin/orvello-cli --help
    ;;
test)
    build build
    (cd build && ctest --output-on-failure -j2)
    # The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DORVELLO_SANITIZE=ON -DORVELLO_BUILD_BENCH=OFF
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2)
    fuzz "${FUZZ_SECONDS:-60}"
    ;;
package)
    build build
    (cd build && cpack -G DEB)
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
    lintian --fail-on error "build/orvello_${version}_$(dpkg --print-architecture).deb"
    ;;
*)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac
