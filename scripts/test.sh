#!/usr/bin/env bash
# Builds everything and runs every test: host (ctest), the host tests again in one process under
# ThreadSanitizer, user interface (type check, the layers' import rule, vitest), and the
# end-to-end tests against the real host, Chromium and a window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/node-tools.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
scripts/test-tsan.sh
(cd ui && npx tsc --noEmit && npx depcruise src --config .dependency-cruiser.cjs && npx vitest run --project unit --passWithNoTests && npx vitest run --project e2e)
