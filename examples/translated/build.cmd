@echo off
rem Two translated installers of the same files: German, and Hebrew laid
rem out right to left, each with the complete translation shipped with vokpack.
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
call :one de
if errorlevel 1 goto failed
call :one he
if errorlevel 1 goto failed
popd
exit /b 0

:one
"%VOKPACK%" create "%out%\translated-setup-%1.exe" -m3 --strict ^
  --comment "%here%script-%1.txt" %sfx% --language %1 -- .
if errorlevel 1 exit /b 1
echo built %out%\translated-setup-%1.exe
exit /b 0

:failed
popd
exit /b 1
