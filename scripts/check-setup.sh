#!/usr/bin/env bash
# Proves that a configured build depends only on what scripts/setup.sh installs.
#
# Usage: scripts/check-setup.sh BUILD_DIR
#
# Every tool, package configuration, include folder and library that CMake found
# (the PATH and FILEPATH entries of BUILD_DIR/CMakeCache.txt) must come from a
# Debian package that setup.sh installs itself: one it lists, or a hard
# dependency (Depends or Pre-Depends, followed recursively; never Recommends or
# Suggests) of one it lists. setup.sh installs with --no-install-recommends, so
# anything else that happens to be on this machine is absent on a fresh one.
# Entries left NOTFOUND are optional finds that did not fail the configuration
# and need no package.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: check-setup.sh BUILD_DIR}"
cache="$build/CMakeCache.txt"
if [ ! -f "$cache" ]; then
  echo "check-setup: $cache not found: configure the build first" >&2
  exit 2
fi

# The packages setup.sh lists: the words of its packages=( ... ) array.
mapfile -t listed < <(sed -n '/^packages=(/,/^)/p' "$root/scripts/setup.sh" |
  sed -e 's/#.*//' -e 's/packages=(//' -e 's/)//' | tr -s ' \t' '\n' | sed '/^$/d')
if [ ${#listed[@]} -eq 0 ]; then
  echo "check-setup: no package list found in scripts/setup.sh" >&2
  exit 2
fi

# Everything setup.sh brings in: the listed packages and their hard
# dependencies. An alternative "a | b" is resolved as apt does on a fresh
# machine: the first alternative, through the installed package that provides
# it when it is a virtual name; a later one only when the first cannot be had.
closure_file="$(mktemp)"
trap 'rm -f "$closure_file"' EXIT
dpkg-query -W -f='${Package}\t${Status}\t${Pre-Depends}\t${Depends}\t${Provides}\n' |
  awk -F'\t' -v seeds="${listed[*]}" '
    function bare(word) {
      sub(/^[ \t]+/, "", word); sub(/[ \t(].*$/, "", word); sub(/:.*$/, "", word)
      return word
    }
    $2 ~ /install ok installed/ {
      installed[$1] = 1
      deps[$1] = $3 ", " $4
      n = split($5, provided, ",")
      for (i = 1; i <= n; i++) {
        v = bare(provided[i])
        if (v != "" && !(v in provider)) provider[v] = $1
      }
    }
    function resolve(name) {
      if (name in installed) return name
      if (name in provider) return provider[name]
      return ""
    }
    END {
      top = 0
      n = split(seeds, s, " ")
      for (i = 1; i <= n; i++) { stack[++top] = s[i]; want[s[i]] = 1 }
      while (top > 0) {
        p = stack[top--]
        if (p in seen) continue
        seen[p] = 1
        print p
        g = split(deps[p], groups, ",")
        for (j = 1; j <= g; j++) {
          if (groups[j] ~ /^[ \t]*$/) continue
          a = split(groups[j], alts, "|")
          chosen = ""
          for (k = 1; k <= a && chosen == ""; k++) chosen = resolve(bare(alts[k]))
          if (chosen != "" && !(chosen in seen)) stack[++top] = chosen
        }
      }
    }' >"$closure_file"
declare -A provided_by_setup=()
while read -r p; do provided_by_setup["$p"]=1; done <"$closure_file"

# The packages that own each path the finds name, asked of dpkg once for all
# of them (a query per path read the whole file database each time). dpkg
# records some files under their pre-merge names (/lib instead of /usr/lib).
entries=()
while IFS= read -r line; do entries+=("$line"); done < <(grep -E '^[A-Za-z0-9_.+-]+:(PATH|FILEPATH)=' "$cache")
declare -A owned_by=()
mapfile -t queried < <(
  for line in "${entries[@]}"; do
    value="${line#*=}"
    [[ "$value" == /* && -e "$value" ]] || continue
    for p in "$value" "$(readlink -f "$value")" "$value"/*Config.cmake "$value"/*-config.cmake; do
      [ -e "$p" ] || continue
      echo "$p"
      [[ "$p" =~ ^/usr/(lib|lib64|bin|sbin)/ ]] && echo "${p#/usr}"
    done
  done | sort -u)
if [ ${#queried[@]} -gt 0 ]; then
  while IFS= read -r line; do
    path="${line##*: }"
    owned_by["$path"]="${line%: *}"
  done < <(dpkg-query -S "${queried[@]}" 2>/dev/null | grep -v '^diversion by ' || true)
fi
owners() {
  local path="$1" out
  out="${owned_by[$path]:-}"
  if [ -z "$out" ] && [[ "$path" =~ ^/usr/(lib|lib64|bin|sbin)/ ]]; then
    out="${owned_by[${path#/usr}]:-}"
  fi
  echo "$out" | tr ',' '\n' | sed -e 's/^ *//' -e 's/:.*$//' -e '/^$/d'
}

# Folders that hold files of nearly every package say nothing about one find.
generic_folder() {
  case "$1" in
    / | /usr | /usr/include | /usr/lib | /usr/lib/*-linux-gnu | /usr/lib64 | /usr/bin | /usr/sbin | /usr/share | \
      /usr/local | /usr/local/*) return 0 ;;
  esac
  return 1
}

failures=0
checked=0
while IFS= read -r line; do
  entry="${line%%:*}"
  value="${line#*=}"
  case "$entry" in
    CMAKE_INSTALL_* | CMAKE_*_BINARY_DIR | CMAKE_*_SOURCE_DIR) continue ;;  # settings, not finds
  esac
  [[ "$value" == *-NOTFOUND || -z "$value" ]] && continue
  [[ "$value" == /* ]] || continue
  [[ "$value" == "$root"/* || "$value" == "$root" ]] && continue
  path="$value"
  # A package configuration folder: judge it by the configuration file that
  # the find read, since several packages may put files into one folder.
  if [ -d "$path" ] && [[ "$entry" == *_DIR ]]; then
    name="${entry%_DIR}"
    lower="$(echo "$name" | tr '[:upper:]' '[:lower:]')"
    for candidate in "$path/${name}Config.cmake" "$path/${lower}-config.cmake"; do
      if [ -f "$candidate" ]; then path="$candidate"; break; fi
    done
  fi
  if [ -d "$path" ] && generic_folder "$path"; then continue; fi
  if [ ! -e "$path" ]; then
    echo "check-setup: $entry=$value does not exist" >&2
    failures=$((failures + 1))
    continue
  fi
  mapfile -t pkgs < <({ owners "$path"; owners "$(readlink -f "$path")"; } | sort -u)
  checked=$((checked + 1))
  if [ ${#pkgs[@]} -eq 0 ]; then
    echo "check-setup: $entry=$value belongs to no Debian package (installed by hand?)" >&2
    failures=$((failures + 1))
    continue
  fi
  ok=0
  for p in "${pkgs[@]}"; do
    if [ -n "${provided_by_setup[$p]:-}" ]; then ok=1; break; fi
  done
  if [ "$ok" -eq 0 ]; then
    echo "check-setup: $entry=$value comes from ${pkgs[*]}, which scripts/setup.sh does not install" >&2
    failures=$((failures + 1))
  fi
done < <(printf '%s\n' "${entries[@]}")

if [ "$failures" -gt 0 ]; then
  echo "check-setup: $failures found path(s) not installed by scripts/setup.sh" >&2
  exit 1
fi
echo "check-setup: $checked found paths, all installed by scripts/setup.sh (${#listed[@]} packages listed)"
