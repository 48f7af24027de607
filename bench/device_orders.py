"""What the order benchmarks share: one GET per connection to the server
under test, and a whole device order (a header "004", one "005" per
product and a last "005-2") of a seller on the machine BENCH-PDA.

Imported by bench/order_upload.py and bench/web_orders.py; not run alone.
"""
import http.client
import urllib.parse
import zlib

PRODUCTS = ["ACE001", "ARR001", "AZU001", "BEB001", "CAF001"]


def get(port, target):
    """The reply body of GET `target` on 127.0.0.1:`port` as text (inflated
    when gzip, without its closing CR LF), on a connection of its own."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("GET", target)
        response = conn.getresponse()
        body = response.read()
        if response.getheader("Content-Encoding") == "gzip":
            body = zlib.decompressobj(16 + 15).decompress(body)
        return body.decode("latin-1").rstrip("\r\n")
    finally:
        conn.close()


def device_request(seller, text):
    """The /getSQL target of device request `text` sent by `seller`."""
    return ("/getSQL?validator2=" + seller + ",BENCH-PDA,-33.45,-70.66|" +
            urllib.parse.quote(text, safe="|,:-!"))


def device_order(port, seller, number, amounts):
    """Uploads order `number` of `seller` for 76111111, one line of 120 net
    per product; `amounts` is the header's "tax|net|gross". Returns "" when
    the last line answers the acceptance, else what went wrong."""
    header = ("004|BENCH-PDA|NVV|%s|76111111||CAS||%s|%s|%d|"
              "RUTA|09:10:00|09:14:30|-33.45,-70.66|||||||||||||" %
              (number, seller, amounts, len(PRODUCTS)))
    reply = get(port, device_request(seller, header))
    if not reply.startswith("1|"):
        return "header: " + reply
    staging = reply.split("|")[1]
    for n, product in enumerate(PRODUCTS, 1):
        code = "005-2" if n == len(PRODUCTS) else "005"
        line = ("%s|%s|%d|CAS|B02|%s|%s|1|1|120|TABPP02P|120|142.8|19|120|"
                "142.8|0|0|0|0|0|||0|MAN" % (code, staging, n, seller, product))
        reply = get(port, device_request(seller, line))
    if not reply.startswith("1|Grabacion exitosa " + number):
        return "last line: " + reply
    return ""
