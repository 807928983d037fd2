#!/usr/bin/env bash
# Checks what the built KorvaneProConnector.exe carries: the version block,
# the manifest and the icon, and that it imports only system DLLs, none of
# which is user32 or gdi32 (a console program that loads them gets no logoff
# or shutdown events) or crypt32, which loads them and is delay-loaded.
set -euo pipefail
exe="$1"
version="$2"
fail=0
check() { if ! grep -qF -- "$2" <<<"$1"; then echo "missing: $2"; fail=1; fi; }

list=$(wrestool -l "$exe")
check "$list" "type=icon"
check "$list" "type=group_icon"
check "$list" "type=version"
check "$list" "--type=24"

# The version block's strings are UTF-16.
strings_block=$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n')
check "$strings_block" "Quelm"
check "$strings_block" "Korvane Pro for Android by Quelm"
check "$strings_block" "Korvane Pro Connector – ADB over Wi-Fi for Korvane Pro for Android by Quelm"
check "$strings_block" "KorvaneProConnector"
check "$strings_block" "KorvaneProConnector.exe"
check "$strings_block" "$version"

manifest=$(wrestool -x --raw --type=24 "$exe")
check "$manifest" 'name="Quelm.KorvanePro.Connector"'
check "$manifest" '<description>Korvane Pro Connector</description>'
check "$manifest" 'level="asInvoker"'
check "$manifest" '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'
check "$manifest" 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
check "$manifest" '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>'
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
          1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  check "$manifest" "supportedOS Id=\"{$os}\""
done

# An icon with several sizes.
icons=$(grep -c "type=icon " <<<"$list" || true)
if [ "$icons" -lt 3 ]; then echo "icon: only $icons sizes"; fail=1; fi

imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/{print tolower($3)}')
# crypt32 loads user32 and gdi32: it is delay-loaded, so only its name is there.
allowed="advapi32.dll bcrypt.dll iphlpapi.dll kernel32.dll msvcrt.dll mswsock.dll ws2_32.dll"
for dll in $imports; do
  case " $allowed " in *" $dll "*) ;; *) echo "unexpected import: $dll"; fail=1 ;; esac
done
if grep -qE '^(user32|gdi32|crypt32)\.dll$' <<<"$imports"; then echo "imports user32, gdi32 or crypt32"; fail=1; fi
if ! grep -qx "CRYPT32.dll" < <(strings "$exe"); then echo "no delay-loaded CRYPT32.dll"; fail=1; fi

# Nothing that Windows 7 lacks (functions that came with Windows 8 or later).
functions=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/{print $NF}')
for newer in GetSystemTimePreciseAsFileTime CreateFile2 GetCurrentThreadStackLimits WaitOnAddress \
             WakeByAddressSingle WakeByAddressAll SetThreadDescription GetThreadDescription GetOverlappedResultEx \
             PrefetchVirtualMemory SetProcessMitigationPolicy GetProcessMitigationPolicy CopyFile2 \
             CreateFileMappingFromApp MapViewOfFileFromApp GetPackageFamilyName GetFirmwareType \
             SetDefaultDllDirectories AddDllDirectory GetSystemFirmwareTable2 VirtualAlloc2; do
  if grep -qx "$newer" <<<"$functions"; then echo "needs a newer Windows than 7: $newer"; fail=1; fi
done
if [ "$(wc -l <<<"$functions")" -lt 50 ]; then echo "could not read the import table"; fail=1; fi

[ "$fail" -eq 0 ] && echo "resources, manifest and imports as expected"
exit "$fail"
