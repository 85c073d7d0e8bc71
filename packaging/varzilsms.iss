; The Windows installer of the program (Inno Setup 6). It packs the folder
; made by the README's Windows recipe:
;   cmake --install build --prefix stage     (varzilsms.exe, guide\)
;   windeployqt ... stage\varzilsms.exe       (Qt, its plugins, qt_fa.qm)
;   the DLLs of libcurl, libzip, ICU, libsodium beside it
; and is compiled from the repository's top folder with
;   iscc packaging\varzilsms.iss              (or /DStage=<folder> for another)
; into build\varzilsms-setup-<version>.exe. The executable installed is the
; installed build: it keeps the database in %APPDATA%\varzilsms and reads
; relay.ini from %LOCALAPPDATA%\varzilsms, then from the program's folder.
; Uninstalling leaves the user's data where it is.
; Not built or tried on the machine this repository is tested on.

#ifndef Stage
  #define Stage "..\stage"
#endif
#define AppVersion "0.1"
#define AppName "پیامک مدرسه"

[Setup]
AppId={{6F2B9C41-7D35-4E8A-B1C2-5A9D0E3F7C18}
AppName={#AppName}
AppVersion={#AppVersion}
AppVerName={#AppName} {#AppVersion}
DefaultDirName={autopf}\varzilsms
DefaultGroupName={#AppName}
DisableProgramGroupPage=yes
UninstallDisplayIcon={app}\varzilsms.exe
OutputDir=..\build
OutputBaseFilename=varzilsms-setup-{#AppVersion}
Compression=lzma2
SolidCompression=yes
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
PrivilegesRequired=admin

[Languages]
Name: "english"; MessagesFile: "compiler:Default.isl"

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; GroupDescription: "{cm:AdditionalIcons}"

[Files]
Source: "{#Stage}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{group}\{#AppName}"; Filename: "{app}\varzilsms.exe"
Name: "{autodesktop}\{#AppName}"; Filename: "{app}\varzilsms.exe"; Tasks: desktopicon

[Run]
Filename: "{app}\varzilsms.exe"; Description: "{cm:LaunchProgram,{#AppName}}"; Flags: nowait postinstall skipifsilent
