# Sourced by the scripts and end-to-end tests: starts and stops a private nginx on 127.0.0.1
# from scripts/nginx.conf.in. Everything nginx writes goes to one state folder.
# Usage: source scripts/nginx.sh
#        orv_nginx_start <document-root> <port> <state-folder> [limit-rate, e.g. 4m; 0 = none]
#                        [certificate key]   (PEM files: the server then speaks only TLS)
#        orv_nginx_stop
# After a start, ORV_NGINX_PID is the master process and <state-folder>/access.log the log,
# one line per request with the Range header: ... "GET /path HTTP/1.1" 206 123 range="bytes=5-"
ORV_NGINX_TEMPLATE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/nginx.conf.in"

# True when something accepts connections on 127.0.0.1:<port>.
orv_port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

orv_nginx_start() {
  local root=$1 port=$2 state=$3 rate=${4:-0} certificate=${5:-} key=${6:-} user_line=""
  local ssl="" tls_lines=""
  if [ -n "$certificate" ]; then
    ssl=" ssl"
    tls_lines="ssl_certificate $certificate; ssl_certificate_key $key;"
  fi
  if orv_port_in_use "$port"; then
    echo "orv_nginx_start: port $port on 127.0.0.1 is already in use" >&2
    return 1
  fi
  mkdir -p "$state"
  # As root, nginx hands requests to unprivileged workers: they must be able to read the tree.
  if [ "$(id -u)" = 0 ]; then
    if getent group nogroup >/dev/null; then user_line="user nobody nogroup;"; else user_line="user nobody;"; fi
  fi
  sed -e "s|@USER_LINE@|$user_line|" -e "s|@STATE@|$state|g" -e "s|@ROOT@|$root|g" \
      -e "s|@PORT@|$port|g" -e "s|@LIMIT_RATE@|$rate|g" \
      -e "s|@SSL@|$ssl|g" -e "s|@TLS_LINES@|$tls_lines|g" "$ORV_NGINX_TEMPLATE" >"$state/nginx.conf"
  : >"$state/access.log"
  nginx -p "$state" -e "$state/error.log" -c "$state/nginx.conf" &
  ORV_NGINX_PID=$!
  local _
  for _ in $(seq 1 100); do
    if orv_port_in_use "$port"; then return 0; fi
    if ! kill -0 "$ORV_NGINX_PID" 2>/dev/null; then break; fi
    sleep 0.05
  done
  echo "orv_nginx_start: nginx did not come up on port $port; its error log:" >&2
  cat "$state/error.log" >&2 2>/dev/null || true
  orv_nginx_stop
  return 1
}

orv_nginx_stop() {
  if [ -n "${ORV_NGINX_PID:-}" ]; then
    kill -TERM "$ORV_NGINX_PID" 2>/dev/null || true
    wait "$ORV_NGINX_PID" 2>/dev/null || true
    ORV_NGINX_PID=""
  fi
}
