@echo off
rem Run by the installer once all files are in place (the Setup command).
echo Example App %DATE% %TIME% > "%~dp0installed.txt"
