#!/usr/bin/python3
"""The admin console in a real browser: headless Chromium driven over the
DevTools protocol.

  console_live_test.py KELMAR_WEBSRV KELMAR_SQL SOURCE_DIR

Starts the server on a demo database with the console on a free port, opens
the home page, sends a device request and waits for its row to appear in
the activity list without a reload; then answers the SQL-log switch's
question in the page and sees the switch on (a form POST from the browser,
so its Origin and token pass); then adds rows to the device list with the
script and saves a new device. Every wait is bounded. On failure a
screenshot is written next to the program folder and its path printed.
Exit status 77 when Chromium or python3-websocket is missing (skipped).
"""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

try:
    import websocket  # python3-websocket
except ImportError:
    print("python3-websocket is missing")
    sys.exit(77)

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
if not CHROMIUM:
    print("chromium is missing")
    sys.exit(77)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Page:
    """One tab over its DevTools web socket."""

    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=10)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method,
                                 "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise AssertionError(method + ": " + str(msg["error"]))
                return msg.get("result", {})

    def eval(self, expression):
        r = self.call("Runtime.evaluate", expression=expression,
                      returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise AssertionError(expression + ": " + str(r["exceptionDetails"]))
        return r["result"].get("value")


def main():
    websrv, sql, source = (os.path.abspath(a) for a in sys.argv[1:4])
    work = tempfile.mkdtemp(prefix="kelmar-browser-")
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    db = os.path.join(folder, "erp.db")
    for script in ("erp-schema.sql", "erp-seed.sql"):
        subprocess.run([sql, "sqlite:" + db, os.path.join(source, "demo", script)],
                       check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "WebSrv32.ini"), "wb") as f:
        f.write(b"[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\nIP.ESCUCHA=127.0.0.1\r\n"
                b"[SESION]\r\nSESION.MULTIPLE=SI\r\nEMPRESA=01\r\n")
    port, console = free_port(), free_port()
    env = dict(os.environ, KELMAR_CONSOLA_PUERTO=str(console),
               KELMAR_LOCK_DIR=folder, KELMAR_NOW="2026-12-11 09:00:00")
    out_path = os.path.join(work, "server.out")
    server = subprocess.Popen([websrv, "D=" + folder, "P=%d/" % port],
                              cwd=folder, env=env,
                              stdout=open(out_path, "wb"),
                              stderr=subprocess.STDOUT)
    profile = os.path.join(work, "profile")
    browser = subprocess.Popen(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
         "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync",
         "--disable-dev-shm-usage", "--remote-debugging-port=0",
         "--user-data-dir=" + profile, "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    page = None
    ok = False
    try:
        url = "http://127.0.0.1:%d/" % console
        wait_for("the console's start line",
                 lambda: ("Consola : " + url).encode() in open(out_path, "rb").read())
        active = os.path.join(profile, "DevToolsActivePort")
        devtools = wait_for("DevTools", lambda: os.path.exists(active) and
                            open(active).read().split("\n")[0].strip())
        targets = json.load(urllib.request.urlopen(
            "http://127.0.0.1:%s/json/list" % devtools, timeout=10))
        tab = [t for t in targets if t.get("type") == "page"][0]
        page = Page(tab["webSocketDebuggerUrl"])
        page.call("Page.enable")
        page.call("Page.navigate", url=url)
        wait_for("the home page", lambda: page.eval(
            "document.readyState === 'complete' && "
            "!!document.getElementById('actividad')"))
        page.eval("window.sinRecargar = true")

        # A device request; its row arrives through /api/actividad.
        urllib.request.urlopen(
            "http://127.0.0.1:%d/getSQL?validator2=V01,PDA-7,0,0|"
            "PING-NAVEGADOR" % port, timeout=10).read()
        wait_for("the device request's row", lambda: page.eval(
            "[...document.querySelectorAll('#actividad tbody tr')].some("
            "tr => tr.textContent.includes('PING-NAVEGADOR'))"))
        assert page.eval("window.sinRecargar === true"), "the page reloaded"
        assert page.eval("document.getElementById('mensaje').textContent"
                         ".startsWith('OnPost()... validator=')")

        # The SQL-log switch: its question, "Sí", and the switch is on.
        assert "OFF" in page.eval("document.getElementById('log-sql').textContent")
        page.eval("document.getElementById('boton-sql').click()")
        wait_for("the question", lambda: page.eval(
            "!!document.querySelector('dialog[open]') && "
            "document.querySelector('dialog[open] h2').textContent === 'Atención'"))
        page.eval("[...document.querySelectorAll('dialog[open] button')]"
                  ".find(b => b.textContent === 'Sí').click()")
        wait_for("the switch on", lambda: page.eval(
            "!window.sinRecargar && document.readyState === 'complete' && "
            "(document.getElementById('log-sql') || {}).textContent === "
            "'Log de SQL : ON'"))

        # The device list: five more rows from the script, a new device in
        # one of them, saved with the form's token.
        page.call("Page.navigate", url=url + "maquinas")
        wait_for("the device list", lambda: page.eval(
            "document.readyState === 'complete' && "
            "!!document.getElementById('maquinas')"))
        rows = page.eval("document.querySelectorAll('#maquinas tbody tr').length")
        page.eval("document.querySelector('[data-accion=agregar-filas]').click()")
        assert page.eval("document.querySelectorAll('#maquinas tbody tr')"
                         ".length") == rows + 5
        page.eval("(() => { const r = document.querySelectorAll("
                  "'#maquinas tbody tr'); const i = r[r.length - 1]"
                  ".querySelectorAll('input'); i[0].value = 'V09'; "
                  "i[1].value = 'PDA-NAVEGADOR'; })()")
        page.eval("document.querySelector('button[name=guardar]').click()")
        wait_for("the saved list", lambda: page.eval(
            "document.readyState === 'complete' && "
            "!!document.getElementById('resultado') && "
            "[...document.querySelectorAll('#maquinas input')].some("
            "i => i.value === 'PDA-NAVEGADOR')"))

        # The settings page: a changed stock notice is saved into the file.
        page.call("Page.navigate", url=url + "configuracion")
        wait_for("the settings page", lambda: page.eval(
            "document.readyState === 'complete' && "
            "!!document.querySelector('[name=aviso_stock]')"))
        page.eval("document.querySelector('[name=aviso_stock]').value = "
                  "'Sin stock en la bodega del navegador'")
        page.eval("[...document.querySelectorAll('button[type=submit]')]"
                  ".find(b => b.textContent === 'Guardar la configuraci\u00f3n')"
                  ".click()")
        wait_for("the saved settings", lambda: page.eval(
            "document.readyState === 'complete' && "
            "document.body.textContent.includes("
            "'Su configuraci\u00f3n fue grabada')"))
        saved = open(os.path.join(folder, "WebSrv32.ini"), "rb").read()
        assert b"Aviso Stock=Sin stock en la bodega del navegador" in saved, saved
        ok = True
    finally:
        if not ok and page is not None:
            try:
                shot = page.call("Page.captureScreenshot")
                path = os.path.join(work, "failure.png")
                with open(path, "wb") as f:
                    f.write(base64.b64decode(shot["data"]))
                print("screenshot: " + path)
            except Exception as e:  # the failure itself matters more
                print("no screenshot: %s" % e)
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
        server.send_signal(signal.SIGTERM)
        try:
            code = server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            code = -1
        if not ok:
            print(open(out_path, "rb").read().decode("utf-8", "replace"))
            print("kept for inspection: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if code != 0:
        print("server exit status %d" % code)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
