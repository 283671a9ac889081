; NSIS script of Vigilor's Windows installer.
; Build: makensis -DVIGILOR_EXE=/abs/Vigilor.exe -DOUTFILE=/abs/Vigilor-setup.exe vigilor.nsi
; (relative paths start from this folder).
;
; Installs Vigilor.exe into Program Files\Vigilor and makes C:\ProgramData\Vigilor, the folder
; the shortcuts start it in (it keeps config.inf and RunLog.txt in its working directory), with
; modify rights for Users. Silent: Vigilor-setup.exe /S [/STARTUP=1] [/D=folder]; /STARTUP=1
; ticks the optional "Start with Windows" section (off by default), /STARTUP=0 unticks it.
; Uninstalling (uninstall.exe /S for silence) keeps config.inf and RunLog.txt.

Unicode true
; Vigilor.exe is a 64-bit program, so the installer is one too: it runs on every Windows that can
; run Vigilor, sees the 64-bit registry and Program Files without redirection, and runs on a
; Wine without 32-bit support.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!ifndef VIGILOR_EXE
  !error "Pass the program: makensis -DVIGILOR_EXE=path/to/Vigilor.exe"
!endif
!ifndef OUTFILE
  !define OUTFILE "Vigilor-setup.exe"
!endif
; The version comes from the program's own version resource.
!getdllversion "${VIGILOR_EXE}" VIGILOR_V_
!define VIGILOR_VERSION "${VIGILOR_V_1}.${VIGILOR_V_2}.${VIGILOR_V_3}.${VIGILOR_V_4}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vigilor"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

Name "Vigilor"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vigilor"
BrandingText "Vigilor ${VIGILOR_VERSION}"

VIProductVersion "${VIGILOR_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Vigilor"
VIAddVersionKey /LANG=0 "FileDescription" "Vigilor Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VIGILOR_VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VIGILOR_VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Vigilor"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 the Vigilor developers"

; The data folder: per machine, the same for every operator, writable by Users.
Var DataDir

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the default; Windows' UI language picks Chinese where it is Chinese.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString SecProgramName ${LANG_ENGLISH} "Vigilor"
LangString SecProgramName ${LANG_SIMPCHINESE} "Vigilor 看门狗程序"
LangString SecStartupName ${LANG_ENGLISH} "Start with Windows"
LangString SecStartupName ${LANG_SIMPCHINESE} "开机自动启动"
LangString AclFailed ${LANG_ENGLISH} "Could not give Users modify rights on $DataDir:"
LangString AclFailed ${LANG_SIMPCHINESE} "无法为 Users 组设置 $DataDir 的修改权限:"

Section "!$(SecProgramName)" SecProgram
  SectionIn RO
  SetShellVarContext all
  StrCpy $DataDir "$APPDATA\Vigilor"

  SetOutPath "$INSTDIR"
  File "/oname=Vigilor.exe" "${VIGILOR_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Users (S-1-5-32-545, named so in every language) may create, change and replace the files:
  ; Vigilor saves config.inf through a temporary file renamed over the old one.
  CreateDirectory "$DataDir"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$DataDir" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
  ${If} $0 != 0
    DetailPrint "$(AclFailed) $0"
  ${EndIf}

  ; A shortcut starts in $OUTDIR: the data folder.
  SetOutPath "$DataDir"
  CreateShortCut "$SMPROGRAMS\Vigilor.lnk" "$INSTDIR\Vigilor.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vigilor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VIGILOR_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vigilor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Vigilor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "$(SecStartupName)" SecStartup
  SetShellVarContext all
  StrCpy $DataDir "$APPDATA\Vigilor"
  SetOutPath "$DataDir"
  CreateShortCut "$SMSTARTUP\Vigilor.lnk" "$INSTDIR\Vigilor.exe"
SectionEnd

Function .onInit
  ; /STARTUP=1 ticks "Start with Windows", /STARTUP=0 unticks it (for /S above all).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/STARTUP=" $R1
  ${IfNot} ${Errors}
    ${If} $R1 == "1"
      !insertmacro SelectSection ${SecStartup}
    ${Else}
      !insertmacro UnselectSection ${SecStartup}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Vigilor.lnk"
  Delete "$SMSTARTUP\Vigilor.lnk"
  Delete "$INSTDIR\Vigilor.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The operator's config.inf and RunLog.txt stay: the folder goes only when empty.
  RMDir "$APPDATA\Vigilor"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
