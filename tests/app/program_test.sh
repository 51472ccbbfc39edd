#!/usr/bin/env bash
# The built program itself on a virtual screen, driven by keyboard as a user does:
# a photograph on its command line, the first-start questions answered, Alt+S
# starts, Ctrl+S saves through the program's own dialog, Ctrl+Q closes. Waits on
# windows and files, never on fixed sleeps alone.
#   program_test.sh BIN_DIR PHOTO
# Exits 0 on success, 1 on a failure, 77 when xvfb-run or xdotool is missing.
set -u
bin=$1 photo=$2
if [ -z "${VELMORA_UNDER_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || {
    echo "xvfb-run or xdotool is missing: skipped"
    exit 77
  }
  VELMORA_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# VELMORA_SHOTS=FOLDER keeps a screenshot of every step there.
shot() { [ -n "${VELMORA_SHOTS:-}" ] && mkdir -p "$VELMORA_SHOTS" && import -window root "$VELMORA_SHOTS/$1.png" 2>/dev/null; }
fail() {
  echo "FAIL: $*"
  shot failure
  echo "--- program output:"
  cat "$work/app.log" 2>/dev/null
  exit 1
}
# Polls COMMAND every 0.2 s for up to SECONDS.
wait_for() {
  local seconds=$1
  shift
  local i
  for ((i = 0; i < seconds * 5; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null; }
count_at_least() { [ "$(windows | wc -l)" -ge "$1" ]; }
count_at_most() { [ "$(windows | wc -l)" -le "$1" ]; }
named() { xdotool search --all --onlyvisible --pid "$pid" --name "$1" >/dev/null 2>&1; }
focus_newest() { xdotool windowfocus --sync "$(windows | tail -1)" >/dev/null 2>&1; }

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$photo" "$work/photo.jpg"
touch "$work/started"

"$bin/velmora" "$work/photo.jpg" >"$work/app.log" 2>&1 &
pid=$!
wait_for 60 count_at_least 1 || fail "no window"
main=$(windows | head -1)

# A first start asks about the menu entries ("next time") and gives a hint (ok).
wait_for 30 count_at_least 2 || fail "no first-start question"
key=alt+n
for _ in 1 2 3 4 5 6; do
  count_at_most 1 && break
  focus_newest
  xdotool key "$key"
  key=Return
  wait_for 5 count_at_most 1
done
count_at_most 1 || fail "the first-start questions stay open"

# Alt+S starts (a button's mnemonic clicks it a moment later); Ctrl+S is refused
# while the run goes on and says "result image not found." before it, then opens
# the save dialog.
xdotool windowfocus --sync "$main" >/dev/null 2>&1
xdotool key alt+s
opened=
for _ in $(seq 1 30); do
  xdotool windowfocus --sync "$main" >/dev/null 2>&1
  xdotool key ctrl+s
  if wait_for 2 named "save result as"; then
    opened=1
    break
  fi
  if count_at_least 2; then
    focus_newest
    xdotool key Return
    wait_for 5 count_at_most 1
  fi
done
[ -n "$opened" ] || fail "no save dialog after Ctrl+S"
xdotool windowfocus --sync "$(xdotool search --all --onlyvisible --pid "$pid" --name "save result as" | head -1)"
xdotool key ctrl+a
xdotool type --delay 5 "$work/result.png"
shot typed
xdotool key Return
wait_for 30 test -s "$work/result.png" || fail "no result file written"

# The result is velmora-cli's with the same (default) settings.
"$bin/velmora-cli" enhance -q "$work/photo.jpg" -o "$work/cli.png" || fail "velmora-cli failed"
cmp -s "$work/result.png" "$work/cli.png" || fail "the window's result differs from velmora-cli's"

# Ctrl+Q closes and keeps the settings in the user's folder, none beside the program.
wait_for 10 count_at_most 1
xdotool windowfocus --sync "$main" >/dev/null 2>&1
xdotool key ctrl+q
wait_for 30 bash -c "! kill -0 $pid 2>/dev/null" || fail "Ctrl+Q did not close the window"
pid=
test -s "$XDG_CONFIG_HOME/velmora/velmora.wxc" || fail "no settings in $XDG_CONFIG_HOME/velmora"
newer=$(find "$bin" -maxdepth 1 -newer "$work/started" \( -name 'velmora.wxc' -o -name 'velmora.ini' -o -name 'Temp_*' -o -name 'winter.jpg' \))
[ -z "$newer" ] || fail "written beside the program: $newer"
echo "ok: opened from the command line, started with Alt+S, saved with Ctrl+S, closed with Ctrl+Q"
