# The one helper behind every private X server of the project (sourced by the run command, the
# test command through scripts/xvfb.sh, the end-to-end tests, the benchmarks, and run by the C++
# UI tests): a private 1920x1080 Xvfb.
# The server picks a free display itself (-displayfd), so parallel starts never share one, and
# does not reset when its last client goes (-noreset): a launcher that ends or is killed must
# not break the connection of the next X client (the installer's message, the next launcher).
# Usage: source scripts/private-xvfb.sh; orv_private_xvfb_start || exit 1; ...; orv_private_xvfb_stop
orv_private_xvfb_start() {
  local file _
  file=$(mktemp "${TMPDIR:-/tmp}/orv-xvfb.XXXXXX")
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$file" >/dev/null 2>&1 &
  ORV_PRIVATE_XVFB_PID=$!
  # Up to 20 s: several servers starting at once on a busy machine can take a while.
  for _ in $(seq 1 400); do
    if [ -s "$file" ] && grep -q '^[0-9]' "$file"; then
      export DISPLAY=":$(head -n 1 "$file")"
      rm -f "$file"
      return 0
    fi
    kill -0 "$ORV_PRIVATE_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$file"
  echo "could not start Xvfb" >&2
  orv_private_xvfb_stop
  return 1
}

orv_private_xvfb_stop() {
  if [ -n "${ORV_PRIVATE_XVFB_PID:-}" ]; then
    kill "$ORV_PRIVATE_XVFB_PID" 2>/dev/null || true
    wait "$ORV_PRIVATE_XVFB_PID" 2>/dev/null || true
    ORV_PRIVATE_XVFB_PID=""
  fi
}
