@echo off
rem Opens the champbinds profiles page in your browser. It ends by itself a minute after
rem the page is closed, or when this window is closed.
cd /d "%~dp0"
"%~dp0champbinds.exe" --edit
if errorlevel 1 pause
