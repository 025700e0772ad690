# Sourced by the scripts that build nvx: nvx_install_packages PACKAGE... installs the
# Debian packages that are missing (with apt-get, through sudo when not root). Each
# apt-get call is bounded, so that an unreachable mirror fails the run instead of
# hanging it.
nvx_install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    [[ $(id -u) -ne 0 ]] && apt=(sudo "${apt[@]}")
    echo "== installing: ${missing[*]}"
    timeout 900 "${apt[@]}" update -qq &&
        timeout 1800 "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}
