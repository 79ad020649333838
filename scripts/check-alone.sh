#!/usr/bin/env bash
# Compiles alone (syntax only) every source file that a build compiles inside
# a unit (library, editor, test and benchmark files, cmake/Quenlow.cmake) and
# that changed since a base commit: inside a unit a file that does not include
# what it uses still compiles when an earlier file of the unit brings the
# header, and fails in a build that compiles it alone (the project's default
# configuration compiles every test file alone). A file that includes a
# header whose own #include lines were cut since the base is compiled too (it
# may have used what the header brought), through any chain of headers.
#
# Each file takes the command of its unit in the first build folder that
# compiles it (its include folders, definitions and options), with
# -fsyntax-only, run from that folder through the build's compiler launcher:
# the compiler cache serves a file whose text and headers it has seen. The
# commands make a ninja file in each build's alone-check folder, so that the
# check runs in parallel, goes on past a failure and, run again, compiles
# only what changed since.
#
# The base: QUENLOW_ALONE_SINCE (a commit, or "all" for every file); by
# default the newest tag reachable from HEAD, else the first parent of the
# newest merge commit (on main, the state before the last branch was merged;
# on a branch, main before the last merge it started from), else the parent
# of HEAD (a history without merges), else every file (HEAD is the first
# commit). A shallow clone (CI's) is first deepened from its remote until it
# holds that base; when it cannot be, only the changes not yet committed are
# checked, and the check says so.
#
# Silent when every file compiles alone; otherwise prints each failing
# compile and exits 1.
#
# Usage: scripts/check-alone.sh BUILD_DIR...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
[ $# -ge 1 ] || { echo "usage: scripts/check-alone.sh BUILD_DIR..." >&2; exit 2; }

# The newest tag, else the newest merge's first parent, else HEAD's parent,
# as far as the history at hand reaches; empty when it holds none of them.
find_base() {
  local tag merge
  tag="$(git describe --tags --abbrev=0 HEAD 2>/dev/null || true)"
  if [ -n "$tag" ]; then echo "$tag"; return; fi
  merge="$(git rev-list --merges -n 1 HEAD 2>/dev/null || true)"
  if [ -n "$merge" ] && git rev-parse --verify -q "$merge^1^{commit}" >/dev/null; then
    echo "$merge^1"
    return
  fi
  if git rev-parse --verify -q "HEAD^1^{commit}" >/dev/null; then echo "HEAD^1"; fi
}

since="${QUENLOW_ALONE_SINCE:-}"
if [ -n "$since" ]; then
  if [ "$since" != all ] && ! git rev-parse --verify -q "$since^{commit}" >/dev/null; then
    echo "check-alone: QUENLOW_ALONE_SINCE=$since names no commit here" >&2
    exit 2
  fi
elif [ "$(git rev-parse --is-shallow-repository)" = true ]; then
  # A shallow clone's oldest commits look like first commits: its history is
  # deepened (a few commits, then more) until it holds a merge or the whole
  # history, and the base is taken from what it then holds.
  remote="$(git remote | grep -x origin || git remote | head -n 1 || true)"
  for depth in 1 8 64; do
    since="$(find_base)"
    case "$since" in "" | HEAD^1) ;; *) break ;; esac
    [ "$(git rev-parse --is-shallow-repository)" = true ] && [ -n "$remote" ] || break
    GIT_TERMINAL_PROMPT=0 timeout 120 git fetch --quiet --no-tags --deepen="$depth" "$remote" \
      >/dev/null 2>&1 || break
  done
  since="$(find_base)"
  if [ -z "$since" ]; then
    echo "check-alone: a shallow clone whose history could not be deepened; only the changes" \
      "not committed are checked (QUENLOW_ALONE_SINCE names a base)" >&2
    since=HEAD
  fi
else
  since="$(find_base)"
  [ -n "$since" ] || since=all
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
folders=()
for f in src post app cli tests bench fuzz; do
  [ -d "$f" ] && folders+=("$f")
done

# The files to compile alone, by their path from the root ("*": every file).
if [ "$since" = all ]; then
  echo '*' >"$work/wanted"
