@echo off
echo Example Vendor Tools 2.1
