// The skin registry: the list of skins, the selected skin, the preview, and the
// shown colours, behind one read-write lock.
#include <mutex>
#include <shared_mutex>

#include "platform/system.h"
#include "skin/skin.h"
#include "util/fault.h"
#include "util/utf8.h"

namespace orvex::skin {

// Increased by each change to a registry bound to it, so a reader can compare it with the last
// value it saw. The first build in ensure() does not increase it.
std::atomic<std::uint64_t> SKIN_GENERATION{1};

struct SkinRegistry::State {
  SkinRegistryConfig config;
  // A reference to a counter owned elsewhere, which must outlive the registry.
  std::atomic<std::uint64_t>& generation;
  std::shared_mutex lock;
  // Guarded by lock.
  bool built = false;
  bool failed = false;
  // Skins are shared and const: a change replaces the pointer, never the object, so a SkinRef
  // already handed out stays valid after its skin is removed.
  std::vector<SkinRef> skins;
  SkinRef selected;
  SkinRef preview;
  SkinColors shown;

  State(SkinRegistryConfig c, std::atomic<std::uint64_t>& g) : config(std::move(c)), generation(g) {}

  // The caller must hold the lock. Returns the first match in list order, or null.
  SkinRef find(std::string_view id) const {
    for (const auto& s : skins)
      if (s->id == id) return s;
    return nullptr;
  }
  // Needs a selected skin, which ensure() provides. Call it after changing preview or selected,
  // since current_skin_colors() hands out this copy without looking at either.
  void refresh_shown() { shown = (preview ? preview : selected)->colors; }
  void bump() { generation.fetch_add(1, std::memory_order_acq_rel); }
  void check_usable() const {
    if (failed) internal_fault("the skin registry was left broken by an earlier failure");
  }
};

namespace {

// Holds the write lock for one change; a change that unwinds by an exception
// leaves the registry marked as broken, since its fields may be half updated.
class WriteGuard {
 public:
  explicit WriteGuard(SkinRegistry::State& s) : s_(s), lock_(s.lock), exceptions_(std::uncaught_exceptions()) {
    s_.check_usable();
  }
  ~WriteGuard() {
    // Compares counts rather than testing for any exception, so a change made while another
    // exception is already unwinding is not taken for a failed one. The body runs before the
    // members are destroyed, so the lock is still held here.
    if (std::uncaught_exceptions() > exceptions_) s_.failed = true;
  }

