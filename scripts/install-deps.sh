#!/usr/bin/env bash
# Installs the Debian packages that fotocull needs to build, test and run, when any is missing.
set -euo pipefail
packages=(build-essential cmake qt6-base-dev libjpeg62-turbo-dev googletest libgtest-dev
          libbenchmark-dev xvfb xauth libx11-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
