#!/usr/bin/env bash
# Builds Wine from Debian's source package with both x86 architectures in one 64-bit process
# (32-bit Windows programs run without any 32-bit Linux code) and installs it into
# CORVANA_WINE_HOME. tools/setup runs it only where the kernel cannot start 32-bit Linux programs,
# which Debian's 32-bit Wine needs. It takes half an hour on eight cores; the result is kept.
set -euo pipefail
home=${CORVANA_WINE_HOME:-/opt/corvana-wine}
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
work=$(mktemp -d /var/tmp/corvana-wine.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "setup: building Wine for 32-bit programs without 32-bit Linux support into $home" >&2

# The source package from Debian's own source lists, kept apart from the machine's apt settings.
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
  >"$work/sources.list"
apt_src=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=/dev/null
         -o Dir::State::lists="$work/lists" -o Dir::Cache="$work/cache")
apt-get "${apt_src[@]}" update -qq
(cd "$work" && apt-get "${apt_src[@]}" source -qq wine >/dev/null 2>&1)
src=$(find "$work" -maxdepth 1 -type d -name 'wine-*' | head -1)
[ -n "$src" ] || { echo "setup: the Wine source package could not be fetched" >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive $SUDO apt-get build-dep -y -qq "$src" >/dev/null
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix autoconf >/dev/null

# The files Debian's packaging generates before configuring (tables, protocol, icons).
cd "$src"
./debian/scripts/generate server/trace.generated make_requests
./debian/scripts/generate server/request.generated make_requests
./tools/make_unicode
./tools/make_requests
(cd dlls/dsound && ./make_fir)
(cd dlls/opengl32 && ./make_opengl)
(cd dlls/winevulkan && ./make_vulkan -x /usr/share/vulkan/registry/vk.xml)
ln -sf /usr/share/misc/config.sub tools
ln -sf /usr/share/misc/config.guess tools
while read -r from to; do
  ln -sf "$(realpath --relative-to="$(dirname "$to")" "$from")" "$to"
done <<'EOF'
dlls/user32/resources/oic_hand.svg dlls/display.drv16/oic_hand.svg
dlls/user32/resources/oic_bang.svg dlls/comctl32/idi_tt_warn_sm.svg
dlls/user32/resources/oic_note.svg dlls/comctl32/idi_tt_info_sm.svg
dlls/user32/resources/oic_hand.svg dlls/comctl32/idi_tt_error_sm.svg
dlls/shell32/resources/move.svg dlls/comctl32/idi_dragarrow.svg
dlls/shell32/resources/image.svg programs/regedit/bin.svg
dlls/shell32/resources/folder.svg programs/regedit/folder.svg
dlls/shell32/resources/document.svg programs/regedit/string.svg
dlls/shell32/resources/mycomputer.svg programs/regedit/computer.svg
dlls/shell32/resources/folder_open.svg programs/regedit/folderopen.svg
dlls/shell32/resources/window.svg programs/taskmgr/window.svg
dlls/shell32/resources/window.svg programs/taskmgr/windowsm.svg
dlls/shell32/resources/drive.svg dlls/comdlg32/hdisk.svg
dlls/shell32/resources/folder.svg dlls/comdlg32/folder.svg
dlls/shell32/resources/network.svg dlls/comdlg32/network.svg
dlls/shell32/resources/folder_open.svg dlls/comdlg32/folder2.svg
dlls/shell32/resources/disk_drive.svg dlls/comdlg32/floppy.svg
dlls/shell32/resources/optical_drive.svg dlls/comdlg32/cdrom.svg
EOF
# The source package keeps the images of the resources only as SVG and its fonts only as FontForge
# sources; draw the bitmaps, icons and cursors that the resource scripts name and make the fonts
# (what Debian's maintainer-mode build does).
python3 - <<'PY'
import os, re, subprocess
for d, _, files in os.walk('.'):
    for f in files:
        if not f.endswith('.rc'):
            continue
        text = open(os.path.join(d, f), encoding='utf-8', errors='replace').read()
        for m in re.finditer(r'([\w./-]+\.(?:ico|bmp|cur))\b', text, re.I):
            path = os.path.normpath(os.path.join(d, m.group(1)))
            svg = os.path.splitext(path)[0] + '.svg'
            if not os.path.exists(path) and os.path.exists(svg):
                subprocess.run(['perl', 'tools/buildimage', svg, path], check=True)
PY
(cd fonts && for f in *.sfd; do fontforge -script genttf.ff "$f" "${f%.sfd}.ttf" >/dev/null 2>&1; done)
autoreconf -f

# In the source folder, as Debian builds it (its generated version header is found beside its user).
./configure --prefix="$home" --enable-archs=i386,x86_64 --disable-tests \
  --with-gnutls --without-oss --without-sane --without-netapi --without-cups --without-gstreamer \
  --without-pulse --without-alsa --without-v4l2 --without-gphoto --without-krb5 --without-opencl \
  --without-pcap --without-usb --without-capi --without-sdl --without-udev --without-dbus >/dev/null
# A parallel build can reach a source before the headers it needs are generated; a second pass,
# with those headers made by then, finishes it.
make -j"$(nproc)" -k >/dev/null 2>&1 || make -j"$(nproc)" >/dev/null
$SUDO make install >/dev/null
$SUDO touch "$home/.corvana-built"
echo "setup: Wine built into $home" >&2
