; NSIS script of Vigilor's Windows installer.
; Build: makensis -DVIGILOR_EXE=/abs/Vigilor.exe -DOUTFILE=/abs/Vigilor-setup.exe vigilor.nsi
; (relative paths start from this folder).
;
; Installs Vigilor.exe into Program Files\Vigilor and makes C:\ProgramData\Vigilor, the folder
; the shortcuts start it in (it keeps config.inf and RunLog.txt in its working directory), with
; modify rights for Users. Silent: Vigilor-setup.exe /S [/STARTUP=1] [/D=folder]; /STARTUP=1
; ticks the optional "Start with Windows" section (off by default), /STARTUP=0 unticks it.
; Uninstalling (uninstall.exe /S for silence) keeps config.inf and RunLog.txt and disables the
; board (Vigilor.exe /disable). A Vigilor started from this folder is closed before an upgrade or
; an uninstall with the board set to its longest timeout, and an upgrade starts it again (in a
; user's session only). An upgrade goes into the folder of
; the installed copy. The licence (the repository's LICENSE, MIT) is the first page.

Unicode true
; Vigilor.exe is a 64-bit program, so the installer is one too: it runs on every Windows that can
; run Vigilor, sees the 64-bit registry and Program Files without redirection, and runs on a
; Wine without 32-bit support.
Target amd64-unicode
SetCompressor /SOLID lzma
; The installed files get the time of installation, not of the build: the installer is then the
; same bytes whenever it is built from the same Vigilor.exe.
SetDateSave off
RequestExecutionLevel admin
ManifestDPIAware true

!ifndef VIGILOR_EXE
  !error "Pass the program: makensis -DVIGILOR_EXE=path/to/Vigilor.exe"
!endif
!ifndef OUTFILE
  !define OUTFILE "Vigilor-setup.exe"
!endif
; The version comes from the program's own version resource, which holds the project's version
; (major, minor, patch and a fourth part always 0): shown and registered as major.minor.patch.
!getdllversion "${VIGILOR_EXE}" VIGILOR_V_
!define VIGILOR_VERSION "${VIGILOR_V_1}.${VIGILOR_V_2}.${VIGILOR_V_3}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vigilor"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

Name "Vigilor"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vigilor"
; An upgrade finds the installed copy's folder here (the 64-bit view, as written below).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Vigilor ${VIGILOR_VERSION}"

VIProductVersion "${VIGILOR_VERSION}.${VIGILOR_V_4}"
VIAddVersionKey /LANG=0 "ProductName" "Vigilor"
VIAddVersionKey /LANG=0 "FileDescription" "Vigilor Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VIGILOR_VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VIGILOR_VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Vigilor"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 the Vigilor developers"

; The data folder: per machine, the same for every operator, writable by Users.
Var DataDir
; 1 when a Vigilor of this folder was running and was closed for the upgrade.
Var WasRunning

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "../../LICENSE"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
; The uninstaller's first page says what becomes of a board that is still wired up.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UnBoardWarning)"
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
LangString ClosingVigilor ${LANG_ENGLISH} "Closing the running Vigilor first..."
LangString ClosingVigilor ${LANG_SIMPCHINESE} "正在先关闭运行中的 Vigilor..."
LangString StillRunning ${LANG_ENGLISH} "Vigilor did not close within 10 seconds. Close it yourself, then press Retry."
LangString StillRunning ${LANG_SIMPCHINESE} "Vigilor 在 10 秒内没有关闭。请手动关闭它，然后按“重试”。"
LangString NotStartedInSession0 ${LANG_ENGLISH} "Vigilor is not started again here (session 0): it starts at the next logon."
LangString NotStartedInSession0 ${LANG_SIMPCHINESE} "不在此会话 (会话 0) 中重新启动 Vigilor: 下次登录时启动。"
LangString UnBoardDisabled ${LANG_ENGLISH} "The watchdog board was disabled: it resets nothing until Vigilor runs again."
LangString UnBoardDisabled ${LANG_SIMPCHINESE} "已关闭看门狗板: 重新运行 Vigilor 之前它不会重启电脑。"
LangString UnBoardNotFound ${LANG_ENGLISH} "No watchdog board was found to disable."
LangString UnBoardNotFound ${LANG_SIMPCHINESE} "没有找到可关闭的看门狗板。"
LangString UnBoardWarning ${LANG_ENGLISH} "Once Vigilor is gone nothing feeds the watchdog board: a board still wired to the reset pins resets this computer when its timeout runs out. Before uninstalling, unplug the board's USB cable or take its wires off the reset pins."
LangString UnBoardWarning ${LANG_SIMPCHINESE} "卸载 Vigilor 后不再有程序喂狗：仍接在复位针上的看门狗板会在超时后重启这台电脑。卸载之前，请拔下看门狗板的 USB 线，或把它的线从复位针上取下。"

; Closes every Vigilor started from $INSTDIR\Vigilor.exe and waits up to 10 s for each to end.
; It is asked with the registered message "Vigilor-close-for-upgrade": it sets the board to its
; longest timeout (1270 s) first, so the upgrade is never cut short by a reset, and ends without
; asking anything. A copy that does not answer it (one older than the message) gets WM_CLOSE, as
; its close button. Sets $WasRunning to 1 when one ran. Other copies (a Vigilor.zip unpacked
; elsewhere) are left alone. Uses $R0-$R6.
!macro CLOSE_VIGILOR un
Function ${un}CloseVigilor
  StrCpy $WasRunning 0
  again:
  StrCpy $R0 ""
  next_window:
  FindWindow $R0 "#32770" "" "" $R0
  StrCmp $R0 0 done
  System::Call 'user32::GetWindowThreadProcessId(p R0, *i .R1)'
  ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
  System::Call 'kernel32::OpenProcess(i 0x101000, i 0, i R1) p .R2'
  StrCmp $R2 0 next_window
  StrCpy $R4 ${NSIS_MAX_STRLEN}
  System::Call 'kernel32::QueryFullProcessImageNameW(p R2, i 0, w .R3, *i R4 R4) i .R5'
  ${If} $R5 <> 0
  ${AndIf} $R3 == "$INSTDIR\Vigilor.exe"
    DetailPrint "$(ClosingVigilor)"
    StrCpy $WasRunning 1
    System::Call 'user32::RegisterWindowMessageW(w "Vigilor-close-for-upgrade") i .R6'
    SendMessage $R0 $R6 0 0 $R6 /TIMEOUT=5000
    ${If} $R6 <> 1
      SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${EndIf}
    System::Call 'kernel32::WaitForSingleObject(p R2, i 10000) i .R5'
    System::Call 'kernel32::CloseHandle(p R2)'
    ${If} $R5 <> 0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY again
      ; Cancel (and a silent run): go on, this copy left running.
      Goto next_window
    ${EndIf}
    Goto again
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p R2)'
  Goto next_window
  done:
FunctionEnd
!macroend
!insertmacro CLOSE_VIGILOR ""
!insertmacro CLOSE_VIGILOR "un."

Section "!$(SecProgramName)" SecProgram
  SectionIn RO
  SetShellVarContext all
  StrCpy $DataDir "$APPDATA\Vigilor"
  ; The running copy lets go of Vigilor.exe and of the board before the new one is written.
  Call CloseVigilor

  SetOutPath "$INSTDIR"
  File "/oname=Vigilor.exe" "${VIGILOR_EXE}"
  File "/oname=LICENSE.txt" "../../LICENSE"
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

; After an upgrade, the Vigilor that was closed for it runs again, from its shortcut (so in the
; data folder), and arms the board again. Only in a user's session: an installer run by a
; deployment tool as SYSTEM in session 0 would start a copy there that no user sees or can close;
; the user's Vigilor starts again at the next logon (or by hand).
Function .onInstSuccess
  ${If} $WasRunning == 1
    System::Call 'kernel32::GetCurrentProcessId() i .R0'
    System::Call 'kernel32::ProcessIdToSessionId(i R0, *i .R1) i .R2'
    ${If} $R2 <> 0
    ${AndIf} $R1 == 0
      DetailPrint "$(NotStartedInSession0)"
      Return
    ${EndIf}
    SetShellVarContext all
    ExecShell "open" "$SMPROGRAMS\Vigilor.lnk"
  ${EndIf}
FunctionEnd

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
  ; Said in the details too, for a silent uninstall's log.
  DetailPrint "$(UnBoardWarning)"
  Call un.CloseVigilor
  ; Nothing feeds the board from now on: it is switched off, so that it never resets the machine
  ; by surprise. /disable writes its line in the data folder's RunLog.txt.
  SetOutPath "$APPDATA\Vigilor"
  ExecWait '"$INSTDIR\Vigilor.exe" /disable' $0
  ${If} $0 == 0
    DetailPrint "$(UnBoardDisabled)"
  ${Else}
    DetailPrint "$(UnBoardNotFound)"
  ${EndIf}
  SetOutPath "$TEMP"
  Delete "$SMPROGRAMS\Vigilor.lnk"
  Delete "$SMSTARTUP\Vigilor.lnk"
  Delete "$INSTDIR\Vigilor.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The operator's config.inf and RunLog.txt stay: the folder goes only when empty.
  RMDir "$APPDATA\Vigilor"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
