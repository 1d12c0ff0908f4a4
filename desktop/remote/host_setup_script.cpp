#include "desktop/remote/host_setup_script.hpp"

namespace vesk::desktop::remote {

namespace {

// Every command the script runs reads /dev/null: in `sh -s` mode standard input is the script
// itself. Version output is boiled down by sed to digits before the shell looks at it, and
// /etc/os-release is read with sed, never sourced. Package managers and sudo are run by their
// fixed paths only.
constexpr std::string_view kScript =
    R"script(# Sent over the already authenticated SSH connection and run by sh; nothing of it is kept on the host.
# Standard output carries only the setup result; credentials are never read from standard input.
LC_ALL=C
export LC_ALL

tool_state() {
  tool=$1 want_major=$2 want_minor=$3
  shift 3
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo missing
    return
  fi
  if ! output=$("$tool" "$@" </dev/null 2>/dev/null); then
    echo unavailable
    return
  fi
  version=$(printf '%s\n' "$output" | sed -n '1{s/^[^0-9]*//;s/^\([0-9]\{1,3\}\)\.\([0-9]\{1,3\}\).*$/\1 \2/p;}')
  case $version in
    [0-9]*' '[0-9]*) ;;
    *) echo unavailable; return ;;
  esac
  major=${version% *}
  minor=${version#* }
  if [ "$major" -gt "$want_major" ] || { [ "$major" -eq "$want_major" ] && [ "$minor" -ge "$want_minor" ]; }; then
    echo ready
  else
    echo outdated
  fi
}

inspect_tools() {
  git_state=$(tool_state git 2 25 --version)
  if command -v gh >/dev/null 2>&1; then gh_state=ready; else gh_state=missing; fi
}

os_value() {
  sed -n "/^$1=/{s/^$1=//;s/\"//g;p;q;}" /etc/os-release
}

has_word() {
  case $os_words in
    *" $1 "*) return 0 ;;
  esac
  return 1
}

pick_manager() {
  name=$1
  shift
  for program in "$@"; do
    if [ -x "$program" ]; then
      manager=$name manager_program=$program
      return
    fi
  done
}

detect_manager() {
  manager=none manager_program=
  if [ ! -r /etc/os-release ] || [ -e /run/ostree-booted ]; then return; fi
  os_words=" $(os_value ID) $(os_value ID_LIKE) "
  if has_word alpine; then
    pick_manager apk /sbin/apk /usr/sbin/apk
  elif has_word arch || has_word manjaro || has_word endeavouros; then
    pick_manager pacman /usr/bin/pacman
  elif has_word opensuse || has_word opensuse-leap || has_word opensuse-tumbleweed || has_word suse || has_word sles; then
    pick_manager zypper /usr/bin/zypper
  elif has_word debian || has_word ubuntu; then
    pick_manager apt /usr/bin/apt-get
  elif has_word fedora || has_word rhel || has_word centos || has_word rocky || has_word almalinux || has_word amzn || has_word ol; then
    pick_manager dnf /usr/bin/dnf /usr/bin/dnf5
    if [ "$manager" = none ]; then pick_manager yum /usr/bin/yum; fi
  fi
}

detect_privilege() {
  privilege=manual
  if [ "$manager" = none ]; then return; fi
  if [ "$(id -u)" = 0 ]; then
    privilege=root
  elif [ -x /usr/bin/sudo ]; then
    if /usr/bin/sudo -n /usr/bin/true </dev/null >/dev/null 2>&1; then
      privilege=sudo
    else
      privilege=sudo_prompt
    fi
  fi
}

as_admin() {
  case $privilege in
    root) "$@" ;;
    sudo|sudo_prompt)
      if [ "$mode" = install_interactive ]; then
        /usr/bin/sudo -- "$@"
      else
        /usr/bin/sudo -n -- "$@"
      fi ;;
    *) return 1 ;;
  esac
}

install_packages() {
  case $manager in
    apt)
      as_admin /usr/bin/env DEBIAN_FRONTEND=noninteractive "$manager_program" -o Acquire::Retries=1 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20 -o APT::Update::Error-Mode=any update &&
        as_admin /usr/bin/env DEBIAN_FRONTEND=noninteractive "$manager_program" -o DPkg::Lock::Timeout=15 -o Acquire::Retries=1 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20 --no-install-recommends -y install "$@" ;;
    dnf|yum) as_admin "$manager_program" -y install "$@" ;;
    pacman) as_admin "$manager_program" -S --needed --noconfirm "$@" ;;
    zypper) as_admin "$manager_program" --non-interactive install --no-recommends "$@" ;;
    apk) as_admin "$manager_program" update && as_admin "$manager_program" add --no-progress "$@" ;;
    *) return 1 ;;
  esac
}

mode=${1-}
if [ "$#" -gt 0 ]; then shift; fi
inspect_tools
detect_manager
detect_privilege
result=checked
case $mode in
  check) ;;
  install|install_interactive)
    taken=
    for package in "$@"; do
      case $package in
        git) state=$git_state ;;
        gh) state=$gh_state ;;
        *) exit 2 ;;
      esac
      case $state in
        missing|outdated) taken="$taken $package" ;;
      esac
    done
    if [ -n "$taken" ]; then
      if [ "$privilege" = manual ] || { [ "$privilege" = sudo_prompt ] && [ "$mode" = install ]; }; then
        result=manual_required
      else
        # The words are only ever "git" and "gh".
        set -- $taken
        if [ "$mode" = install_interactive ]; then
          printf 'Preparing the host with %s. If sudo asks, type the host account password.\n' "$manager"
          if install_packages "$@" </dev/null; then result=installed; else result=install_failed; fi
        elif install_packages "$@" </dev/null >/dev/null 2>&1; then
          result=installed
        else
          result=install_failed
        fi
        inspect_tools
      fi
    fi ;;
  *) exit 2 ;;
esac
if [ "$mode" = install_interactive ]; then
  case $result in
    install_failed|manual_required) exit 1 ;;
  esac
  exit 0
fi
printf '\nVESK_HOST_SETUP_V3 %s %s %s %s %s\n' "$git_state" "$gh_state" "$manager" "$privilege" "$result"
exit 0
)script";

}  // namespace

std::string_view host_setup_script() {
  return kScript;
}

}  // namespace vesk::desktop::remote
