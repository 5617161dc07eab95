#!/usr/bin/env bash
# Screenshots of the City window on a virtual X display, with a window manager for the frame:
#   01-started.png     just started, before Setup
#   02-setup.png       after Setup on the first listed channel (the virtual bus)
#   03-configured.png  after marvale-king's demo configured the City and the sliders were moved
# The City and the King meet on a private virtual bus server; the City is closed with the window
# manager's close command at the end, and its exit status and error output are checked.
#
# Usage: tools/screenshots.sh [BUILD_DIR]   (default: build; needs marvale-city and marvale-king there)
# The bus: tcp://127.0.0.1:35491 unless MARVALE_SCREENSHOT_PORT names another port; a port that
# something answers on already is refused. The display: the first free X display number, which Xvfb
# picks itself, unless MARVALE_SCREENSHOT_DISPLAY names one.
# Needs: Xvfb, openbox, xdotool, ImageMagick (import); installs them with apt-get when missing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
OUT=$ROOT/docs/screenshots
PORT=${MARVALE_SCREENSHOT_PORT:-35491}

if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "screenshots: something answers on 127.0.0.1:$PORT already; choose another port with MARVALE_SCREENSHOT_PORT" >&2
  exit 1
fi

for program in marvale-city marvale-king; do
  [ -x "$BUILD/$program" ] || { echo "screenshots: $BUILD/$program is missing; build first (make build)" >&2; exit 1; }
done

missing=""
for tool in Xvfb:xvfb openbox:openbox xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || missing="$missing ${tool##*:}"
done
if [ -n "$missing" ]; then
  sudo=$([ "$(id -u)" = 0 ] || echo sudo)
  echo "screenshots: installing$missing"
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

pids=()
log=$(mktemp -d)
finish() {
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$log"
}
trap finish EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  for (( i=0; i<seconds*10; i++ )); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "screenshots: timed out waiting for: $*" >&2
  return 1
}

# A display of our own: never one that another program draws on.
if [ -n "${MARVALE_SCREENSHOT_DISPLAY:-}" ]; then
  if [ -e "/tmp/.X$MARVALE_SCREENSHOT_DISPLAY-lock" ] || [ -e "/tmp/.X11-unix/X$MARVALE_SCREENSHOT_DISPLAY" ]; then
    echo "screenshots: display :$MARVALE_SCREENSHOT_DISPLAY is taken; name a free one, or none" >&2
    exit 1
  fi
  Xvfb ":$MARVALE_SCREENSHOT_DISPLAY" -screen 0 800x600x24 -nolisten tcp >"$log/xvfb" 2>&1 &
  pids+=($!)
  DISPLAY_NUMBER=$MARVALE_SCREENSHOT_DISPLAY
else
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$log/xvfb" 2>&1 3>"$log/display" &
  pids+=($!)
  wait_for 10 grep -q . "$log/display" || { cat "$log/xvfb" >&2; exit 1; }
  DISPLAY_NUMBER=$(head -n 1 "$log/display")
fi
export DISPLAY=":$DISPLAY_NUMBER"
echo "screenshots: Xvfb on display $DISPLAY, the bus on tcp://127.0.0.1:$PORT"
wait_for 10 xdotool getdisplaygeometry || { cat "$log/xvfb" >&2; exit 1; }
kill -0 "${pids[0]}" 2>/dev/null || { echo "screenshots: Xvfb ended:" >&2; cat "$log/xvfb" >&2; exit 1; }
openbox --sm-disable >"$log/openbox" 2>&1 &
pids+=($!)
sleep 0.5   # the window manager takes the screen

export VEX_VIRTUAL_SERVER="tcp://127.0.0.1:$PORT"
mkdir -p "$OUT"
cd "$BUILD"   # Help opens the help page from the current folder, beside the program

./marvale-city >"$log/city.out" 2>"$log/city.err" &
city=$!
pids+=($city)
window=$(xdotool search --sync --onlyvisible --name '^The Simulated City$' | head -n 1)
# Window coordinates of the controls the operator uses (the window's client area is 352 x 487); the
# sliders' handles as they stand at 0.
setup_button=(217 462)
track_bar1_handle=(114 128)
track_bar2_handle=(114 164)

shot() {
  sleep 0.7   # let the window finish drawing
  import -window "$window" -frame "$OUT/$1.png"
  echo "screenshots: $OUT/$1.png"
}

[ -n "${MARVALE_SCREENSHOT_PAUSE:-}" ] && { echo "screenshots: DISPLAY=$DISPLAY window $window"; sleep "$MARVALE_SCREENSHOT_PAUSE"; }
shot 01-started

xdotool mousemove --window "$window" "${setup_button[@]}" click 1
shot 02-setup

"$BUILD/marvale-king" demo 5 >"$log/king.out" 2>&1 &
king=$!
pids+=($king)
wait_for 20 grep -qi 'configured' "$log/king.out" || { cat "$log/king.out" >&2; exit 1; }
# The operator moves slider 1 to 4 and slider 2 to 7 with the arrow keys; the King relays each value
# to the bar below it.
xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" "${track_bar1_handle[@]}" click 1 sleep 0.3 key --delay 100 Right Right Right Right
xdotool mousemove --window "$window" "${track_bar2_handle[@]}" click 1 sleep 0.3 \
  key --delay 100 Right Right Right Right Right Right Right
xdotool mousemove --window "$window" 340 20
shot 03-configured

kill "$king" 2>/dev/null || true
wait "$king" 2>/dev/null || true
# The platform's close command, through the window manager.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
status=0
wait "$city" || status=$?
if [ "$status" != 0 ] || grep -v -e '^QStandardPaths: ' "$log/city.err" | grep -q .; then
  echo "screenshots: marvale-city ended with status $status; its error output:" >&2
  cat "$log/city.err" >&2
  exit 1
fi
echo "screenshots: marvale-city closed cleanly (status 0, no error output)"
