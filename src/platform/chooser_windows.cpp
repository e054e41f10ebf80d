// The choosers on Windows: the common item dialog (IFileOpenDialog,
// IFileSaveDialog). Each dialog gets a thread of its own with a single-
// threaded COM apartment, whatever the caller's thread has set up, and is
// owned by the caller's window, which keeps painting on its own thread while
// the dialog holds it disabled. The cancel flag is looked at from a timer of
// the dialog's thread, which closes the dialog as a cancel.
#include "platform/chooser.h"

#include <objbase.h>
#include <shobjidl.h>

#include <system_error>
#include <thread>

#include "platform/chooser_program.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "platform/wide_windows.h"

namespace orvex::platform {

namespace {

using detail::narrow;
using detail::wide;

// A COM interface pointer released when it goes.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** out() { return &p; }
};

struct CoTaskText {
  wchar_t* p = nullptr;
  ~CoTaskText() { ::CoTaskMemFree(p); }
};

std::optional<std::string> file_system_path(IShellItem* item) {
  CoTaskText name;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name.p)) || !name.p) return std::nullopt;
  return narrow(name.p);
}

// The shell's item for an existing folder; none for anything else.
bool folder_item(const std::string& path, Com<IShellItem>& item) {
  if (path.empty()) return false;
  const DWORD attrs = ::GetFileAttributesW(detail::wide_path(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return SUCCEEDED(::SHCreateItemFromParsingName(detail::wide_path(path).c_str(), nullptr, IID_PPV_ARGS(item.out())));
}

// The dialog and the cancel flag of the dialog running on this thread, for the timer.
thread_local IFileDialog* shown_dialog = nullptr;
thread_local const std::atomic<bool>* shown_cancel = nullptr;

void CALLBACK look_at_cancel(HWND, UINT, UINT_PTR, DWORD) {
  if (shown_dialog && shown_cancel && shown_cancel->load(std::memory_order_acquire))
    (void)shown_dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

// "*.orv" and "*.ORV" name one kind on Windows, whose names ignore letter case.
std::wstring filter_spec(const std::vector<std::string>& patterns) {
  std::vector<std::wstring> kept;
  for (const std::string& p : patterns) {
    std::wstring w = wide(p);
    bool seen = false;
    for (const std::wstring& k : kept)
      seen = seen || ::CompareStringOrdinal(k.c_str(), int(k.size()), w.c_str(), int(w.size()), TRUE) == CSTR_EQUAL;
    if (!seen) kept.push_back(std::move(w));
  }
  std::wstring spec;
  for (const std::wstring& k : kept) {
    if (!spec.empty()) spec += L';';
    spec += k;
  }
  return spec;
}

// The extension of the first "*.ext" pattern, which a typed name without one gets.
std::wstring default_extension(const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns)
    if (p.size() > 2 && p.compare(0, 2, "*.") == 0 && p.find_first_of("*?", 2) == std::string::npos)
      return wide(p.substr(2));
  return {};
}

std::optional<std::vector<std::string>> show_dialog(const ChooserRequest& r, const std::atomic<bool>* cancel) {
  const bool save = r.mode == ChooserMode::Save;
  Com<IFileDialog> dialog;
  if (FAILED(::CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileDialog, reinterpret_cast<void**>(dialog.out()))))
    return std::nullopt;

  FILEOPENDIALOGOPTIONS options = 0;
  (void)dialog->GetOptions(&options);
  // Paths of the file system only (no library or phone), and the process's
  // current folder stays where it is.
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST;
  switch (r.mode) {
    case ChooserMode::OpenFile: options |= FOS_FILEMUSTEXIST; break;
    case ChooserMode::OpenFiles: options |= FOS_FILEMUSTEXIST | FOS_ALLOWMULTISELECT; break;
    case ChooserMode::Folder: options |= FOS_PICKFOLDERS; break;
    case ChooserMode::Save:
      if (r.confirm_overwrite) options |= FOS_OVERWRITEPROMPT;
      else options &= ~FILEOPENDIALOGOPTIONS(FOS_OVERWRITEPROMPT);
      break;
  }
  (void)dialog->SetOptions(options);
  if (!r.title.empty()) (void)dialog->SetTitle(wide(r.title).c_str());

  const std::wstring name = wide(r.filter_name), spec = filter_spec(r.patterns);
  if (r.mode != ChooserMode::Folder && !spec.empty()) {
    const COMDLG_FILTERSPEC filter{name.empty() ? spec.c_str() : name.c_str(), spec.c_str()};
    (void)dialog->SetFileTypes(1, &filter);
    (void)dialog->SetFileTypeIndex(1);
    if (save) {
      if (std::wstring ext = default_extension(r.patterns); !ext.empty()) (void)dialog->SetDefaultExtension(ext.c_str());
    }
  }

  // Where it starts: a folder, or for Save the proposed path (folder and name).
  Com<IShellItem> start;
  if (save && !r.start.empty()) {
    const std::string folder = parent_of_path(r.start);
    const std::string file = last_name_of_path(r.start);
    if (folder_item(folder, start)) (void)dialog->SetFolder(start.p);
    if (!file.empty()) (void)dialog->SetFileName(wide(file).c_str());
  } else if (folder_item(r.start, start)) {
    (void)dialog->SetFolder(start.p);
  }

  HWND owner = static_cast<HWND>(r.parent);
  if (owner && !::IsWindow(owner)) owner = nullptr;

  shown_dialog = dialog.p;
  shown_cancel = cancel;
  const UINT_PTR timer = cancel ? ::SetTimer(nullptr, 0, 50, look_at_cancel) : 0;
  const HRESULT shown = dialog->Show(owner);
  if (timer) ::KillTimer(nullptr, timer);
  shown_dialog = nullptr;
  shown_cancel = nullptr;
  // A cancel, the flag's close and a dialog that failed all choose nothing.
  if (FAILED(shown) || (cancel && cancel->load(std::memory_order_acquire))) return std::nullopt;

  std::vector<std::string> out;
  if (r.mode == ChooserMode::OpenFiles) {
    Com<IFileOpenDialog> open;
    Com<IShellItemArray> items;
    if (FAILED(dialog->QueryInterface(IID_PPV_ARGS(open.out()))) || FAILED(open->GetResults(items.out())))
      return std::nullopt;
    DWORD count = 0;
    (void)items->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      Com<IShellItem> item;
      if (FAILED(items->GetItemAt(i, item.out()))) continue;
      if (auto path = file_system_path(item.p)) out.push_back(std::move(*path));
    }
  } else {
    Com<IShellItem> item;
    if (FAILED(dialog->GetResult(item.out()))) return std::nullopt;
    if (auto path = file_system_path(item.p)) out.push_back(std::move(*path));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

Result<std::optional<std::vector<std::string>>> run_file_chooser(const ChooserRequest& request,
                                                                 const std::atomic<bool>* cancel) {
  if (auto standin = env_get("ORVEX_TEST_CHOOSER"); standin && !standin->empty()) {
    auto argv = chooser_command(request, *standin, "");
    return detail::run_chooser_program(*argv, request.mode, cancel);
  }
  std::optional<std::vector<std::string>> chosen;
  // Its own thread: a single-threaded apartment that no one else has set up
  // differently, pumping the dialog's messages, gone when the dialog is.
  try {
    std::thread dialog_thread([&] {
      const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      if (FAILED(init)) return;
      chosen = show_dialog(request, cancel);
      ::CoUninitialize();
    });
    dialog_thread.join();
  } catch (const std::system_error&) {
    // No thread for it: a dialog that cannot be shown chooses nothing.
  }
  return chosen;
}

}  // namespace orvex::platform
