#!/usr/bin/env bash
# The VST3 module exports its entry points and nothing else.
#   vst3_exports_test.sh <Orvel.so>
set -u
module=${1:?VST3 module}
expected=$'GetPluginFactory\nModuleEntry\nModuleExit'

exports=$(nm -D --defined-only "$module" | awk '{ print $3 }' | sort)
if [ "$exports" != "$expected" ]; then
    echo "the module exports:"; echo "$exports" | head -n 40; exit 1
fi
echo "passed"
