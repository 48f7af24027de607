#!/usr/bin/env python3
"""Order upload over HTTP: each client uploads whole orders (a header "004",
four "005" lines and a last "005-2", stock policy as the server is set) on
its own seller and numbers, one request per connection as devices do.

Prints orders/s and p50/p99 milliseconds per order for each client count,
then checks every order was accepted exactly once (one VENDEDORYNOTA row per
seller and number, through the cursor gateway).

    bench/order_upload.py --port 8080 [--orders 200] [--clients 1,4]

Run it against the demo (scripts/demo.sh) or a copy of it: it registers the
machine BENCH-PDA and writes orders of sellers B1, B2, ... Bounded: at most
--orders orders per client count and --seconds per run. Not a test.
"""
import argparse
import statistics
import sys
import threading
import time
import urllib.parse

from device_orders import device_order, get

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--orders", type=int, default=200)
parser.add_argument("--clients", default="1,4")
parser.add_argument("--seconds", type=float, default=60)
args = parser.parse_args()
if not 1 <= args.orders <= 5000:
    sys.exit("order_upload: --orders must be 1 to 5000")
client_counts = [int(c) for c in args.clients.split(",")]
if any(not 1 <= c <= 16 for c in client_counts):
    sys.exit("order_upload: each client count must be 1 to 16")


def ask(query):
    return get(args.port, "/getSQL?" + query)


def run(clients, base):
    per_client = max(1, args.orders // clients)
    times, errors, numbers = [], [], []
    lock = threading.Lock()
    deadline = time.monotonic() + args.seconds

    def client(c):
        seller = "B%d" % (c + 1)
        for i in range(per_client):
            if time.monotonic() > deadline:
                return
            # The staging key is type, number and customer: sellers of one
            # customer need numbers of their own.
            number = "%010d" % (base + c * 1000 + i)
            start = time.monotonic()
            error = device_order(args.port, seller, number,
                                 "7600|40000|47600")
            elapsed = time.monotonic() - start
            with lock:
                times.append(elapsed)
                numbers.append((seller, number))
                if error:
                    errors.append(error)

    threads = [threading.Thread(target=client, args=(c,))
               for c in range(clients)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - start
    times.sort()
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
    print("%d client(s): %d orders, %.1f orders/s, p50 %.1f ms, p99 %.1f ms"
          % (clients, len(times), len(times) / wall,
             statistics.median(times) * 1000, p99 * 1000))
    for e in errors[:5]:
        print("  error:", e)
    return numbers, len(errors)


ask("validator=000|BENCH-PDA|B1")
base = int(time.time()) % 10000 * 100000
failed = 0
checked = []
for k, clients in enumerate(client_counts):
    numbers, errors = run(clients, base + k * 20000)
    failed += errors
    checked += numbers
wrong = 0
for seller, number in checked:
    rows = ask("cursor=" + urllib.parse.quote(
        "SELECT COUNT(*) AS N FROM VENDEDORYNOTA WHERE VENDEDOR='%s' AND "
        "NUMERONVV='%s'" % (seller, number)))
    if not rows.split("\r\n")[1].startswith("1"):
        wrong += 1
print("accepted exactly once: %d of %d" % (len(checked) - wrong, len(checked)))
sys.exit(1 if failed or wrong else 0)
