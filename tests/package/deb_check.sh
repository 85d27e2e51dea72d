#!/usr/bin/env bash
# Checks the packages that scripts/package.sh built: lintian finds nothing that is not
# overridden; the control fields (Depends as dpkg-shlibdeps computed it); the files the
# package holds with their owners and modes; the binary's hardening; and the package
# installed into a scratch root and removed again, its command answering as a command
# should (tests/package/command_test.sh) in between.
#   deb_check.sh DEB_DIR VERSION
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$2"
arch="$(dpkg --print-architecture)"
deb="$1/vesk-tui_${version}_${arch}.deb"
dbgsym="$1/vesk-tui-dbgsym_${version}_${arch}.deb"
changes="$1/vesk-tui_${version}_${arch}.changes"
failed=0
fail() {
  echo "deb_check: $*" >&2
  failed=1
}
for f in "$deb" "$dbgsym" "$changes"; do
  [ -f "$f" ] || { echo "deb_check: no $f" >&2; exit 1; }
done

# Every tag at every level, pedantic and informational ones included, fails the check;
# only a tag overridden in debian/ (each override with its reason) is let through.
if ! tags="$(lintian --pedantic --info --fail-on error,warning,info,pedantic "$changes" 2>&1)" ||
  grep -Eq '^[EWIPX]: ' <<<"$tags"; then
  fail "lintian reports:"$'\n'"$tags"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vesk-tui ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends="$(field Depends)"
# The C++ runtime is linked shared, as Debian expects.
depends_names="$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')"
for lib in libc6 libstdc++6 libutf8proc2 libtinfo6; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib: $depends"
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Each file with its mode and owner, as dpkg-deb lists them.
listing="$(dpkg-deb -c "$deb")"
expected=(
  "usr/bin/vesk-tui -rwxr-xr-x"
  "usr/share/man/man1/vesk-tui.1.gz -rw-r--r--"
  "usr/share/bash-completion/completions/vesk-tui -rw-r--r--"
  "usr/share/doc/vesk-tui/README.md.gz -rw-r--r--"
  "usr/share/doc/vesk-tui/copyright -rw-r--r--"
  "usr/share/doc/vesk-tui/changelog.gz -rw-r--r--"
)
names=()
for e in "${expected[@]}"; do
  path="${e%% *}"
  mode="${e##* }"
  names+=("$path")
  grep -Eq "^$mode root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./${path//./\\.}\$" <<<"$listing" ||
    fail "no ./$path with mode $mode owned by root:"$'\n'"$listing"
done
others="$(grep -v '^d' <<<"$listing" | awk '{print $6}' | sed 's|^\./||' |
  grep -vxF -f <(printf '%s\n' "${names[@]}") || true)"
[ -z "$others" ] || fail "files nobody asked for:"$'\n'"$others"
# The debug symbols live in their own package, found by the binary's build ID.
grep -Eq '\./usr/lib/debug/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$' <<<"$(dpkg-deb -c "$dbgsym")" ||
  fail "the -dbgsym package holds no debug file"

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
admin="$tree/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/status"
dpkg_root=(dpkg --root="$tree" --log=/dev/null --force-not-root --force-depends)
"${dpkg_root[@]}" -i "$deb" >/dev/null 2>&1 || fail "dpkg -i into a scratch root failed"
bin="$tree/usr/bin/vesk-tui"
if readelf -S "$bin" | grep -Eq '\.(symtab|debug_info)'; then fail "the binary is not stripped"; fi
dynamic="$(readelf -d "$bin")"
grep -q 'Flags: NOW PIE' <<<"$dynamic" || fail "not PIE with immediate binding:"$'\n'"$dynamic"
grep -q 'GNU_RELRO' <<<"$(readelf -lW "$bin")" || fail "no RELRO segment"
symbols="$(readelf --dyn-syms -W "$bin")"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -Eq '__[a-z0-9]+_chk@' <<<"$symbols" || fail "no fortified functions"
bash "$root/tests/package/command_test.sh" "$bin" "$version" \
  "$tree/usr/share/bash-completion/completions/vesk-tui" || fail "the installed command misbehaves"
zcmp "$tree/usr/share/man/man1/vesk-tui.1.gz" "$root/doc/vesk-tui.1" || fail "the man page differs"
zcmp "$tree/usr/share/doc/vesk-tui/README.md.gz" "$root/README.md" || fail "the README differs"
cmp "$tree/usr/share/doc/vesk-tui/copyright" "$root/debian/copyright" || fail "the copyright file differs"
changelog_version="$(zcat "$tree/usr/share/doc/vesk-tui/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
[ "$changelog_version" = "$version" ] || fail "the changelog's newest entry is $changelog_version"
"${dpkg_root[@]}" -r vesk-tui >/dev/null 2>&1 || fail "dpkg -r from the scratch root failed"
left="$(find "$tree" -path "$tree/var" -prune -o ! -type d -print)"
[ -z "$left" ] || fail "files left after removal:"$'\n'"$left"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "deb_check: $(basename "$deb") is lintian clean, installs, runs and removes; Depends: $depends"
