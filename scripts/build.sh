#!/usr/bin/env bash
# Configures and builds Quorvane into build/ (or $QUORVANE_BUILD_DIR), keeping what an
# earlier build left. QUORVANE_WERROR=ON turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${QUORVANE_BUILD_DIR:-build}"
werror="${QUORVANE_WERROR:-OFF}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR="$werror" >/dev/null
cmake --build "$build_dir" "$@"
