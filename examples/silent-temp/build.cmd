@echo off
rem A silent installer in temporary mode: extracts into a new temporary
rem folder, runs install.cmd there, waits for it and removes the folder.
rem usage: build.cmd [OUTPUT_FOLDER]   (VOKPACK, VOKSFX_MODULE: see ..\README.md)
setlocal
set "here=%~dp0"
set "out=%~f1"
if "%~1"=="" set "out=%CD%"
if not defined VOKPACK if exist "%here%..\..\vokpack.exe" set "VOKPACK=%here%..\..\vokpack.exe"
if not defined VOKPACK set "VOKPACK=vokpack.exe"
set sfx=--sfx
if defined VOKSFX_MODULE set sfx=--sfx "%VOKSFX_MODULE%"
if not exist "%here%files\" exit /b 1
pushd "%here%files"
"%VOKPACK%" create "%out%\silent-temp-setup.exe" -m3 --strict --comment "%here%script.txt" %sfx% -- .
set status=%errorlevel%
popd
if not %status%==0 exit /b %status%
echo built %out%\silent-temp-setup.exe
