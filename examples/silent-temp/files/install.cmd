@echo off
rem Runs inside the temporary folder the installer made; the installer
rem waits for it and then removes that folder with everything in it.
rem Its arguments are the installer's own command line.
if not exist "%APPDATA%\Example Tool" mkdir "%APPDATA%\Example Tool"
copy /y "%~dp0tool.cfg" "%APPDATA%\Example Tool\tool.cfg" >nul
echo installed from %~dp0 with arguments: %* > "%APPDATA%\Example Tool\install.log"
