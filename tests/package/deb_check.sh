#!/usr/bin/env bash
# Checks a built vesk-tui package: its name, its control fields (Depends as dpkg-shlibdeps
# computed it), the files it holds with their owners and modes, and that the binary it
# installs is stripped and answers --version.
#   deb_check.sh DEB_DIR VERSION
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$2"
deb="$1/vesk-tui_${version}_$(dpkg --print-architecture).deb"
failed=0
fail() {
  echo "deb_check: $*" >&2
  failed=1
}
[ -f "$deb" ] || { echo "deb_check: no package $deb" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vesk-tui ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
depends="$(field Depends)"
for lib in libc6 libutf8proc2; do
  grep -Eq "(^|, )$lib( \\(>= [^)]+\\))?(,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Each file with its mode and owner, as dpkg-deb lists them.
listing="$(dpkg-deb -c "$deb")"
expect_file() {
  grep -Eq "^$2 root/root +[0-9]+ [0-9-]+ [0-9:]+ \\./$1\$" <<<"$listing" ||
    fail "no ./$1 with mode $2 owned by root:"$'\n'"$listing"
}
expect_file usr/bin/vesk-tui -rwxr-xr-x
expect_file usr/share/man/man1/vesk-tui.1.gz -rw-r--r--
expect_file usr/share/doc/vesk-tui/README.md -rw-r--r--
expect_file usr/share/doc/vesk-tui/copyright -rw-r--r--
expect_file usr/share/doc/vesk-tui/changelog.gz -rw-r--r--
others="$(grep -v '^d' <<<"$listing" | grep -Ev '\./usr/(bin/vesk-tui|share/man/man1/vesk-tui\.1\.gz|share/doc/vesk-tui/(README\.md|copyright|changelog\.gz))$' || true)"
[ -z "$others" ] || fail "files nobody asked for:"$'\n'"$others"

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
bin="$tree/usr/bin/vesk-tui"
if readelf -S "$bin" | grep -Eq '\.(symtab|debug_info)'; then fail "the binary is not stripped"; fi
out="$("$bin" --version)" || fail "--version exited $?"
[ "$out" = "vesk-tui $version" ] || fail "--version printed '$out'"
zcmp "$tree/usr/share/man/man1/vesk-tui.1.gz" "$root/doc/vesk-tui.1" || fail "the man page differs"
cmp "$tree/usr/share/doc/vesk-tui/README.md" "$root/README.md" || fail "the README differs"
head -n 1 "$tree/usr/share/doc/vesk-tui/copyright" |
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable format"
changelog_version="$(zcat "$tree/usr/share/doc/vesk-tui/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
[ "$changelog_version" = "$version" ] || fail "the changelog's newest entry is $changelog_version"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "deb_check: $(basename "$deb") holds what it should; Depends: $depends"
