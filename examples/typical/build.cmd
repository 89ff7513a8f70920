@echo off
rem A typical installer: title, HTML text, destination, licence, shortcuts
rem and a setup program, from script.txt.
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
"%VOKPACK%" create "%out%\typical-setup.exe" -m3 --strict --comment "%here%script.txt" %sfx% -- .
set status=%errorlevel%
popd
if not %status%==0 exit /b %status%
echo built %out%\typical-setup.exe
