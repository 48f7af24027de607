#!/usr/bin/env bash
# systemd-analyze verify on both service units, as the package installs
# them except that ExecStart names the binary just built (verify insists the
# command exists). Any remark from verify fails the test: it reports some
# mistakes (an unknown Type=, a misspelt setting) only as a warning.
#   units_test.sh PACKAGING_DIR BINARY
set -euo pipefail
packaging=$1
binary=$2

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in kelmar-websrv.service kelmar-websrv@.service; do
  sed "s#^ExecStart=/usr/bin/kelmar-websrv #ExecStart=$binary #" \
    "$packaging/$unit" >"$work/$unit"
  grep -q "^ExecStart=$binary D=" "$work/$unit" || {
    echo "$unit: no ExecStart=/usr/bin/kelmar-websrv D=..."
    exit 1
  }
done

status=0
remarks=$(systemd-analyze verify --man=no "$work/kelmar-websrv.service" \
  "$work/kelmar-websrv@.service" 2>&1) || status=$?
if [[ $status -ne 0 || -n $remarks ]]; then
  echo "systemd-analyze verify (status $status):"
  echo "$remarks"
  exit 1
fi
echo "both units verify"
