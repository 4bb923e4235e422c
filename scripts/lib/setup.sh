# Sourced by scripts/run and scripts/test: installs what is missing, idempotently.
set -euo pipefail

tavo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tavo_build="$tavo_root/build"

tavo_install_packages() {
  local wanted missing=()
  while read -r wanted; do
    [[ -z "$wanted" || "$wanted" == \#* ]] && continue
    # Node and npm may come from elsewhere than Debian; what matters is that they run.
    if [[ "$wanted" == nodejs ]] && command -v node >/dev/null; then continue; fi
    if [[ "$wanted" == npm ]] && command -v npm >/dev/null; then continue; fi
    dpkg-query -W -f='${Status}' "$wanted" 2>/dev/null | grep -q 'install ok installed' || missing+=("$wanted")
  done < "$tavo_root/scripts/lib/packages"
  if ((${#missing[@]})); then
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

tavo_configure_and_build() {
  cmake -S "$tavo_root" -B "$tavo_build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$tavo_build" --parallel "$(nproc)"
}
