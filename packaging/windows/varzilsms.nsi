; The Windows installer of the program (NSIS 3, Unicode). scripts/windows
; fills a folder with the program, its DLLs, Qt's plugins and Persian texts
; and the guide, then runs
;   makensis -INPUTCHARSET UTF8 -DSTAGE=<folder> -DOUTFILE=<installer.exe>
;            -DVERSION=<version> packaging/windows/varzilsms.nsi
; The executable installed is the installed build: it keeps the database in
; %APPDATA%\varzilsms and reads relay.ini from %LOCALAPPDATA%\varzilsms, then
; from the program's folder. The uninstaller removes the program and its
; shortcuts and leaves the user's data folder where it is.
;
; Silent installation: varzilsms-setup.exe /S [/D=<folder>] (the desktop
; shortcut is made unless /NODESKTOP is given).

; A 64-bit installer: the program is 64-bit, and a Windows that runs it runs this.
Target amd64-unicode
!ifndef STAGE
  !error "STAGE (the folder to pack) is not given"
!endif
!ifndef OUTFILE
  !define OUTFILE "varzilsms-setup.exe"
!endif
!ifndef VERSION
  !define VERSION "0.1"
!endif
!define APPNAME "پیامک مدرسه"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\varzilsms"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

Name "${APPNAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\varzilsms"
InstallDirRegKey HKLM "${UNINSTKEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestDPIAware true
BrandingText "${APPNAME} ${VERSION}"

!define MUI_ICON "${STAGE}/varzilsms.ico"
!define MUI_UNICON "${STAGE}/varzilsms.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\varzilsms.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Farsi"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_FARSI} "ProductName" "${APPNAME}"
VIAddVersionKey /LANG=${LANG_FARSI} "FileDescription" "${APPNAME}"
VIAddVersionKey /LANG=${LANG_FARSI} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FARSI} "ProductVersion" "${VERSION}"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_RTLREADING "این برنامه به ویندوز ۶۴ بیتی نیاز دارد."
    Abort
  ${EndIf}
  SetRegView 64
  ; /NODESKTOP on the command line of a silent installation leaves the
  ; desktop shortcut out.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NODESKTOP" $1
  ${IfNot} ${Errors}
    SectionSetFlags 1 0
  ${EndIf}
FunctionEnd

Section "${APPNAME}" SecProgram
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ; Files of an earlier version that this one no longer has would stay
  ; behind and be loaded (an old plugin): the program's own folders go first.
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\sqldrivers"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\iconengines"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\guide"
  File /r "${STAGE}/*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${APPNAME}.lnk" "$INSTDIR\varzilsms.exe" "" "$INSTDIR\varzilsms.exe" 0

  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\varzilsms.exe"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" "$0"
SectionEnd

Section "میانبر روی میز کار" SecDesktop
  SetShellVarContext all
  CreateShortCut "$DESKTOP\${APPNAME}.lnk" "$INSTDIR\varzilsms.exe" "" "$INSTDIR\varzilsms.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "برنامه، راهنمای آن و کتابخانه هایی که به آن ها نیاز دارد."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "میانبری به نام «${APPNAME}» روی میز کار."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The user's data (%APPDATA%\varzilsms: the database with the roster, the
; queue and the history; relay.ini in %LOCALAPPDATA%\varzilsms) is not the
; installation's: it stays.
Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  Delete "$DESKTOP\${APPNAME}.lnk"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\sqldrivers"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\iconengines"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\translations"
  RMDir /r "$INSTDIR\guide"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\*.ico"
  Delete "$INSTDIR\varzilsms.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; A relay.ini or a database the office put beside the program stays, and
  ; so does the folder that holds it.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTKEY}"
SectionEnd
