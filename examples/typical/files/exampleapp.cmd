@echo off
rem Example App: a stand-in program that shows where it was installed.
echo Example App is installed in %~dp0
pause