 private:
  SkinRegistry::State& s_;
  std::unique_lock<std::shared_mutex> lock_;
  int exceptions_;
};

class ReadGuard {
 public:
  // The check comes after locking because failed is guarded by the lock.
  explicit ReadGuard(SkinRegistry::State& s) : lock_(s.lock) { s.check_usable(); }

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

}  // namespace

SkinRegistry::SkinRegistry(SkinRegistryConfig config, std::atomic<std::uint64_t>& generation)
    : state_(std::make_unique<State>(std::move(config), generation)) {}

SkinRegistry::~SkinRegistry() = default;

std::vector<Skin> SkinRegistry::scan_skins_folder() {
  std::optional<std::string> folder;
  if (state_->config.skins_folder) folder = state_->config.skins_folder();
  // The qualifier is needed: inside the class the bare name would find this method.
  return skin::scan_skins_folder(folder);
}

// Builds the registry on first use and returns at once afterwards. It takes the lock itself, and
// the lock is not recursive, so call it before creating a guard, never under one.
void SkinRegistry::ensure() {
  {
    ReadGuard read(*state_);
    if (state_->built) return;
  }
  // Files and settings are read without the lock held.
  std::vector<SkinRef> skins = builtin_skins();
  // Built-in skins come first, so when a file uses the id of a built-in one, a search by id finds
  // the built-in.
  for (auto& s : scan_skins_folder()) skins.push_back(std::make_shared<const Skin>(std::move(s)));

  std::string wanted(DEFAULT_SKIN_ID);
  // The environment wins over the saved setting. If it names an unknown skin, the first skin is
  // chosen and the setting is not consulted; text that is not valid UTF-8 counts as unset.
  if (auto env = platform::env_get("ORVEX_GUI_SKIN"); env && is_valid_utf8(*env)) {
    wanted = *env;
  } else if (state_->config.read_skin_setting) {
    if (auto setting = state_->config.read_skin_setting()) wanted = *setting;
  }
  SkinRef chosen;
  for (const auto& s : skins)
    if (s->id == wanted) {
      chosen = s;
      break;
    }
  // Relies on builtin_skins() returning at least one skin.
  if (!chosen) chosen = skins.front();

  WriteGuard write(*state_);
  if (state_->built) return;  // another thread won; what was built here is dropped
  state_->skins = std::move(skins);
  state_->selected = chosen;
  state_->preview = nullptr;
  state_->refresh_shown();
  state_->built = true;
}

SkinRef SkinRegistry::current_skin() {
  ensure();
  ReadGuard read(*state_);
  return state_->selected;
}

SkinRef SkinRegistry::shown_skin() {
  ensure();
  ReadGuard read(*state_);
  return state_->preview ? state_->preview : state_->selected;
}

std::vector<SkinRef> SkinRegistry::list_skins() {
  ensure();
  ReadGuard read(*state_);
  return state_->skins;
}

bool SkinRegistry::has_skin(std::string_view id) {
  ensure();
  ReadGuard read(*state_);
  return state_->find(id) != nullptr;
}

SkinColors SkinRegistry::current_skin_colors() {
  ensure();
  ReadGuard read(*state_);
  return state_->shown;
}

// An unknown id keeps the current selection but still ends the preview, raises the generation and
// saves the id that remains selected.
void SkinRegistry::select_skin(std::string_view id) {
  ensure();
  std::string saved;
  {
    WriteGuard write(*state_);
    if (SkinRef found = state_->find(id)) state_->selected = found;
    state_->preview = nullptr;
    state_->refresh_shown();
    state_->bump();
    // Copied under the lock, because another thread may change the selection before the setting is
    // written.
    saved = state_->selected->id;
  }
  // The setting is written after the lock is released; a failed write stays silent.
  if (state_->config.write_skin_setting) state_->config.write_skin_setting(saved);
}

void SkinRegistry::set_preview_skin(std::optional<std::string_view> id) {
  ensure();
  {
    ReadGuard read(*state_);
    const SkinRef& p = state_->preview;
    if (!p && !id) return;
    if (p && id && p->id == *id) return;
  }
  WriteGuard write(*state_);
  // An unknown id finds nothing and so ends the preview.
  state_->preview = id ? state_->find(*id) : nullptr;
  state_->refresh_shown();
  state_->bump();
}

void SkinRegistry::remove_skin(std::string_view id) {
  ensure();
  WriteGuard write(*state_);
  std::erase_if(state_->skins, [&](const SkinRef& s) { return s->id == id; });
  // A preview of the removed skin ends, but a removed skin that is selected stays selected and
  // shown, kept alive by its reference.
  if (state_->preview && state_->preview->id == id) state_->preview = nullptr;
  state_->refresh_shown();
  state_->bump();
}

void SkinRegistry::add_skin(Skin skin) {
  ensure();
  auto shared = std::make_shared<const Skin>(std::move(skin));
  WriteGuard write(*state_);
  // A skin with the same id is replaced and the new one goes to the end of the list. selected and
  // preview keep the earlier object until the id is chosen again.
  std::erase_if(state_->skins, [&](const SkinRef& s) { return s->id == shared->id; });
  state_->skins.push_back(std::move(shared));
  state_->refresh_shown();
  state_->bump();
}

void SkinRegistry::merge_skins(std::vector<Skin> skins) {
  ensure();
  WriteGuard write(*state_);
  for (auto& s : skins)
    if (!state_->find(s.id)) state_->skins.push_back(std::make_shared<const Skin>(std::move(s)));
  state_->refresh_shown();
  state_->bump();
}

// Unlike select_skin, leaves the preview in place and writes no setting.
void SkinRegistry::adopt_skin(std::string_view id) {
  ensure();
  WriteGuard write(*state_);
  if (SkinRef found = state_->find(id)) state_->selected = found;
  state_->refresh_shown();
  state_->bump();
}

// ---------------------------------------------------------------------------
// The process-wide registry

namespace {

std::mutex PROCESS_CONFIG_LOCK;
SkinRegistryConfig PROCESS_CONFIG;  // guarded by PROCESS_CONFIG_LOCK; read once, when the registry is made

SkinRegistry& process_registry() {
  // Made on the first call, and the language lets only one thread do it. The configuration is
  // copied under its lock at that moment.
  static SkinRegistry registry([] {
    std::lock_guard lock(PROCESS_CONFIG_LOCK);
    return PROCESS_CONFIG;
  }(), SKIN_GENERATION);
  return registry;
}

}  // namespace

// Takes effect only before the first use of the functions below; once the registry exists it keeps
// its own copy.
void configure_skin_registry(SkinRegistryConfig config) {
  std::lock_guard lock(PROCESS_CONFIG_LOCK);
  PROCESS_CONFIG = std::move(config);
}

void ensure_skin_registry() { process_registry().ensure(); }
SkinRef current_skin() { return process_registry().current_skin(); }
SkinRef shown_skin() { return process_registry().shown_skin(); }
std::vector<SkinRef> list_skins() { return process_registry().list_skins(); }
bool has_skin(std::string_view id) { return process_registry().has_skin(id); }
SkinColors current_skin_colors() { return process_registry().current_skin_colors(); }
void select_skin(std::string_view id) { process_registry().select_skin(id); }
void set_preview_skin(std::optional<std::string_view> id) { process_registry().set_preview_skin(id); }
void remove_skin(std::string_view id) { process_registry().remove_skin(id); }
void add_skin(Skin skin) { process_registry().add_skin(std::move(skin)); }
void merge_skins(std::vector<Skin> skins) { process_registry().merge_skins(std::move(skins)); }
void adopt_skin(std::string_view id) { process_registry().adopt_skin(id); }
std::vector<Skin> scan_skins_folder() { return process_registry().scan_skins_folder(); }

}  // namespace orvex::skin

