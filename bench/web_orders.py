#!/usr/bin/env python3
"""Web orders against device orders over HTTP: the same 5-line order sent
as one JSON request ("ENVIANVV") and as a device upload ("004", four "005"
and a last "005-2"), one connection per request, at each client count (one
sender each).

Prints orders/s and p50/p99 milliseconds per order for both, the web to
device ratio at 1 client (goal: at least 2), then checks that every order
was recorded once: each device number registered once, each web request
recorded once under a number registered once, no web number twice.

    bench/web_orders.py --port 8080 [--orders 200] [--clients 1,4]

Run it against the demo (scripts/demo.sh) or a copy of it: it registers the
machines BENCH-PDA and BENCH-WEB and writes orders of senders D1, D2, ...
(device) and W1, W2, ... (web). Bounded: at most --orders orders per run and
--seconds per run. Not a test.
"""
import argparse
import json
import statistics
import sys
import threading
import time
import urllib.parse

import device_orders
from device_orders import PRODUCTS, device_order

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--orders", type=int, default=200)
parser.add_argument("--clients", default="1,4")
parser.add_argument("--seconds", type=float, default=60)
args = parser.parse_args()
if not 1 <= args.orders <= 5000:
    sys.exit("web_orders: --orders must be 1 to 5000")
client_counts = [int(c) for c in args.clients.split(",")]
if any(not 1 <= c <= 4 for c in client_counts):
    sys.exit("web_orders: each client count must be 1 to 4")

# A customer per web sender: each sender numbers from its own
# 0000000001, and a staged order's key is type, number and customer.
CUSTOMERS = ["76111111", "77222222", "79444444", "12345678"]


def get(target):
    return device_orders.get(args.port, target)


def web_request(sender, uuid, customer):
    lines = [{"num_linea": n, "vendedor": sender, "cod_producto": p,
              "id_unidad": 1, "cantidad": 1, "valor_neto_lista": 120,
              "cod_lista_precio": "TABPP02P", "valor_neto_unit": 120,
              "valor_bruto_unit": 142.8, "valor_neto_linea": 120,
              "valor_bruto_linea": 142.8, "desc1": 0, "desc2": 0, "desc3": 0,
              "desc4": 0, "desc_maximo": 0, "modalidad": "RUTA", "descven": 0,
              "captura": "WEB", "suc_pedido": "CAS", "bodega": "B02"}
             for n, p in enumerate(PRODUCTS, 1)]
    order = {"consulta": "ENVIANVV", "uuid": str(uuid),
             "maquina": "BENCH-WEB", "usuario": sender,
             "fec_ultimo_envio": "", "hora_ultimo_envio": "", "num_envios": 1,
             "datos": {"cod_entidad": customer, "suc_entidad": "",
                       "suc_pedido": "CAS", "fecha_grabacion": "",
                       "hora_grabacion": "09:10:00", "funcionario": sender,
                       "iva": 114, "neto": 600, "bruto": 714,
                       "num_lineas": len(PRODUCTS), "modalidad": "RUTA",
                       "gps": "", "sinc_precio": "", "fecha_sinc": "",
                       "hora_sinc": "", "lapso": "", "tiempo_conexion": "",
                       "total_bytes": "", "cod_obs": "", "texto_obs": "",
                       "cod_evento": "", "texto_evento": "",
                       "fecha_entrega": "", "lineas": lines}}
    return ",BENCH-WEB,0,0|" + json.dumps(order, separators=(",", ":"))


def web_order(sender, uuid, customer, numbers):
    reply = get("/getJSON?validator3=" +
                urllib.parse.quote(web_request(sender, uuid, customer),
                                   safe=""))
    try:
        answer = json.loads(reply)
    except ValueError:
        return "not JSON: " + reply[:80]
    if answer.get("estado", {}).get("codigo") != "1":
        return "refused: " + reply[:120]
    numbers.append((sender, answer["numero"], uuid))
    return ""


