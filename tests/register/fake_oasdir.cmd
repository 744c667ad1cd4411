@echo off
rem A stand-in for the OASYS directory tool (see fake_oasdir.sh).
if not exist "%~1" exit /b 1
type "%~1"
