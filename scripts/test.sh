#!/usr/bin/env bash
# Sets up, builds from scratch and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# CI is the gate for formatting too.
if [ "${CI:-}" = "true" ]; then
    git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror
fi

build_dir="${QUORVANE_BUILD_DIR:-build}"
rm -rf "$build_dir"
QUORVANE_BUILD_DIR="$build_dir" bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j2
