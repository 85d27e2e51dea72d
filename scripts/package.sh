#!/usr/bin/env bash
# Builds the Debian package from the debian/ folder, in a copy of the source tree inside
# the build folder, so that neither the tree nor its parent folder gets anything from the
# build:
#   scripts/package.sh [OUT_DIR]   (default build-deb)
# leaves vesk-tui_<version>_<arch>.deb, its -dbgsym package, the .changes and the
# .buildinfo in OUT_DIR, and prints the path of the .changes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build-deb}" && cd "${1:-$root/build-deb}" && pwd)"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
arch="$(dpkg --print-architecture)"

src="$out/vesk-tui-$version"
rm -rf "$src" "$out"/vesk-tui_"$version"* "$out"/vesk-tui-dbgsym_"$version"*
mkdir -p "$src"
# The files of the tree that git does not ignore, as they stand (uncommitted changes
# included): no build folder, and nothing an earlier build left in debian/.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -C "$src" -xf -
(cd "$src" && dpkg-buildpackage -us -uc -j"${VESK_PACKAGE_JOBS:-$(nproc)}" >"$out/build.log" 2>&1) || {
  tail -n 40 "$out/build.log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
echo "$out/vesk-tui_${version}_${arch}.changes"
