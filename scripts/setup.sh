#!/usr/bin/env bash
# Installs every Debian package Velmora needs to build, test and run.
# Idempotent: does nothing when everything is already there.
# Qt 6 Widgets builds the window layers; xvfb, xauth and ImageMagick take screenshots
# of real windows (scripts/kit_screenshot.sh), and xdotool drives the built program by
# keyboard in its test. desktop-file-utils and appstream check
# the desktop entry and the metainfo file; dpkg-dev and fakeroot build and check the
# Debian package (scripts/package_check.sh); GNU parallel runs the example of a large
# batch (scripts/parallel_enhance.sh). pybind11, the Python headers, NumPy and pytest build and
# test the Python module. The HEIF, WebP and JPEG XL tools (heif-enc,
# cwebp, cjxl and their decoders) make and check the test files of those formats.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev
  libraw-dev libexiv2-dev
  libheif-dev libwebp-dev libjxl-dev liblcms2-dev
  libimage-exiftool-perl libheif-examples webp libjxl-tools
  clang-format
  qt6-base-dev qt6-svg-dev fonts-dejavu-core
  xvfb xauth xdotool imagemagick
  desktop-file-utils appstream dpkg-dev fakeroot file
  parallel
  pybind11-dev python3-dev python3-numpy python3-pytest
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
