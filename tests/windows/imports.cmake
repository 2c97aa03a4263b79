cmake_minimum_required(VERSION 3.20)
# Fails unless the exe EXE imports only Windows' known DLLs: any other DLL it imports would
# be looked for in the exe's own folder first. Run as cmake -DOBJDUMP=... -DEXE=... -P.
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
# ws2_32.dll: Winsock, for the profiles page's server (a known DLL, loaded from the system
# folder alone; it brings no window library with it).
set(allowed kernel32.dll msvcrt.dll ws2_32.dll)
set(imports)
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND imports "${name}")
  if(NOT name IN_LIST allowed)
    message(SEND_ERROR "${EXE} imports ${name}, which is not one of ${allowed}")
  endif()
endforeach()
message(STATUS "${EXE} imports: ${imports}")
