#!/usr/bin/env bash
# Scale-out, shown: two copies of the server (SESION.MULTIPLE=SI, two
# ports, one embedded database in WAL mode) behind nginx on loopback
# (an upstream with both, proxy_next_upstream error timeout). The order
# upload benchmark (bench/order_upload.py) signs its machine in and uploads
# orders through nginx; midway the first copy is stopped with SIGTERM, as
# systemctl stop does. The upload then checks that every order was accepted
# exactly once and reports any error a client saw.
#
#   bench/scale_out.sh [ORDERS]     orders per client count, 20 to 5000,
#                                   default 400; clients 4
#
# Environment: SCALE_SKIP_BUILD=1 uses the binaries already in build/bin;
# SCALE_STOP_AFTER=SECONDS when the first copy is stopped (default 2).
#
# Bounded: the upload stops after 120 s. Everything listens on 127.0.0.1
# and everything started here is stopped on exit. Not a test (the bounded
# test is ScaleOutTest in tests/e2e).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
orders=${1:-400}
stop_after=${SCALE_STOP_AFTER:-2}
if ! [[ $orders =~ ^[0-9]+$ ]] || ((orders < 20 || orders > 5000)); then
  echo "scale_out: ORDERS must be a number from 20 to 5000, not '$orders'" >&2
  exit 2
fi
if ! [[ $stop_after =~ ^[0-9]+$ ]]; then
  echo "scale_out: SCALE_STOP_AFTER must be whole seconds" >&2
  exit 2
fi
py=/usr/bin/python3
[[ -x $py ]] || py=python3

if [[ ${SCALE_SKIP_BUILD:-0} != 1 ]]; then
  ./scripts/setup.sh
  cmake --preset release >/dev/null
  cmake --build build -j2 --target kelmar-websrv kelmar-sql
fi
bin=$root/build/bin
for f in "$bin/kelmar-websrv" "$bin/kelmar-sql"; do
  [[ -x $f ]] || { echo "scale_out: $f is missing; build first" >&2; exit 1; }
done
command -v nginx >/dev/null ||
  { echo "scale_out: nginx is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/kelmar-scale.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bench_name=scale_out
# shellcheck source=bench/ports.sh
source bench/ports.sh

# --- the shared database and two program folders ---------------------------
db=$work/erp.db
"$bin/kelmar-sql" "sqlite:$db" demo/erp-schema.sql >/dev/null
"$bin/kelmar-sql" "sqlite:$db" demo/erp-seed.sql >/dev/null
ports=()
copy_pids=()
for name in a b; do
  port=$(free_port)
  ports+=("$port")
  mkdir -p "$work/$name"
  sed -e "s|^IP\.PUERTO=.*|IP.PUERTO=$port/|" \
      -e "s|^IP\.ESCUCHA=.*|IP.ESCUCHA=127.0.0.1|" \
      -e "s|^ODBC\.DSN=.*|ODBC.DSN=sqlite:$db|" \
      -e "s|^SESION\.MULTIPLE=.*|SESION.MULTIPLE=SI|" \
      demo/program/WebSrv32.ini >"$work/$name/WebSrv32.ini"
  (cd "$work/$name" && KELMAR_LOCK_DIR="$work/$name" \
    exec "$bin/kelmar-websrv" D="$work/$name" >"$work/$name.log" 2>&1) &
  pids+=($!)
  copy_pids+=($!)
  # One after the other: the first creates the server's tables.
  wait_port "$port" "$!" "$work/$name.log"
done

# --- nginx in front ---------------------------------------------------------
front=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  upstream kelmar {
    server 127.0.0.1:${ports[0]} max_fails=1 fail_timeout=30s;
    server 127.0.0.1:${ports[1]} max_fails=1 fail_timeout=30s;
  }
  server {
    listen 127.0.0.1:$front;
    location / {
      proxy_pass http://kelmar;
      proxy_next_upstream error timeout;
      proxy_connect_timeout 5s;
      proxy_read_timeout 60s;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" \
  >"$work/nginx.log" 2>&1 &
pids+=($!)
wait_port "$front" "$!" "$work/nginx.log"

echo "scale_out: copies on ${ports[0]} and ${ports[1]}, nginx on $front"
"$py" bench/order_upload.py --port "$front" --orders "$orders" --clients 4 \
  --seconds 120 &
upload=$!
sleep "$stop_after"
echo "scale_out: stopping the copy on ${ports[0]} (SIGTERM)"
stop_start=$(date +%s.%N)
kill -TERM "${copy_pids[0]}"
first_status=0
wait "${copy_pids[0]}" || first_status=$?
echo "scale_out: it ended with status $first_status after" \
  "$("$py" -c "import time; print('%.2f s' % (time.time() - $stop_start))")"
status=0
wait "$upload" || status=$?
echo "scale_out: upload finished with status $status (0: no error, every order once)"
exit $status
