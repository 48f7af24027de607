#!/usr/bin/env bash
# Runs the demo server: a small distribution company in an embedded database.
#
#   ./scripts/demo.sh [PORT]
#
# Environment: DEMO_PORT (default 8080; an argument wins), DEMO_DIR (program
# folder, default ./demo-run), DEMO_BIND (listen address, default 127.0.0.1),
# DEMO_SKIP_BUILD=1 (use the binaries already built), DEMO_BIN_DIR (where
# they are, default ./build/bin), DEMO_SMTP=0 (no local mail server),
# DEMO_SMTP_PORT (its port, default 2525).
#
# Mail: a local SMTP server (aiosmtpd) runs beside the server on 127.0.0.1
# and keeps every mail the server sends in the program folder's "mail"
# Maildir; it stops with the server.
#
# The first run installs what is missing, builds, creates the program folder
# and loads the demo database; later runs keep the folder's database and
# settings, so orders uploaded to the demo survive a restart. Delete the
# folder to start over.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)

# Folders given relative are taken from where the script was called.
absolute() { if [[ $1 == /* ]]; then echo "$1"; else echo "$caller/$1"; fi; }

port=${1:-${DEMO_PORT:-8080}}
dir=$(absolute "${DEMO_DIR:-$root/demo-run}")
bind=${DEMO_BIND:-127.0.0.1}
if ! [[ $port =~ ^[0-9]{1,5}$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
  echo "demo: the port must be a number from 1 to 65535, not '$port'" >&2
  exit 2
fi
port=$((10#$port))

if [[ ${DEMO_SKIP_BUILD:-0} != 1 ]]; then
  ./scripts/setup.sh
  ./scripts/build.sh
fi
bin_dir=$(absolute "${DEMO_BIN_DIR:-$root/build/bin}")
websrv=$bin_dir/kelmar-websrv
sql=$bin_dir/kelmar-sql
for bin in "$websrv" "$sql"; do
  [[ -x $bin ]] || { echo "demo: $bin is missing; build first" >&2; exit 1; }
done

# Program folder: settings, web folder and mail templates. Files that exist
# are kept (they may have been edited); the settings get this run's port.
mkdir -p "$dir"
(cd "$root/demo/program" && find . -type f) | while read -r f; do
  mode=644
  [[ -x $root/demo/program/$f ]] && mode=755  # the toy cell locator
  [[ -e $dir/$f ]] || install -D -m "$mode" "$root/demo/program/$f" "$dir/$f"
done
ini=$dir/WebSrv32.ini
sed -i -e "s|^IP\.PUERTO=.*|IP.PUERTO=$port/|" \
       -e "s|^IP\.ESCUCHA=.*|IP.ESCUCHA=$bind|" "$ini"
smtp=${DEMO_SMTP:-1}
smtp_port=${DEMO_SMTP_PORT:-2525}
if ! [[ $smtp_port =~ ^[0-9]{1,5}$ ]]; then
  echo "demo: DEMO_SMTP_PORT must be a number, not '$smtp_port'" >&2
  exit 2
fi
sed -i -e "s|^mail\.host\.starttls\.port=.*|mail.host.starttls.port=$smtp_port|" \
  "$dir/SendMail.properties"

# The database is loaded into a scratch file and renamed only when both
# scripts ran cleanly, so an interrupted or failed load never leaves a half
# database behind that a later run would take for a good one.
db=$dir/erp.db
if [[ ! -f $db ]]; then
  tmp=$dir/erp.db.loading
  rm -f "$tmp" "$tmp-journal"
  echo "demo: creating the demo database $db"
  if "$sql" "sqlite:$tmp" "$root/demo/erp-schema.sql" >/dev/null &&
     "$sql" "sqlite:$tmp" "$root/demo/erp-seed.sql" >/dev/null; then
    mv "$tmp" "$db"
  else
    rm -f "$tmp" "$tmp-journal"
    echo "demo: loading the demo database failed (see the messages above)" >&2
    exit 1
  fi
fi

base="http://localhost:$port"
cat <<MSG
demo: Kelmar WebServer on $base (program folder $dir)
demo: sign in as V01 / vend1 on a registered machine, for example:
  curl '$base/getSQL?validator=PING'
  curl '$base/getSQL?validator=000|DEMO-PDA-01|V01'
  curl '$base/getSQL?validator=001|DEMO-PDA-01|V01|vend1|1.5|RUTA'
  curl '$base/getSQL?validator=008|V01|77222222||0'
demo: open the pending customer's authorisation form in a browser:
  $base/getSQL?validator=W100|x|76555555||20261210|32400|jefe@alerces.cl
demo: more requests in demo/README.md; stop with Ctrl-C.
MSG

# The server reads its settings, logs and web folder relative to the folder
# it runs in.
cd "$dir"
if [[ $smtp == 0 ]]; then
  exec "$websrv"
fi

# The system's Python carries aiosmtpd; a Python of the user's may not.
py=/usr/bin/python3
[[ -x $py ]] || py=python3
mkdir -p "$dir/mail/new" "$dir/mail/cur" "$dir/mail/tmp"
"$py" -m aiosmtpd -n -l "127.0.0.1:$smtp_port" -c aiosmtpd.handlers.Mailbox \
  "$dir/mail" &
sink=$!
echo "demo: mails land in $dir/mail/new (SMTP on 127.0.0.1:$smtp_port)"
"$websrv" &
server=$!
stop() { kill -TERM "$server" 2>/dev/null || true; }
trap stop TERM INT
trap 'kill -TERM "$sink" 2>/dev/null || true; wait "$sink" 2>/dev/null || true' EXIT
status=0
wait "$server" || status=$?
# A trapped signal ends the first wait early with 128 + its number; the
# second wait collects the server's own status, whether it is still
# stopping or has already ended (bash keeps the status of its children).
if ((status > 128)); then
  status=0
  wait "$server" || status=$?
fi
exit "$status"
