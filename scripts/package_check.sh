#!/usr/bin/env bash
# Builds the Debian package from a built tree, installs it into a scratch root with a
# dpkg database of its own (nothing on this system changes, no root needed), starts the
# installed velmora-cli from an unrelated folder with a bare environment, checks that it
# finds its plug-in, language module, help pages and sample photograph in the installed
# layout and enhances the sample, then removes the package and checks that nothing of it
# is left.
#
#   bash scripts/package_check.sh            # uses build/ (or $VELMORA_BUILD_DIR)
#   bash scripts/package_check.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${VELMORA_BUILD_DIR:-$here/build}}" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "package check: $*" >&2
  exit 1
}
step() { echo "package check: $*"; }

[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build folder"
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps fakeroot; do
  command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup.sh installs it)"
done

# --- the package ------------------------------------------------------------------------
step "building the package"
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$scratch"/pkg/velmora_*.deb)"
step "$(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

depends="$(dpkg-deb -f "$deb" Depends)"
step "Depends: $depends"
for lib in libc6 libstdc++6 libjpeg62-turbo libpng16-16 libtiff libraw libexiv2 libheif1 libwebp7 libjxl liblcms2 zlib1g; do
  grep -q "$lib" <<<"$depends" || fail "the dependencies lack $lib"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|/$||' >"$scratch/contents"
expected=(
  ./usr/bin/velmora-cli
  ./usr/lib/velmora/imageio.so
  ./usr/share/velmora/velmora.DEU
  ./usr/share/velmora/helpVQ.htm
  ./usr/share/velmora/helpvq.htm
  ./usr/share/velmora/helpvqdeu.htm
  ./usr/share/velmora/winter.jpg
  ./usr/share/velmora/credits.md
  ./usr/share/doc/velmora/NOTICE
  ./usr/share/applications/velmora.desktop
  ./usr/share/metainfo/velmora.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/velmora.svg
)
for size in 16 24 32 48 64 128 256; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/velmora.png"); done
if grep -q "^./usr/bin/velmora$" "$scratch/contents"; then step "the package holds the window program velmora"; fi
for f in "${expected[@]}"; do grep -qx -- "$f" "$scratch/contents" || fail "the package lacks $f"; done
outside="$(grep -v -e '^\./usr\(/\|$\)' -e '^\.$' "$scratch/contents" || true)"
[ -z "$outside" ] || fail "the package puts files outside /usr: $outside"

# --- install into a scratch root --------------------------------------------------------
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The package's scripts only run ldconfig (CPack adds that for any library under
# /usr/lib); in the scratch root they run without chroot, and this ldconfig stands in
# for the system's so that its cache stays untouched.
mkdir -p "$scratch/tools"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tools/ldconfig"
chmod +x "$scratch/tools/ldconfig"
dpkg_root() {
  # The scratch database has none of the libraries installed: their presence is this
  # system's, so the dependencies are not checked against it.
  PATH="$scratch/tools:$PATH" dpkg --root="$root" --log="$scratch/dpkg.log" --force-not-root --force-depends \
    --force-script-chrootless "$@" >>"$scratch/dpkg.out" 2>&1 ||
    { cat "$scratch/dpkg.out" >&2; fail "dpkg $* failed"; }
}
step "installing into a scratch root"
dpkg_root --install "$deb"
find "$root" -path "$root/var" -prune -o -print | sort >"$scratch/installed"

# The installed program, started from an empty folder with a bare environment: it may
# only find its files through its own location.
cli="$root/usr/bin/velmora-cli"
mkdir -p "$scratch/home" "$scratch/elsewhere" "$scratch/out"
sanitizer_env=()
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -n "${!v:-}" ] && sanitizer_env+=("$v=${!v}")  # a sanitizer build keeps its settings
done
run() {
  (cd "$scratch/elsewhere" && env -i HOME="$scratch/home" PATH=/usr/bin:/bin LANG=C.UTF-8 "${sanitizer_env[@]}" "$@")
}
step "velmora-cli files"
run "$cli" files | tee "$scratch/files.txt" || fail "the installed program misses some of its files"
while read -r line; do
  path="${line#*: }"
  path="${path#"${path%%[![:space:]]*}"}"
  case "$path" in
    "$root"/usr/*) ;;
    *) fail "found outside the installed tree: $line" ;;
  esac
done <"$scratch/files.txt"
grep -q "codec plug-in: *$root/usr/lib/velmora/imageio.so" "$scratch/files.txt" || fail "the plug-in was not loaded from /usr/lib/velmora"

step "enhancing the installed sample photograph"
sample="$root/usr/share/velmora/winter.jpg"
result="$scratch/out/winter_enhanced.jpg"
run "$cli" enhance -q "$sample" -o "$result" || fail "velmora-cli enhance failed"
[ "$(head -c 2 "$result" | od -An -tx1 | tr -d ' ')" = "ffd8" ] || fail "the result is no JPEG"
grep -aq "Velmora" "$result" || fail "the result lacks the software text"
step "result: $(du -k "$result" | cut -f1) KiB"
run "$cli" enhance -q --method 2 "$sample" -o "$scratch/out/winter_m2.png" || fail "method 2 failed"

# Running the program left nothing in the installed tree.
find "$root" -path "$root/var" -prune -o -print | sort >"$scratch/after-run"
diff -u "$scratch/installed" "$scratch/after-run" >&2 || fail "running the program changed the installed tree"

# --- remove again -------------------------------------------------------------------------
step "removing the package"
dpkg_root --purge velmora
left="$(find "$root" -mindepth 1 -path "$root/var" -prune -o -print)"
[ -z "$left" ] || fail "left behind after removal: $left"
step "installed, ran and removed cleanly"
