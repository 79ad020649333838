#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quenlow needs.
# Quick when everything is there already: apt-get runs only for what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  uuid-dev libpolyclipping-dev
  libboost-dev libcgal-dev libgmp-dev libmpfr-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools
  qt6-documentation-tools libqt6help6 libqt6uitools6 libgl-dev libqt6opengl6-dev
  libosmesa6 libosmesa6-dev
  qt6-translations-l10n
  fonts-dejavu-core xvfb linuxcnc-uspace locales
  # The resource library's generator runs at build time (resources/).
  python3
  # Clang builds the sanitizer and fuzzing build and the ThreadSanitizer
  # stage. CMake configures clang with LLVM's archiver, symbol and linker
  # tools wherever they are installed (llvm-14, lld-14; clang-14 itself needs
  # only GNU binutils): installed here, every machine configures the same.
  # Both compilers link with lld (ld.lld, package lld), much faster than GNU ld.
  clang-14 libclang-rt-14-dev libomp-14-dev llvm-14 lld-14 lld
  admesh libadmesh-dev
  libtinyxml-dev
  libfcl-dev libccd-dev liboctomap-dev libeigen3-dev
  libocct-foundation-dev libocct-modeling-data-dev libocct-modeling-algorithms-dev
  # The cutting-simulation engine's sparse level sets (brings TBB, Blosc, Imath).
  libopenvdb-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A German locale, so that tests can prove that numbers in files and program
# output do not follow the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
