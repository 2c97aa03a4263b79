// WinHTTP's functions, taken from the copy in the system folder, and what the *_winhttp.cpp
// files share around them. winhttp.dll is not one of Windows' known DLLs, so an import of it
// would be looked for beside the exe first: in a Downloads folder, whatever another download
// left there would run.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "util/result.h"
#include "util/unique_handle.h"

namespace http {

struct WinHttpApi {
  decltype(&::WinHttpAddRequestHeaders) AddRequestHeaders = nullptr;
  decltype(&::WinHttpCloseHandle) CloseHandle = nullptr;
  decltype(&::WinHttpConnect) Connect = nullptr;
  decltype(&::WinHttpCrackUrl) CrackUrl = nullptr;
  decltype(&::WinHttpOpen) Open = nullptr;
  decltype(&::WinHttpOpenRequest) OpenRequest = nullptr;
  decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable = nullptr;
  decltype(&::WinHttpQueryHeaders) QueryHeaders = nullptr;
  decltype(&::WinHttpReadData) ReadData = nullptr;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse = nullptr;
  decltype(&::WinHttpSendRequest) SendRequest = nullptr;
  decltype(&::WinHttpSetOption) SetOption = nullptr;
  decltype(&::WinHttpSetStatusCallback) SetStatusCallback = nullptr;
  decltype(&::WinHttpSetTimeouts) SetTimeouts = nullptr;
  std::string error;  // why WinHTTP could not be loaded; empty when it was
  // Its WebSocket calls (Windows 8 and later).
  decltype(&::WinHttpWebSocketCompleteUpgrade) WebSocketCompleteUpgrade = nullptr;
  decltype(&::WinHttpWebSocketSend) WebSocketSend = nullptr;
  decltype(&::WinHttpWebSocketReceive) WebSocketReceive = nullptr;
  decltype(&::WinHttpWebSocketClose) WebSocketClose = nullptr;
  std::string webSocketError;  // why they are not there; empty when they are
};

// Loaded once, on first use.
const WinHttpApi& winhttp();

inline void closeInternetHandle(HINTERNET handle) { winhttp().CloseHandle(handle); }

// Owns one WinHTTP handle (session, connection, request or WebSocket).
using InternetHandle = util::OwnedHandle<HINTERNET, closeInternetHandle>;

// "WinHttpSendRequest failed: The operation timed out", in WinHTTP's own words.
util::Error failure(const char* call);
util::Error failure(const char* call, unsigned long code);

}  // namespace http
