#!/usr/bin/env bash
# Runs a window test program on a virtual display of its own. Exits 77 (skipped) without xvfb-run.
#   run_under_xvfb.sh <program> [gtest arguments]
set -u
if ! command -v xvfb-run > /dev/null 2>&1; then
    echo "skipped: xvfb-run not found"
    exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x900x24" "$@"
