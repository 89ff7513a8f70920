@echo off
rem A branded installer: the vendor's icon, side picture and version
rem information (see build.sh).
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
"%VOKPACK%" create "%out%\branded-setup.exe" -m3 --strict --comment "%here%script.txt" ^
  --icon "%here%vendor.ico" --bitmap "%here%vendor.bmp" ^
  --version-info "CompanyName=Example Vendor" --version-info "ProductName=Example Vendor Tools" ^
  --version-info "FileDescription=Example Vendor Tools Setup" ^
  --version-info FileVersion=2.1.0.0 --version-info ProductVersion=2.1 ^
  --version-info "LegalCopyright=Copyright (C) 2024 Example Vendor" ^
  --version-info OriginalFilename=branded-setup.exe %sfx% -- .
set status=%errorlevel%
popd
if not %status%==0 exit /b %status%
echo built %out%\branded-setup.exe
