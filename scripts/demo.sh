#!/usr/bin/env bash
# The demo: builds the plugin and arvfs, seeds a user registry with two saved
# sessions in a temporary config folder, and drives the plugin as a file
# manager would.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

build=build/release
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$config/arcavel-wfx"
cp demo/sessions.reg "$config/arcavel-wfx/registry.reg"
export XDG_CONFIG_HOME=$config
export ARCAVEL_REGISTRY_HKLM=$config/no-machine-wide-settings.reg

run() { echo; echo "\$ arvfs $*"; "$build/arvfs" "$@"; }
echo "Plugin: $build/arcavel.wfx (entry points: $(nm -D --defined-only "$build/arcavel.wfx" | grep -c ' Fs'))"
echo "Settings: $config/arcavel-wfx/registry.reg (two sessions: Office and Lab)"
run ls '\'
run ls /
run ls '\Nope'
