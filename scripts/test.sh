#!/usr/bin/env bash
# Sets up, builds from scratch and runs every test headless.
# QUORVANE_WERROR=ON turns warnings into errors and QUORVANE_FORMAT_CHECK=ON fails on any
# file clang-format would change; both are on under CI.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

if [ "${CI:-}" = "true" ]; then
    : "${QUORVANE_WERROR:=ON}" "${QUORVANE_FORMAT_CHECK:=ON}"
fi
if [ "${QUORVANE_FORMAT_CHECK:-OFF}" = "ON" ]; then
    git ls-files '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror
fi

build_dir="${QUORVANE_BUILD_DIR:-build}"
rm -rf "$build_dir"
QUORVANE_BUILD_DIR="$build_dir" QUORVANE_WERROR="${QUORVANE_WERROR:-OFF}" bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j2
