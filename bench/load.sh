#!/usr/bin/env bash
# Load benchmark: drives the real server over loopback with ab (HTTP/1.0, one
# request per connection, as devices do) and compares it with baselines
# measured in the same run: nginx serving the same files the same way (the
# close-per-request limit of this machine) and the catalogue query run
# in-process on the embedded engine (the database limit).
#
#   bench/load.sh [REQUESTS]       requests per workload, 100 to 50000, default 2000
#
# The server runs with as many workers as the machine has cores
# (LOAD_WORKERS=N changes it), nginx with as many worker processes; a second
# copy of the server with one worker gives the scaling figures. A fourth
# copy with the default workers and per-client limit measures fair service:
# PING from one client while another runs two RVTA loops over a journal
# grown by 5,000 long requests, and while it holds three cell lookups whose
# locator hangs (the heavy client connects from 127.0.0.2); a fifth, on the
# same database with a worker per core and no per-client limit, gives the
# -old rows.
#
# Environment: LOAD_SKIP_BUILD=1 uses the binaries already in build/bin;
# LOAD_REPORT=FILE also writes the table there (default build/load-report.txt);
# LOAD_ROUNDS=N spreads each workload's requests over N rounds (default 5).
#
# Bounded: every ab run stops after REQUESTS/N requests or 30 s, the slow
# clients after 30 s. Everything listens on 127.0.0.1 and everything started
# here is stopped on exit. Not a test: never run it from CI.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
requests=${1:-2000}
rounds=${LOAD_ROUNDS:-5}
if ! [[ $requests =~ ^[0-9]+$ ]] || ((requests < 100 || requests > 50000)); then
  echo "load: REQUESTS must be a number from 100 to 50000, not '$requests'" >&2
  exit 2
fi
if ! [[ $rounds =~ ^[0-9]+$ ]] || ((rounds < 1)); then
  echo "load: LOAD_ROUNDS must be a positive number, not '$rounds'" >&2
  exit 2
fi
# ab's 99th percentile reads past its table below 51 requests a run, so a
# round has at least 100.
((requests / rounds >= 100)) || rounds=$((requests / 100))
per_round=$((requests / rounds))
report=${LOAD_REPORT:-$root/build/load-report.txt}
py=/usr/bin/python3
[[ -x $py ]] || py=python3
# The product sync's queries take tens of milliseconds: a round measures a
# quarter as many of them, but never fewer than the 100 that ab's 99th
# percentile needs.
md_per_round=$((per_round / 4 < 100 ? 100 : per_round / 4))
# Each ab run and the slow mix stop by themselves after this many seconds.
max_seconds=30
slow_connections=32
slow_pingers=8
workers=${LOAD_WORKERS:-$(nproc)}
if ! [[ $workers =~ ^[0-9]+$ ]] || ((workers < 1 || workers > 64)); then
  echo "load: LOAD_WORKERS must be a number from 1 to 64, not '$workers'" >&2
  exit 2
fi

if [[ ${LOAD_SKIP_BUILD:-0} != 1 ]]; then
  ./scripts/setup.sh
  cmake --preset release >/dev/null
  cmake --build build -j2 --target kelmar-websrv kelmar-sql cursor_inprocess_bench web_price_list_bench
fi
bin=$root/build/bin
websrv=$bin/kelmar-websrv
sql=$bin/kelmar-sql
inproc=$bin/cursor_inprocess_bench
for f in "$websrv" "$sql" "$inproc"; do
  [[ -x $f ]] || { echo "load: $f is missing; build first" >&2; exit 1; }
