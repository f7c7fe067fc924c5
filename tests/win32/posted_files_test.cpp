// The paths read from the objects a page posts beside a web message. No
// WebView2 runs under Wine: the collection and its File objects are made
// here, with the interfaces of the pinned SDK.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/posted_files.hpp"

namespace {

// A COM object of one interface, with a fixed reference count (it lives on
// the test's stack).
template <class Interface, const IID& Iid>
class Fixed : public Interface {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
};

// A dropped File as WebView2 hands it over; a null path fails the call.
class File final : public Fixed<ICoreWebView2File, IID_ICoreWebView2File> {
 public:
  explicit File(const wchar_t* path) : path_(path ? path : L""), fails_(!path) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* value) override {
    *value = nullptr;
    if (fails_) return E_FAIL;
    auto* s = static_cast<wchar_t*>(::CoTaskMemAlloc((path_.size() + 1) * sizeof(wchar_t)));
    std::copy(path_.begin(), path_.end(), s);
    s[path_.size()] = L'\0';
    *value = s;
    return S_OK;
  }

 private:
  std::wstring path_;
  bool fails_;
};

// Anything else a page might post (a FileSystemHandle, say).
class Other final : public Fixed<IUnknown, IID_IUnknown> {};

class Objects final : public Fixed<ICoreWebView2ObjectCollectionView, IID_ICoreWebView2ObjectCollectionView> {
 public:
  explicit Objects(std::vector<IUnknown*> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    *value = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
    if (index >= items_.size()) return E_INVALIDARG;
    *value = items_[index];
    if (*value) (*value)->AddRef();
    return S_OK;
  }

 private:
  std::vector<IUnknown*> items_;
};

TEST(PostedFiles, EachObjectGivesItsPathOrNothing) {
  File png(L"C:\\图片\\a b.png");
  File astral(L"D:\\\U0001D49C.svg");
  File empty(L"");
  File failing(nullptr);
  Other other;
  Objects objects({&png, nullptr, &other, &astral, &empty, &failing});
  const std::vector<std::optional<std::string>> want = {"C:\\图片\\a b.png",        std::nullopt, std::nullopt,
                                                        "D:\\\xF0\x9D\x92\x9C.svg", std::nullopt, std::nullopt};
  EXPECT_EQ(vesk::win32::postedFilePaths(&objects), want);
  EXPECT_TRUE(vesk::win32::postedFilePaths(nullptr).empty());
}

}  // namespace
