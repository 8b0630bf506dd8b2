#!/usr/bin/env bash
# Installs with apt-get whatever this Debian machine lacks to build and test both
# builds; does nothing when everything is there already.
set -euo pipefail

packages=(
  cmake make g++ googletest libgtest-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth fonts-ipafont-gothic locales
  fdupes libxxhash-dev
  # pomiruka-scan --cache keeps digests in SQLite
  libsqlite3-dev
  python3
  # scripts/package.sh: the zip, and the Debian package with its Depends
  zip unzip dpkg-dev file
  # the packaging checks read the installed man page with groff
  groff-base
  # the packaging checks build the tree with clang too
  clang
  # scripts/screenshots.sh
  imagemagick
  # the clone tests make file systems in image files and loop-mount them
  btrfs-progs xfsprogs e2fsprogs util-linux mount
  # the acts' tests see one folder through a FUSE view of it, and through union views
  bindfs mergerfs unionfs-fuse
  # the dry-run tests link on exFAT through FUSE, which has no hard links
  exfat-fuse exfatprogs
  # the trash tests read the trash as the desktops' tools do: trash-list and
  # trash-restore, gio trash with its trash service on a private session bus
  trash-cli libglib2.0-bin gvfs dbus-daemon
  # the acts' tests keep files with named streams on NTFS through ntfs-3g
  ntfs-3g
  # the walk's tests of trash and system names on a vfat image, which ignores case
  dosfstools
  # the leftovers' tests end a run between the steps of an act (inject=...:signal=KILL)
  strace
  # the tests of folders other users write: the screen a name draws (tmux),
  # a system call slowed down while the other user acts (strace), a change
  # made the moment a file is opened (inotifywait)
  tmux strace inotify-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Wine runs under a Japanese locale: without it Japanese is drawn as boxes and
# file names outside ASCII cannot be opened.
need_locale=0
locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' || need_locale=1
# Wine draws the caption buttons with the Marlett font. Only that file is taken
# from fonts-wine, whose Tahoma would otherwise hide the Japanese font; the
# Wine scripts copy it into each prefix, since this Wine reads no fonts from
# its own data folder.
caption_font=/usr/local/share/pomiruka/marlett.ttf
need_font=0
[ -s "$caption_font" ] || need_font=1
[ ${#missing[@]} -eq 0 ] && [ $need_locale -eq 0 ] && [ $need_font -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}), the ja_JP.UTF-8 locale or $caption_font;" \
    "run as root to install them" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Recommends stay out: fonts-wine among them would hide the Japanese font.
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $need_locale -eq 1 ]; then
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
if [ $need_font -eq 1 ]; then
  work=$(mktemp -d)
  download() { (cd "$work" && apt-get download -qq -o APT::Sandbox::User=root fonts-wine); }
  download || { apt-get update -qq && download; }
  dpkg-deb --fsys-tarfile "$work"/fonts-wine_*.deb |
    tar -x -C "$work" ./usr/share/wine/fonts/marlett.ttf ./usr/share/doc/fonts-wine/copyright
  install -D -m 644 "$work/usr/share/doc/fonts-wine/copyright" "${caption_font%.ttf}.copyright"
  install -D -m 644 "$work/usr/share/wine/fonts/marlett.ttf" "$caption_font"
  rm -rf "$work"
fi