done
for tool in ab nginx curl; do
  command -v "$tool" >/dev/null || { echo "load: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kelmar-load.XXXXXX)
# Run as root, nginx's workers drop to an unprivileged user that must be
# able to reach the web folder.
chmod 755 "$work"
pids=()
slow_pid=
hol_pid=
heavy_pids=()
cleanup() {
  local p
  [[ -z $slow_pid ]] || kill "$slow_pid" 2>/dev/null || true
  [[ -z $hol_pid ]] || kill "$hol_pid" 2>/dev/null || true
  for p in "${heavy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "load: $1" >&2; exit 1; }

bench_name=load
# shellcheck source=bench/ports.sh
source bench/ports.sh

# --- program folder with the demo database and the benchmark's products ----
srv=$work/srv
port=$(free_port)
cp -r demo/program "$srv"
sed -i -e "s|^IP\.PUERTO=.*|IP.PUERTO=$port/|" \
       -e "s|^IP\.ESCUCHA=.*|IP.ESCUCHA=127.0.0.1|" \
       -e "s|^SESION\.MULTIPLE=.*|SESION.MULTIPLE=SI|" \
       -e "s|^SESION\.LOGAUTOMATICO=.*|SESION.LOGAUTOMATICO=NO|" \
       -e "/^TRABAJADORES=/d" -e "/^CONEXIONES.POR.CLIENTE=/d" -e "/^SOLICITUDES.POR.CLIENTE=/d" \
       -e "s|^\[Conexion\].*|&\nTRABAJADORES=$workers\nCONEXIONES.POR.CLIENTE=4096\nSOLICITUDES.POR.CLIENTE=4096\nCONSOLA.PUERTO=0|" "$srv/WebSrv32.ini"
grep -q "^IP.PUERTO=$port/" "$srv/WebSrv32.ini" || { echo "load: settings not written" >&2; exit 1; }
grep -q "^TRABAJADORES=$workers" "$srv/WebSrv32.ini" || { echo "load: workers not set" >&2; exit 1; }
# Every client of the benchmark, slow ones included, comes from 127.0.0.1:
# the per-client caps of incomplete headers and of running requests would
# take them for one client.
db=$srv/erp.db
"$sql" "sqlite:$db" demo/erp-schema.sql >/dev/null
"$sql" "sqlite:$db" demo/erp-seed.sql >/dev/null
count=$("$sql" "sqlite:$db" bench/products.sql | tail -1)
if [[ $count != "100|" ]]; then
  echo "load: the benchmark database should hold 100 products, not '$count'" >&2
  exit 1
fi
# The in-process baseline reads a copy taken before the server writes its
# journal, so both read the same catalogue and neither waits on the other.
cp "$db" "$work/inproc.db"

# --- a second program folder for the product sync: 5,000 products ----------
srv2=$work/srv2
port2=$(free_port)
cp -r demo/program "$srv2"
sed -i -e "s|^IP\.PUERTO=.*|IP.PUERTO=$port2/|" \
       -e "s|^IP\.ESCUCHA=.*|IP.ESCUCHA=127.0.0.1|" \
       -e "s|^SESION\.MULTIPLE=.*|SESION.MULTIPLE=SI|" \
       -e "s|^SESION\.LOGAUTOMATICO=.*|SESION.LOGAUTOMATICO=NO|" \
       -e "s|^\[Conexion\].*|&\nTRABAJADORES=$workers\nSOLICITUDES.POR.CLIENTE=4096|" "$srv2/WebSrv32.ini"
grep -q "^IP.PUERTO=$port2/" "$srv2/WebSrv32.ini" || fail "settings of the second server not written"
bodegas=$(sed -n 's/^Bodegas del Stock teorico=//p' "$srv2/WebSrv32.ini" | tr -d '\r')
db2=$srv2/erp.db
"$sql" "sqlite:$db2" demo/erp-schema.sql >/dev/null
"$sql" "sqlite:$db2" demo/erp-seed.sql >/dev/null
"$py" bench/master_data.py >"$work/master-data.sql"
count=$("$sql" "sqlite:$db2" "$work/master-data.sql" | tail -1)
[[ $count == "5011|" ]] || fail "the product sync database should hold 5011 products, not '$count'"
cp "$db2" "$work/inproc-md.db"

# 20 KB of text; the .js file is sent as raw bytes, the .htm file goes
# through the page merger like any page of the web folder.
"$py" -c 'import base64, os, sys
text = base64.encodebytes(os.urandom(16000))[:20480]
sys.stdout.buffer.write(text)' >"$srv/www/static20k.js"
(($(stat -c %s "$srv/www/static20k.js") == 20480)) || fail "the 20 KB file was not written"
cp "$srv/www/static20k.js" "$srv/www/page20k.htm"

# The same program folder and database for a copy of the server with one
# worker, which gives the scaling and head-of-line figures their baseline.
srv1=$work/srv1
port1=$(free_port)
cp -r "$srv" "$srv1"
sed -i -e "s|^IP\.PUERTO=.*|IP.PUERTO=$port1/|" -e "s|^TRABAJADORES=.*|TRABAJADORES=1|" \
  "$srv1/WebSrv32.ini"

# Fair service: the same folder with the default workers and per-client
# limit, and a cell locator that hangs (it answers nothing within the
# locator's 5 s, and is killed then).
srvf=$work/srvf
portf=$(free_port)
cp -r "$srv" "$srvf"
sed -i -e "s|^IP\.PUERTO=.*|IP.PUERTO=$portf/|" -e "/^TRABAJADORES=/d" \
  -e "/^SOLICITUDES.POR.CLIENTE=/d" "$srvf/WebSrv32.ini"
printf 'Localizador segundos=5\n' >>"$srvf/WebSrv32.ini"
printf '#!/bin/sh\necho "$4" >> locator-calls.txt\nexec sleep 60\n' >"$srvf/CellIdGPS"
chmod 755 "$srvf/CellIdGPS"
# The same database served as before the per-client limit, for the -old
# rows: a worker per core and no limit on one client's running requests.
srvo=$work/srvo
porto=$(free_port)
cp -r "$srvf" "$srvo"
sed -i -e "s|^IP\.PUERTO=.*|IP.PUERTO=$porto/|" -e "s|^ODBC\.DSN=.*|ODBC.DSN=sqlite:$srvf/erp.db|" \
  -e "s|^\[Conexion\].*|&\nTRABAJADORES=$workers\nSOLICITUDES.POR.CLIENTE=4096|" "$srvo/WebSrv32.ini"

catalogue='SELECT%20*%20FROM%20MAEPR%20WITH%20(%20NOLOCK%20)%20ORDER%20BY%20KOPR'
envelope='V01,BENCH-PDA-01,-33.45,-70.66'
# A page of 100 products from the middle of the catalogue, and the count,
# both with the stock filter over the warehouse list (B01 is in it).
sprod_page='SPROD|100|true||P02500|CAS|B01||V03'
sprod_count='SPROD|0|true|||CAS|B01|contar|V03'
signin="001|BENCH-PDA-01|V01|vend1|1.5|RUTA"
# Prices: a stored price in the customer's list, a formula over a customer
# dimension through SQL, and the one TABPRE row read as a bare cursor.
price="003|VTA|ACE001|UN|1|76111111||V01"
price_formula="003|RUTA|CAF001|UN|1|76111111||"
lookup1="SELECT%20*%20FROM%20TABPRE%20WITH%20(%20NOLOCK%20)%20WHERE%20KOLT='01P'%20AND%20KOPR='ACE001'"
# A gateway query that keeps a worker busy for a few hundred milliseconds:
# a million combinations of the catalogue, each adding texts twice.
slowq='SELECT%20COUNT(*)%20AS%20N%20FROM%20MAEPR%20A%20WITH%20(%20NOLOCK%20),%20MAEPR%20B%20WITH%20(%20NOLOCK%20),%20MAEPR%20C%20WITH%20(%20NOLOCK%20)%20WHERE%20A.KOPR%2BB.KOPR%3C%3EC.KOPR%20AND%20B.KOPR%2BC.KOPR%3C%3EA.KOPR'

# --- database limit -----------------------------------------------------------
# measure_inproc ROUND: the catalogue query in-process for half a second.
measure_inproc() {
  echo "load: round $1, in-process catalogue query" >&2
  "$inproc" "--db=$work/inproc.db" "--query=$catalogue" --rows=100 \
    --benchmark_min_time=0.5 --benchmark_format=json \
    >"$work/inproc-$1.json" 2>"$work/inproc.err" || {
    echo "load: the in-process query failed:" >&2; cat "$work/inproc.err" >&2; exit 1; }
}
measure_inproc 0

# measure_inproc_md ROUND: the product sync's page and count queries
# in-process, built as the command builds them, for half a second each.
measure_inproc_md() {
  local name command rows
  for name in sprod-100 sprod-count; do
    if [[ $name == sprod-100 ]]; then command=$sprod_page; rows=100; else command=$sprod_count; rows=1; fi
    echo "load: round $1, in-process $name" >&2
    "$inproc" "--db=$work/inproc-md.db" "--command=$command" "--settings=$srv2" \
      "--bodegas=$bodegas" "--rows=$rows" --benchmark_min_time=0.5 \
      --benchmark_format=json >"$work/inproc-$name-$1.json" 2>"$work/inproc.err" || {
      echo "load: the in-process $name failed:" >&2; cat "$work/inproc.err" >&2; exit 1; }
  done
}
measure_inproc_md 0

# --- the server ---------------------------------------------------------------
# Starts a server on folder $2 and port $3, its output in server$1.out,
# and waits until it listens; its pid in started_pid.
start_server() {
  (cd "$2" && KELMAR_LOCK_DIR=$work exec "$websrv" "P=$3/" "D=$2" \
     >"$work/server$1.out" 2>&1) &
  started_pid=$!
  pids+=("$started_pid")
  wait_port "$3" "$started_pid" "$work/server$1.out"
}
start_server "" "$srv" "$port"; server_pid=$started_pid
start_server 1 "$srv1" "$port1"; server1_pid=$started_pid
start_server 2 "$srv2" "$port2"; server2_pid=$started_pid
start_server f "$srvf" "$portf"; serverf_pid=$started_pid
start_server o "$srvo" "$porto"; servero_pid=$started_pid
base="http://127.0.0.1:$port"
base1="http://127.0.0.1:$port1"
base2="http://127.0.0.1:$port2"
basef="http://127.0.0.1:$portf"
baseo="http://127.0.0.1:$porto"

# --- nginx: the same web folder, one request per connection -----------------
nport=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf" <<NGX
worker_processes $workers;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  types { text/html htm; text/javascript js; }
  server {
    listen 127.0.0.1:$nport;
    root $srv/www;
    index default.htm;
  }
}
NGX
nginx -e "$work/nginx/logs/error.log" -c "$work/nginx/nginx.conf" -p "$work/nginx" \
  >"$work/nginx.out" 2>&1 &
nginx_pid=$!
pids+=("$nginx_pid")
wait_port "$nport" "$nginx_pid" "$work/nginx.out"
# The workers do the serving; the master only watches them. Their CPU is
# counted together through the master (cpu_ns adds its children).
for _ in $(seq 50); do
  (($(pgrep -c -P "$nginx_pid" || true) >= workers)) && break
  sleep 0.1
done
(($(pgrep -c -P "$nginx_pid" || true) >= workers)) || fail "nginx started no workers"
nginx_worker=$nginx_pid
nbase="http://127.0.0.1:$nport"

# --- every workload answers what it should before it is measured ------------
fetch() { curl -s -g --http1.0 --max-time 10 "$1"; }
for b in "$base" "$base1"; do
  reply=$(fetch "$b/getSQL?validator2=$envelope|000|BENCH-PDA-01|V01")
  [[ $reply == 1\|* ]] || fail "registering the machine answered '$reply'"
done
fetch "$base/" | grep "Pagina por default Kelmar WebServer" >/dev/null ||
  fail "the default page is not served"
fetch "$nbase/" | grep "Pagina por default Kelmar WebServer" >/dev/null ||
  fail "nginx does not serve the default page"
for b in "$base" "$nbase"; do
  for f in static20k.js page20k.htm; do
    fetch "$b/$f" | cmp -s - "$srv/www/$f" || fail "$b/$f is not served whole"
  done
done
reply=$(fetch "$base/getSQL?validator=PING")
[[ $reply == 1\|* ]] || fail "PING answered '$reply'"
reply=$(fetch "$base/getSQL?validator2=$envelope|$signin")
[[ $reply == 1\|correcto\|* ]] || fail "the sign-in answered '$reply'"
lines=$(fetch "$base/getSQL?cursor=$catalogue" | grep -c $'\r$' || true)
((lines == 101)) || fail "the catalogue query answered $lines lines, not 101"
reply=$(fetch "$base/getSQL?validator=$price")
[[ $reply == 1\|1890\|* ]] || fail "the price request answered '$reply'"
reply=$(fetch "$base/getSQL?validator=$price_formula")
[[ $reply == 1\|3191\|* ]] || fail "the formula price answered '$reply'"
lines=$(fetch "$base/getSQL?cursor=$lookup1" | grep -c $'\r$' || true)
((lines == 2)) || fail "the price-list lookup answered $lines lines, not 2"
slow_started=$(date +%s%N)
reply=$(fetch "$base1/getSQL?cursor=$slowq" | tr -d '\r' | tail -1)
slow_ms=$((($(date +%s%N) - slow_started) / 1000000))
[[ $reply == 1000000* ]] || fail "the slow query answered '$reply'"
# The journal that RVTA reads: 5,000 enveloped requests of about 950
# characters each (the journal's line holds 1,000), journalled as "003"
# under the seller V01 today; one RVTA then returns megabytes.
pad=$(printf 'x%.0s' $(seq 940))
echo "load: growing the fair server's journal by 5000 requests" >&2
ab -q -r -s 10 -t 120 -n 5000 -c 2 "$basef/getSQL?validator2=$envelope|003|$pad" \
  >"$work/grow.out" 2>&1 || { cat "$work/grow.out" >&2; fail "growing the journal failed"; }
rvta="RVTA|V01|$(date +%d-%m-%Y)"
rvta_bytes=$(fetch "$basef/getSQL?validator=$rvta" | wc -c)
((rvta_bytes > 1000000)) || fail "RVTA answered $rvta_bytes bytes, not megabytes"
lines=$(fetch "$base2/getSQL?validator=$sprod_page" | grep -c '^P0' || true)
((lines == 100)) || fail "the product sync page answered $lines products, not 100"
reply=$(fetch "$base2/getSQL?validator=$sprod_count")
[[ $reply == CUANTOS\|* ]] || fail "the product sync count answered '$reply'"

# --- measuring ----------------------------------------------------------------
results=$work/results.tsv
: >"$results"
# CPU time in nanoseconds that the threads of a process have run so far,
# kernel work on their behalf included. Unlike the rates it hardly moves
# when other work shares the machine.
# A process's children (nginx's workers) are counted with it.
cpu_ns() {
  local total=0 t ns p
  for p in "$1" $(pgrep -P "$1" || true); do
    for t in /proc/"$p"/task/*/schedstat; do
      read -r ns _ <"$t" 2>/dev/null || continue
      total=$((total + ns))
    done
  done
  echo "$total"
}

# measure NAME CONCURRENCY URL PID [REQUESTS]: one bounded ab run of
# REQUESTS (default $per_round) requests against the process PID; appends name, concurrency, requests/s,
# p50 ms, p99 ms, complete, failed, non-2xx and the process's CPU
# nanoseconds over the run.
measure() {
  local name=$1 c=$2 url=$3 pid=$4 n=${5:-$per_round} out csv cpu_before cpu_after
  csv=$work/$name-$c.csv
  echo "load: round $round, $name, $c concurrent" >&2
  cpu_before=$(cpu_ns "$pid")
  if ! out=$(ab -q -r -s 10 -t "$max_seconds" -n "$n" -c "$c" -e "$csv" "$url" 2>&1); then
    echo "$out" >&2
    fail "ab failed on $name"
  fi
  cpu_after=$(cpu_ns "$pid")
  awk -v name="$name" -v c="$c" -v csv="$csv" -v cpu=$((cpu_after - cpu_before)) '
    /^Requests per second:/ { rps = $4 }
    /^Complete requests:/ { done = $3 }
    /^Failed requests:/ { failed = $3 }
    /^Non-2xx responses:/ { non2xx = $3 }
    END {
      while ((getline line < csv) > 0) {
        split(line, f, ",")
        if (f[1] == "50") p50 = f[2]
        if (f[1] == "99") p99 = f[2]
      }
      printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", name, c, rps, p50, p99,
             done, failed + 0, non2xx + 0, cpu
    }' <<<"$out" >>"$results"
}

# Sockets the server holds open.
sockets_of() { find /proc/"$1"/fd -lname 'socket:*' 2>/dev/null | wc -l; }

# Slow clients for one round; returns when all of them are connected and the
# server has taken them in, so that accepting them is not counted against
# the PINGs measured next. `held` keeps the server's sockets before them.
start_slow() {
  held=$(sockets_of "$server_pid")
  "$py" bench/slow_clients.py --port "$port" --connections "$slow_connections" \
    --seconds "$max_seconds" >"$work/slow.out" 2>&1 &
  slow_pid=$!
  for _ in $(seq 100); do
    if grep -q '^ready' "$work/slow.out" &&
       (($(sockets_of "$server_pid") >= held + slow_connections)); then
      return 0
    fi
    kill -0 "$slow_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/slow.out" >&2
  fail "the slow clients did not connect"
}

# Head-of-line: PING from one client while another runs the slow query back
# to back against the same server. Bounded like the ab runs.
measure_hol() {
  local name=$1 b=$2 pid=$3
  timeout "$max_seconds" bash -c \
    'while :; do curl -s -g --http1.0 --max-time 10 -o /dev/null "$1"; done' _ \
    "$b/getSQL?cursor=$slowq" &
  hol_pid=$!
  measure "$name" 1 "$b/getSQL?validator=PING" "$pid"
  kill "$hol_pid" 2>/dev/null || true
  wait "$hol_pid" 2>/dev/null || true
  hol_pid=
}

# measure_fair NAME COUNT TARGET BASE PID FOLDER: PING from 127.0.0.1
# while the heavy client at 127.0.0.2 keeps COUNT requests of TARGET going
# back to back against the server at BASE. Bounded like the ab runs; the
# loops end with the measurement.
measure_fair() {
  local name=$1 count=$2 target=$3 b=$4 pid=$5 folder=$6 i
  heavy_pids=()
  for i in $(seq "$count"); do
    timeout "$max_seconds" bash -c \
      'while :; do curl -s -g --http1.0 --interface 127.0.0.2 --max-time 20 -o /dev/null "$1$2"; done' _ \
      "$b/getSQL?validator=" "${target/@/$i}" &
    heavy_pids+=("$!")
  done
  # The heavy requests are running (or waiting their turn) before the
  # PINGs start: for the lookups, two locators have been started.
  if [[ $target == COORD* ]]; then
    for _ in $(seq 100); do
      (($(wc -l <"$folder/locator-calls.txt" 2>/dev/null || echo 0) >= 2)) && break
      sleep 0.1
    done
  else
    sleep 0.5
  fi
  measure "$name" 1 "$b/getSQL?validator=PING" "$pid"
  for i in "${heavy_pids[@]}"; do kill "$i" 2>/dev/null || true; done
  for i in "${heavy_pids[@]}"; do wait "$i" 2>/dev/null || true; done
  heavy_pids=()
  rm -f "$folder/locator-calls.txt"
}

stop_slow() {
  kill -TERM "$slow_pid" 2>/dev/null || true
  wait "$slow_pid" 2>/dev/null || true
  slow_pid=
  # The server closes its side before anything else is measured.
  for _ in $(seq 50); do
    (($(sockets_of "$server_pid") <= held)) && break
    sleep 0.1
  done
  slow_summary=$(grep '^open' "$work/slow.out" || echo "open ? of $slow_connections")
}

# The requests of each workload are spread over rounds that take every
# workload and its baseline in turn, so that a burst of other work on the
# machine falls on both sides of a ratio rather than on one.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$rounds"); do
  for c in 1 16; do
    measure nginx-default "$c" "$nbase/" "$nginx_worker"
    measure default-page "$c" "$base/" "$server_pid"
    measure nginx-static "$c" "$nbase/static20k.js" "$nginx_worker"
    measure static-20k "$c" "$base/static20k.js" "$server_pid"
    measure page-20k "$c" "$base/page20k.htm" "$server_pid"
    measure ping "$c" "$base/getSQL?validator=PING" "$server_pid"
    measure signin "$c" "$base/getSQL?validator2=$envelope|$signin" "$server_pid"
    measure cursor-100 "$c" "$base/getSQL?cursor=$catalogue" "$server_pid"
    measure price "$c" "$base/getSQL?validator=$price" "$server_pid"
    measure price-formula "$c" "$base/getSQL?validator=$price_formula" "$server_pid"
    measure lookup-1 "$c" "$base/getSQL?cursor=$lookup1" "$server_pid"
    measure sprod-100 "$c" "$base2/getSQL?validator=$sprod_page" "$server2_pid" "$md_per_round"
    measure sprod-count "$c" "$base2/getSQL?validator=$sprod_count" "$server2_pid" "$md_per_round"
  done
  measure signin-1w 16 "$base1/getSQL?validator2=$envelope|$signin" "$server1_pid"
  measure_hol ping-hol "$base" "$server_pid"
  measure_hol ping-hol-1w "$base1" "$server1_pid"
  measure fair-ref 1 "$basef/getSQL?validator=PING" "$serverf_pid"
  measure_fair fair-rvta 2 "$rvta" "$basef" "$serverf_pid" "$srvf"
  measure_fair fair-rvta-old 2 "$rvta" "$baseo" "$servero_pid" "$srvo"
  # Distinct cells, none cached: each asks the hung locator.
  measure_fair fair-coord 3 "COORD|730|01|1020|900@" "$basef" "$serverf_pid" "$srvf"
  measure_fair fair-coord-old 3 "COORD|730|01|1020|900@" "$baseo" "$servero_pid" "$srvo"
  measure_inproc "$round"
  measure_inproc_md "$round"
  # Slow-client mix: PING alone and PING while connections trickle their
  # headers, in either order by turns so that neither always comes first.
  if ((round % 2)); then
    measure ping-ref "$slow_pingers" "$base/getSQL?validator=PING" "$server_pid"
  fi
  start_slow
  measure ping-slow "$slow_pingers" "$base/getSQL?validator=PING" "$server_pid"
  stop_slow
  if ((round % 2 == 0)); then
    measure ping-ref "$slow_pingers" "$base/getSQL?validator=PING" "$server_pid"
  fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

kill -0 "$server_pid" 2>/dev/null || fail "the server ended during the run"
kill -0 "$server2_pid" 2>/dev/null || fail "the second server ended during the run"
kill -0 "$serverf_pid" 2>/dev/null || fail "the fair-service server ended during the run"

mkdir -p "$(dirname "$report")"
cp "$results" "${report%.txt}.tsv"
"$py" bench/report.py --results "$results" --inproc "$work"/inproc-[1-9]*.json \
  --inproc-sprod "$work"/inproc-sprod-100-[1-9]*.json \
  --inproc-sprod-count "$work"/inproc-sprod-count-[1-9]*.json \
  --requests "$requests" --rounds "$rounds" --cores "$(nproc)" --load-before "$load_before" \
  --load-after "$load_after" --slow "$slow_summary" --workers "$workers" \
  --slow-query-ms "$slow_ms" --rvta-bytes "$rvta_bytes" \
  --commit "$(git rev-parse --short HEAD 2>/dev/null || echo '?')" | tee "$report"
# Web orders against device orders: the same 5-line order as one JSON
# request and as a device upload, at 1 and 4 clients, then a check that
# each was recorded once.
web_orders=$((requests / 10 < 40 ? 40 : requests / 10 > 400 ? 400 : requests / 10))
echo "load: web and device orders, $web_orders each" >&2
{ echo; echo "Orders over HTTP (bench/web_orders.py, $web_orders orders per kind):"
  "$py" bench/web_orders.py --port "$port" --orders "$web_orders" \
    --seconds "$max_seconds" || echo "web_orders: FAILED"; } | tee -a "$report"
# The web price list of 5,000 products over HTTP against in-process, and
# the catalogue pages at 1 and 16 clients (its own server and database).
price_pages=$((requests / 10 < 20 ? 20 : requests / 10 > 200 ? 200 : requests / 10))
echo "load: web price lists, $price_pages catalogue pages" >&2
{ echo; echo "Web price lists (bench/web_price_list.sh $price_pages):"
  bench/web_price_list.sh "$price_pages" || echo "web_price_list: FAILED"; } |
  tee -a "$report"
echo "load: table also in $report" >&2
