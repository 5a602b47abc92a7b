# Sourced first by every script in this folder: strict mode, the repository's
# root, the build parallelism and `install_packages`, which installs Debian
# packages only when they are missing (the build's own list without arguments).
# Each script then picks its own build folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VORLO_JOBS:-$(nproc)}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

install_packages() {
  bash "$root/scripts/install-deps.sh" "$@"
}
