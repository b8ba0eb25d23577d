#!/usr/bin/env bash
# Every file the builds link from and every program the builds and tests run belongs to a package
# that scripts/setup installs: one it names, one of their dependencies (recommends do not count),
# or the base system (essential and required packages). What is checked:
# - the absolute paths in the build folder's link lines, build rules and compile flags;
# - the libraries named by -l there, as the C++ compiler finds them;
# - what each given compiler with its flags would link (its "-###" plan), so the sanitizer and
#   fuzzer runtimes are checked without building them;
# - the programs the scripts and test scripts run.
# A file that is not there at all fails as well.
#   setup_packages_test.sh <repository> <build folder> <c++ compiler> ["<compiler> <link flags>" ...]
set -u
repo=${1:?repository}
build=${2:?build folder}
cxx=${3:?c++ compiler}
shift 3
programs=(bash flock timeout nm awk xvfb-run Xvfb xauth xdotool import convert lame)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The installed packages that scripts/setup brings: its own, the base system, and the first
# installed alternative of every dependency, following Depends and Pre-Depends.
"$repo/scripts/setup" --list > "$work/wanted" || { echo "scripts/setup --list failed"; exit 1; }
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}\n' \
    | awk -F'\t' '$1 ~ /^ii/' > "$work/installed"
awk -F'\t' '
    function bare(name) { sub(/ *\(.*/, "", name); sub(/:.*/, "", name); gsub(/ /, "", name); return name }
    function add(name) { if (!(name in chosen)) { chosen[name] = 1; queue[++last] = name } }
    FNR == NR { wanted[$1] = 1; next }
    {
        installed[$2] = 1; depends[$2] = $6
        if ($3 == "yes" || $4 == "required" || $2 == "apt") base[$2] = 1
        n = split($5, provided, ",")
        for (i = 1; i <= n; i++) if (bare(provided[i]) != "" && !(bare(provided[i]) in provider)) provider[bare(provided[i])] = $2
    }
    END {
        for (name in wanted) if (name in installed) add(name); else print "not installed: " name > "/dev/stderr"
        for (name in base) add(name)
        for (at = 1; at <= last; at++) {
            n = split(depends[queue[at]], groups, ",")
            for (i = 1; i <= n; i++) {
                m = split(groups[i], alternatives, /[|]/)
                for (j = 1; j <= m; j++) {
                    name = bare(alternatives[j])
                    if (name in installed) { add(name); break }
                    if (name in provider) { add(provider[name]); break }
                }
            }
        }
        for (name in chosen) print name
    }' "$work/wanted" "$work/installed" > "$work/allowed" 2> "$work/unwanted"

# The files that a compiler links for the -l words of a list (one word a line); a library it does
# not find stays a bare name, which fails below as missing.
libraries_of() {
    local library
    for library in $(grep -E '^-l' "$2" | sort -u); do
        "$1" -print-file-name="lib${library#-l}.so" | grep '^/' || "$1" -print-file-name="lib${library#-l}.a"
    done
}

# What the build uses.
{
    find "$build" -path "$build/Testing" -prune -o \( -name link.txt -o -name build.make -o -name flags.make \) -print0 \
        | xargs -0 cat | tr ' \t"=' '\n\n\n\n' | sed 's|^-[IL]/|/|' > "$work/words"
    grep -E '^/(usr|lib|lib64|bin|sbin|opt)/' "$work/words"
    libraries_of "$cxx" "$work/words"
    : > "$work/probe.o"
    for plan in "$@"; do
        read -r -a command <<< "$plan"
        "${command[@]}" -### "$work/probe.o" -o "$work/probe" 2>&1 | tail -n 1 | tr ' "=' '\n\n\n' > "$work/plan"
        grep -E '^/' "$work/plan" | grep -v "^$work/"
        libraries_of "${command[0]}" "$work/plan"
    done
    # A program counts as the one on the path outside /usr/local, which no package fills.
    for program in "${programs[@]}" "${@%% *}"; do
        which -a "$program" | grep -v '^/usr/local/' | head -n 1 | grep '^/' || echo "not on the path: $program" >&2
    done
} 2>> "$work/unwanted" | grep -v -e "^$repo/" -e "^$build/" | sort -u > "$work/used"

# Each path as dpkg knows it (merged /usr: /bin/x is also /usr/bin/x), and its owners.
status=0
while read -r path; do
    [ -e "$path" ] || { echo "missing: $path"; status=1; }
done < "$work/used"
while read -r path; do
    [ -e "$path" ] || continue
    real=$(readlink -f "$path")
    printf '%s\n%s\n' "$path" "$real"
    case "$real" in /usr/bin/* | /usr/sbin/* | /usr/lib/* | /usr/lib64/*) echo "${real#/usr}" ;; esac
done < "$work/used" | sort -u > "$work/queries"
mapfile -t queries < "$work/queries"
LC_ALL=C dpkg-query -S "${queries[@]}" 2> /dev/null | grep -v '^diversion' > "$work/owners"

while read -r path; do
    real=$(readlink -f "$path")
    owned=0
    for candidate in "$path" "$real" "${real#/usr}"; do
        while IFS= read -r line; do
            for package in $(echo "${line%: *}" | tr -d ' ' | tr ',' ' '); do
                grep -qx "${package%%:*}" "$work/allowed" && owned=1
            done
        done < <(grep -F ": $candidate" "$work/owners" | awk -v p="$candidate" 'substr($0, length($0) - length(p) + 1) == p')
    done
    if [ "$owned" -eq 0 ]; then
        echo "not from a package that scripts/setup installs: $path ($(grep -F ": $real" "$work/owners" | head -n 1 | cut -d: -f1))"
        status=1
    fi
done < <(while read -r path; do [ -e "$path" ] && echo "$path"; done < "$work/used")

if [ -s "$work/unwanted" ]; then cat "$work/unwanted"; status=1; fi
[ "$status" -eq 0 ] && echo "passed ($(wc -l < "$work/used") files and programs)"
exit $status
