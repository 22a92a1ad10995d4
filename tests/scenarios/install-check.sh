#!/usr/bin/env bash
# The installed program: `cmake --install` into a temporary prefix puts kelvora2012, libdravix.so and vkt-sim
# in its bin folder with a desktop entry and an icon; the installed simulator opens its port and the installed
# program starts from there (offscreen, its own settings and data) as far as its log-in, with the database
# open.
#   install-check.sh <build folder>
set -euo pipefail
build=$1
tmp=$(mktemp -d /tmp/kv-install.XXXXXX)
sim=""
prog=""
cleanup() {
  for p in $prog $sim; do
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "install-check: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

bin=$prefix/bin
for f in kelvora2012 vkt-sim; do
  [ -x "$bin/$f" ] || fail "$bin/$f is missing or not executable"
done
[ -f "$bin/libdravix.so" ] || fail "$bin/libdravix.so is missing"
desktop=$prefix/share/applications/kelvora2012.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/kelvora2012.svg
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
[ -s "$icon" ] || fail "no icon at $icon"
grep -q '<svg' "$icon" || fail "the icon is no SVG image"
# The entry starts the program where it was installed, and names the icon that was installed.
grep -qx "Exec=$bin/kelvora2012" "$desktop" || fail "the desktop entry does not start $bin/kelvora2012: $(grep '^Exec=' "$desktop")"
grep -qx "Icon=kelvora2012" "$desktop" || fail "the desktop entry names another icon"
grep -qx "Type=Application" "$desktop" || fail "the desktop entry is no application"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
fi
# Every library the installed programs need is found.
for f in kelvora2012 vkt-sim libdravix.so; do
  if ldd "$bin/$f" | grep -q 'not found'; then
    ldd "$bin/$f" >&2
    fail "$f needs a library that is not found"
  fi
done

# The installed simulator opens its port.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
export XDG_RUNTIME_DIR=$tmp/run XDG_CACHE_HOME=$tmp/home/.cache QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
port=$tmp/run/vkt-sim
"$bin/vkt-sim" --link "$port" --state "$tmp/vkt-sim.state" --serial SIM0001 </dev/null >"$tmp/vkt-sim.log" 2>&1 &
sim=$!
for _ in $(seq 600); do [ -e "$port" ] && break; kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
[ -e "$port" ] || { cat "$tmp/vkt-sim.log" >&2; fail "the installed vkt-sim opened no port"; }
settings=$XDG_CONFIG_HOME/Varnok\ Engineering\ Labs/Kelvora2012.ini
mkdir -p "$(dirname "$settings")"
printf '[Ports]\nExtra=%s|usb|SIM0001\n' "$port" >"$settings"

# The installed program from its installed path: it opens its database in the user's data folder (the
# connection it used is saved) and waits at its log-in.
(cd "$tmp" && exec "$bin/kelvora2012") >"$tmp/kelvora2012.log" 2>&1 &
prog=$!
db=$XDG_DATA_HOME/Qor/Kelvora2012/kelvora.db
for _ in $(seq 600); do
  grep -qF "$db" "$settings" 2>/dev/null && break
  kill -0 "$prog" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$prog" 2>/dev/null || { cat "$tmp/kelvora2012.log" >&2; fail "the installed program ended at its start"; }
grep -qF "$db" "$settings" || { cat "$tmp/kelvora2012.log" >&2; fail "the installed program did not open its database $db"; }
[ -s "$db" ] || fail "no database at $db"
echo "install-check: installed into $prefix; kelvora2012 started from $bin and opened $db"
