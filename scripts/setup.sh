#!/usr/bin/env bash
# Shared by the demo and test commands: the Debian packages Pellandor needs, and its build.
# Sourced, not run.

PELLANDOR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Everything the build, the tests and the stand-in server need from Debian 12.
PELLANDOR_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-webengine-dev libgl-dev libxcb1-dev
    unixodbc unixodbc-dev odbc-postgresql tdsodbc freetds-bin
    postgresql-15 postgresql-client-15
    xvfb xauth
)

# What the desktop tests need besides (tests/desktop/session): a virtual display, a window
# manager and the tools that read its window properties and act as the user, a session bus
# with the accessibility bus, and the system Python's AT-SPI binding. The package test
# (tests/package) needs cpack's Debian tools, hardening-check and lintian.
PELLANDOR_TEST_PACKAGES=(
    xvfb openbox x11-utils xdotool
    dbus-daemon dbus-bin at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    dpkg-dev devscripts lintian
)

# Installs the packages that are missing: as root with apt-get, otherwise through sudo.
pellandor_install() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; then
        "${sudo[@]}" apt-get update -q >/dev/null
        "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# pellandor_build <build dir> [cmake options...]
pellandor_build() {
    local dir=$1
    shift
    cmake -S "$PELLANDOR_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
