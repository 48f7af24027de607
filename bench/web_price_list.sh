#!/usr/bin/env bash
# Web price list benchmark: the demo database plus 5,000 priced products
# (bench/price_list_data.py), the real server over loopback against the same
# commands in-process (web_price_list_bench, through VALIDATORJSON on the
# same database). Not a test: nothing here runs in ctest.
#
#   bench/web_price_list.sh [REQUESTS]   catalogue pages per client count
#                                        (default 200, 20 to 5000)
#
# Needs build/bin/kelmar-websrv, kelmar-sql and web_price_list_bench
# (cmake --build build --target kelmar-websrv kelmar-sql
# web_price_list_bench) and ab. Bounded: every ab run stops after its
# count or 60 s. Everything it starts is stopped when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
requests=${1:-200}
[[ $requests =~ ^[0-9]+$ ]] && ((requests >= 20 && requests <= 5000)) ||
  { echo "web_price_list: REQUESTS must be 20 to 5000" >&2; exit 1; }
bin=$root/build/bin
for f in kelmar-websrv kelmar-sql web_price_list_bench; do
  [[ -x $bin/$f ]] || { echo "web_price_list: $bin/$f is missing; build first" >&2; exit 1; }
done
command -v ab >/dev/null || { echo "web_price_list: ab is missing" >&2; exit 1; }
py=/usr/bin/python3
[[ -x $py ]] || py=python3

work=$(mktemp -d /tmp/kelmar-webbench.XXXXXX)
server_pid=
cleanup() {
  [[ -z $server_pid ]] || { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "web_price_list: $1" >&2; exit 1; }

port=$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
srv=$work/srv
cp -r demo/program "$srv"
sed -i -e "s|^IP\.PUERTO=.*|IP.PUERTO=$port/|" \
       -e "s|^IP\.ESCUCHA=.*|IP.ESCUCHA=127.0.0.1|" \
       -e "s|^SESION\.MULTIPLE=.*|SESION.MULTIPLE=SI|" \
       -e "s|^SESION\.LOGAUTOMATICO=.*|SESION.LOGAUTOMATICO=NO|" "$srv/WebSrv32.ini"
"$bin/kelmar-sql" "sqlite:$srv/erp.db" demo/erp-schema.sql >/dev/null
"$bin/kelmar-sql" "sqlite:$srv/erp.db" demo/erp-seed.sql >/dev/null
"$py" bench/price_list_data.py >"$work/data.sql"
count=$("$bin/kelmar-sql" "sqlite:$srv/erp.db" "$work/data.sql" | tail -1)
[[ $count == "5011|" ]] || fail "the database should hold 5011 products, not '$count'"

start_server() {
  (cd "$srv" && KELMAR_LOCK_DIR=$work KELMAR_NOW="2026-12-11 10:00:00" \
     exec "$bin/kelmar-websrv" "P=$port/" "D=$srv" >"$work/server.out" 2>&1) &
  server_pid=$!
  for _ in $(seq 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/server.out" >&2
  fail "the server did not start"
}
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

enc() { "$py" -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
url() {
  echo "http://127.0.0.1:$port/getJSON?validator3=$(enc ",BENCH-PDA-01,0,0|{\"consulta\":\"$1\",\"uuid\":\"1\",\"maquina\":\"BENCH-PDA-01\",\"datos\":$2}")"
}
list() { echo "{\"koen\":\"76111111\",\"suen\":\"\",\"kopr_desde\":\"\",\"top\":\"$1\",\"modalidad\":\"VTA\",\"vendedor\":\"V01\"}"; }
catalogue='{"kopr_desde":"","top":"100","modalidad":"VTA","vendedor":"V01","stk_minimo":""}'

# The server creates its tables and registers the machine; the in-process
# side then reads a copy of that database with the server stopped.
start_server
reply=$(curl -s "http://127.0.0.1:$port/getSQL?validator=000|BENCH-PDA-01|V01")
[[ $reply == 1\|* ]] || fail "registering the machine answered '$reply'"
products=$(curl -s --compressed "$(url PIDELISTAPRECIO "$(list 5000)")" | grep -o '{"kopr":' | wc -l)
((products == 5000)) || fail "the price list answered $products products, not 5000"
stop_server

echo "web_price_list: in-process (VALIDATORJSON)" >&2
WEB_BENCH_DIR=$srv "$bin/web_price_list_bench" --benchmark_min_time=1 \
  --benchmark_counters_tabular=true | tee "$work/inproc.txt"

start_server
# measure NAME CONCURRENCY COUNT URL: one bounded ab run, "name c rps p50".
measure() {
  local out csv=$work/$1-$2.csv
  out=$(ab -q -r -s 60 -t 60 -n "$3" -c "$2" -e "$csv" "$4" 2>&1) || { echo "$out" >&2; fail "ab failed on $1"; }
  awk -v name="$1" -v c="$2" -v csv="$csv" '
    /^Requests per second:/ { rps = $4 }
    /^Time per request:/ && !tpr { tpr = $4 }
    /^Failed requests:/ { failed = $3 }
    /^Total transferred:/ { bytes = $3 }
    /^Complete requests:/ { done = $3 }
    END {
      while ((getline line < csv) > 0) { split(line, f, ","); if (f[1] + 0 == 50) p50 = f[2] }
      printf "%-24s c=%-3s n=%-5s %9s req/s  p50 %9s ms  failed %s  bytes/req %d\n",
             name, c, done, rps, p50, failed + 0, bytes / (done ? done : 1)
    }' <<<"$out"
}
echo "web_price_list: over HTTP (gzip, new connection per request)" >&2
{
  measure pidelistaprecio-100 1 50 "$(url PIDELISTAPRECIO "$(list 100)")"
  measure pidelistaprecio-5000 1 10 "$(url PIDELISTAPRECIO "$(list 5000)")"
  measure pidelistapreciovie-5000 1 2 "$(url PIDELISTAPRECIOVIE "$(list 5000)")"
  measure consultaproducto-100 1 "$requests" "$(url CONSULTAPRODUCTO "$catalogue")"
  measure consultaproducto-100 16 "$requests" "$(url CONSULTAPRODUCTO "$catalogue")"
} | tee "$work/http.txt"
stop_server
