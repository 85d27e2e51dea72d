#!/usr/bin/env bash
# Holds every name in runtime/, profile/, tui/, tests/ and bench/ to the one naming rule
# of .clang-tidy (readability-identifier-naming, run by clang-tidy over every source):
#   scripts/naming.sh          lists each name that breaks the rule; exits 1 when there is one
#   scripts/naming.sh --fix    renames them all, in their declarations and every use, then
#                              lays out the files it changed with clang-format
# The sources are read through a compilation database of their own (build-naming/), made
# with clang and the fuzz targets on, so that every source is in it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VESK_NAMING_JOBS:-$(nproc)}"

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *)
    echo "usage: $0 [--fix]" >&2
    exit 2
    ;;
esac

"$root/scripts/setup.sh" test

# Renames that clang-tidy 14 cannot make, made here before it reads the sources: a name
# whose rule-keeping spelling is taken (a macro, the public overload of a function), and
# the uses of a type alias or of a using-enum, which it leaves under their old name. Each
# is a file ("" for every source) and a sed expression (-E) run on it.
explicit_renames=(
  '' 's/\bStdout\b/standardOutput/g'         # "stdout" is a macro
  '' 's/\bsaveProfile\b/SaveProfileThrough/g' # SaveProfile is the public one
  '' 's/\bwriteOutcome\b/SaveOutcome/g'       # WriteOutcome is cli's function
  tui/diff.cpp 's/\bafter_\b/contextAfter/g' # after is a parameter there
  tests/CMakeLists.txt 's/\bnoSuchKeyName\b/NoSuchKeyName/g' # the error a misspelt key gives
  '' 's/\btokenKind\b/TokenKind/g'           # named by a using-enum
  '' 's/\bpieceMaker\b/PieceMaker/g'         # type aliases, from here on
  '' 's/\bcontentWriter\b/ContentWriter/g'
  '' 's/\bphaseClock\b/PhaseClock/g'
  '' 's/\bsaveForm\b/SaveForm/g'
  bench/save_backup_bench.cpp 's/\bclock_\b/Clock/g'
  tui/save.cpp 's/\bclock\b/Clock/g'
  tests/profile/profile_test.cpp 's/\b(using )?list( = |\{)/\1List\2/g; s/\b(using )?map( = |\{)/\1Map\2/g'
)