def run(kind, clients, count, base):
    """`count` orders of `kind` over `clients` clients; returns the orders
    recorded, the times per order, the errors and the wall time."""
    per_client = max(1, count // clients)
    times, errors, done = [], [], []
    lock = threading.Lock()
    deadline = time.monotonic() + args.seconds

    def client(c):
        sender = ("D%d" if kind == "device" else "W%d") % (c + 1)
        for i in range(per_client):
            if time.monotonic() > deadline:
                return
            key = base + c * 200000 + i
            start = time.monotonic()
            if kind == "device":
                number = "%010d" % key
                error = device_order(args.port, sender, number,
                                     "114|600|714")
                record = [(sender, number, None)]
            else:
                record = []
                error = web_order(sender, key, CUSTOMERS[c % 4], record)
            elapsed = time.monotonic() - start
            with lock:
                times.append(elapsed)
                done.extend(record)
                if error:
                    errors.append(error)

    threads = [threading.Thread(target=client, args=(c,))
               for c in range(clients)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return done, times, errors, time.monotonic() - start


def measure(clients, base):
    """Device and web orders in alternating rounds, so that both meet
    staging tables of the same size (the stock check reads every accepted
    line of a product). Returns the orders recorded, the error count and
    the orders/s of each kind."""
    rounds = 4
    totals = {k: ([], [], [], 0.0) for k in ("device", "web")}
    for r in range(rounds):
        for kind in ("device", "web"):
            done, times, errors, wall = run(kind, clients,
                                            max(1, args.orders // rounds),
                                            base + r * 2000)
            d, t, e, w = totals[kind]
            totals[kind] = (d + done, t + times, e + errors, w + wall)
    recorded, failed, rates = [], 0, {}
    for kind, (done, times, errors, wall) in totals.items():
        times.sort()
        p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
        rates[kind] = len(times) / wall
        print("%-6s %2d client(s): %4d orders, %6.1f orders/s, p50 %6.1f ms, "
              "p99 %6.1f ms" % (kind, clients, len(times), rates[kind],
                                statistics.median(times) * 1000, p99 * 1000))
        for e in errors[:5]:
            print("  error:", e)
        recorded += done
        failed += len(errors)
    return recorded, failed, rates


def scalar(sql):
    rows = get("/getSQL?cursor=" + urllib.parse.quote(sql))
    parts = rows.split("\r\n")
    return parts[1].split("|")[0].strip() if len(parts) > 1 else "?"


get("/getSQL?validator=000|BENCH-PDA|D1")
get("/getSQL?validator=000|BENCH-WEB|W1")
base = int(time.time()) % 10000 * 100000
failed = 0
checked = []
rates = {}
for k, clients in enumerate(client_counts):
    done, errors, r = measure(clients, base + k * 2000000)
    for kind, rate in r.items():
        rates[(kind, clients)] = rate
    failed += errors
    checked += done
if rates.get(("device", 1), 0) > 0:
    print("web / device at 1 client: %.2f (goal at least 2)"
          % (rates[("web", 1)] / rates[("device", 1)]))
wrong = 0
web_numbers = set()
for sender, number, uuid in checked:
    if float(scalar("SELECT COUNT(*) AS N FROM VENDEDORYNOTA WHERE "
                    "VENDEDOR='%s' AND NUMERONVV='%s'" % (sender, number))) != 1:
        wrong += 1
    if uuid is not None:
        if (sender, number) in web_numbers:
            wrong += 1
        web_numbers.add((sender, number))
        if float(scalar("SELECT COUNT(*) AS N FROM PDAUUID WHERE KOFU='%s' "
                        "AND UUID='%s'" % (sender, uuid))) != 1:
            wrong += 1
print("recorded exactly once: %d of %d" % (len(checked) - wrong, len(checked)))
sys.exit(1 if failed or wrong else 0)
