#!/usr/bin/env python3
"""Sends a shop's order to the server with Python's own HTTP clients.

Usage: send.py http.client|urllib PORT ENVELOPE_FILE REPLY_FILE

The envelope file holds the text a shop puts after "validator3=" (not yet
encoded); the form body is encoded here as a Python shop would encode it.
Prints the reply's status code; the reply body goes to REPLY_FILE as it
came.
"""
import http.client
import sys
import urllib.parse
import urllib.request


def main():
    client, port, envelope_file, reply_file = sys.argv[1:5]
    with open(envelope_file, encoding="latin-1") as f:
        envelope = f.read()
    body = urllib.parse.urlencode({"validator3": envelope}).encode("ascii")
    url = "http://127.0.0.1:%s/getJSON" % port
    form = {"Content-Type": "application/x-www-form-urlencoded"}
    if client == "http.client":
        # Bodies of 2920 bytes or more leave in their own send(), after
        # the header.
        conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=30)
        conn.request("POST", "/getJSON", body=body, headers=form)
        reply = conn.getresponse()
        status, data = reply.status, reply.read()
        conn.close()
    elif client == "urllib":
        request = urllib.request.Request(url, data=body, headers=form)
        with urllib.request.urlopen(request, timeout=30) as reply:
            status, data = reply.status, reply.read()
    else:
        sys.exit("unknown client " + client)
    with open(reply_file, "wb") as f:
        f.write(data)
    print(status)


if __name__ == "__main__":
    main()
