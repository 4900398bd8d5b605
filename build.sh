#!/usr/bin/env bash
# Sets up, builds, and then starts the program (`run`) or runs every test (`test`).
# Safe to run again: it installs only what is missing and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")"

install_missing() {
    local packages=(cmake ninja-build g++ clang pkg-config qt6-base-dev libgumbo-dev libicu-dev
                    libgl-dev libx11-dev xvfb xauth x11-utils xdotool fonts-liberation)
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
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

build() { # build-dir [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
}

install_missing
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
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