else
  { git diff --name-only --no-renames --diff-filter=d "$since" -- "${folders[@]}"
    git ls-files --others --exclude-standard -- "${folders[@]}"; } | sort -u >"$work/changed"
  grep -E '\.(cpp|cc|c)$' "$work/changed" >"$work/wanted" || true
  # Headers that include less than at the base, and every file that includes
  # one of them directly or through other headers.
  : >"$work/thinned"
  while IFS= read -r h; do
    case "$h" in *.h | *.hpp) ;; *) continue ;; esac
    if git diff "$since" -- "$h" | grep -qE '^-[[:space:]]*#[[:space:]]*include'; then echo "$h" >>"$work/thinned"; fi
  done <"$work/changed"
  if [ -s "$work/thinned" ]; then
    find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) |
      sort >"$work/files"
    grep -rHoE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.c' \
      '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "${folders[@]}" >"$work/includes" || true
    # An include names a file beside the includer, from the root, or from src/.
    awk -v thinned="$work/thinned" -v files="$work/files" '
      function dir(p) { sub(/\/[^\/]*$/, "", p); return p }
      BEGIN {
        while ((getline f < files) > 0) exists[f] = 1
        while ((getline t < thinned) > 0) { reached[t] = 1; queue[++tail] = t }
      }
      {
        at = index($0, ":"); from = substr($0, 1, at - 1); name = substr($0, at + 1)
        sub(/^[^"]*"/, "", name); sub(/".*$/, "", name)
        to = ""
        if ((dir(from) "/" name) in exists) to = dir(from) "/" name
        else if (name in exists) to = name
        else if (("src/" name) in exists) to = "src/" name
        if (to != "") users[to] = users[to] SUBSEP from
      }
      END {
        for (head = 1; head <= tail; ++head) {
          n = split(users[queue[head]], list, SUBSEP)
          for (i = 2; i <= n; ++i) {
            if (list[i] in reached) continue
            reached[list[i]] = 1
            if (list[i] ~ /\.(h|hpp)$/) queue[++tail] = list[i]; else print list[i]
          }
        }
      }' "$work/includes" >>"$work/wanted"
    sort -u -o "$work/wanted" "$work/wanted"
  fi
fi

# The unit files of each build, their files and their commands.
: >"$work/seen"
builds=()
for build in "$@"; do
  build="$(cd "$build" && pwd)"
  builds+=("$build")
  launcher="$(sed -n 's/^QUENLOW_CCACHE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
  case "$launcher" in *NOTFOUND* | "") launcher="" ;; esac
  # compile_commands.json as CMake writes it: one "directory", "command" and
  # "file" line per entry, the command's text escaped for JSON, the directory
  # the build's top folder (Ninja's). A unit names each of its files by its
  # path from the unit's folder. The unit's "-o OBJECT -c UNIT" becomes a
  # syntax check of the file that writes the file's dependency list, so that
  # ninja knows its headers. The ninja file is run from the build's folder,
  # as the compiler names the headers from there (the compiler cache makes
  # the paths under the clone relative).
  awk -v root="$root" -v launcher="$launcher" -v wantedList="$work/wanted" -v seenList="$work/seen" '
    function normal(p,    n, part, i, k, stack, r) {
      n = split(p, part, "/"); k = 0
      for (i = 1; i <= n; ++i) {
        if (part[i] == "" || part[i] == ".") continue
        if (part[i] == "..") { if (k > 0) --k; continue }
        stack[++k] = part[i]
      }
      r = ""
      for (i = 1; i <= k; ++i) r = r "/" stack[i]
      return r
    }
    BEGIN {
      while ((getline w < wantedList) > 0) wanted[w] = 1
      while ((getline w < seenList) > 0) seen[w] = 1
    }
    /^  "directory": "/ { d = $0; sub(/^  "directory": "/, "", d); sub(/",?$/, "", d) }
    /^  "command": "/ {
      c = $0; sub(/^  "command": "/, "", c); sub(/",?$/, "", c)
      gsub(/\\\\/, "\001", c); gsub(/\\"/, "\"", c); gsub(/\001/, "\\", c)
    }
    /^  "file": "/ {
      unit = $0; sub(/^  "file": "/, "", unit); sub(/",?$/, "", unit)
      if (unit !~ /_units\/unit_[0-9]+\.cpp$/) next
      udir = unit; sub(/\/[^\/]*$/, "", udir)
      while ((getline line < unit) > 0) {
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"[^"]+\.(cpp|cc|c)"[ \t]*$/) continue
        rel = line; sub(/^[^"]*"/, "", rel); sub(/".*$/, "", rel)
        file = normal(rel ~ /^\// ? rel : udir "/" rel)
        if (index(file, root "/") != 1) continue
        file = substr(file, length(root) + 2)
        if (file in seen || !("*" in wanted || file in wanted)) continue
        seen[file] = 1
        print file >> seenList
        stamp = file; gsub(/[\/.]/, "_", stamp); stamp = "alone-check/" stamp ".stamp"
        cmd = c
        sub(/ -o [^ ]+ -c [^ ]+$/, "", cmd)
        cmd = cmd " -fsyntax-only -MD -MF " stamp ".d -MT " stamp " " root "/" file
        if (launcher != "") cmd = launcher " " cmd
        gsub(/\$/, "$$", cmd)
        printf "build %s: alone %s/%s\n  dir = %s\n  cmd = %s\n", stamp, root, file, d, cmd
      }
      close(unit)
    }' "$build/compile_commands.json" >"$work/edges.${#builds[@]}"
done

# Each build's files in a ninja file of its own folder (build/alone-check),
# its log there too; ninja's progress is kept back, a failing compile is
# printed whole.
status=0
for n in "${!builds[@]}"; do
  edges="$work/edges.$((n + 1))"
  [ -s "$edges" ] || continue
  build="${builds[$n]}"
  mkdir -p "$build/alone-check"
  {
    echo "builddir = alone-check"
    echo "rule alone"
    echo "  command = (cd \$dir && \$cmd) && touch \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "  description = alone \$in"
    cat "$edges"
  } >"$build/alone-check/build.ninja"
  if ! ninja -C "$build" -f alone-check/build.ninja -k 0 -j "${QUENLOW_ALONE_JOBS:-$(nproc)}" >"$work/log" 2>&1; then
    grep -vE '^\[[0-9]+/[0-9]+\] alone |^ninja: (Entering|Leaving) directory' "$work/log" >&2 || true
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "check-alone: a file does not compile alone; include what it uses (see above)" >&2
  exit 1
fi
