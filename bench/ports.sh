# Sourced by the benchmark scripts: a free loopback port, and waiting for a
# process to listen on one. The caller sets $py (a python3) and $bench_name
# (the prefix of its messages).

# Prints a port that nothing listens on at 127.0.0.1 now.
free_port() {
  "$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# wait_port PORT PID LOG: waits (at most 20 s) until something accepts on
# PORT; fails early when process PID has ended, and exits with LOG shown
# when nothing came.
wait_port() {
  local port=$1 pid=$2 log=$3
  for _ in $(seq 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "$bench_name: nothing listens on port $port; its output:" >&2
  cat "$log" >&2
  exit 1
}
