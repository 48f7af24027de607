#!/usr/bin/env bash
# Builds the Debian package from the binaries already built and checks it:
# its contents, its control data, and a scratch install (the package
# unpacked into a temporary root) whose binaries run and whose demo scripts
# create the demo database.
#   package_test.sh BUILD_DIR BINARY...
set -euo pipefail
build=$1
shift
binaries=("$@")

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack"
fi
arch=$(dpkg --print-architecture)
debs=("$work"/out/kelmar-websrv_*_"$arch".deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no kelmar-websrv_<version>_$arch.deb"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
  ./usr/lib/systemd/system/kelmar-websrv.service
  ./usr/lib/systemd/system/kelmar-websrv@.service
  ./usr/share/kelmar-websrv/sample/WebSrv32.ini
  ./usr/share/kelmar-websrv/sample/www/
  ./usr/share/kelmar-websrv/sample/templates/
  ./usr/share/kelmar-websrv/demo/erp-schema.sql
  ./usr/share/kelmar-websrv/demo/erp-seed.sql
)
for b in "${binaries[@]}"; do expected+=("./usr/bin/$b"); done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "$path missing from the package"
done

# Dependencies come from the shared libraries; the user is made with adduser.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in adduser libc6 libsqlite3-0 libodbc2 libsystemd0; do
  grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
dpkg-deb -e "$deb" "$work/control"
[[ -x $work/control/postinst ]] || fail "no executable postinst"
sh -n "$work/control/postinst" || fail "postinst does not parse"
# postinst against stand-ins for the user tools, chown and systemctl, which
# write down how they were called, into a scratch root: it makes the user
# and the folder, and starts or enables nothing.
mkdir -p "$work/stubs" "$work/postinst-root"
for tool in addgroup adduser chown systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$work/calls" \
    >"$work/stubs/$tool"
done
printf '#!/bin/sh\nexit 2\n' >"$work/stubs/getent"  # nobody exists yet
chmod +x "$work/stubs"/*
DPKG_ROOT=$work/postinst-root PATH="$work/stubs:$PATH" \
  sh "$work/control/postinst" configure || fail "postinst configure"
[[ -d $work/postinst-root/var/lib/kelmar ]] || fail "postinst made no /var/lib/kelmar"
grep -q '^addgroup --system kelmar' "$work/calls" || fail "no group: $(cat "$work/calls")"
grep -q '^adduser --system --ingroup kelmar --home /var/lib/kelmar' "$work/calls" ||
  fail "no user: $(cat "$work/calls")"
grep -q "^chown kelmar:kelmar $work/postinst-root/var/lib/kelmar" "$work/calls" ||
  fail "the folder is not the user's: $(cat "$work/calls")"
if grep -Eq '^systemctl .*(start|enable|restart)' "$work/calls"; then
  fail "postinst starts or enables the service: $(cat "$work/calls")"
fi

# The scratch install.
dpkg-deb -x "$deb" "$work/root"
sample=$work/root/usr/share/kelmar-websrv/sample/WebSrv32.ini
grep -q '^; .*/var/lib/kelmar' "$sample" || fail "the sample settings' comment"
grep -q '^ODBC\.DSN=' "$sample" || fail "the sample settings lack ODBC.DSN"
version=$(dpkg-deb -f "$deb" Version)
"$work/root/usr/bin/kelmar-websrv" --version >"$work/version"
grep -qx "kelmar-websrv $version" "$work/version" ||
  fail "--version: $(cat "$work/version")"
grep -q '^protocol ' "$work/version" || fail "--version lacks the protocol"
"$work/root/usr/bin/kelmar-websrv" --help | grep -q 'D=FOLDER' ||
  fail "--help"
"$work/root/usr/bin/kelmar-sql" --help | grep -q 'sqlite:PATH' ||
  fail "kelmar-sql --help"
demo=$work/root/usr/share/kelmar-websrv/demo
"$work/root/usr/bin/kelmar-sql" "sqlite:$work/erp.db" "$demo/erp-schema.sql" \
  >/dev/null || fail "the demo schema"
"$work/root/usr/bin/kelmar-sql" "sqlite:$work/erp.db" "$demo/erp-seed.sql" \
  >/dev/null || fail "the demo seed"
echo "SELECT COUNT(*) AS N FROM CONFIGP" |
  "$work/root/usr/bin/kelmar-sql" "sqlite:$work/erp.db" >"$work/count"
grep -qv '^0|$' <(sed -n 2p "$work/count") || fail "empty demo database"
echo "package $(basename "$deb") checked"
