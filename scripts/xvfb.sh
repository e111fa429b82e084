# Sourced by the scripts: starts a private Xvfb (1920x1080, 24 bit) on a free display, exports
# DISPLAY and stops the server when the sourcing shell exits.
# Usage: source scripts/xvfb.sh
orv_start_xvfb() {
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      ORV_XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        sleep 0.1
      done
    fi
  done
  echo "could not start Xvfb" >&2
  return 1
}
orv_stop_xvfb() {
  [ -n "${ORV_XVFB_PID:-}" ] && kill "$ORV_XVFB_PID" 2>/dev/null || true
}
orv_start_xvfb
trap orv_stop_xvfb EXIT
