// COM references and WebView2 callback objects, for the Win32 shell.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace vesk::win32 {

// A COM reference released at the end of its scope.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com& operator=(Com o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    *this = Com();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }
  static Com adopt(T* p) {
    if (p) p->AddRef();
    Com c;
    c.p_ = p;
    return c;
  }

 private:
  T* p_ = nullptr;
};

// A WebView2 callback object around a function.
template <class Interface, const IID& Iid, class... Args>
class Callback final : public Interface {
 public:
  explicit Callback(std::function<HRESULT(Args...)> f) : f_(std::move(f)) {}
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> f_;
};

template <class Interface, const IID& Iid, class... Args>
Com<Interface> callback(std::type_identity_t<std::function<HRESULT(Args...)>> f) {
  Com<Interface> c;
  *c.put() = new Callback<Interface, Iid, Args...>(std::move(f));
  return c;
}

// A string the callee allocated with CoTaskMemAlloc, taken over and freed.
inline std::wstring takeString(LPWSTR s) {
  std::wstring out = s ? s : L"";
  if (s) ::CoTaskMemFree(s);
  return out;
}

}  // namespace vesk::win32
