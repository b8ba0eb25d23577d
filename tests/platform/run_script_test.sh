#!/usr/bin/env bash
# scripts/run on a first start: the demo library is written and becomes the library location only
# when the user has none stored. Stops before starting the program (ORVEL_RUN_PREPARE_ONLY).
#   run_script_test.sh <repository> <build folder>
set -u
repo=${1:?repository}
build=${2:?build folder}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

run() {
    HOME="$1" XDG_DATA_HOME="" ORVEL_RUN_PREPARE_ONLY=1 ORVEL_BUILD_DIR="$build" bash "$repo/scripts/run" > "$1/run.log" 2>&1 \
        || { cat "$1/run.log"; fail "scripts/run failed"; }
}

settings_of() { echo "$1/.config/Keyloom/ORVEL.settings"; }

# A fresh home: the library is written and stored.
fresh="$work/fresh"; mkdir -p "$fresh"
run "$fresh"
demo="$fresh/.local/share/Orvel/demo-library"
[ -f "$demo/Demo Pads/samples_data.json" ] || fail "no demo library in $demo"
grep -q "samplesRoot" "$(settings_of "$fresh")" || fail "no library location stored"
grep -q "val=\"$demo\"" "$(settings_of "$fresh")" || { cat "$(settings_of "$fresh")"; fail "the stored location is not the demo library"; }
grep -q "$demo" "$fresh/run.log" || { cat "$fresh/run.log"; fail "the run does not say where the demo library is"; }
grep -qF "Library location set to the demo library: $demo " "$fresh/run.log" \
    || { cat "$fresh/run.log"; fail "the run does not say that the demo library became the location"; }

# A home whose settings name another folder: that folder stays.
own="$work/own"; mkdir -p "$own/Music/Samples" "$(dirname "$(settings_of "$own")")"
cat > "$(settings_of "$own")" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="samplesRoot" val="$own/Music/Samples"/>
</PROPERTIES>
XML
before=$(cat "$(settings_of "$own")")
run "$own"
[ "$(cat "$(settings_of "$own")")" = "$before" ] || { cat "$(settings_of "$own")"; fail "the user's library location changed"; }
! grep -q "Library location set" "$own/run.log" || { cat "$own/run.log"; fail "the run claims to have set the location"; }
[ -d "$own/.local/share/Orvel/demo-library/Demo Keys" ] || fail "no demo library written for the second home"

# XDG_DATA_HOME moves the demo library.
xdg="$work/xdg"; mkdir -p "$xdg"
HOME="$xdg" XDG_DATA_HOME="$xdg/data" ORVEL_RUN_PREPARE_ONLY=1 ORVEL_BUILD_DIR="$build" bash "$repo/scripts/run" > /dev/null 2>&1 || fail "scripts/run failed with XDG_DATA_HOME"
[ -d "$xdg/data/Orvel/demo-library/Demo Plucks" ] || fail "XDG_DATA_HOME not followed"
# The tool itself refuses an option in place of the folder, and writes nothing.
(cd "$work" && "$build/tools/orvel_demo_library" --help > /dev/null 2>&1); status=$?
[ "$status" -eq 2 ] || fail "orvel_demo_library --help exited $status"
[ ! -e "$work/--help" ] || fail "orvel_demo_library took --help for a folder"
echo "passed"
