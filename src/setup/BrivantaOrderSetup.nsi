; BrivantaOrderSetup.exe: the per-user installer of the Windows build, made by scripts/windows.sh
; from build-windows/dist (makensis -DDIST=<dist> -DVERSION=<a.b.c.d> -DOUTFILE=<exe>).
; It installs without administrator rights, silently with /S, into the user's local
; application data: Relvane.exe and BrivantaOrder\BrivantaOrder.exe side by side.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "BrivantaOrder"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Velbrook"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "BrivantaOrder"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "BrivantaOrder setup"
VIAddVersionKey "LegalCopyright" "Velbrook"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "BrivantaOrder"
    SetOutPath "$INSTDIR"
    File /r "${DIST}\*.*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
SectionEnd

; The shop's data folder (%APPDATA%\Velbrook\BrivantaOrder) stays.
Section "Uninstall"
    RMDir /r "$INSTDIR\BrivantaOrder"
    Delete "$INSTDIR\Relvane.exe"
    Delete "$INSTDIR\*.dll"
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\styles"
    RMDir /r "$INSTDIR\tls"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
