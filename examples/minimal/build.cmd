@echo off
rem The smallest installer: the files of files\, no script.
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
"%VOKPACK%" create "%out%\minimal-setup.exe" -m3 %sfx% -- .
set status=%errorlevel%
popd
if not %status%==0 exit /b %status%
echo built %out%\minimal-setup.exe
