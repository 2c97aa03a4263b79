// The one owner of a Windows handle: kernel handles (process, thread, pipe, job, event,
// snapshot) and, with their own closing call, WinHTTP's.
// Used by the *_win32.cpp and *_winhttp.cpp files only.
#pragma once

#include <windows.h>

#include <utility>

namespace util {

// Owns one handle, released by `Close`; a null handle owns nothing.
template <typename Handle, void (*Close)(Handle)>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(Handle handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) Close(handle_);
    handle_ = nullptr;
  }

 private:
  Handle handle_ = nullptr;
};

inline void closeKernelHandle(HANDLE handle) { ::CloseHandle(handle); }

// Owns one kernel handle. Calls that fail with INVALID_HANDLE_VALUE (CreateFile, a snapshot)
// give an empty one.
class UniqueHandle : public OwnedHandle<HANDLE, closeKernelHandle> {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle)
      : OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
};

}  // namespace util