# The sources, as git knows them (new files not yet added too).
sources() {
  (cd "$root" && git ls-files -z --cached --others --exclude-standard -- \
    'runtime/*.cpp' 'runtime/*.h' 'profile/*.cpp' 'profile/*.h' 'tui/*.cpp' 'tui/*.h' \
    'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
}

build="$root/build-naming"
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVESK_FUZZ=ON >/dev/null
# The parts are compiled against views of the tree made of links into it; read through
# them, one header would be two files to the fixer. The views only hide headers, so the
# whole tree finds the same ones.
mkdir -p "$build/database"
sed -E "s#-I[^ \"]*/(runtime|profile|tui)/view( |\")#-I$root\\2#g" \
  "$build/compile_commands.json" >"$build/database/compile_commands.json"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
parts="^$root/(runtime|profile|tui|tests|bench)/"

if [ "$fix" -eq 1 ]; then
  (cd "$root" && sources | xargs -0 md5sum) >"$work/before"
  for ((i = 0; i < ${#explicit_renames[@]}; i += 2)); do
    file="${explicit_renames[i]}" expression="${explicit_renames[i + 1]}"
    if [ -n "$file" ]; then
      if [ -f "$root/$file" ]; then sed -i -E "$expression" "$root/$file"; fi
    else
      (cd "$root" && sources | xargs -0 sed -i -E "$expression")
    fi
  done
fi

tidy=(run-clang-tidy-14 -p "$build/database" -j "$jobs" -quiet -header-filter "$parts")
if [ "$fix" -eq 1 ]; then
  # Each source's fixes are exported and applied once, together: a header that many
  # sources include is renamed once, not once per source.
  tidy+=(-export-fixes "$work/fixes/fixes.yaml")
  mkdir -p "$work/fixes"
fi
rc=0
"${tidy[@]}" "$parts" >"$work/out" 2>"$work/err" || rc=$?

# A header's names are reported by every source that includes it: each once.
sed 's/\x1b\[[0-9;]*m//g' "$work/out" | grep -E '^/.*: (warning|error): ' | sort -u >"$work/found" || true
grep -E '\[readability-identifier-naming\]$' "$work/found" >"$work/names" || true
grep -E ': error: ' "$work/found" >"$work/errors" || true
if [ -s "$work/errors" ]; then
  echo "naming: clang cannot compile these, so their names are not all read:" >&2
  cat "$work/errors" >&2
  exit 1
fi
if [ "$rc" -ne 0 ]; then
  cat "$work/err" >&2
  echo "naming: clang-tidy failed" >&2
  exit 1
fi

if [ "$fix" -eq 0 ]; then
  if [ -s "$work/names" ]; then
    sed "s#^$root/##" "$work/names"
    echo "naming: $(wc -l <"$work/names") names break the rule of .clang-tidy (scripts/naming.sh --fix renames them)"
    exit 1
  fi
  echo "naming: every name keeps the rule"
  exit 0
fi

if [ -s "$work/fixes/fixes.yaml" ]; then
  # clang-tidy 14 also puts the new name of a class where one of its methods' lambdas uses
  # a member through the captured this; a replacement is kept only where it replaces the
  # old name itself.
  python3 - "$work/fixes/fixes.yaml" "$work/renames" <<'PY'
import re, sys, yaml
path = sys.argv[1]
with open(path) as f:
    fixes = yaml.safe_load(f)
files, dropped, renames = {}, 0, {}
for d in fixes.get("Diagnostics") or []:
    message = d["DiagnosticMessage"]
    old = re.search(r"'([^']+)'", message["Message"]).group(1).encode()
    kept = []
    for r in message.get("Replacements") or []:
        if r["FilePath"] not in files:
            with open(r["FilePath"], "rb") as f:
                files[r["FilePath"]] = f.read()
        if files[r["FilePath"]][r["Offset"]:r["Offset"] + r["Length"]] == old:
            kept.append(r)
            renames[old.decode()] = r["ReplacementText"]
        else:
            dropped += 1
    message["Replacements"] = kept
with open(path, "w") as f:
    yaml.safe_dump(fixes, f)
with open(sys.argv[2], "w") as f:
    f.writelines(f"{old} {new}\n" for old, new in sorted(renames.items()))
print(f"naming: {dropped} replacements dropped that would not replace the old name")
PY
  clang-apply-replacements-14 "$work/fixes"
fi

# The comments, and the names in backquotes in the documents, still spell a renamed name
# the old way: they are given the new one too. Only a name that is no word (a capital
# letter or a digit after its first letter) and that the code no longer uses for anything
# else, so that prose and another thing of the same name are left as they are.
if [ -s "$work/renames" ]; then
  (sources && printf '%s\0' ARCHITECTURE.md README.md bench/README.md) >"$work/paths"
  python3 - "$root" "$work/renames" "$work/paths" <<'PY'
import os, re, sys
root, renames = sys.argv[1], dict(l.split() for l in open(sys.argv[2]))
listed = open(sys.argv[3]).read().split("\0")
paths = [p for p in listed if p and os.path.exists(os.path.join(root, p))]
texts = {p: open(os.path.join(root, p), encoding="utf-8").read() for p in paths}
comment = re.compile(r"//.*$", re.M)
code = " ".join(comment.sub("", t) for p, t in texts.items() if not p.endswith(".md"))
used = set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", code))
names = {o: n for o, n in renames.items() if re.search(r"^.+[A-Z0-9]", o) and o not in used}
if names:
    word = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(map(re.escape, names)) + r")(?![A-Za-z0-9_])")
    inner = lambda m: word.sub(lambda w: names[w.group(1)], m.group(0))
    for p, t in texts.items():
        new = re.sub(r"`[^`\n]+`", inner, t) if p.endswith(".md") else comment.sub(inner, t)
        if new != t:
            with open(os.path.join(root, p), "w", encoding="utf-8") as f:
                f.write(new)
PY
fi
(cd "$root" && sources | xargs -0 md5sum) >"$work/after"
changed=()
while IFS= read -r f; do changed+=("$root/$f"); done < <(
  diff "$work/before" "$work/after" | sed -n 's/^> [0-9a-f]*  //p')
if [ ${#changed[@]} -gt 0 ]; then
  clang-format -i "${changed[@]}"
fi
echo "naming: renamed in ${#changed[@]} files; scripts/naming.sh checks the result"
if grep 'cannot be fixed' "$work/names" | sed "s#^$root/##" | grep .; then
  echo "naming: clang-tidy cannot rename those: give each its name in explicit_renames" >&2
  exit 1
fi
